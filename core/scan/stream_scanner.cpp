#include "core/scan/stream_scanner.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/formats/zlib_header.h"
#include "core/run/opened_input.h"
#include "core/run/outcome_messages.h"
#include "core/scan/candidate_finder.h"
#include "core/scan/judge/candidate_judge.h"
#include "core/scan/judge/repeat_finder.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

// Pieces smaller than this cost more in threads than they save.
constexpr std::uint32_t kSmallestPiece = 1u << 20;
// Threads that run out of pieces wait for the slowest; with this many the last pieces are
// small enough that they all finish close together.
constexpr unsigned kPiecesPerJob = 32;
// How far a scan on one thread gets between two reports of its progress.
constexpr std::uint64_t kProgressStep = 1u << 20;

constexpr std::uint32_t kZipDescriptorSignature = 0x08074B50;  // "PK\7\8"

std::uint32_t Le16(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8;
}
std::uint32_t Le32(const unsigned char* at) { return Le16(at) | Le16(at + 2) << 16; }

struct Attempt {
  int status;  // Z_STREAM_END, or the status that ended the attempt
  std::uint64_t consumed;
  std::uint64_t produced;
  std::uint32_t crc = 0;  // raw deflate only: the CRC-32 of what it produced
};

enum class Framing { Zlib, Raw };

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

  Attempt InflateAndCount(const unsigned char* data, std::uint64_t length, Framing framing) {
    // The same window either way, so zlib keeps the one it has.
    inflateReset2(&stream_, framing == Framing::Raw ? -MAX_WBITS : MAX_WBITS);
    stream_.avail_in = 0;
    std::uint64_t given = 0;
    Attempt attempt{Z_OK, 0, 0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    // Inflate into the discard buffer until the stream ends or fails.
    while (attempt.status == Z_OK) {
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
      attempt.status = inflate(&stream_, Z_NO_FLUSH);
      const std::uint32_t made = kChunkSize - stream_.avail_out;
      attempt.produced += made;
      if (framing == Framing::Raw) {
        attempt.crc = static_cast<std::uint32_t>(crc32(attempt.crc, discard_, made));
      }
    }
    attempt.consumed = given - stream_.avail_in;
    return attempt;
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

// A gzip member or zip entry: where it starts, its header's name and where its deflate
// data starts.
struct FramedCandidate {
  StreamFormat format;
  std::uint64_t offset;
  std::uint64_t dataOffset;
  std::optional<std::string_view> name;
  // Zip: the local header's general purpose flags, CRC-32 and sizes.
  std::uint32_t zipFlags = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
};

FoundStream Describe(const FramedCandidate& candidate, std::uint64_t end, std::uint64_t produced,
                     const char* damage) {
  return {candidate.offset, end - candidate.offset, produced,      0, 0, damage,
          candidate.format, candidate.dataOffset,   candidate.name};
}

FoundStream Describe(const unsigned char* header, std::uint64_t offset, const Attempt& attempt,
                     const char* damage) {
  return {offset,
          attempt.consumed,
          attempt.produced,
          /*levelHint=*/static_cast<unsigned>(header[1]) >> 6,
          /*windowSize=*/std::uint32_t{1} << ((static_cast<unsigned>(header[0]) >> 4) + 8),
          damage,
          StreamFormat::Zlib,
          std::uint64_t{offset} + 2,
          std::nullopt};
}

// What the bytes after a candidate's deflate data say of it.
struct TrailerCheck {
  bool present;  // all its bytes are in the block
  std::uint64_t end;
  bool sizesAgree;
  const char* sizesText;
  std::uint32_t crc;
};

// gzip: CRC-32 and ISIZE, the size modulo 2^32, after the final block.
TrailerCheck GzipTrailer(const unsigned char* data, std::uint64_t length, std::uint64_t dataEnd,
                         std::uint64_t produced) {
  if (length - dataEnd < 8) return {false, length, false, nullptr, 0};
  const unsigned char* trailer = data + dataEnd;
  return {true, dataEnd + 8, Le32(trailer + 4) == static_cast<std::uint32_t>(produced),
          kIsizeMismatchText, Le32(trailer)};
}

// zip: the local header's sizes and CRC-32, or with general purpose bit 3 those of the data
// descriptor after the data. Four bytes "PK\7\8" after the data are read as the
// descriptor's signature.
TrailerCheck ZipTrailer(const FramedCandidate& entry, const unsigned char* data,
                        std::uint64_t length, std::uint64_t dataEnd, std::uint64_t produced) {
  constexpr std::uint32_t kHasDescriptor = 1u << 3;
  std::uint64_t end = dataEnd;
  std::uint32_t crc = entry.crc;
  std::uint32_t compressedSize = entry.compressedSize;
  std::uint32_t uncompressedSize = entry.uncompressedSize;
  if ((entry.zipFlags & kHasDescriptor) != 0) {
    if (length - end >= 4 && Le32(data + end) == kZipDescriptorSignature) end += 4;
    if (length - end < 12) return {false, length, false, nullptr, 0};
    crc = Le32(data + end);
    compressedSize = Le32(data + end + 4);
    uncompressedSize = Le32(data + end + 8);
    end += 12;
  }
  return {true, end, dataEnd - entry.dataOffset == compressedSize && produced == uncompressedSize,
          kSizesMismatchText, crc};
}

// The first zero byte from a position on. The names of neighbouring gzip headers run to
// the same zero, so the last stretch searched is remembered: [searchedFrom_, zero_) holds
// no zero, and zero_ is one or the end of the block.
class ZeroFinder {
 public:
  ZeroFinder(const unsigned char* data, std::uint64_t length) : data_(data), length_(length) {}

  std::uint64_t From(std::uint64_t from) {
    if (searchedFrom_ <= from && from <= zero_) return zero_;
    if (from < searchedFrom_ && searchedFrom_ <= zero_) {
      const std::uint64_t before = Search(from, searchedFrom_);
      if (before != searchedFrom_) return before;
      searchedFrom_ = from;
      return zero_;
    }
    searchedFrom_ = from;
    zero_ = Search(from, length_);
    return zero_;
  }

 private:
  std::uint64_t Search(std::uint64_t from, std::uint64_t to) const {
    const void* zero = std::memchr(data_ + from, 0, static_cast<std::size_t>(to - from));
    return zero == nullptr
               ? to
               : static_cast<std::uint64_t>(static_cast<const unsigned char*>(zero) - data_);
  }

  const unsigned char* data_;
  std::uint64_t length_;
  std::uint64_t searchedFrom_ = 1;
  std::uint64_t zero_ = 0;
};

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

// What one candidate turned out to be.
enum class Outcome {
  NotAStream,
  Complete,     // its bytes are not tried again; listed when it is large enough
  Damaged,      // to be listed
  CodecFailed,  // zlib could not allocate
};

struct Decision {
  Outcome outcome;
  FoundStream stream{};
};

class BlockScan {
 public:
  BlockScan(InputBlock block, const ScanOptions& options) : block_(block), options_(options) {
    // Comparing is cheap beside judging: twice the block's length up front lets a run of
    // repeating candidates be found from its second one.
    repeats_.AddCredit(2 * block_.length);
  }

  // Scans from `at` until the next offset to try is `stopAt` or beyond, or `sink` joins.
  // Returns false when it failed or `sink` stopped it, `sink.status` saying which.
  bool Walk(Position& at, std::uint64_t stopAt, ScanSink& sink);

  bool InputLost() const { return block_.source != nullptr && block_.source->Lost(); }
  const char* CodecMessage() const { return inflater_.Message(); }
  ScanWork Work() {
    work_.judged = judge_.Work();
    work_.compared = repeats_.Compared();
    return work_;
  }

 private:
  bool Listed(std::uint64_t decompressedLength) const {
    return decompressedLength >= options_.minSize;
  }
  bool ListedIfDamaged(std::uint64_t produced) const {
    return options_.damaged && produced > 0 && Listed(produced);
  }
  bool MayListDamaged(std::uint64_t offset, std::uint64_t damageEnd, std::uint64_t produced) const {
    return ListedIfDamaged(produced) && offset >= damageEnd;
  }

  // The one place that decides what starts at `offset`: each format in turn, raw deflate
  // last. The same `offset` and `damageEnd` always give the same decision, which the
  // joining of pieces relies on.
  Decision Decide(std::uint64_t offset, std::uint64_t damageEnd);
  // Decide at an offset that NextCandidate returned, without testing again what it did:
  // a zlib header there is valid, and its first block is not refused.
  Decision DecideFound(std::uint64_t offset, std::uint64_t damageEnd);
  Decision DecideHeader(std::uint64_t offset, std::uint64_t damageEnd);
  Decision DecideFramedHeader(std::uint64_t offset, std::uint64_t damageEnd);
  Decision DecideDeflate(std::uint64_t offset, std::uint64_t damageEnd);
  bool FramedStreamReaches(std::uint64_t offset, std::uint64_t end);
  Decision DecideZlib(std::uint64_t offset, std::uint64_t damageEnd);
  Decision JudgeZlib(std::uint64_t offset, std::uint64_t damageEnd);
  Verdict JudgeRepeating(std::uint64_t offset);
  std::uint64_t RepeatNeeded(std::uint64_t shift) const;
  std::uint64_t LastRepeatedCandidate(std::uint64_t offset, std::uint64_t stopAt);
  std::uint64_t LastCandidateThroughTheLastRest(std::uint64_t offset, std::uint64_t stopAt);
  // Not inlined, so that a candidate the judge rules out saves no registers for zlib's loop.
  [[gnu::noinline]] Decision InflateZlib(std::uint64_t offset, std::uint64_t damageEnd);
  // Each tells whether a header of its format starts at `offset`, and fills `found` when
  // one does (in place, as Decide explains).
  bool GzipHeaderAt(std::uint64_t offset, FramedCandidate& found);
  bool ZipHeaderAt(std::uint64_t offset, FramedCandidate& found);
  Decision DecideFramed(const FramedCandidate& candidate, std::uint64_t damageEnd);
  Attempt CrcOfData(std::uint64_t dataOffset, std::uint64_t dataEnd);

  InputBlock block_;
  const ScanOptions& options_;
  CountingInflater inflater_;
  CandidateJudge judge_{block_.data, block_.length, options_.raw};
  // The last zlib candidate judged, and the shift at which it repeated the one before (0
  // when it did not).
  static constexpr std::uint64_t kNotJudged = std::numeric_limits<std::uint64_t>::max();
  struct Judged {
    std::uint64_t offset = kNotJudged;
    Verdict verdict{};
  };
  Judged lastJudged_;
  std::uint64_t repeatShift_ = 0;
  // Candidates before askAgainAt_ are not compared with the one before: the bytes differed
  // `pause_` before it.
  std::uint64_t askAgainAt_ = 0;
  std::uint64_t pause_ = 0;
  // The bytes the scan moved through and the judge's work, up to here, have earned credit.
  std::uint64_t creditedUpTo_ = 0;
  std::uint64_t workCredited_ = 0;
  RepeatFinder repeats_{block_.data, block_.length};
  ZeroFinder zeros_{block_.data, block_.length};
  // The last CRC pass: gzip headers whose names run to the same zero share their data.
  std::uint64_t crcDataOffset_ = 0;
  Attempt crcPass_{Z_DATA_ERROR, 0, 0};
  // The last raw candidate looked into for a framed stream: raw candidates that fall into
  // step with one another end at the same byte, and look into the same bytes.
  struct FramedProbe {
    std::uint64_t from = 0;
    std::uint64_t end = 0;
    std::uint64_t found = 0;  // the framed stream's offset; 0 when there was none
  };
  std::optional<FramedProbe> lastProbe_;
  ScanWork work_;
};

// Decisions, and the gzip and zip headers behind them, are built where the caller keeps
// them (but for the rare header found in a raw scan), not copied out of optionals: the copy
// read back in other widths what had just been stored, and cost more than the rest for a
// candidate refused early.
Decision BlockScan::Decide(std::uint64_t offset, std::uint64_t damageEnd) {
  if (!options_.raw) return DecideHeader(offset, damageEnd);
  const Decision decision = DecideHeader(offset, damageEnd);
  if (decision.outcome != Outcome::NotAStream) return decision;
  return DecideDeflate(offset, damageEnd);
}

Decision BlockScan::DecideFound(std::uint64_t offset, std::uint64_t damageEnd) {
  if (IsDeflateMethodByte(block_.data[offset])) return JudgeZlib(offset, damageEnd);
  return DecideFramedHeader(offset, damageEnd);
}

Decision BlockScan::DecideHeader(std::uint64_t offset, std::uint64_t damageEnd) {
  const std::uint64_t left = block_.length - offset;
  if (left >= 2 && IsCandidateHeader(block_.data[offset], block_.data[offset + 1])) {
    return DecideZlib(offset, damageEnd);
  }
  // Raw scans ask at every offset: most have neither signature.
  const unsigned char* at = block_.data + offset;
  if (!IsGzipSignature(at, left) && !IsZipSignature(at, left)) return {Outcome::NotAStream};
  return DecideFramedHeader(offset, damageEnd);
}

Decision BlockScan::DecideFramedHeader(std::uint64_t offset, std::uint64_t damageEnd) {
  FramedCandidate framed{};
  if (GzipHeaderAt(offset, framed) || ZipHeaderAt(offset, framed)) {
    return DecideFramed(framed, damageEnd);
  }
  return {Outcome::NotAStream};
}

Decision BlockScan::DecideZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  if (FirstBlockCannotStart(block_.data + offset + 2, block_.length - offset - 2)) {
    return {Outcome::NotAStream};
  }
  return JudgeZlib(offset, damageEnd);
}

Decision BlockScan::JudgeZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  // The judge decides complete streams, and rules out most other candidates; zlib
  // itself inflates each damaged one that may be listed, for its message and for the
  // bytes it read before it failed.
  const Verdict verdict = JudgeRepeating(offset);
  if (verdict.complete) {
    const Attempt attempt{Z_STREAM_END, verdict.end - offset, verdict.produced};
    return {Outcome::Complete, Describe(block_.data + offset, offset, attempt, nullptr)};
  }
  if (!MayListDamaged(offset, damageEnd, verdict.produced)) return {Outcome::NotAStream};
  return InflateZlib(offset, damageEnd);
}

