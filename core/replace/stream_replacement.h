// Putting edited contents back into a zlib stream's own slot of a file: the file stays
// byte for byte the same outside the slot, so every size, offset and checksum of the
// container around the stream stays true.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/files/file_system.h"
#include "core/replace/png_replacement.h"
#include "core/replace/stream_fitting.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox {

struct ReplaceRequest {
  std::string inputPath;
  std::uint64_t offset = 0;  // where the stream starts, as the command line read it
  std::string dataPath;      // the new contents
  std::string outputPath;    // unused in place
  bool inPlace = false;      // a file beside the input, moved over it at the end
  bool dryRun = false;       // everything but the writing; the output is still created
                             // as a real run would create it
  bool raw = false;          // the offset starts raw deflate data, whose extent is the slot
};

enum class ReplaceOutcome { Failed, DoesNotFit, Completed };

struct ReplaceSummary {
  std::uint32_t offset = 0;
  std::uint32_t slotLength = 0;
  FitResult fit;
  // Fitted in a chunk of a PNG image: its CRC, written for the new stream.
  std::optional<ChunkCrcRewrite> chunkCrc;
};

// Runs one replacement. Every failure leaves no file written: not the output, not a file
// beside the input, and the input unchanged. A failure to read, map or write shows one
// message through `owner`; DoesNotFit shows none, as `summary` tells what came closest.
// `summary` tells what fitted (or came closest) once the stream was read. `progress`, when
// given, is told the share of the attempts made.
ReplaceOutcome RunReplacement(const ReplaceRequest& request, MessageOwner& owner,
                              ReplaceSummary* summary, FileSystem& files = NativeFileSystem(),
                              ProgressObserver* progress = nullptr);

}  // namespace vellox
