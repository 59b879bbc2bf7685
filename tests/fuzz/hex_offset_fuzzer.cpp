// ParseHexOffset against std::from_chars: eight hex digits in either case give their
// value, anything else no value, and nothing past the text is ever read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "core/formats/hex_offset.h"
#include "tests/fuzz/reference_hex_offset.h"

namespace {

using vellox::fuzz::kOffsetDigits;

void Expect(bool condition, const char* what, const char* text) {
  if (condition) return;
  std::fprintf(stderr, "%s for \"%s\"\n", what, text);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text up to its first NUL, in a block of exactly that size, so that AddressSanitizer
  // catches any read past the terminator.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - data) : size;
  const auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';

  const std::optional<std::uint32_t> value = vellox::ParseHexOffset(text.get());
  Expect(value == vellox::fuzz::ReferenceHexOffset(text.get()), "value differs from the reference",
         text.get());

  if (length >= kOffsetDigits) {
    // Nothing after the eighth byte is looked at, not even the terminator: the first eight
    // alone, unterminated, give the same value.
    const auto firstEight = std::make_unique<char[]>(kOffsetDigits);
    std::memcpy(firstEight.get(), data, kOffsetDigits);
    Expect(vellox::ParseHexOffset(firstEight.get()) == value, "later bytes changed the value",
           text.get());
  }
  return 0;
}