// A candidate whose bytes repeat those of the last one judged, a shift on, up to the end of
// what that verdict rests on, ends as it did: as in a run of the same stored-block headers.
// Comparing costs at most twice the bytes the scan moves on, a little for each candidate
// and eight bytes for each unit of the judge's work. Where candidates do not repeat, the
// bytes differ within a few of the start, but asking costs about as much as a short walk:
// after each difference found, the candidates within a growing distance are not asked
// about.
Verdict BlockScan::JudgeRepeating(std::uint64_t offset) {
  constexpr std::uint64_t kCreditPerCandidate = 256;
  constexpr std::uint64_t kCreditPerWork = 8;
  constexpr std::uint64_t kFirstPause = 16;
  constexpr std::uint64_t kLongestPause = 4096;
  repeatShift_ = 0;
  if (offset < askAgainAt_) return judge_.Judge(offset);
  Judged& last = lastJudged_;
  if (last.offset < offset) {
    const std::uint64_t shift = offset - last.offset;
    const std::uint64_t needed = RepeatNeeded(shift);
    if (needed != kNotJudged) {
      const std::uint64_t work = judge_.Work();
      repeats_.AddCredit(2 * (std::max(offset, creditedUpTo_) - creditedUpTo_) +
                         kCreditPerWork * (work - workCredited_) + kCreditPerCandidate);
      creditedUpTo_ = std::max(offset, creditedUpTo_);
      workCredited_ = work;
      if (repeats_.RepeatEnd(last.offset, needed, shift) >= needed) {
        last.offset = offset;
        last.verdict.basisEnd += shift;
        if (last.verdict.complete) last.verdict.end += shift;
        repeatShift_ = shift;
        pause_ = 0;
        return last.verdict;
      }
      if (repeats_.Differs()) {
        pause_ = std::clamp(2 * pause_, kFirstPause, kLongestPause);
        askAgainAt_ = offset + pause_;
        last.offset = kNotJudged;
        return judge_.Judge(offset);
      }
    }
  }
  const Verdict verdict = judge_.Judge(offset);
  last.offset = verdict.basisEnd < block_.length || !verdict.complete ? offset : kNotJudged;
  if (last.offset == offset) last.verdict = verdict;
  return verdict;
}

