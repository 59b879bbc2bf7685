/*
 * Runs one conversion from request to output file, either inflating a stream found in the input or
 * deflating the whole input. The input is opened, the start offset is checked against its size,
 * the file is mapped, and the bytes at the offset are classed as raw deflate or zlib before a
 * writer is called. Each step relies on the one before it, and the first that fails ends the run
 * with its own outcome. A stream framed by gzip or zip is inflated as raw deflate from the first
 * byte after its header.
 */
#include "core/codec/conversion.h"

#include <cstdint>
#include <optional>

#include "core/codec/stream_writers.h"
#include "core/formats/gzip_member.h"
#include "core/formats/hex_offset.h"
#include "core/formats/zip_entry.h"
#include "core/formats/zlib_header.h"
#include "core/run/opened_input.h"
#include "core/run/outcome_messages.h"

namespace vellox {
namespace {

// Meant for steps other than Ready, which the default would turn into ReadFailed; both callers
// test for Ready first.
ConversionOutcome OutcomeOf(InputStep step) {
  switch (step) {
    case InputStep::OpenFailed:
      return ConversionOutcome::OpenFailed;
    case InputStep::TooLarge:
      return ConversionOutcome::TooLarge;
    default:
      return ConversionOutcome::ReadFailed;
  }
}

// Where the deflate data of the gzip member or zip entry at `offset` start, or why none
// can be inflated there; neither for any other bytes.
struct FramedData {
  std::optional<std::uint64_t> dataOffset;
  std::optional<Refusal> refusal;
};

// `offset` must not exceed the size of `bytes`, or the unsigned subtraction wraps to a huge
// length. Once a signature matches, a header that does not parse is a refusal, not a reason to try
// the bytes as zlib.
FramedData FindFramedData(std::span<const unsigned char> bytes, std::uint32_t offset) {
  const unsigned char* at = bytes.data() + offset;
  if (IsGzipSignature(at, bytes.size() - offset)) {
    if (const std::optional<GzipHeader> member = ParseGzipHeader(bytes, offset))
      return {member->dataOffset, std::nullopt};
    return {std::nullopt, Refusal::GzipHeaderCutShort};
  }
  if (!IsZipSignature(at, bytes.size() - offset)) return {std::nullopt, std::nullopt};
  const std::optional<ZipLocalHeader> entry = ParseZipLocalHeader(bytes, offset);
  if (!entry) return {std::nullopt, Refusal::ZipHeaderCutShort};
  // The order decides which reason is given: an entry both stored and encrypted is refused as
  // stored.
  if (entry->method == 0) return {std::nullopt, Refusal::ZipStored};
  if (!entry->Deflated()) return {std::nullopt, Refusal::ZipNotDeflated};
  if (entry->Encrypted()) return {std::nullopt, Refusal::ZipEncrypted};
  return {entry->dataOffset, std::nullopt};
}

// Keeps references to its arguments, so it must not outlive the call that supplies them.
class Conversion {
 public:
  Conversion(const ConversionRequest& request, MessageOwner& owner, FileSystem& files,
             ProgressObserver* progress, const DeflateSettings& deflate)
      : request_(request), owner_(owner), files_(files), progress_(progress), deflate_(deflate) {}

  ConversionOutcome Convert();

 private:
  const ConversionRequest& request_;
  MessageOwner& owner_;
  FileSystem& files_;
  ProgressObserver* progress_;
  const DeflateSettings& deflate_;
};

ConversionOutcome Conversion::Convert() {
  const char* inputPath = request_.inputPath.c_str();
  OpenedInput input(files_, inputPath, owner_);
  if (const InputStep step = input.Open(); step != InputStep::Ready) return OutcomeOf(step);

  std::uint32_t offset = 0;
  if (request_.mode == ConvertMode::Expand) {
    // A numeric offset wins over the text, which is then not parsed. Compressing skips this and
    // keeps offset 0.
    const std::optional<std::uint32_t> checked =
        request_.offset ? StreamOffsetWithin(*request_.offset, input.Size())
                        : ParseStreamOffset(request_.offsetText, input.Size());
    if (!checked) {
      ShowNotice(Notice::BadOffset, inputPath, owner_,
                 {.askedOffset = request_.offset, .inputSize = input.Size()});
      return ConversionOutcome::BadOffset;
    }
    offset = *checked;
  }

  if (const InputStep step = input.Map(); step != InputStep::Ready) return OutcomeOf(step);
  InputBlock block = input.From(offset);
  const InputBlock whole = input.From(0);
  // Raw wins over containers and reads no header. The search gets the whole file because data
  // offsets count from its start: a member at 100 with a 10-byte header gives 110, which
  // input.From takes as it is.
  const FramedData framed =
      request_.mode == ConvertMode::Expand && request_.raw ? FramedData{offset, std::nullopt}
      : request_.mode == ConvertMode::Expand && request_.containers
          ? FindFramedData({whole.data, static_cast<std::size_t>(whole.length)}, offset)
          : FramedData{};
  if (framed.refusal) {
    ShowNotice(Notice::Refused, inputPath, owner_,
               {.streamOffset = offset, .refusal = framed.refusal});
    return ConversionOutcome::BadHeader;
  }
  const bool rawDeflate = framed.dataOffset.has_value();
  if (rawDeflate) {
    block = input.From(*framed.dataOffset);
  } else if (request_.mode == ConvertMode::Expand &&
             !HasZlibCheckBits(block.data[0], block.data[1])) {
    // Reached only when expanding without framing; compressing accepts any first bytes.
    ShowNotice(Notice::BadHeader, inputPath, owner_, {.streamOffset = offset});
    return ConversionOutcome::BadHeader;
  }

  // `offset` stays the position asked for, even when the block starts later, past a gzip or zip
  // header.
  const WriterContext context{files_,    owner_, inputPath, progress_, offset, request_.keepPartial,
                              rawDeflate};
  const char* outputPath = request_.outputPath.c_str();
  const WriterOutcome written = request_.mode == ConvertMode::Expand
                                    ? InflateToFile(block, outputPath, context)
                                    : DeflateToFile(block, outputPath, context, deflate_);
  switch (written.result) {
    case WriterResult::Completed:
      ShowNotice(Notice::Completed, nullptr, owner_);
      return ConversionOutcome::Completed;
    case WriterResult::InputLost:
      return ConversionOutcome::ReadFailed;
    // Keeping partial output does not make the run a success: the caller still gets WriterFailed.
    case WriterResult::Kept:
      ShowNotice(Notice::PartialKept, written.zlibMessage, owner_,
                 {.zlibStatus = written.zlibStatus,
                  .streamOffset = offset,
                  .keptBytes = written.keptBytes,
                  .outputPath = outputPath});
      return ConversionOutcome::WriterFailed;
    default:
      return ConversionOutcome::WriterFailed;
  }
}

}  // namespace

ConversionOutcome RunConversion(const ConversionRequest& request, MessageOwner& owner,
                                FileSystem& files, ProgressObserver* progress,
                                const DeflateSettings& deflate) {
  return Conversion(request, owner, files, progress, deflate).Convert();
}

}  // namespace vellox
