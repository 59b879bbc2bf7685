// Making a zlib stream longer without changing what it inflates to, so that it fills a
// slot of a fixed length exactly.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vellox {

// `stream` (one complete zlib stream without a preset dictionary) grown to exactly
// `length` bytes. The growth lies inside the deflate data: empty fixed and stored blocks
// after the final block, which becomes non-final, and unused entries of the code-length
// code of that block when it is dynamic; so an inflater reads exactly `length` bytes and
// the same contents. Nullopt when `length` is shorter, or is the one length that none of
// these reach: one byte more when the last byte has fewer than two spare bits and the
// final block has no spare code-length entry.
std::optional<std::vector<unsigned char>> PadZlibStream(std::span<const unsigned char> stream,
                                                        std::size_t length);

}  // namespace vellox