// How far the bytes from the last candidate judged must repeat at `shift` for the one there
// to be decided as it was: to the end of what its verdict rests on; for an incomplete one
// whose verdict rests on more than the input holds past the other, to the input's end.
// kNotJudged when no bytes would do. The other is then incomplete too, though it may end
// another way: a stream complete within those bytes would have made this one complete. It
// takes this one's verdict, whose `produced` bounds its own (it decodes no more of the
// bytes), and zlib inflates it if that may list it as damaged.
std::uint64_t BlockScan::RepeatNeeded(std::uint64_t shift) const {
  const Verdict& verdict = lastJudged_.verdict;
  if (verdict.basisEnd <= block_.length - shift) return verdict.basisEnd;
  return verdict.complete ? kNotJudged : block_.length - shift;
}

// The zlib candidate at `offset` repeated, at repeatShift_, the one the walk found and turned
// away just before it. While the bytes go on repeating at that shift, the finder finds the
// next candidates a shift apart, and each ends as this one: returns the last of them before
// `stopAt` whose bytes repeat far enough, taken as judged (`offset` when none is).
std::uint64_t BlockScan::LastRepeatedCandidate(std::uint64_t offset, std::uint64_t stopAt) {
  // Whether the finder returns a position rests on its header and the first five bytes of
  // its deflate data, which a verdict rests on too (a zlib stream takes at least eight).
  constexpr std::uint64_t kFinderReach = 8;
  const std::uint64_t shift = repeatShift_;
  Judged& last = lastJudged_;
  const std::uint64_t length = block_.length;
  if (offset + shift >= stopAt || offset + shift + kFinderReach > length) return offset;
  const std::uint64_t wanted =
      std::min((stopAt - 1 - offset) / shift, (length - kFinderReach - offset) / shift);
  // The candidate k shifts on needs the bytes from the one before this to repeat up to
  // `reach` past the one before it, or to the input's end (as RepeatNeeded says); the finder
  // passed the positions between those two.
  const std::uint64_t reach = last.verdict.basisEnd - offset;
  const std::uint64_t needed = std::min(offset + (wanted - 1) * shift + reach, length - shift);
  const std::uint64_t end = repeats_.RepeatEnd(offset - shift, needed, shift);
  std::uint64_t repeated = wanted;
  if (end < needed) {
    if (end < offset + reach) return offset;
    repeated = std::min(wanted, (end - reach - offset) / shift + 1);
  }
  repeats_.AddCredit(2 * repeated * shift);
  last.offset += repeated * shift;
  creditedUpTo_ = std::max(creditedUpTo_, last.offset);
  last.verdict.basisEnd += repeated * shift;
  return last.offset;
}

