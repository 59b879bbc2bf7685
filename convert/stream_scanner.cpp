#include "convert/stream_scanner.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/candidate_judge.h"
#include "convert/opened_input.h"
#include "convert/outcome_messages.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

// Pieces smaller than this cost more in threads than they save.
constexpr std::uint32_t kSmallestPiece = 1u << 20;
// How far a scan on one thread gets between two reports of its progress.
constexpr std::uint64_t kProgressStep = 1u << 20;

// Method 8 with a window of at most 32 KiB: the first byte is 0x08, 0x18, ... 0x78.
bool IsDeflateMethodByte(unsigned first) { return (first & 0x8F) == 0x08; }

bool IsCandidateHeader(unsigned first, unsigned second) {
  constexpr unsigned kPresetDictionary = 0x20;
  return IsDeflateMethodByte(first) && (second & kPresetDictionary) == 0 &&
         HasZlibCheckBits(first, second);
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Eight bytes from `data`, the first in the lowest byte.
std::uint64_t LoadWord(const unsigned char* data) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // One load instead of eight, even unoptimised.
    std::memcpy(&word, data, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | data[i];
  }
  return word;
}

// 0x80 in each byte of `word` that is zero, and nothing else (no carries across bytes).
std::uint64_t ZeroBytes(std::uint64_t word) {
  const std::uint64_t low7 = 0x7F * kEachByte;
  return ~(((word & low7) + low7) | word | low7);
}

// 0x80 in byte k when a header may start at data[k]: the method byte, followed by a
// byte without the preset dictionary flag. Reads nine bytes.
std::uint64_t PossibleHeaders(const unsigned char* data) {
  const std::uint64_t methods =
      ZeroBytes((LoadWord(data) & (0x8F * kEachByte)) ^ (0x08 * kEachByte));
  return methods & (~LoadWord(data + 1) << 2);
}

// A run of zeros holds no header, since a method byte is never 0; disk images have long
// ones. Runs of this length are passed at the speed of memcmp.
constexpr std::uint64_t kZeroRun = 4096;
constexpr unsigned char kZeros[kZeroRun] = {};

// True when the `left` bytes at `data` begin with a whole run of zeros.
bool ZeroRunAt(const unsigned char* data, std::uint64_t left) {
  return left >= kZeroRun && LoadWord(data) == 0 && std::memcmp(data, kZeros, kZeroRun) == 0;
}

// The first position from `from` on, below `until`, where a candidate header starts, or
// `until`. The header may reach past `until`, never past `length`. A piece stops looking
// at its own end, so a long run without candidates is read once, not once for each piece.
std::uint64_t NextCandidate(const unsigned char* data, std::uint64_t from, std::uint64_t until,
                            std::uint64_t length) {
  std::uint64_t at = from;
  // Eight positions at a time: one in 64 survives the word test, one in 31 of those the
  // check bits.
  for (; at < until && length - at >= 9; at += 8) {
    if (ZeroRunAt(data + at, until - at)) {
      at += kZeroRun - 8;  // the loop adds the rest
      continue;
    }
    for (std::uint64_t possible = PossibleHeaders(data + at); possible != 0;
         possible &= possible - 1) {
      const std::uint64_t candidate =
          at + static_cast<std::uint64_t>(std::countr_zero(possible)) / 8;
      if (IsCandidateHeader(data[candidate], data[candidate + 1]))
        return std::min(candidate, until);
    }
  }
  for (; at < until && length - at >= 2; ++at) {
    if (IsCandidateHeader(data[at], data[at + 1])) return at;
  }
  return until;
}

// True when zlib would refuse the first block of the deflate data at `deflate` before
// decoding a byte. About half of the candidates in random bytes end here, without a call
// to the judge.
bool FirstBlockCannotStart(const unsigned char* deflate, std::uint64_t length) {
  if (length < 1) return false;
  const unsigned blockHeader = deflate[0];
  switch ((blockHeader >> 1) & 3) {
    case 0:  // stored: LEN and its complement NLEN follow at the next byte boundary
      return length >= 5 &&
             ((deflate[1] ^ deflate[3]) != 0xFF || (deflate[2] ^ deflate[4]) != 0xFF);
    case 2:  // dynamic: at most 286 literal/length codes (HLIT) and 30 distance codes (HDIST)
      return (blockHeader >> 3) > 29 || (length >= 2 && (deflate[1] & 0x1F) > 29);
    case 3:  // reserved
      return true;
    default:
      return false;
  }
}

