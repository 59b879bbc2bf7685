// The last stage of a run: zlib over a block already in memory, into the output file.
#pragma once

#include <cstdint>

#include "convert/file_system.h"
#include "convert/message_owner.h"

namespace vellox {

class MappedInputFile;

// The buffer size, the size of every full write, and the threshold of the flush rule.
inline constexpr std::uint32_t kChunkSize = 16384;

// Writer statuses. Any other value is the zlib status that ended the run.
inline constexpr int kWriterCompleted = 1;    // Z_STREAM_END, and every write succeeded
inline constexpr int kWriterFileFailed = -2;  // the output could not be opened or written
// The input shrank under its mapping while the codec read it. The writer shows no
// message for it: only the caller knows the input's name.
inline constexpr int kWriterInputLost = -100;

struct InputBlock {
  const unsigned char* data;
  std::uint32_t length;
  // The mapping that `data` lies in, watched for losing its bytes; null for plain memory.
  const MappedInputFile* source = nullptr;
};

struct WriterContext {
  FileSystem& files;
  MessageOwner& owner;
  // Set by the writer once it holds the output file: only then is a file at the output
  // path the run's to delete.
  bool outputOpened = false;
};

// How Compress deflates.
struct DeflateSettings {
  int level = -1;  // zlib's 0 to 9; -1 is Z_DEFAULT_COMPRESSION, which is level 6
  // 0: one zlib stream made in one pass on this thread, as the dialog makes it. Otherwise
  // the number of threads that deflate the input in blocks (parallel_deflate.h), whose
  // stream is the same for any number of them.
  unsigned blockThreads = 0;
};

// Inflates the zlib stream at the start of `block` into the file at `outputPath`; bytes
// after the stream are ignored. Before returning anything but 1 (or kWriterInputLost) it
// has shown exactly one message. The output file is closed on return, never deleted.
int InflateToFile(InputBlock block, const char* outputPath, WriterContext& context);

// Deflates all of `block` into one zlib stream, at zlib's default level, in the file at
// `outputPath`. Statuses and messages as InflateToFile.
int DeflateToFile(InputBlock block, const char* outputPath, WriterContext& context);
// The same, at the level and on the threads that `settings` give.
int DeflateToFile(InputBlock block, const char* outputPath, WriterContext& context,
                  const DeflateSettings& settings);

}  // namespace vellox