// The zlib candidate at `offset` was turned away, having taken the rest its judge's walk
// before took (as the candidates in a stored block full of headers do, each block reaching
// its end). The next ones the finder finds are judged a batch at a time while they end so:
// returns the last of them before `stopAt` (`offset` when none is), turned away. None of
// them may be listed as damaged.
std::uint64_t BlockScan::LastCandidateThroughTheLastRest(std::uint64_t offset,
                                                         std::uint64_t stopAt) {
  // Batches grow while whole ones pass: where only a few candidates pass, few are found
  // for nothing.
  constexpr std::size_t kFirstBatch = 2;
  std::array<std::uint64_t, 64> found;
  std::size_t batch = kFirstBatch;
  std::uint64_t last = offset;
  for (;;) {
    const std::size_t count =
        FindZlibCandidates(block_.data, last + 1, stopAt, block_.length, {found.data(), batch});
    const std::size_t passed = judge_.CountIncompleteThroughTheLastRest({found.data(), count});
    if (passed > 0) last = found[passed - 1];
    if (passed < batch) return last;
    batch = std::min(2 * batch, found.size());
  }
}

Decision BlockScan::InflateZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  const unsigned char* header = block_.data + offset;
  const std::uint64_t left = block_.length - offset;
  ++work_.inflateCalls;
  const Attempt attempt = inflater_.InflateAndCount(header, left, Framing::Zlib);
  if (attempt.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
  if (attempt.status == Z_STREAM_END) {
    return {Outcome::Complete, Describe(header, offset, attempt, nullptr)};
  }
  if (!MayListDamaged(offset, damageEnd, attempt.produced)) return {Outcome::NotAStream};
  const char* damage = DamageText(attempt.status, inflater_.Message());
  return {Outcome::Damaged, Describe(header, offset, attempt, damage)};
}

