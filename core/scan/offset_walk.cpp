#include "core/scan/offset_walk.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "core/formats/zlib_header.h"
#include "core/scan/candidate_finder.h"
#include "core/scan/stored_end_rule.h"

namespace vellox {
namespace {

// A stream's damage and, when zlib said why, its message.
struct Damage {
  StreamDamage kind = StreamDamage::None;
  const char* zlibMessage = nullptr;
};

// Z_BUF_ERROR with the whole rest of the block given means that the input ran out, for
// which zlib sets no message.
Damage ZlibDamage(int status, const char* zlibMessage) {
  if (status == Z_BUF_ERROR) return {StreamDamage::CutShort};
  if (zlibMessage == nullptr) return {StreamDamage::UnknownZlibFailure};
  return {StreamDamage::ZlibMessage, zlibMessage};
}

FoundStream Describe(const FramedCandidate& candidate, std::uint64_t end, std::uint64_t produced,
                     Damage damage) {
  return {candidate.offset,
          end - candidate.offset,
          produced,
          0,
          0,
          damage.kind,
          candidate.format,
          candidate.dataOffset,
          candidate.name,
          damage.zlibMessage};
}

FoundStream Describe(const unsigned char* header, std::uint64_t offset, const Attempt& attempt,
                     Damage damage) {
  return {offset,
          attempt.consumed,
          attempt.produced,
          /*levelHint=*/static_cast<unsigned>(header[1]) >> 6,
          /*windowSize=*/std::uint32_t{1} << ((static_cast<unsigned>(header[0]) >> 4) + 8),
          damage.kind,
          StreamFormat::Zlib,
          std::uint64_t{offset} + 2,
          std::nullopt,
          damage.zlibMessage};
}

// gzip: CRC-32 and ISIZE, the size modulo 2^32, after the final block.
TrailerCheck CheckGzipTrailer(std::span<const unsigned char> bytes, const Verdict& verdict) {
  const std::optional<GzipTrailer> trailer = ReadGzipTrailer(bytes, verdict.end);
  if (!trailer) return {false, bytes.size(), false, StreamDamage::None, 0};
  return {true, trailer->end, trailer->isize == static_cast<std::uint32_t>(verdict.produced),
          StreamDamage::IsizeMismatch, trailer->crc};
}

// zip: the local header's sizes (or its zip64 field's) and CRC-32, or with general purpose
// bit 3 those of the data descriptor after the data, whose sizes are 8 bytes each in an
// entry with a zip64 field.
TrailerCheck CheckZipTrailer(std::span<const unsigned char> bytes, const ZipLocalHeader& entry,
                             const ZipSizes& sizes, const Verdict& verdict) {
  std::uint64_t end = verdict.end;
  std::uint32_t crc = entry.crc;
  std::uint64_t compressedSize = sizes.compressed;
  std::uint64_t uncompressedSize = sizes.uncompressed;
  if (entry.HasDescriptor()) {
    const std::optional<ZipDataDescriptor> descriptor =
        FindLocalZip64Values(bytes, entry) ? ReadZip64DataDescriptor(bytes, verdict.end)
                                           : ReadZipDataDescriptor(bytes, verdict.end);
    if (!descriptor) return {false, bytes.size(), false, StreamDamage::None, 0};
    end = descriptor->end;
    crc = descriptor->crc;
    compressedSize = descriptor->compressedSize;
    uncompressedSize = descriptor->uncompressedSize;
  }
  return {true, end,
          verdict.end - entry.dataOffset == compressedSize && verdict.produced == uncompressedSize,
          StreamDamage::SizesMismatch, crc};
}

}  // namespace

// Decisions are built where the caller keeps them (but for the rare header found in a raw
// scan), not copied out of optionals: the copy read back in other widths what had just been
// stored, and cost more than the rest for a candidate refused early. A gzip or zip header
// is parsed into an optional only once its signature is there.
Decision OffsetWalk::Decide(std::uint64_t offset, std::uint64_t damageEnd) {
  if (!options_.raw) return DecideHeader(offset, damageEnd);
  const Decision decision = DecideHeader(offset, damageEnd);
  if (decision.outcome != Outcome::NotAStream) return decision;
  return DecideDeflate(offset, damageEnd);
}

Decision OffsetWalk::DecideFound(std::uint64_t offset, std::uint64_t damageEnd) {
  if (IsDeflateMethodByte(block_.data[offset])) return JudgeZlib(offset, damageEnd);
  return DecideFramedHeader(offset, damageEnd);
}

Decision OffsetWalk::DecideHeader(std::uint64_t offset, std::uint64_t damageEnd) {
  const std::uint64_t left = block_.length - offset;
  if (left >= 2 && IsCandidateHeader(block_.data[offset], block_.data[offset + 1])) {
    return DecideZlib(offset, damageEnd);
  }
  // Raw scans ask at every offset: most have neither signature.
  const unsigned char* at = block_.data + offset;
  if (!IsGzipSignature(at, left) && !IsZipSignature(at, left)) return {Outcome::NotAStream};
  return DecideFramedHeader(offset, damageEnd);
}

// A gzip member's header that the block cuts short or whose CRC16 is wrong starts no
// member; a zip local file header only one of a deflated entry that is not encrypted and
// whose sizes can be read, from a zip64 extra field where it leaves them there.
Decision OffsetWalk::DecideFramedHeader(std::uint64_t offset, std::uint64_t damageEnd) {
  if (const std::optional<GzipHeader> member = ParseGzipHeader(bytes_, offset, zeros_)) {
    return DecideGzip(*member, damageEnd);
  }
  const std::optional<ZipLocalHeader> entry = ParseZipLocalHeader(bytes_, offset);
  if (!entry || !entry->Deflated() || entry->Encrypted()) return {Outcome::NotAStream};
  if (const std::optional<ZipSizes> sizes = ReadZipEntrySizes(bytes_, *entry)) {
    return DecideZip(*entry, *sizes, damageEnd);
  }
  return {Outcome::NotAStream};
}

Decision OffsetWalk::DecideZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  if (FirstBlockCannotStart(block_.data + offset + 2, block_.length - offset - 2)) {
    return {Outcome::NotAStream};
  }
  return JudgeZlib(offset, damageEnd);
}