struct Attempt {
  int status;  // Z_STREAM_END, or the status that ended the attempt
  std::uint64_t consumed;
  std::uint64_t produced;
};

// One inflater for the whole scan, reset for each candidate; what it decodes is counted
// and dropped.
class CountingInflater {
 public:
  CountingInflater() : initStatus_(inflateInit(&stream_)) {}
  ~CountingInflater() {
    if (initStatus_ == Z_OK) inflateEnd(&stream_);
  }
  CountingInflater(const CountingInflater&) = delete;
  CountingInflater& operator=(const CountingInflater&) = delete;

  int InitStatus() const { return initStatus_; }
  // zlib's message about the last attempt or the initialisation, or null.
  const char* Message() const { return stream_.msg; }

  Attempt InflateAndCount(const unsigned char* data, std::uint64_t length) {
    inflateReset(&stream_);
    stream_.avail_in = 0;
    std::uint64_t given = 0;
    std::uint64_t produced = 0;
    int status = Z_OK;
    // Inflate into the discard buffer until the stream ends or fails.
    while (status == Z_OK) {
      // zlib counts its input in 32 bits: a longer block is given in parts.
      if (stream_.avail_in == 0 && given < length) {
        const auto part = static_cast<uInt>(std::min<std::uint64_t>(length - given, UINT32_MAX));
        // zlib never writes through next_in; the cast only meets its pre-const signature.
        stream_.next_in = const_cast<Bytef*>(data + given);
        stream_.avail_in = part;
        given += part;
      }
      stream_.next_out = discard_;
      stream_.avail_out = kChunkSize;
      status = inflate(&stream_, Z_NO_FLUSH);
      produced += kChunkSize - stream_.avail_out;
    }
    return {status, given - stream_.avail_in, produced};
  }

 private:
  z_stream stream_{};
  int initStatus_;
  unsigned char discard_[kChunkSize];
};

// Z_BUF_ERROR with the whole rest of the block given means that the input ran out, for
// which zlib sets no message.
const char* DamageText(int status, const char* zlibMessage) {
  if (status == Z_BUF_ERROR) return kTruncatedStreamText;
  return zlibMessage != nullptr ? zlibMessage : texts::kTextUnknownError;
}

FoundStream Describe(const unsigned char* header, std::uint64_t offset, const Attempt& attempt,
                     const char* damage) {
  return {offset,
          attempt.consumed,
          attempt.produced,
          /*levelHint=*/static_cast<unsigned>(header[1]) >> 6,
          /*windowSize=*/std::uint32_t{1} << ((static_cast<unsigned>(header[0]) >> 4) + 8),
          damage,
          StreamFormat::Zlib};
}

// Where a scan is: the next offset to try, and the end of the last damaged stream it
// listed (damaged candidates before it are not listed).
struct Position {
  std::uint64_t offset;
  std::uint64_t damageEnd;
};

// Receives what a scan meets, in file order.
class ScanSink {
 public:
  // A stream to list. Returns false to stop the scan (`status` says why).
  virtual bool List(const FoundStream& stream) = 0;
  // A complete stream whose bytes are not tried again, listed or not.
  virtual void Pass(std::uint64_t, std::uint64_t) {}
  // True once the scan at `position` is known to go on as another one did.
  virtual bool Joined(Position) { return false; }
  ScanStatus status = ScanStatus::Completed;

 protected:
  ~ScanSink() = default;
};

class BlockScan {
 public:
  BlockScan(InputBlock block, const ScanOptions& options) : block_(block), options_(options) {}

  // Scans from `at` until the next offset to try is `stopAt` or beyond, or `sink` joins.
  // Returns false when it failed or `sink` stopped it, `sink.status` saying which.
  bool Walk(Position& at, std::uint64_t stopAt, ScanSink& sink);

  bool InputLost() const { return block_.source != nullptr && block_.source->Lost(); }
  const char* CodecMessage() const { return inflater_.Message(); }
  ScanWork Work() {
    work_.judged = judge_.Work();
    return work_;
  }

