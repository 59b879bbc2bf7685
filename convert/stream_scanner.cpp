#include "convert/stream_scanner.h"

#include <zlib.h>

#include <bit>

#include "convert/candidate_judge.h"
#include "convert/opened_input.h"
#include "convert/outcome_messages.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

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
  for (int i = 7; i >= 0; --i) word = (word << 8) | data[i];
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

// The first position from `from` on where a candidate header starts, or `length`.
std::uint32_t NextCandidate(const unsigned char* data, std::uint32_t from, std::uint32_t length) {
  std::uint32_t at = from;
  // Eight positions at a time: one in 64 survives the word test, one in 31 of those the
  // check bits.
  for (; length - at >= 9; at += 8) {
    for (std::uint64_t possible = PossibleHeaders(data + at); possible != 0;
         possible &= possible - 1) {
      const std::uint32_t candidate =
          at + static_cast<std::uint32_t>(std::countr_zero(possible)) / 8;
      if (IsCandidateHeader(data[candidate], data[candidate + 1])) return candidate;
    }
  }
  for (; length - at >= 2; ++at) {
    if (IsCandidateHeader(data[at], data[at + 1])) return at;
  }
  return length;
}

// True when zlib would refuse the first deflate block before decoding a byte. About half
// of the candidates in random bytes end here, without a call to the inflater.
bool FirstBlockCannotStart(const unsigned char* stream, std::uint32_t length) {
  if (length < 3) return false;
  const unsigned blockHeader = stream[2];
  switch ((blockHeader >> 1) & 3) {
    case 0:  // stored: LEN and its complement NLEN follow at the next byte boundary
      return length >= 7 && ((stream[3] ^ stream[5]) != 0xFF || (stream[4] ^ stream[6]) != 0xFF);
    case 2:  // dynamic: at most 286 literal/length codes (HLIT) and 30 distance codes (HDIST)
      return (blockHeader >> 3) > 29 || (length >= 4 && (stream[3] & 0x1F) > 29);
    case 3:  // reserved
      return true;
    default:
      return false;
  }
}

struct Attempt {
  int status;  // Z_STREAM_END, or the status that ended the attempt
  std::uint32_t consumed;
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

  Attempt InflateAndCount(const unsigned char* data, std::uint32_t length) {
    inflateReset(&stream_);
    // zlib never writes through next_in; the cast only meets its pre-const signature.
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = length;
    std::uint64_t produced = 0;
    int status = Z_OK;
    // Inflate into the discard buffer until the stream ends or fails.
    while (status == Z_OK) {
      stream_.next_out = discard_;
      stream_.avail_out = kChunkSize;
      status = inflate(&stream_, Z_NO_FLUSH);
      produced += kChunkSize - stream_.avail_out;
    }
    return {status, length - stream_.avail_in, produced};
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

FoundStream Describe(const unsigned char* header, std::uint32_t offset, const Attempt& attempt,
                     const char* damage) {
  return {offset,
          attempt.consumed,
          attempt.produced,
          /*levelHint=*/static_cast<unsigned>(header[1]) >> 6,
          /*windowSize=*/std::uint32_t{1} << ((static_cast<unsigned>(header[0]) >> 4) + 8),
          damage};
}

class BlockScan {
 public:
  BlockScan(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor)
      : block_(block), options_(options), visitor_(visitor) {}

  ScanResult ScanAll();

 private:
  bool InputLost() const { return block_.source != nullptr && block_.source->Lost(); }
  bool Listed(std::uint64_t decompressedLength) const {
    return decompressedLength >= options_.minSize;
  }

  ScanResult Result(ScanStatus status) {
    work_.judged = judge_.Work();
    return {status, status == ScanStatus::CodecFailed ? inflater_.Message() : nullptr, work_};
  }

  InputBlock block_;
  const ScanOptions& options_;
  FoundStreamVisitor& visitor_;
  CountingInflater inflater_;
  CandidateJudge judge_{block_.data, block_.length};
  ScanWork work_;
};

ScanResult BlockScan::ScanAll() {
  if (inflater_.InitStatus() != Z_OK) return Result(ScanStatus::CodecFailed);
  const std::uint32_t length = block_.length;
  // Damaged candidates that start inside a damaged stream already listed are not listed,
  // though still tried: a complete stream may start there.
  std::uint32_t listedDamageEnd = 0;
  std::uint32_t offset = 0;
  while ((offset = NextCandidate(block_.data, offset, length)) < length) {
    const unsigned char* header = block_.data + offset;
    const std::uint32_t left = length - offset;
    if (FirstBlockCannotStart(header, left)) {
      ++offset;
      continue;
    }
    // The judge decides complete streams, and rules out most other candidates; zlib
    // itself inflates each damaged one that may be listed, for its message and for the
    // bytes it read before it failed.
    const Verdict verdict = judge_.Judge(offset);
    const bool mayListDamaged = !verdict.complete && options_.damaged && verdict.produced > 0 &&
                                Listed(verdict.produced) && offset >= listedDamageEnd;
    if (!verdict.complete && !mayListDamaged) {
      ++offset;
      continue;
    }
    Attempt attempt{Z_STREAM_END, static_cast<std::uint32_t>(verdict.end - offset),
                    verdict.produced};
    if (mayListDamaged) {
      ++work_.inflateCalls;
      attempt = inflater_.InflateAndCount(header, left);
    }
    if (attempt.status == Z_MEM_ERROR) return Result(ScanStatus::CodecFailed);

    // Asking whether the input shrank costs a system call, so it is asked only before a
    // stream is reported and at the end: attempts over lost bytes read zeros, harmlessly.
    if (attempt.status == Z_STREAM_END) {
      if (Listed(attempt.produced) && InputLost()) return Result(ScanStatus::InputLost);
      if (Listed(attempt.produced) &&
          !visitor_.Visit(Describe(header, offset, attempt, nullptr), block_)) {
        return Result(ScanStatus::Stopped);
      }
      offset += attempt.consumed;
      continue;
    }
    if (options_.damaged && attempt.produced > 0 && Listed(attempt.produced) &&
        offset >= listedDamageEnd) {
      if (InputLost()) return Result(ScanStatus::InputLost);
      const char* damage = DamageText(attempt.status, inflater_.Message());
      if (!visitor_.Visit(Describe(header, offset, attempt, damage), block_)) {
        return Result(ScanStatus::Stopped);
      }
      listedDamageEnd = offset + attempt.consumed;
    }
    ++offset;
  }
  if (InputLost()) return Result(ScanStatus::InputLost);
  return Result(ScanStatus::Completed);
}

}  // namespace

ScanResult ScanBlock(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor) {
  return BlockScan(block, options, visitor).ScanAll();
}

ScanOutcome ScanInputFile(const char* inputPath, const ScanOptions& options,
                          FoundStreamVisitor& visitor, MessageOwner& owner, FileSystem& files) {
  OpenedInput input(files, inputPath, owner);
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
