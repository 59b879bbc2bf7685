// The offset walk over a block, and the sinks that receive what it meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "core/formats/gzip_member.h"
#include "core/formats/zip_entry.h"
#include "core/run/blocks.h"
#include "core/scan/counting_inflater.h"
#include "core/scan/judge/candidate_judge.h"
#include "core/scan/repeated_candidate_rule.h"
#include "core/scan/stream_scanner.h"

namespace vellox {

// A gzip member or zip entry: where it starts, its header's name and where its deflate
// data start.
struct FramedCandidate {
  StreamFormat format;
  std::uint64_t offset;
  std::uint64_t dataOffset;
  std::optional<std::string_view> name;
};

// What the framing after a candidate's deflate data says of it.
struct TrailerCheck {
  bool present;  // all its bytes are in the block
  std::uint64_t end;
  bool sizesAgree;
  StreamDamage sizesDamage;  // what a disagreement of the sizes is
  std::uint32_t crc;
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

// The offset walk: from a position up to a stop, the one decision of what starts at each
// offset the finder returns (or, raw, at every offset), and the step past it; the shortcut
// rules pass runs of candidates in one step. Not the judge's decode (DecodeBlocks), which goes
// over the deflate blocks of one candidate. A scan of a block walks it once; a scan in pieces
// walks each piece, and the joins between them.
class OffsetWalk {
 public:
  OffsetWalk(InputBlock block, const ScanOptions& options) : block_(block), options_(options) {}

  // Scans from `at` until the next offset to try is `stopAt` or beyond, or `sink` joins.
  // Returns false when it failed or `sink` stopped it, `sink.status` saying which.
  bool Advance(Position& at, std::uint64_t stopAt, ScanSink& sink);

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

  // Each decision is inline, defined in offset_walk.cpp alone: there the compiler folds
  // them into the walk's loop, as it did while they lived in one file.
  //
  // The one place that decides what starts at `offset`: each format in turn, raw deflate
  // last. The same `offset` and `damageEnd` always give the same decision, which the
  // joining of pieces relies on.
  inline Decision Decide(std::uint64_t offset, std::uint64_t damageEnd);
  // Decide at an offset that NextCandidate returned, without testing again what it did:
  // a zlib header there is valid, and its first block is not refused.
  inline Decision DecideFound(std::uint64_t offset, std::uint64_t damageEnd);
  inline Decision DecideHeader(std::uint64_t offset, std::uint64_t damageEnd);
  inline Decision DecideFramedHeader(std::uint64_t offset, std::uint64_t damageEnd);
  inline Decision DecideDeflate(std::uint64_t offset, std::uint64_t damageEnd);
  inline bool FramedStreamReaches(std::uint64_t offset, std::uint64_t end);
  inline Decision DecideZlib(std::uint64_t offset, std::uint64_t damageEnd);
  inline Decision JudgeZlib(std::uint64_t offset, std::uint64_t damageEnd);
  // Not inlined, so that a candidate the judge rules out saves no registers for zlib's loop.
  [[gnu::noinline]] Decision InflateZlib(std::uint64_t offset, std::uint64_t damageEnd);
  inline Decision DecideGzip(const GzipHeader& member, std::uint64_t damageEnd);
  inline Decision DecideZip(const ZipLocalHeader& entry, const ZipSizes& sizes,
                            std::uint64_t damageEnd);
  inline Decision DecideFramedFailure(const FramedCandidate& candidate, std::uint64_t damageEnd,
                                      std::uint64_t produced);
  inline Decision DecideFramedChecks(const FramedCandidate& candidate, std::uint64_t damageEnd,
                                     const Verdict& verdict, const TrailerCheck& trailer);
  inline Attempt CrcOfData(std::uint64_t dataOffset, std::uint64_t dataEnd);

  InputBlock block_;
  // The block's bytes, for the formats' parsing: a block lies in the address space.
  std::span<const unsigned char> bytes_{block_.data, static_cast<std::size_t>(block_.length)};
  const ScanOptions& options_;
  CountingInflater inflater_;
  CandidateJudge judge_{block_.data, block_.length, options_.raw};
  RepeatedCandidateRule repeats_{block_.data, block_.length, judge_};
  ZeroFinder zeros_{bytes_};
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

// Hands each stream to the visitor. Asking whether the input shrank costs a system call,
// so it is asked only before a stream is reported and at the end: attempts over lost
// bytes read zeros, harmlessly.
class VisitingSink final : public ScanSink {
 public:
  VisitingSink(InputBlock block, const OffsetWalk& walk, FoundStreamVisitor& visitor)
      : block_(block), walk_(walk), visitor_(visitor) {}
  bool List(const FoundStream& stream) override {
    if (walk_.InputLost()) {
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
  const OffsetWalk& walk_;
  FoundStreamVisitor& visitor_;
};

ScanResult Finish(ScanStatus status, const char* codecMessage, ScanWork work);
void TellProgress(const ScanOptions& options, std::uint64_t done, InputBlock block);

}  // namespace vellox