 private:
  bool Listed(std::uint64_t decompressedLength) const {
    return decompressedLength >= options_.minSize;
  }

  // What trying one kind of stream at `at.offset` came to: nothing there (the offset is
  // left for the next kind), a stream taken (`at` moved past what it settled), or a stop.
  enum class Tried { Nothing, Taken, Stopped };
  Tried TryZlib(Position& at, ScanSink& sink);
  Tried TryDeflate(Position& at, ScanSink& sink);

  InputBlock block_;
  const ScanOptions& options_;
  CountingInflater inflater_;
  CandidateJudge judge_{block_.data, block_.length};
  ScanWork work_;
};

bool BlockScan::Walk(Position& at, std::uint64_t stopAt, ScanSink& sink) {
  if (inflater_.InitStatus() != Z_OK) {
    sink.status = ScanStatus::CodecFailed;
    return false;
  }
  while (!sink.Joined(at)) {
    // Raw deflate may start anywhere.
    const std::uint64_t offset =
        options_.raw ? at.offset : NextCandidate(block_.data, at.offset, stopAt, block_.length);
    if (offset >= stopAt) {
      at.offset = std::max(at.offset, stopAt);
      return true;
    }
    at.offset = offset;
    Tried tried = TryZlib(at, sink);
    if (tried == Tried::Nothing) tried = TryDeflate(at, sink);
    if (tried == Tried::Stopped) return false;
    if (tried == Tried::Nothing) ++at.offset;
  }
  return true;
}

BlockScan::Tried BlockScan::TryZlib(Position& at, ScanSink& sink) {
  const std::uint64_t offset = at.offset;
  const unsigned char* header = block_.data + offset;
  const std::uint64_t left = block_.length - offset;
  if (left < 2 || !IsCandidateHeader(header[0], header[1]) ||
      FirstBlockCannotStart(header + 2, left - 2)) {
    return Tried::Nothing;
  }
  // The judge decides complete streams, and rules out most other candidates; zlib itself
  // inflates each damaged one that may be listed, for its message and for the bytes it
  // read before it failed.
  const Verdict verdict = judge_.Judge(offset);
  const bool mayListDamaged = !verdict.complete && options_.damaged && verdict.produced > 0 &&
                              Listed(verdict.produced) && offset >= at.damageEnd;
  if (!verdict.complete && !mayListDamaged) return Tried::Nothing;
  Attempt attempt{Z_STREAM_END, verdict.end - offset, verdict.produced};
  if (mayListDamaged) {
    ++work_.inflateCalls;
    attempt = inflater_.InflateAndCount(header, left);
  }
  if (attempt.status == Z_MEM_ERROR) {
    sink.status = ScanStatus::CodecFailed;
    return Tried::Stopped;
  }
  if (attempt.status == Z_STREAM_END) {
    if (Listed(attempt.produced) && !sink.List(Describe(header, offset, attempt, nullptr))) {
      return Tried::Stopped;
    }
    sink.Pass(offset, offset + attempt.consumed);
    at.offset += attempt.consumed;
    return Tried::Taken;
  }
  if (!options_.damaged || attempt.produced == 0 || !Listed(attempt.produced) ||
      offset < at.damageEnd) {
    return Tried::Nothing;
  }
  const char* damage = DamageText(attempt.status, inflater_.Message());
  if (!sink.List(Describe(header, offset, attempt, damage))) return Tried::Stopped;
  at.damageEnd = offset + attempt.consumed;
  ++at.offset;
  return Tried::Taken;
}

// Nothing checks raw deflate, so only the rule of ScanOptions::raw keeps chance decodes of
// random bytes out; a damaged stream listed covers its bytes as a complete one does.
BlockScan::Tried BlockScan::TryDeflate(Position& at, ScanSink& sink) {
  const std::uint64_t offset = at.offset;
  if (!options_.raw || offset < at.damageEnd ||
      FirstBlockCannotStart(block_.data + offset, block_.length - offset)) {
    return Tried::Nothing;
  }
  const Verdict verdict = judge_.JudgeDeflate(offset);
  // Stored blocks alone are never listed, whatever the minimum: any LEN and NLEN that
  // match make one.
  if (!verdict.complete || verdict.huffmanProduced == 0 ||
      verdict.huffmanProduced < options_.rawMinSize || !Listed(verdict.produced)) {
    return Tried::Nothing;
  }
  const std::uint64_t consumed = verdict.end - offset;
  if (!sink.List({offset, consumed, verdict.produced, 0, 0, nullptr, StreamFormat::Deflate})) {
    return Tried::Stopped;
  }
  sink.Pass(offset, offset + consumed);
  at.offset += consumed;
  return Tried::Taken;
}

