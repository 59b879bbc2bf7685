// Putting new contents back into a zlib stream's own slot: a new stream of exactly the
// slot's length, found by trying encoders from the stream's own settings to the strongest.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/formats/zlib_settings.h"
#include "core/run/progress_observer.h"

namespace vellox {

enum class FitTier {
  Unchanged,    // the contents are those of the slot, whose stream no zlib setting makes
  OwnSettings,  // the zlib settings that reproduce the slot's stream byte for byte
  Zlib,         // other zlib settings, from the likely to the strongest
  Zopfli,       // the stronger deflate encoder
};

struct FitAttempt {
  FitTier tier = FitTier::Unchanged;
  ZlibSettings settings{};   // for the two zlib tiers
  int zopfliIterations = 0;  // for the zopfli tier
};

struct FitResult {
  bool fitted = false;
  // The attempt that fitted; otherwise the one that came closest.
  FitAttempt attempt;
  // Fitted: the new stream, exactly as long as the slot.
  std::vector<unsigned char> stream;
  // Fitted: how many bytes of padding fill the slot.
  std::uint64_t padding = 0;
  // Not fitted: how many bytes the closest attempt was over the slot. 0 when it was one
  // byte short, the one shortfall that padding cannot always fill.
  std::uint64_t overBy = 0;
  // Not fitted: zopfli was not tried, as its 32 KiB window is larger than the slot's.
  bool zopfliSkipped = false;
};

// A new zlib stream for `data` that is exactly as long as `slot` (one complete zlib
// stream), from the first attempt that fits: the stream itself when it already holds
// `data`, the settings that made it, other zlib settings, then zopfli. A shorter stream is
// padded inside its deflate data. The slot's window is kept: the zlib attempts use its
// windowBits, and zopfli, whose window is 32 KiB, is tried only where the slot's is too.
// `progress`, when given, is told after each attempt.
FitResult FitStream(std::span<const unsigned char> slot, std::span<const unsigned char> data,
                    ProgressObserver* progress = nullptr);

// The same for raw deflate data (a gzip member's or a zip entry's) with their 32 KiB
// window: new raw deflate data exactly as long as `slot`. `levelHint` is the zlib header's
// FLEVEL for the level the container names, which narrows the search for the settings
// that made `slot`.
FitResult FitDeflateData(std::span<const unsigned char> slot, std::span<const unsigned char> data,
                         unsigned levelHint, ProgressObserver* progress = nullptr);

}  // namespace vellox
