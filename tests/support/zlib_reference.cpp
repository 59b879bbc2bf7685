/*
 * Wraps zlib's deflate and inflate for tests that need its own results as a control, and makes the
 * seeded text to feed them. Set-up failures are recorded as GoogleTest expectations, which do not
 * stop the helper.
 */
#include "tests/support/zlib_reference.h"

#include <zlib.h>

#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "models/deflate_once.h"

namespace vellox::testing {

Bytes DeflatedWith(const Bytes& data, const ZlibSettings& settings, const Bytes& dictionary) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, settings.level, Z_DEFLATED, settings.windowBits,
                         settings.memLevel, settings.strategy),
            Z_OK);
  // The dictionary has to be set before the first deflate call, because zlib records its checksum
  // in the zlib header.
  if (!dictionary.empty()) {
    EXPECT_EQ(
        deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())),
        Z_OK);
  }
  int status = Z_OK;
  Bytes out = DeflateOnce(stream, data, 64, &status);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

Inflation InflateReference(const Bytes& stream) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit(&inflater), Z_OK);
  inflater.next_in = const_cast<Bytef*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  Inflation result{Z_OK, {}, 0};
  unsigned char chunk[4096];
  // Input that ends early cannot loop forever: once inflate can make no progress it returns
  // Z_BUF_ERROR.
  while (result.status == Z_OK) {
    inflater.next_out = chunk;
    inflater.avail_out = sizeof chunk;
    result.status = inflate(&inflater, Z_NO_FLUSH);
    result.data.insert(result.data.end(), chunk, chunk + (sizeof chunk - inflater.avail_out));
  }
  // Bytes after the stream's end are not counted, so this can be less than the input's size.
  result.consumed = inflater.total_in;
  inflateEnd(&inflater);
  return result;
}

Bytes SampleText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "the",    "stream", "offset", "window", "block",   "header", "length", "of",
      "and",    "data",   "file",   "zlib",   "to",      "a",      "is",     "match",
      "bytes",  "level",  "memory", "code",   "table",   "in",     "which",  "every",
      "record", "game",   "save",   "slot",   "archive", "value",  "number", "name"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> lineBreak(0, 11);
  Bytes text;
  while (text.size() < size) {
    for (const char* c = kWords[pick(random)]; *c != '\0'; ++c)
      text.push_back(static_cast<unsigned char>(*c));
    text.push_back(lineBreak(random) == 0 ? '\n' : ' ');
  }
  // Whole words are appended, so the text can overshoot and is cut, perhaps inside a word.
  text.resize(size);
  return text;
}

std::string TestName(const ZlibSettings& settings) {
  std::string name = FormatZlibSettings(settings);
  // GoogleTest allows only letters, digits and underscores in parameter names.
  for (char& c : name) c = c == '/' ? '_' : c;
  return name;
}

}  // namespace vellox::testing
