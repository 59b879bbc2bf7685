#include "core/scan/stream_scanner.h"

#include <algorithm>

#include "core/run/opened_input.h"
#include "core/run/outcome_messages.h"
#include "core/scan/offset_walk.h"
#include "core/scan/scan_pieces.h"

namespace vellox {
namespace {

// How far a scan on one thread gets between two reports of its progress.
constexpr std::uint64_t kProgressStep = 1u << 20;

ScanResult ScanInOneThread(InputBlock block, const ScanOptions& options,
                           FoundStreamVisitor& visitor) {
  OffsetWalk walk(block, options);
  VisitingSink sink(block, walk, visitor);
  Position at{0, 0};
  // A walk that stops at each step and goes on from there finds what one walk would.
  std::uint64_t stop = 0;
  do {
    stop = std::min(block.length, stop + kProgressStep);
    if (!walk.Advance(at, stop, sink)) return Finish(sink.status, walk.CodecMessage(), walk.Work());
    TellProgress(options, at.offset, block);
  } while (stop < block.length);
  if (walk.InputLost()) sink.status = ScanStatus::InputLost;
  return Finish(sink.status, walk.CodecMessage(), walk.Work());
}

}  // namespace

ScanResult ScanBlock(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor) {
  if (options.jobs <= 1 ||
      block.length <= (options.pieceSize != 0 ? options.pieceSize : kSmallestPiece))
    return ScanInOneThread(block, options, visitor);
  return ScanInPieces(block, options, visitor);
}

ScanOutcome ScanInputFile(const char* inputPath, const ScanOptions& options,
                          FoundStreamVisitor& visitor, MessageOwner& owner, FileSystem& files) {
  OpenedInput input(files, inputPath, owner, InputSizes::Any);
  switch (input.Open()) {
    case InputStep::Ready:
      break;
    case InputStep::OpenFailed:
      return ScanOutcome::OpenFailed;
    case InputStep::TooLarge:
      return ScanOutcome::TooLarge;
    case InputStep::ReadFailed:
      return ScanOutcome::ReadFailed;
  }
  // Nothing to find, and an empty file cannot be mapped.
  if (input.Size() == 0) return ScanOutcome::Completed;
  if (input.Map() != InputStep::Ready) return ScanOutcome::ReadFailed;

  const InputBlock block = input.From(0);
  const ScanResult result = ScanBlock(block, options, visitor);
  switch (result.status) {
    case ScanStatus::InputLost:
      ShowNotice(Notice::ReadFailed, inputPath, owner);
      return ScanOutcome::ReadFailed;
    case ScanStatus::CodecFailed:
      ShowNotice(Notice::CodecFailed, result.codecMessage, owner);
      return ScanOutcome::CodecFailed;
    case ScanStatus::Stopped:
      return ScanOutcome::Stopped;
    case ScanStatus::Completed:
      break;
  }
  visitor.Scanned(block);
  return ScanOutcome::Completed;
}

const char* StreamFormatName(StreamFormat format) {
  switch (format) {
    case StreamFormat::Gzip:
      return "gzip";
    case StreamFormat::Zip:
      return "zip";
    case StreamFormat::Deflate:
      return "deflate";
    case StreamFormat::Zlib:
      break;
  }
  return "zlib";
}

}  // namespace vellox