// Nothing checks raw deflate, so only the rule of ScanOptions::raw keeps chance decodes of
// random bytes out. One turned away is not skipped over; a damaged stream listed covers
// its bytes as a complete one does.
Decision BlockScan::DecideDeflate(std::uint64_t offset, std::uint64_t damageEnd) {
  if (offset < damageEnd || FirstBlockCannotStart(block_.data + offset, block_.length - offset)) {
    return {Outcome::NotAStream};
  }
  const Verdict verdict = judge_.JudgeDeflate(offset);
  // Stored blocks alone are never listed, whatever the minimum: any LEN and NLEN that
  // match make one.
  if (!verdict.complete || verdict.huffmanProduced == 0 ||
      verdict.huffmanProduced < options_.rawMinSize || !Listed(verdict.produced) ||
      FramedStreamReaches(offset, verdict.end)) {
    return {Outcome::NotAStream};
  }
  return {Outcome::Complete,
          {offset, verdict.end - offset, verdict.produced, 0, 0, nullptr, StreamFormat::Deflate,
           offset, std::nullopt}};
}

// True when a zlib stream, gzip member or zip entry starts inside the raw candidate that
// runs from `offset` to `end`, and reaches `end` or beyond. Chance bytes before a stream
// can decode into step with its deflate data and end where they end; listed, such a
// candidate would hide the stream, whose header and checksum say far more.
bool BlockScan::FramedStreamReaches(std::uint64_t offset, std::uint64_t end) {
  if (lastProbe_ && lastProbe_->end == end && lastProbe_->from <= offset &&
      (lastProbe_->found == 0 || offset < lastProbe_->found)) {
    return lastProbe_->found != 0;
  }
  lastProbe_ = FramedProbe{offset, end, 0};
  constexpr std::uint64_t kNoDamageListed = std::numeric_limits<std::uint64_t>::max();
  for (std::uint64_t at = offset + 1; (at = NextHeader(block_.data, at, end, block_.length)) < end;
       ++at) {
    // Every candidate, even inside a stream found here: the answer may not depend on where
    // the look began, or pieces scanned apart would disagree.
    const Decision decision = DecideHeader(at, kNoDamageListed);
    if (decision.outcome == Outcome::Complete && at + decision.stream.compressedLength >= end) {
      lastProbe_->found = at;
      return true;
    }
  }
  return false;
}

