#include "core/codec/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vellox {
namespace {

constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Blocks in memory per thread: one being deflated, the rest done and waiting for the
// writer. More than one to spare lets the others go on while the thread with the oldest
// block is held up, which on a busy machine was worth about 6% (bench/parallel.sh).
constexpr unsigned kSlotsPerThread = 4;
// Room beyond deflateBound for the sync flush's empty stored block and its bits.
constexpr std::uint32_t kFlushMargin = 16;

// The two bytes deflateInit puts first at `level`: a 32 KiB window, the level's hint,
// and the check bits that make the pair a multiple of 31.
std::array<unsigned char, 2> StreamHeader(int level) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (hint << 6);
  header += 31 - header % 31;
  return {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header)};
}

std::array<unsigned char, 4> StreamTrailer(uLong adler) {
  return {static_cast<unsigned char>(adler >> 24), static_cast<unsigned char>(adler >> 16),
          static_cast<unsigned char>(adler >> 8), static_cast<unsigned char>(adler)};
}

// One block of the input and the bytes it became.
struct Slot {
  std::vector<unsigned char> bytes;
  std::uint32_t produced = 0;
  uLong adler = 0;
  int status = Z_OK;
  const char* message = nullptr;
  bool ready = false;  // guarded by the run's mutex
};

// A raw deflater that lives for one thread and is reset for each of its blocks.
class BlockDeflater {
 public:
  explicit BlockDeflater(int level) {
    initStatus_ =
        deflateInit2(&stream_, level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  }
  ~BlockDeflater() {
    if (initStatus_ == Z_OK) deflateEnd(&stream_);
  }
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Deflates `length` bytes at `data`, primed with the `dictionaryLength` bytes before
  // them, into `slot`: ended by a sync flush, or by the final block when `last`.
  void Deflate(const unsigned char* data, std::uint32_t length, std::uint32_t dictionaryLength,
               bool last, Slot& slot) {
    slot.status = Prepare(data, length, dictionaryLength);
    if (slot.status == Z_OK) slot.status = Run(last, slot);
    slot.message = slot.status == Z_OK ? nullptr : stream_.msg;
    if (slot.status == Z_OK) slot.adler = adler32(adler32(0, nullptr, 0), data, length);
  }

 private:
  int Prepare(const unsigned char* data, std::uint32_t length, std::uint32_t dictionaryLength) {
    if (initStatus_ != Z_OK) return initStatus_;
    int status = deflateReset(&stream_);
    if (status == Z_OK && dictionaryLength != 0) {
      status = deflateSetDictionary(&stream_, data - dictionaryLength, dictionaryLength);
    }
    // zlib never writes through next_in; the cast only meets its pre-const signature.
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = length;
    return status;
  }

  // Runs deflate until the block is flushed, growing the slot's buffer when it is full.
  int Run(bool last, Slot& slot) {
    const auto bound =
        static_cast<std::size_t>(deflateBound(&stream_, stream_.avail_in)) + kFlushMargin;
    if (slot.bytes.size() < bound) slot.bytes.resize(bound);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    slot.produced = 0;
    for (;;) {
      stream_.next_out = slot.bytes.data() + slot.produced;
      stream_.avail_out = static_cast<uInt>(slot.bytes.size() - slot.produced);
      const int status = deflate(&stream_, flush);
      slot.produced = static_cast<std::uint32_t>(slot.bytes.size() - stream_.avail_out);
      if (status == Z_STREAM_END) return Z_OK;
      if (status != Z_OK) return status;
      // A flush that left room unused has given all it had.
      if (stream_.avail_out != 0 && !last) return Z_OK;
      if (stream_.avail_out == 0) slot.bytes.resize(slot.bytes.size() * 2);
    }
  }

  z_stream stream_{};
  int initStatus_;
};

class Run {
 public:
  Run(const ParallelDeflateJob& job, DeflateOutput& output)
      : job_(job),
        output_(output),
        blockCount_(job.length == 0 ? 1 : (job.length - 1) / kDeflateBlockSize + 1),
        threadCount_(std::clamp(job.threads, 1u, blockCount_)),
        slots_(threadCount_ * kSlotsPerThread) {}
  // Every thread has ended before the slots and the lock go.
  ~Run() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    slotFree_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ParallelDeflateResult Execute();