Decision OffsetWalk::JudgeZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  // The judge decides complete streams, and rules out most other candidates; zlib
  // itself inflates each damaged one that may be listed, for its message and for the
  // bytes it read before it failed.
  const Verdict verdict = repeats_.Judge(offset);
  if (verdict.complete) {
    const Attempt attempt{Z_STREAM_END, verdict.end - offset, verdict.produced};
    return {Outcome::Complete, Describe(block_.data + offset, offset, attempt, {})};
  }
  if (!MayListDamaged(offset, damageEnd, verdict.produced)) return {Outcome::NotAStream};
  return InflateZlib(offset, damageEnd);
}

Decision OffsetWalk::InflateZlib(std::uint64_t offset, std::uint64_t damageEnd) {
  const unsigned char* header = block_.data + offset;
  const std::uint64_t left = block_.length - offset;
  ++work_.inflateCalls;
  const Attempt attempt = inflater_.InflateAndCount(header, left, Framing::Zlib);
  if (attempt.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
  if (attempt.status == Z_STREAM_END) {
    return {Outcome::Complete, Describe(header, offset, attempt, {})};
  }
  if (!MayListDamaged(offset, damageEnd, attempt.produced)) return {Outcome::NotAStream};
  return {Outcome::Damaged,
          Describe(header, offset, attempt, ZlibDamage(attempt.status, inflater_.Message()))};
}

// Nothing checks raw deflate, so only the rule of ScanOptions::raw keeps chance decodes of
// random bytes out. One turned away is not skipped over; a damaged stream listed covers
// its bytes as a complete one does.
Decision OffsetWalk::DecideDeflate(std::uint64_t offset, std::uint64_t damageEnd) {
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
          {offset, verdict.end - offset, verdict.produced, 0, 0, StreamDamage::None,
           StreamFormat::Deflate, offset, std::nullopt}};
}

