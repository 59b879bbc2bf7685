#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellox {

// The value of the first eight bytes of `text` read as hexadecimal digits, most
// significant first, either case; no value when any of those bytes is not a digit (a
// shorter text fails at its terminating NUL). Later bytes are never read.
std::optional<std::uint32_t> ParseHexOffset(const char* text);

// The offset of a stream named by `text` (at most eight digits) in a file of `size`
// bytes: on a non-empty file it leaves at least the two header bytes. No value otherwise.
std::optional<std::uint32_t> ParseStreamOffset(const std::string& text, std::uint64_t size);

// `offset` if a stream can start there in a file of `size` bytes, as ParseStreamOffset
// decides for the offset its text names; offsets of 4 GiB and up are refused.
std::optional<std::uint32_t> StreamOffsetWithin(std::uint64_t offset, std::uint64_t size);

// `offset` in upper-case hexadecimal: eight digits below 4 GiB, which ParseHexOffset reads
// back, and sixteen from 4 GiB up. Listings and extract's file names are written with it.
std::string FormatHexOffset(std::uint64_t offset);

}  // namespace vellox