 private:
  std::uint32_t BlockLength(std::uint32_t index) const {
    return std::min(kDeflateBlockSize, job_.length - index * kDeflateBlockSize);
  }
  bool StartThreads();
  void DeflateBlocks();
  // Takes the next block once its slot is free; false when there is none left to take.
  bool TakeBlock(std::uint32_t* index);
  // Waits until block `index` is deflated and returns its slot, now the writer's.
  Slot& AwaitBlock(std::uint32_t index);
  void ReleaseBlock(Slot& slot);
  template <std::size_t kSize>
  bool Write(const std::array<unsigned char, kSize>& bytes) {
    return output_.Write(bytes.data(), kSize);
  }

  const ParallelDeflateJob& job_;
  DeflateOutput& output_;
  const std::uint32_t blockCount_;
  const unsigned threadCount_;
  std::vector<Slot> slots_;

  std::mutex mutex_;
  std::condition_variable blockReady_;  // the writer waits on it
  std::condition_variable slotFree_;    // the deflating threads wait on it
  std::uint32_t nextBlock_ = 0;         // the next block to take
  std::uint32_t written_ = 0;           // blocks written, so their slots are free
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

bool Run::StartThreads() {
  for (unsigned i = 0; i < threadCount_; ++i) {
    try {
      threads_.emplace_back([this] { DeflateBlocks(); });
    } catch (const std::system_error&) {
      // The system has no thread to give: the ones started do the work.
      break;
    }
  }
  return !threads_.empty();
}

bool Run::TakeBlock(std::uint32_t* index) {
  std::unique_lock lock(mutex_);
  slotFree_.wait(lock, [this] {
    return stopping_ || nextBlock_ == blockCount_ || nextBlock_ - written_ < slots_.size();
  });
  if (stopping_ || nextBlock_ == blockCount_) return false;
  *index = nextBlock_++;
  return true;
}

void Run::DeflateBlocks() {
  BlockDeflater deflater(job_.level);
  std::uint32_t index = 0;
  while (TakeBlock(&index)) {
    Slot& slot = slots_[index % slots_.size()];
    const std::uint32_t start = index * kDeflateBlockSize;
    deflater.Deflate(job_.data + start, BlockLength(index), std::min(start, kDeflateDictionarySize),
                     index + 1 == blockCount_, slot);
    const bool failed = slot.status != Z_OK;
    {
      const std::lock_guard lock(mutex_);
      slot.ready = true;
    }
    blockReady_.notify_one();
    // A deflater that failed once is not trusted with another block.
    if (failed) return;
  }
}

Slot& Run::AwaitBlock(std::uint32_t index) {
  Slot& slot = slots_[index % slots_.size()];
  std::unique_lock lock(mutex_);
  blockReady_.wait(lock, [&slot] { return slot.ready; });
  return slot;
}

void Run::ReleaseBlock(Slot& slot) {
  {
    const std::lock_guard lock(mutex_);
    slot.ready = false;
    ++written_;
  }
  slotFree_.notify_all();
}

ParallelDeflateResult Run::Execute() {
  if (!StartThreads()) return {ParallelDeflateEnd::CodecFailed, Z_MEM_ERROR, zError(Z_MEM_ERROR)};
  const std::array<unsigned char, 2> header = StreamHeader(job_.level);
  if (!Write(header)) return {ParallelDeflateEnd::OutputFailed};

  uLong adler = adler32(0, nullptr, 0);
  for (std::uint32_t index = 0; index < blockCount_; ++index) {
    Slot& slot = AwaitBlock(index);
    if (slot.status != Z_OK) return {ParallelDeflateEnd::CodecFailed, slot.status, slot.message};
    if (job_.inputLost && job_.inputLost()) return {ParallelDeflateEnd::InputLost};
    if (!output_.Write(slot.bytes.data(), slot.produced)) return {ParallelDeflateEnd::OutputFailed};
    adler = adler32_combine(adler, slot.adler, static_cast<z_off_t>(BlockLength(index)));
    ReleaseBlock(slot);
    if (job_.blockWritten) {
      job_.blockWritten(std::uint64_t{index} * kDeflateBlockSize + BlockLength(index));
    }
  }
  const std::array<unsigned char, 4> trailer = StreamTrailer(adler);
  if (!Write(trailer)) return {ParallelDeflateEnd::OutputFailed};
  return {ParallelDeflateEnd::Completed};
}

}  // namespace

ParallelDeflateResult ParallelDeflate(const ParallelDeflateJob& job, DeflateOutput& output) {
  return Run(job, output).Execute();
}

}  // namespace vellox
