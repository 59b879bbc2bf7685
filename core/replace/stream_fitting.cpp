#include "core/replace/stream_fitting.h"

#include <zlib.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/formats/deflate_padding.h"
#include "core/formats/zlib_inflation.h"

namespace vellox {
namespace {

constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kLargestFeed = std::size_t{1} << 30;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// The usual levels at the usual memory, then at the most memory, filtered beside default;
// each at the slot's own window in its place of 15.
constexpr ZlibSettings kOtherSettings[] = {
    {6, 8, 15, Z_DEFAULT_STRATEGY}, {6, 8, 15, Z_FILTERED},         {7, 8, 15, Z_DEFAULT_STRATEGY},
    {7, 8, 15, Z_FILTERED},         {8, 8, 15, Z_DEFAULT_STRATEGY}, {8, 8, 15, Z_FILTERED},
    {9, 8, 15, Z_DEFAULT_STRATEGY}, {9, 8, 15, Z_FILTERED},         {6, 9, 15, Z_DEFAULT_STRATEGY},
    {6, 9, 15, Z_FILTERED},         {7, 9, 15, Z_DEFAULT_STRATEGY}, {7, 9, 15, Z_FILTERED},
    {8, 9, 15, Z_DEFAULT_STRATEGY}, {8, 9, 15, Z_FILTERED},         {9, 9, 15, Z_DEFAULT_STRATEGY},
    {9, 9, 15, Z_FILTERED},
};

constexpr int kLargestWindowBits = 15;

// The window the slot's header names, which a new stream may not exceed: readers that
// inflate with the stream's own window refuse a larger one and any distance beyond it.
int WindowBitsOf(std::span<const unsigned char> slot) { return (slot[0] >> 4) + 8; }

// zopfli's own advice: 15 iterations for small inputs, 5 for several megabytes.
constexpr std::size_t kLargeForZopfli = std::size_t{1} << 20;
int ZopfliIterations(std::size_t dataSize) { return dataSize <= kLargeForZopfli ? 15 : 5; }

// True when `slot` inflates to exactly `data`.
bool HoldsContents(std::span<const unsigned char> slot, std::span<const unsigned char> data) {
  std::span<const unsigned char> rest = data;
  bool same = true;
  const InflationEnd end = InflateStream(slot, [&](std::span<const unsigned char> piece) {
    same = piece.size() <= rest.size() && std::equal(piece.begin(), piece.end(), rest.begin());
    if (same) rest = rest.subspan(piece.size());
    return same;
  });
  return same && end.status == Z_STREAM_END && rest.empty();
}

// The zlib stream of `data` under `settings`, or nullopt once it is longer than `limit`.
std::optional<std::vector<unsigned char>> DeflateWithin(std::span<const unsigned char> data,
                                                        const ZlibSettings& settings,
                                                        std::uint64_t limit) {
  z_stream deflater{};
  if (deflateInit2(&deflater, settings.level, Z_DEFLATED, settings.windowBits, settings.memLevel,
                   settings.strategy) != Z_OK) {
    return std::nullopt;
  }
  std::vector<unsigned char> stream;
  unsigned char packed[kBufferSize];
  std::size_t fed = 0;
  int status = Z_OK;
  // Runs until the stream is finished or has grown past the limit.
  do {
    if (deflater.avail_in == 0 && fed < data.size()) {
      const std::size_t feed = std::min(data.size() - fed, kLargestFeed);
      deflater.next_in = const_cast<unsigned char*>(data.data() + fed);
      deflater.avail_in = static_cast<uInt>(feed);
      fed += feed;
    }
    deflater.next_out = packed;
    deflater.avail_out = kBufferSize;
    status = deflate(&deflater, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
    stream.insert(stream.end(), packed, packed + (kBufferSize - deflater.avail_out));
  } while (status == Z_OK && stream.size() <= limit);
  deflateEnd(&deflater);
  if (status != Z_STREAM_END || stream.size() > limit) return std::nullopt;
  return stream;
}

std::vector<unsigned char> ZopfliStream(std::span<const unsigned char> data, int iterations) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  unsigned char* out = nullptr;
  std::size_t outSize = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, data.data(), data.size(), &out, &outSize);
  std::vector<unsigned char> stream(out, out + outSize);
  std::free(out);
  return stream;
}

// Tells `progress` of each attempt made, as the bytes of data fed to the encoders so far of
// what all of them would take: the search for the stream's own settings, every other zlib
// setting, then zopfli.
class AttemptCount {
 public:
  AttemptCount(ProgressObserver* progress, std::size_t dataSize)
      : progress_(progress), dataSize_(dataSize) {}
  void Made() {
    ++made_;
    if (progress_ != nullptr) progress_->Advanced(made_ * dataSize_, kAttempts * dataSize_, 0);
  }

 private:
  static constexpr std::uint64_t kAttempts = std::size(kOtherSettings) + 2;
  ProgressObserver* progress_;
  std::uint64_t dataSize_;
  std::uint64_t made_ = 0;
};

// Keeps the first attempt that fits, and the closest of those that do not.
class Fitter {
 public:
  explicit Fitter(std::size_t slotLength) : slotLength_(slotLength) {}

