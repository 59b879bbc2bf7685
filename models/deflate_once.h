// The one-call deflate that the test fixtures, the fuzz seeds and the crafted inputs share.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace vellox::testing {

// Deflates all of `data` through `stream`, which the caller has initialised (and given any
// header or dictionary), with Z_FINISH in one call, then ends the stream. `room` is what the
// output needs beyond deflateBound: a gzip header's fields, say. Returns the status of the
// deflate call in `status` when asked.
std::vector<unsigned char> DeflateOnce(z_stream& stream, const std::vector<unsigned char>& data,
                                       std::size_t room = 0, int* status = nullptr);

}  // namespace vellox::testing
