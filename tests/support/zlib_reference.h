// zlib itself as the control of the fitting tests: one-shot deflate with every setting,
// and an inflate that says how many bytes it read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/formats/zlib_settings.h"
#include "tests/support/temp_dir.h"

namespace vellox::testing {

// `data` deflated by zlib's deflateInit2 with `settings`, in one call; a non-empty
// `dictionary` makes a stream that asks for it.
Bytes DeflatedWith(const Bytes& data, const ZlibSettings& settings, const Bytes& dictionary = {});

struct Inflation {
  int status;  // Z_STREAM_END for a complete stream with a correct Adler-32
  Bytes data;
  std::size_t consumed;  // bytes of the input read
};
Inflation InflateReference(const Bytes& stream);

// Text-like bytes: words of a small vocabulary in seeded random order, in lines.
Bytes SampleText(std::size_t size, unsigned seed);

// `settings` as a test name: "6_8_15_default".
std::string TestName(const ZlibSettings& settings);

}  // namespace vellox::testing