// Hands each stream to the visitor. Asking whether the input shrank costs a system call,
// so it is asked only before a stream is reported and at the end: attempts over lost
// bytes read zeros, harmlessly.
class VisitingSink final : public ScanSink {
 public:
  VisitingSink(InputBlock block, const BlockScan& scan, FoundStreamVisitor& visitor)
      : block_(block), scan_(scan), visitor_(visitor) {}
  bool List(const FoundStream& stream) override {
    if (scan_.InputLost()) {
      status = ScanStatus::InputLost;
      return false;
    }
    if (!visitor_.Visit(stream, block_)) {
      status = ScanStatus::Stopped;
      return false;
    }
    return true;
  }

 private:
  InputBlock block_;
  const BlockScan& scan_;
  FoundStreamVisitor& visitor_;
};

// What a scan of one piece found, started at its first byte as if nothing came before.
struct PieceScan {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  std::vector<FoundStream> listed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> passed;  // complete streams
  Position exit{};
  ScanStatus status = ScanStatus::Completed;
  const char* codecMessage = nullptr;
};

class RecordingSink final : public ScanSink {
 public:
  explicit RecordingSink(PieceScan& piece) : piece_(piece) {}
  bool List(const FoundStream& stream) override {
    piece_.listed.push_back(stream);
    return true;
  }
  void Pass(std::uint64_t start, std::uint64_t end) override {
    piece_.passed.emplace_back(start, end);
  }

 private:
  PieceScan& piece_;
};

// Scans a piece again from where the scan before it really left off, until it reaches a
// position the piece's own scan passed through in the same state: from there on the two
// go on alike.
class JoiningSink final : public ScanSink {
 public:
  JoiningSink(const PieceScan& piece, ScanSink& out) : piece_(piece), out_(out) {}
  bool List(const FoundStream& stream) override {
    if (out_.List(stream)) return true;
    status = out_.status;
    return false;
  }
  bool Joined(Position at) override {
    if (at.offset < piece_.start || at.offset >= piece_.stop || at.damageEnd > at.offset) {
      return false;
    }
    while (passed_ < piece_.passed.size() && piece_.passed[passed_].second <= at.offset) ++passed_;
    const bool insideStream =
        passed_ < piece_.passed.size() && piece_.passed[passed_].first < at.offset;
    for (; listed_ < piece_.listed.size() && piece_.listed[listed_].offset < at.offset; ++listed_) {
      const FoundStream& stream = piece_.listed[listed_];
      if (stream.damage != nullptr)
        damageEnd_ = std::max(damageEnd_, stream.offset + stream.compressedLength);
    }
    joined = !insideStream && damageEnd_ <= at.offset;
    return joined;
  }
  // The first of the piece's streams that the scan takes over once joined.
  std::size_t FirstListedFrom() const { return listed_; }
  bool joined = false;

 private:
  const PieceScan& piece_;
  ScanSink& out_;
  std::size_t passed_ = 0;
  std::size_t listed_ = 0;
  std::uint64_t damageEnd_ = 0;
};

ScanResult Finish(ScanStatus status, const char* codecMessage, ScanWork work) {
  return {status, status == ScanStatus::CodecFailed ? codecMessage : nullptr, work};
}

void TellProgress(const ScanOptions& options, std::uint64_t done, InputBlock block) {
  if (options.progress != nullptr) options.progress->Advanced(done, block.length, 0);
}

