// The four choices of zlib's deflateInit2 that shape a stream, and finding the ones that
// made a given stream.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vellox {

struct ZlibSettings {
  int level;       // 0..9
  int memLevel;    // 1..9
  int windowBits;  // 9..15
  int strategy;    // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE or Z_FIXED
  bool operator==(const ZlibSettings&) const = default;
};

// "LEVEL/MEMLEVEL/WINDOWBITS/STRATEGY", e.g. "6/8/15/default".
std::string FormatZlibSettings(const ZlibSettings& settings);

// The settings under which zlib's deflate turns the contents of `stream` back into exactly
// `stream`, when there are any. `stream` is one complete zlib stream and nothing more. The
// header pins the window and narrows the level, so few candidates are tried; each is
// dropped at its first differing byte. Memory does not grow with the stream.
std::optional<ZlibSettings> FindZlibRecipe(std::span<const unsigned char> stream);

struct RecipeAndStream {
  std::optional<ZlibSettings> recipe;
  // With a recipe: the stream it makes of the new data, unless zlib failed.
  std::optional<std::vector<unsigned char>> dataStream;
};

// FindZlibRecipe, and the stream the recipe makes of `data`. What `data` shares with the
// stream's contents from their first byte is deflated once for both.
RecipeAndStream FindZlibRecipeFor(std::span<const unsigned char> stream,
                                  std::span<const unsigned char> data);

}  // namespace vellox