// A gzip member's header: FEXTRA, FNAME, FCOMMENT and FHCRC, each when its flag is set.
// A header that the block cuts short or whose CRC16 is wrong starts no member.
bool BlockScan::GzipHeaderAt(std::uint64_t offset, FramedCandidate& found) {
  constexpr unsigned kHeaderCrc = 1u << 1, kExtra = 1u << 2, kName = 1u << 3, kComment = 1u << 4;
  const unsigned char* member = block_.data + offset;
  const std::uint64_t length = block_.length;
  if (!IsGzipSignature(member, length - offset) || length - offset < 10) return false;
  const unsigned flags = member[3];
  std::uint64_t at = offset + 10;
  if ((flags & kExtra) != 0) {
    if (length - at < 2) return false;
    at += 2 + Le16(block_.data + at);
    if (at > length) return false;
  }
  std::optional<std::string_view> name;
  if ((flags & kName) != 0) {
    const std::uint64_t zero = zeros_.From(at);
    if (zero == length) return false;
    name = std::string_view(reinterpret_cast<const char*>(block_.data + at),
                            static_cast<std::size_t>(zero - at));
    at = zero + 1;
  }
  if ((flags & kComment) != 0) {
    const std::uint64_t zero = zeros_.From(at);
    if (zero == length) return false;
    at = zero + 1;
  }
  if ((flags & kHeaderCrc) != 0) {
    if (length - at < 2) return false;
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), member, static_cast<std::size_t>(at - offset)));
    if ((crc & 0xFFFF) != Le16(block_.data + at)) return false;
    at += 2;
  }
  found = {StreamFormat::Gzip, offset, at, name};
  return true;
}

