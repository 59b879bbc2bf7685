// One zlib stream made on several threads. The input is cut into blocks of a fixed size;
// each is deflated on its own with the 32 KiB before it as dictionary and ends in a sync
// flush (the last one in the final block), and the Adler-32 is combined from the blocks'.
// The stream depends on the input and the level alone, never on the number of threads
// or on their timing.
#pragma once

#include <cstdint>
#include <functional>

namespace vellox {

inline constexpr std::uint32_t kDeflateBlockSize = 128 * 1024;
inline constexpr std::uint32_t kDeflateDictionarySize = 32 * 1024;

// Where the stream goes, in order.
class DeflateOutput {
 public:
  // Takes the next `count` bytes of the stream. Returns false when they cannot be kept.
  virtual bool Write(const unsigned char* data, std::uint32_t count) = 0;

 protected:
  ~DeflateOutput() = default;
};

struct ParallelDeflateJob {
  const unsigned char* data;
  std::uint32_t length;
  int level;         // zlib's 0 to 9, or Z_DEFAULT_COMPRESSION
  unsigned threads;  // deflating threads, at least 1; the calling thread only writes
  // True once the bytes are no longer the input's, e.g. a mapped file that shrank; may be
  // empty for plain memory.
  std::function<bool()> inputLost;
  // Told after each block written how many input bytes are done; may be empty.
  std::function<void(std::uint64_t inputDone)> blockWritten;
};

enum class ParallelDeflateEnd { Completed, OutputFailed, CodecFailed, InputLost };

struct ParallelDeflateResult {
  ParallelDeflateEnd end;
  int zlibStatus = 0;                 // CodecFailed: the status of the zlib call that failed
  const char* zlibMessage = nullptr;  // CodecFailed: zlib's message, null when it set none
};

// Deflates the job's bytes into `output`, which receives the stream's bytes in order.
// Any end but Completed stops the run at once: nothing more is written after it, and
// every thread has ended when this returns. At most four blocks per thread are in memory.
ParallelDeflateResult ParallelDeflate(const ParallelDeflateJob& job, DeflateOutput& output);

}  // namespace vellox
