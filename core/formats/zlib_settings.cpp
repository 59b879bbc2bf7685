#include "core/formats/zlib_settings.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/formats/zlib_inflation.h"

namespace vellox {
namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr int kMemLevelsByLikelihood[] = {8, 9, 7, 6, 5, 4, 3, 2, 1};

const char* StrategyName(int strategy) {
  switch (strategy) {
    case Z_FILTERED:
      return "filtered";
    case Z_HUFFMAN_ONLY:
      return "huffman";
    case Z_RLE:
      return "rle";
    case Z_FIXED:
      return "fixed";
    default:
      return "default";
  }
}

// The (level, strategy) pairs whose streams carry the header's level hint, in the order
// people pick them. zlib writes hint 0 for levels 0 and 1 and for the Huffman-only, RLE
// and fixed strategies, 1 for levels 2 to 5, 2 for level 6 and 3 for levels 7 to 9. The
// output of Huffman-only and RLE does not depend on the level, and below level 4 the
// filtered strategy changes nothing; level 0 stores, whatever the strategy.
std::vector<std::pair<int, int>> LevelsAndStrategies(unsigned levelHint) {
  static const std::vector<int> kLevelsByHint[] = {{1}, {5, 4, 3, 2}, {6}, {9, 8, 7}};
  std::vector<std::pair<int, int>> pairs;
  for (const int level : kLevelsByHint[levelHint]) {
    pairs.emplace_back(level, Z_DEFAULT_STRATEGY);
    if (level >= 4) pairs.emplace_back(level, Z_FILTERED);
  }
  if (levelHint == 0) {
    pairs.emplace_back(0, Z_DEFAULT_STRATEGY);
    pairs.emplace_back(6, Z_HUFFMAN_ONLY);
    pairs.emplace_back(6, Z_RLE);
    for (const int level : {6, 9, 1, 8, 7, 5, 4, 3, 2}) pairs.emplace_back(level, Z_FIXED);
  }
  return pairs;
}

// Deflates the contents of a stream and compares the output with the stream itself. Given
// new data, it also branches off a second deflater where the data first differs from the
// contents, so the shared beginning is deflated once for both.
class Reproduction {
 public:
  explicit Reproduction(std::span<const unsigned char> stream,
                        std::optional<std::span<const unsigned char>> data = std::nullopt)
      : stream_(stream), data_(data) {}
  ~Reproduction() {
    if (inflating_) inflateEnd(&inflater_);
    if (deflating_) deflateEnd(&deflater_);
    if (branched_) deflateEnd(&branch_);
  }
  Reproduction(const Reproduction&) = delete;
  Reproduction& operator=(const Reproduction&) = delete;

  // True when deflating the stream's contents with `settings` gives the stream back.
  bool Matches(const ZlibSettings& settings);
  // After Matches, with data given: the stream the same settings make of the data.
  std::optional<std::vector<unsigned char>> DataStream();

 private:
  // Deflates `count` bytes of contents and compares the output; false on a difference.
  bool DeflateAndCompare(unsigned char* plain, std::size_t count, int flush, int* status);
  // How many of the `count` contents bytes at `position_` the data shares, while unbranched.
  std::size_t SharedWithData(const unsigned char* plain, std::size_t count) const;
  void Branch();