ScanResult ScanInOneThread(InputBlock block, const ScanOptions& options,
                           FoundStreamVisitor& visitor) {
  BlockScan scan(block, options);
  VisitingSink sink(block, scan, visitor);
  Position at{0, 0};
  // A walk that stops at each step and goes on from there finds what one walk would.
  std::uint64_t stop = 0;
  do {
    stop = std::min(block.length, stop + kProgressStep);
    if (!scan.Walk(at, stop, sink)) return Finish(sink.status, scan.CodecMessage(), scan.Work());
    TellProgress(options, at.offset, block);
  } while (stop < block.length);
  if (scan.InputLost()) sink.status = ScanStatus::InputLost;
  return Finish(sink.status, scan.CodecMessage(), scan.Work());
}

// Pieces scanned by `jobs` threads at once, each from its first byte; then, in file order
// as each is done, each piece's findings are taken from the point where its scan and the
// true one, which may have entered it inside a stream, meet.
ScanResult ScanInPieces(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor) {
  const std::uint64_t pieceSize =
      options.pieceSize != 0
          ? options.pieceSize
          : std::max<std::uint64_t>(kSmallestPiece, block.length / (options.jobs * 8) + 1);
  std::vector<PieceScan> pieces(
      static_cast<std::size_t>((block.length + pieceSize - 1) / pieceSize));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].start = i * pieceSize;
    pieces[i].stop = std::min(pieces[i].start + pieceSize, block.length);
  }
  std::atomic<std::size_t> nextPiece{0};
  std::mutex doneMutex;
  std::condition_variable pieceDone;
  std::vector<bool> done(pieces.size(), false);  // guarded by doneMutex
  std::vector<ScanWork> works(options.jobs);
  const auto scanPieces = [&](unsigned job) {
    BlockScan scan(block, options);
    for (std::size_t i; (i = nextPiece++) < pieces.size();) {
      PieceScan& piece = pieces[i];
      RecordingSink sink(piece);
      piece.exit = {piece.start, 0};
      scan.Walk(piece.exit, piece.stop, sink);
      piece.status = sink.status;
      piece.codecMessage = scan.CodecMessage();
      {
        const std::lock_guard lock(doneMutex);
        done[i] = true;
      }
      pieceDone.notify_one();
    }
    works[job] = scan.Work();
  };
  std::vector<std::thread> threads;
  for (unsigned job = 0; job < options.jobs; ++job) {
    try {
      threads.emplace_back(scanPieces, job);
    } catch (const std::system_error&) {
      // The system has no thread to give: the ones started take the other pieces.
      break;
    }
  }
  if (threads.empty()) scanPieces(0);

  BlockScan scan(block, options);
  VisitingSink out(block, scan, visitor);
  Position at{0, 0};
  ScanWork work;
  const auto finish = [&](ScanStatus status, const char* message) {
    // A scan that ends early leaves the pieces not yet taken.
    nextPiece = pieces.size();
    for (std::thread& thread : threads) thread.join();
    work = scan.Work();
    for (const ScanWork& each : works) {
      work.inflateCalls += each.inflateCalls;
      work.judged += each.judged;
    }
    return Finish(status, message, work);
  };
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    TellProgress(options, at.offset, block);
    {
      std::unique_lock lock(doneMutex);
      pieceDone.wait(lock, [&] { return done[index]; });
    }
    const PieceScan& piece = pieces[index];
    if (piece.status != ScanStatus::Completed) return finish(piece.status, piece.codecMessage);
    if (at.offset >= piece.stop) continue;  // inside a stream that began before it
    std::size_t firstListed = 0;
    if (at.offset != piece.start || at.damageEnd > piece.start) {
      JoiningSink joining(piece, out);
      if (!scan.Walk(at, piece.stop, joining)) return finish(joining.status, scan.CodecMessage());
      if (!joining.joined) continue;  // it left the piece on its own, at `at`
      firstListed = joining.FirstListedFrom();
    }
    for (std::size_t i = firstListed; i < piece.listed.size(); ++i) {
      if (!out.List(piece.listed[i])) return finish(out.status, nullptr);
    }
    at = piece.exit;
  }
  const ScanStatus status = scan.InputLost() ? ScanStatus::InputLost : ScanStatus::Completed;
  if (status == ScanStatus::Completed) TellProgress(options, block.length, block);
  return finish(status, nullptr);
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

  const ScanResult result = ScanBlock(input.From(0), options, visitor);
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
  return ScanOutcome::Completed;
}

}  // namespace vellox