// A zip local file header of a deflated entry that is not encrypted and whose sizes are
// not left to a zip64 extra field.
bool BlockScan::ZipHeaderAt(std::uint64_t offset, FramedCandidate& found) {
  constexpr std::uint32_t kEncrypted = 1u << 0;
  constexpr std::uint32_t kDeflated = 8;
  constexpr std::uint32_t kInZip64 = 0xFFFFFFFF;
  const unsigned char* header = block_.data + offset;
  const std::uint64_t left = block_.length - offset;
  if (!IsZipSignature(header, left) || left < 30) return false;
  const std::uint32_t flags = Le16(header + 6);
  const std::uint32_t compressedSize = Le32(header + 18);
  const std::uint32_t uncompressedSize = Le32(header + 22);
  if (Le16(header + 8) != kDeflated || (flags & kEncrypted) != 0 || compressedSize == kInZip64 ||
      uncompressedSize == kInZip64) {
    return false;
  }
  const std::uint32_t nameLength = Le16(header + 26);
  const std::uint64_t dataOffset = offset + 30 + nameLength + Le16(header + 28);
  if (dataOffset > block_.length) return false;
  found = {StreamFormat::Zip,
           offset,
           dataOffset,
           std::string_view(reinterpret_cast<const char*>(header + 30), nameLength),
           flags,
           Le32(header + 14),
           compressedSize,
           uncompressedSize};
  return true;
}

