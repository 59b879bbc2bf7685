// The last stage of a run: zlib over a block already in memory, into the output file.
#pragma once

#include <cstdint>

#include "core/files/file_system.h"
#include "core/run/blocks.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox {

enum class WriterResult {
  Completed,     // zlib reached the end of the stream and every byte is in the file
  CreateFailed,  // the output could not be opened; zlib was never started
  WriteFailed,   // a write to the output failed
  CodecFailed,   // zlib ended the run: see zlibStatus and zlibMessage
  InputLost,     // the input shrank under its view while zlib read it
  // keepPartial only: zlib ended the run early, and what it decoded before is committed
  // to the file. No message is shown: the caller tells it.
  Kept,
};

struct WriterOutcome {
  WriterResult result;
  int zlibStatus = 0;                  // CodecFailed: the status that ended the run
  const char* zlibMessage = nullptr;   // CodecFailed: zlib's message, when it set one
  std::optional<FileError> fileError;  // CreateFailed, WriteFailed: what the system said
  std::uint64_t keptBytes = 0;         // Kept: the bytes in the file
};

struct WriterContext {
  FileSystem& files;
  MessageOwner& owner;
  // Named in the message about an input lost under the run.
  const char* inputPath;
  ProgressObserver* progress = nullptr;  // told after each full buffer written, if set
  // Where the block starts in the input, named in zlib's messages.
  std::uint64_t streamOffset = 0;
  // Keep the bytes decoded before a failure of zlib instead of discarding the output.
  bool keepPartial = false;
  // InflateToFile: the block starts with raw deflate data (a gzip member's or a zip
  // entry's), without a zlib header or Adler-32.
  bool rawDeflate = false;
};

// How Compress deflates.
struct DeflateSettings {
  int level = -1;  // zlib's 0 to 9; -1 is Z_DEFAULT_COMPRESSION, which is level 6
  // 0: one zlib stream made in one pass on this thread, as the dialog makes it. Otherwise
  // the number of threads that deflate the input in blocks (parallel_deflate.h), whose
  // stream is the same for any number of them.
  unsigned blockThreads = 0;
};

// Inflates the zlib stream (or raw deflate data) at the start of `block` into the file at
// `outputPath`; bytes after the stream, and any beyond the first kFourGiB - 1, are
// ignored. Every result but Completed and Kept has shown exactly one message and left no
// file the run created or opened: a failed output is discarded.
WriterOutcome InflateToFile(InputBlock block, const char* outputPath, const WriterContext& context);

// Deflates all of `block`, which is below 4 GiB (OpenedInput's limit for compress), into
// one zlib stream, at zlib's default level, in the file at `outputPath`. Results and
// messages as InflateToFile.
WriterOutcome DeflateToFile(InputBlock block, const char* outputPath, const WriterContext& context);
// The same, at the level and on the threads that `settings` give.
WriterOutcome DeflateToFile(InputBlock block, const char* outputPath, const WriterContext& context,
                            const DeflateSettings& settings);

}  // namespace vellox