  std::span<const unsigned char> stream_;
  std::optional<std::span<const unsigned char>> data_;
  z_stream inflater_{};
  z_stream deflater_{};
  z_stream branch_{};
  bool inflating_ = false;
  bool deflating_ = false;
  bool branched_ = false;
  std::size_t compared_ = 0;
  std::size_t position_ = 0;        // of the contents deflated so far
  std::size_t branchCompared_ = 0;  // stream bytes the branch shares with the stream
};

bool Reproduction::DeflateAndCompare(unsigned char* plain, std::size_t count, int flush,
                                     int* status) {
  unsigned char packed[kBufferSize];
  deflater_.next_in = plain;
  deflater_.avail_in = static_cast<uInt>(count);
  // Runs until deflate has taken all of `plain` and has room left over.
  do {
    deflater_.next_out = packed;
    deflater_.avail_out = kBufferSize;
    *status = deflate(&deflater_, flush);
    const std::size_t produced = kBufferSize - deflater_.avail_out;
    if (produced > stream_.size() - compared_ ||
        std::memcmp(packed, stream_.data() + compared_, produced) != 0) {
      return false;
    }
    compared_ += produced;
  } while (deflater_.avail_out == 0);
  position_ += count;
  return true;
}

std::size_t Reproduction::SharedWithData(const unsigned char* plain, std::size_t count) const {
  if (!data_ || branched_) return count;
  const std::span<const unsigned char> rest = data_->subspan(position_);
  const std::size_t comparable = std::min(count, rest.size());
  return static_cast<std::size_t>(std::mismatch(plain, plain + comparable, rest.begin()).first -
                                  plain);
}

void Reproduction::Branch() {
  branched_ = deflateCopy(&branch_, &deflater_) == Z_OK;
  branchCompared_ = compared_;
  // After a failed copy DataStream has nothing to give.
  data_ = branched_ ? std::optional(data_->subspan(position_)) : std::nullopt;
}

bool Reproduction::Matches(const ZlibSettings& settings) {
  inflating_ = inflateInit(&inflater_) == Z_OK;
  deflating_ = deflateInit2(&deflater_, settings.level, Z_DEFLATED, settings.windowBits,
                            settings.memLevel, settings.strategy) == Z_OK;
  if (!inflating_ || !deflating_) return false;
  inflater_.next_in = const_cast<unsigned char*>(stream_.data());
  inflater_.avail_in = static_cast<uInt>(stream_.size());

  unsigned char plain[kBufferSize];
  int inflated = Z_OK;
  int deflated = Z_OK;
  // Runs until the stream's contents are all deflated, or the output parts from the stream.
  while (inflated == Z_OK) {
    inflater_.next_out = plain;
    inflater_.avail_out = kBufferSize;
    inflated = inflate(&inflater_, Z_NO_FLUSH);
    if (inflated != Z_OK && inflated != Z_STREAM_END) return false;
    const std::size_t count = kBufferSize - inflater_.avail_out;
    const std::size_t shared = SharedWithData(plain, count);
    if (shared < count || inflated == Z_STREAM_END) {
      if (!DeflateAndCompare(plain, shared, Z_NO_FLUSH, &deflated)) return false;
      if (data_ && !branched_) Branch();
    }
    const int flush = inflated == Z_STREAM_END ? Z_FINISH : Z_NO_FLUSH;
    const std::size_t done = shared < count || inflated == Z_STREAM_END ? shared : 0;
    if (!DeflateAndCompare(plain + done, count - done, flush, &deflated)) return false;
  }
  return deflated == Z_STREAM_END && compared_ == stream_.size();
}

std::optional<std::vector<unsigned char>> Reproduction::DataStream() {
  if (!branched_) return std::nullopt;
  const std::span<const unsigned char> shared = stream_.first(branchCompared_);
  std::vector<unsigned char> out(shared.begin(), shared.end());
  branch_.next_in = const_cast<unsigned char*>(data_->data());
  branch_.avail_in = static_cast<uInt>(data_->size());
  unsigned char packed[kBufferSize];
  int status = Z_OK;
  // Runs until the data's stream is finished.
  while (status == Z_OK) {
    branch_.next_out = packed;
    branch_.avail_out = kBufferSize;
    status = deflate(&branch_, Z_FINISH);
    out.insert(out.end(), packed, packed + (kBufferSize - branch_.avail_out));
  }
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// The contents of `stream`, or nullopt when it does not inflate to its end.
std::optional<std::vector<unsigned char>> Contents(std::span<const unsigned char> stream) {
  std::vector<unsigned char> contents;
  const InflationEnd end = InflateStream(stream, [&](std::span<const unsigned char> piece) {
    contents.insert(contents.end(), piece.begin(), piece.end());
    return true;
  });
  if (end.status != Z_STREAM_END) return std::nullopt;
  return contents;
}

// `data` deflated with `settings` in one call, as compress2 does.
std::optional<std::vector<unsigned char>> DeflatedInOneCall(std::span<const unsigned char> data,
                                                            const ZlibSettings& settings) {
  z_stream deflater{};
  if (deflateInit2(&deflater, settings.level, Z_DEFLATED, settings.windowBits, settings.memLevel,
                   settings.strategy) != Z_OK) {
    return std::nullopt;
  }
  std::vector<unsigned char> stream(deflateBound(&deflater, static_cast<uLong>(data.size())));
  deflater.next_in = const_cast<unsigned char*>(data.data());
  deflater.avail_in = static_cast<uInt>(data.size());
  deflater.next_out = stream.data();
  deflater.avail_out = static_cast<uInt>(stream.size());
  const bool finished = deflate(&deflater, Z_FINISH) == Z_STREAM_END;
  stream.resize(deflater.total_out);
  deflateEnd(&deflater);
  if (!finished) return std::nullopt;
  return stream;
}

// Level 0 stores, in blocks whose sizes follow the buffers that deflate was handed. The
// usual caller hands it everything in one call, as compress2 does, so that is tried.
bool StoredInOneCall(std::span<const unsigned char> stream, const ZlibSettings& settings) {
  const std::optional<std::vector<unsigned char>> contents = Contents(stream);
  if (!contents) return false;
  const std::optional<std::vector<unsigned char>> stored = DeflatedInOneCall(*contents, settings);
  return stored && std::equal(stored->begin(), stored->end(), stream.begin(), stream.end());
}

// The settings that may have made `stream`, in the order they are tried; none when its
// header rules zlib out.
std::vector<ZlibSettings> Candidates(std::span<const unsigned char> stream) {
  if (stream.size() < 2) return {};
  const unsigned cmf = stream[0];
  const unsigned flg = stream[1];
  const int windowBits = static_cast<int>(cmf >> 4) + 8;
  const bool presetDictionary = (flg & 0x20) != 0;
  // zlib never writes a window below 512 bytes (it raises 256 to 512).
  if ((cmf & 0x0F) != Z_DEFLATED || windowBits < 9 || windowBits > 15 || presetDictionary)
    return {};
  std::vector<ZlibSettings> candidates;
  for (const auto& [level, strategy] : LevelsAndStrategies(flg >> 6)) {
    for (const int memLevel : kMemLevelsByLikelihood)
      candidates.push_back({level, memLevel, windowBits, strategy});
  }
  return candidates;
}

}  // namespace

std::string FormatZlibSettings(const ZlibSettings& settings) {
  return std::to_string(settings.level) + "/" + std::to_string(settings.memLevel) + "/" +
         std::to_string(settings.windowBits) + "/" + StrategyName(settings.strategy);
}

std::optional<ZlibSettings> FindZlibRecipe(std::span<const unsigned char> stream) {
  for (const ZlibSettings& settings : Candidates(stream)) {
    const bool reproduces = settings.level == 0 ? StoredInOneCall(stream, settings)
                                                : Reproduction(stream).Matches(settings);
    if (reproduces) return settings;
  }
  return std::nullopt;
}

RecipeAndStream FindZlibRecipeFor(std::span<const unsigned char> stream,
                                  std::span<const unsigned char> data) {
  for (const ZlibSettings& settings : Candidates(stream)) {
    if (settings.level == 0) {
      if (StoredInOneCall(stream, settings)) return {settings, DeflatedInOneCall(data, settings)};
      continue;
    }
    Reproduction reproduction(stream, data);
    if (reproduction.Matches(settings)) return {settings, reproduction.DataStream()};
  }
  return {};
}

}  // namespace vellox