// The judge tells where the deflate data ends and what it yields; only when the sizes
// after it agree does zlib inflate it again, for its CRC-32.
Decision BlockScan::DecideFramed(const FramedCandidate& candidate, std::uint64_t damageEnd) {
  const std::uint64_t length = block_.length;
  const Verdict verdict = judge_.JudgeDeflate(candidate.dataOffset);
  if (!verdict.complete) {
    if (!MayListDamaged(candidate.offset, damageEnd, verdict.produced)) {
      return {Outcome::NotAStream};
    }
    ++work_.inflateCalls;
    const Attempt attempt = inflater_.InflateAndCount(block_.data + candidate.dataOffset,
                                                      length - candidate.dataOffset, Framing::Raw);
    if (attempt.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
    if (!MayListDamaged(candidate.offset, damageEnd, attempt.produced)) {
      return {Outcome::NotAStream};
    }
    return {Outcome::Damaged,
            Describe(candidate, candidate.dataOffset + attempt.consumed, attempt.produced,
                     DamageText(attempt.status, inflater_.Message()))};
  }
  const TrailerCheck trailer =
      candidate.format == StreamFormat::Gzip
          ? GzipTrailer(block_.data, length, verdict.end, verdict.produced)
          : ZipTrailer(candidate, block_.data, length, verdict.end, verdict.produced);
  const char* damage = !trailer.present ? kTruncatedStreamText : trailer.sizesText;
  if (trailer.present && trailer.sizesAgree) {
    const Attempt pass = CrcOfData(candidate.dataOffset, verdict.end);
    if (pass.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
    damage = pass.crc == trailer.crc ? nullptr : kCrcMismatchText;
  }
  const FoundStream stream = Describe(candidate, trailer.end, verdict.produced, damage);
  if (damage == nullptr) return {Outcome::Complete, stream};
  if (!MayListDamaged(candidate.offset, damageEnd, verdict.produced)) return {Outcome::NotAStream};
  return {Outcome::Damaged, stream};
}

Attempt BlockScan::CrcOfData(std::uint64_t dataOffset, std::uint64_t dataEnd) {
  if (crcPass_.status == Z_STREAM_END && crcDataOffset_ == dataOffset) return crcPass_;
  ++work_.crcPasses;
  crcDataOffset_ = dataOffset;
  crcPass_ =
      inflater_.InflateAndCount(block_.data + dataOffset, dataEnd - dataOffset, Framing::Raw);
  return crcPass_;
}

bool BlockScan::Walk(Position& at, std::uint64_t stopAt, ScanSink& sink) {
  if (inflater_.InitStatus() != Z_OK) {
    sink.status = ScanStatus::CodecFailed;
    return false;
  }
  // The candidate before, when the walk turned it away and found this one next.
  std::uint64_t previous = std::numeric_limits<std::uint64_t>::max();
  while (!sink.Joined(at)) {
    // Raw deflate may start anywhere.
    const std::uint64_t offset =
        options_.raw ? at.offset : NextCandidate(block_.data, at.offset, stopAt, block_.length);
    if (offset >= stopAt) {
      at.offset = std::max(at.offset, stopAt);
      return true;
    }
    at.offset = offset;
    const Decision decision =
        options_.raw ? Decide(offset, at.damageEnd) : DecideFound(offset, at.damageEnd);
    const FoundStream& stream = decision.stream;
    switch (decision.outcome) {
      case Outcome::CodecFailed:
        sink.status = ScanStatus::CodecFailed;
        return false;
      case Outcome::Complete:
        if (Listed(stream.decompressedLength) && !sink.List(stream)) return false;
        sink.Pass(offset, offset + stream.compressedLength);
        at.offset += stream.compressedLength;
        previous = std::numeric_limits<std::uint64_t>::max();
        continue;
      case Outcome::Damaged:
        if (!sink.List(stream)) return false;
        at.damageEnd = offset + stream.compressedLength;
        previous = std::numeric_limits<std::uint64_t>::max();
        break;
      case Outcome::NotAStream:
        // Turned away whatever damageEnd: the candidates that repeat it are too.
        if (repeatShift_ != 0 && previous == offset - repeatShift_ && !options_.raw &&
            IsDeflateMethodByte(block_.data[offset]) &&
            !ListedIfDamaged(lastJudged_.verdict.produced)) {
          at.offset = LastRepeatedCandidate(offset, stopAt);
        } else if (!options_.raw && judge_.JudgedThroughTheLastRest() &&
                   (!options_.damaged || at.damageEnd >= stopAt)) {
          at.offset = LastCandidateThroughTheLastRest(offset, stopAt);
        }
        previous = at.offset;
        break;
    }
    ++at.offset;
  }
  return true;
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

  // Once joined a piece is not looked at again: its findings go, so that memory follows
  // the pieces in flight rather than the whole file.
  void Forget() {
    std::vector<FoundStream>().swap(listed);
    std::vector<std::pair<std::uint64_t, std::uint64_t>>().swap(passed);
  }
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
          : std::max<std::uint64_t>(kSmallestPiece,
                                    block.length / (options.jobs * kPiecesPerJob) + 1);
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
      // Each thread gives back the pages it read, so that the end of the scan does not
      // unmap the whole file in one thread. Joining may read the piece's start again.
      if (block.source != nullptr)
        block.source->ReleasePages(block.data + piece.start, piece.stop - piece.start);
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
      work.crcPasses += each.crcPasses;
      work.judged += each.judged;
      work.compared += each.compared;
    }
    return Finish(status, message, work);
  };
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) pieces[index - 1].Forget();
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