  // Whether the attempt fitted. Once one attempt is over, later ones stop as soon as they
  // are no closer.
  bool TryZlib(FitTier tier, const ZlibSettings& settings, std::span<const unsigned char> data) {
    const std::uint64_t limit = closestOver_ == kNoLimit ? kNoLimit : closestOver_ - 1;
    const std::optional<std::vector<unsigned char>> stream = DeflateWithin(data, settings, limit);
    return stream && Consider({tier, settings, 0}, *stream);
  }
  bool TryStream(const FitAttempt& attempt, const std::vector<unsigned char>& stream) {
    return Consider(attempt, stream);
  }
  bool TryZopfli(std::span<const unsigned char> data) {
    const int iterations = ZopfliIterations(data.size());
    return Consider({FitTier::Zopfli, {}, iterations}, ZopfliStream(data, iterations));
  }
  FitResult Result() && { return std::move(result_); }

 private:
  bool Consider(const FitAttempt& attempt, const std::vector<unsigned char>& stream) {
    if (stream.size() > slotLength_) {
      if (stream.size() < closestOver_) {
        closestOver_ = stream.size();
        result_.attempt = attempt;
        result_.overBy = stream.size() - slotLength_;
      }
      return false;
    }
    std::optional<std::vector<unsigned char>> padded = PadZlibStream(stream, slotLength_);
    if (!padded) {
      if (closestOver_ == kNoLimit) result_.attempt = attempt;
      return false;
    }
    result_ = {true, attempt, std::move(*padded), slotLength_ - stream.size(), 0};
    return true;
  }

  std::size_t slotLength_;
  std::uint64_t closestOver_ = kNoLimit;
  FitResult result_;
};

}  // namespace

FitResult FitStream(std::span<const unsigned char> slot, std::span<const unsigned char> data,
                    ProgressObserver* progress) {
  if (HoldsContents(slot, data)) {
    const std::optional<ZlibSettings> recipe = FindZlibRecipe(slot);
    const FitAttempt kept{recipe ? FitTier::OwnSettings : FitTier::Unchanged,
                          recipe.value_or(ZlibSettings{}), 0};
    return {true, kept, std::vector<unsigned char>(slot.begin(), slot.end()), 0, 0};
  }
  AttemptCount attempts(progress, data.size());
  const auto [recipe, ownStream] = FindZlibRecipeFor(slot, data);
  attempts.Made();
  Fitter fitter(slot.size());
  if (recipe) {
    const bool fitted = ownStream ? fitter.TryStream({FitTier::OwnSettings, *recipe, 0}, *ownStream)
                                  : fitter.TryZlib(FitTier::OwnSettings, *recipe, data);
    if (fitted) return std::move(fitter).Result();
  }
  const int windowBits = WindowBitsOf(slot);
  // zlib's deflate makes no stream of a 256-byte window (it takes 512 for it).
  if (windowBits >= 9) {
    for (ZlibSettings settings : kOtherSettings) {
      settings.windowBits = windowBits;
      if (settings != recipe && fitter.TryZlib(FitTier::Zlib, settings, data))
        return std::move(fitter).Result();
      attempts.Made();
    }
  }
  // zopfli's window is 32 KiB, and its header names that.
  if (windowBits != kLargestWindowBits) {
    FitResult result = std::move(fitter).Result();
    result.zopfliSkipped = true;
    return result;
  }
  fitter.TryZopfli(data);
  attempts.Made();
  return std::move(fitter).Result();
}

namespace {

// The zlib stream that frames raw deflate data `slot` of contents `data`: the header of a
// 32 KiB window with `levelHint`, and the contents' Adler-32.
std::vector<unsigned char> FramedAsZlib(std::span<const unsigned char> slot,
                                        std::span<const unsigned char> data, unsigned levelHint) {
  constexpr unsigned kMethodAndWindow = 0x78;
  unsigned flags = levelHint << 6;
  flags += (31 - (kMethodAndWindow * 256 + flags) % 31) % 31;
  std::vector<unsigned char> stream{static_cast<unsigned char>(kMethodAndWindow),
                                    static_cast<unsigned char>(flags)};
  stream.insert(stream.end(), slot.begin(), slot.end());
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t done = 0; done < data.size(); done += kLargestFeed) {
    const std::size_t feed = std::min(kLargestFeed, data.size() - done);
    adler = adler32(adler, data.data() + done, static_cast<uInt>(feed));
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<unsigned char>(adler >> shift));
  return stream;
}

// The contents of raw deflate data, which the slot's own search asks for.
std::vector<unsigned char> ContentsOf(std::span<const unsigned char> slot) {
  std::vector<unsigned char> contents;
  InflateRawDeflate(slot, [&](std::span<const unsigned char> piece) {
    contents.insert(contents.end(), piece.begin(), piece.end());
    return true;
  });
  return contents;
}

}  // namespace

FitResult FitDeflateData(std::span<const unsigned char> slot, std::span<const unsigned char> data,
                         unsigned levelHint, ProgressObserver* progress) {
  constexpr std::ptrdiff_t kHeaderSize = 2, kTrailerSize = 4;
  FitResult fit = FitStream(FramedAsZlib(slot, ContentsOf(slot), levelHint), data, progress);
  // Padding lies inside the deflate data, so the frame of the fitted stream is as long.
  if (fit.fitted) {
    fit.stream = std::vector<unsigned char>(fit.stream.begin() + kHeaderSize,
                                            fit.stream.end() - kTrailerSize);
  }
  return fit;
}

}  // namespace vellox