// True when a zlib stream, gzip member or zip entry starts inside the raw candidate that
// runs from `offset` to `end`, and reaches `end` or beyond. Chance bytes before a stream
// can decode into step with its deflate data and end where they end; listed, such a
// candidate would hide the stream, whose header and checksum say far more.
bool OffsetWalk::FramedStreamReaches(std::uint64_t offset, std::uint64_t end) {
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

// The judge tells where the deflate data ends and what it yields; only when the sizes
// after it agree does zlib inflate it again, for its CRC-32.
Decision OffsetWalk::DecideGzip(const GzipHeader& member, std::uint64_t damageEnd) {
  const FramedCandidate candidate{StreamFormat::Gzip, member.offset, member.dataOffset,
                                  member.name};
  const Verdict verdict = judge_.JudgeDeflate(candidate.dataOffset);
  if (!verdict.complete) return DecideFramedFailure(candidate, damageEnd, verdict.produced);
  return DecideFramedChecks(candidate, damageEnd, verdict, CheckGzipTrailer(bytes_, verdict));
}

Decision OffsetWalk::DecideZip(const ZipLocalHeader& entry, const ZipSizes& sizes,
                               std::uint64_t damageEnd) {
  const FramedCandidate candidate{StreamFormat::Zip, entry.offset, entry.dataOffset, entry.name};
  const Verdict verdict = judge_.JudgeDeflate(candidate.dataOffset);
  if (!verdict.complete) return DecideFramedFailure(candidate, damageEnd, verdict.produced);
  return DecideFramedChecks(candidate, damageEnd, verdict,
                            CheckZipTrailer(bytes_, entry, sizes, verdict));
}

// Deflate data that the judge found to fail after yielding `produced` bytes: zlib inflates
// them when they may be listed, for its message and the bytes it read.
Decision OffsetWalk::DecideFramedFailure(const FramedCandidate& candidate, std::uint64_t damageEnd,
                                         std::uint64_t produced) {
  if (!MayListDamaged(candidate.offset, damageEnd, produced)) return {Outcome::NotAStream};
  ++work_.inflateCalls;
  const Attempt attempt = inflater_.InflateAndCount(
      block_.data + candidate.dataOffset, block_.length - candidate.dataOffset, Framing::Raw);
  if (attempt.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
  if (!MayListDamaged(candidate.offset, damageEnd, attempt.produced)) {
    return {Outcome::NotAStream};
  }
  return {Outcome::Damaged,
          Describe(candidate, candidate.dataOffset + attempt.consumed, attempt.produced,
                   ZlibDamage(attempt.status, inflater_.Message()))};
}

// Deflate data that inflate to their end, checked against what their framing says.
Decision OffsetWalk::DecideFramedChecks(const FramedCandidate& candidate, std::uint64_t damageEnd,
                                        const Verdict& verdict, const TrailerCheck& trailer) {
  StreamDamage damage = !trailer.present ? StreamDamage::CutShort : trailer.sizesDamage;
  if (trailer.present && trailer.sizesAgree) {
    const Attempt pass = CrcOfData(candidate.dataOffset, verdict.end);
    if (pass.status == Z_MEM_ERROR) return {Outcome::CodecFailed};
    damage = pass.crc == trailer.crc ? StreamDamage::None : StreamDamage::CrcMismatch;
  }
  const FoundStream stream = Describe(candidate, trailer.end, verdict.produced, {damage});
  if (damage == StreamDamage::None) return {Outcome::Complete, stream};
  if (!MayListDamaged(candidate.offset, damageEnd, verdict.produced)) return {Outcome::NotAStream};
  return {Outcome::Damaged, stream};
}

Attempt OffsetWalk::CrcOfData(std::uint64_t dataOffset, std::uint64_t dataEnd) {
  if (crcPass_.status == Z_STREAM_END && crcDataOffset_ == dataOffset) return crcPass_;
  ++work_.crcPasses;
  crcDataOffset_ = dataOffset;
  crcPass_ =
      inflater_.InflateAndCount(block_.data + dataOffset, dataEnd - dataOffset, Framing::Raw);
  return crcPass_;
}

bool OffsetWalk::Advance(Position& at, std::uint64_t stopAt, ScanSink& sink) {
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
        if (repeats_.RepeatedFrom(previous, offset) && !options_.raw &&
            IsDeflateMethodByte(block_.data[offset]) &&
            !ListedIfDamaged(repeats_.LastVerdict().produced)) {
          at.offset = repeats_.LastRepeatedCandidate(offset, stopAt);
        } else if (StoredEndRuleApplies(judge_, options_.raw, options_.damaged, at.damageEnd,
                                        stopAt)) {
          at.offset =
              LastCandidateThroughTheLastRest(judge_, block_.data, block_.length, offset, stopAt);
        }
        previous = at.offset;
        break;
    }
    ++at.offset;
  }
  return true;
}

ScanResult Finish(ScanStatus status, const char* codecMessage, ScanWork work) {
  return {status, status == ScanStatus::CodecFailed ? codecMessage : nullptr, work};
}

void TellProgress(const ScanOptions& options, std::uint64_t done, InputBlock block) {
  if (options.progress != nullptr) options.progress->Advanced(done, block.length, 0);
}

}  // namespace vellox
