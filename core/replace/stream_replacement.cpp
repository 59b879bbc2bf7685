#include "core/replace/stream_replacement.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/formats/crc32.h"
#include "core/formats/gzip_member.h"
#include "core/formats/hex_offset.h"
#include "core/formats/zip_entry.h"
#include "core/formats/zlib_header.h"
#include "core/formats/zlib_inflation.h"
#include "core/replace/container_slot.h"
#include "core/replace/gzip_member_replacement.h"
#include "core/replace/zip_entry_replacement.h"
#include "core/run/opened_input.h"
#include "core/run/outcome_messages.h"

namespace vellox {
namespace {

// Replace's inputs are below 4 GiB and mapped whole, so their length fits size_t.
std::span<const unsigned char> BytesOf(const InputBlock& block) {
  return {block.data, static_cast<std::size_t>(block.length)};
}

// A zlib stream is its own slot, and nothing beside it records its contents.
SlotSearch FindZlibSlot(std::span<const unsigned char> bytes, std::uint32_t offset) {
  const InflationEnd end =
      InflateStream(bytes.subspan(offset), [](std::span<const unsigned char>) { return true; });
  if (end.status != Z_STREAM_END) return {.inflation = end};
  return {.slot = ContainerSlot{offset, static_cast<std::uint32_t>(end.consumed)}};
}

// Raw deflate data are their own slot too, as scan --raw lists them.
SlotSearch FindRawDeflateSlot(std::span<const unsigned char> bytes, std::uint32_t offset) {
  const InflationEnd end =
      InflateRawDeflate(bytes.subspan(offset), [](std::span<const unsigned char>) { return true; });
  if (end.status == Z_BUF_ERROR) return {.refusal = Refusal::RawDataCutShort};
  if (end.status != Z_STREAM_END) return {.inflation = end};
  return {.slot = ContainerSlot{offset, static_cast<std::uint32_t>(end.consumed), true}};
}

// What a replacement writes over the input, each as long as what it covers.
struct Overwrite {
  std::uint64_t offset;
  std::vector<unsigned char> bytes;
};

class Replacement {
 public:
  Replacement(const ReplaceRequest& request, MessageOwner& owner, ReplaceSummary& summary,
              FileSystem& files, ProgressObserver* progress)
      : request_(request),
        owner_(owner),
        summary_(summary),
        files_(files),
        progress_(progress),
        input_(std::make_unique<OpenedInput>(files, request.inputPath.c_str(), owner)),
        data_(files, request.dataPath.c_str(), owner) {}

  ReplaceOutcome Execute();

 private:
  bool Refuse(Notice notice, const std::string& subject) {
    ShowNotice(notice, subject.c_str(), owner_);
    return false;
  }
  ReplaceOutcome Fail(Notice notice, const std::string& subject,
                      const NoticeDetails& details = {}) {
    ShowNotice(notice, subject.c_str(), owner_, details);
    return ReplaceOutcome::Failed;
  }
  bool ReadInput();
  // Finds the slot by the format at the offset; shows why and returns false when there is
  // none.
  bool LocateSlot();
  // The new stream in its slot and the container's fields for the new contents, in the
  // order of the file.
  std::vector<Overwrite> Overwrites() const;
  // The new contents; an empty file holds none and needs no view.
  bool ReadData();
  // Writes the input with the new stream in its slot, ready for the commit; false after a
  // failure.
  bool WriteResult(OutputFile& output);
  ReplaceOutcome Write();
  // Fails where Write() would fail to create its output, and creates nothing.
  ReplaceOutcome ProbeOutput();

  const ReplaceRequest& request_;
  MessageOwner& owner_;
  ReplaceSummary& summary_;
  FileSystem& files_;
  ProgressObserver* progress_;
  // Released before an in-place commit moves the result over the input.
  std::unique_ptr<OpenedInput> input_;
  OpenedInput data_;
  InputBlock file_{};
  InputBlock contents_{};
  ContainerSlot slot_;
};

bool Replacement::ReadInput() {
  if (input_->Open() != InputStep::Ready) return false;
  const std::optional<std::uint32_t> offset = StreamOffsetWithin(request_.offset, input_->Size());
  if (!offset) {
    ShowNotice(Notice::BadOffset, request_.inputPath.c_str(), owner_,
               {.askedOffset = request_.offset, .inputSize = input_->Size()});
    return false;
  }
  summary_.offset = *offset;
  if (input_->Map() != InputStep::Ready) return false;
  file_ = input_->From(0);
  return true;
}

bool Replacement::LocateSlot() {
  const std::span<const unsigned char> bytes = BytesOf(file_);
  const std::uint32_t offset = summary_.offset;
  const unsigned char* at = bytes.data() + offset;
  SlotSearch search;
  if (request_.raw) {
    search = FindRawDeflateSlot(bytes, offset);
  } else if (IsGzipSignature(at, bytes.size() - offset)) {
    search = FindGzipMemberSlot(bytes, offset);
  } else if (IsZipSignature(at, bytes.size() - offset)) {
    search = FindZipEntrySlot(bytes, offset);
  } else if (HasZlibCheckBits(at[0], at[1])) {
    search = FindZlibSlot(bytes, offset);
  } else {
    ShowNotice(Notice::BadHeader, request_.inputPath.c_str(), owner_, {.streamOffset = offset});
    return false;
  }
  if (file_.source->Lost()) return Refuse(Notice::ReadFailed, request_.inputPath);
  if (search.refusal) {
    ShowNotice(Notice::Refused, request_.inputPath.c_str(), owner_,
               {.streamOffset = offset, .refusal = search.refusal});
    return false;
  }
  if (!search.slot) {
    ShowNotice(Notice::CodecFailed, search.inflation.message, owner_,
               {.zlibStatus = search.inflation.status, .streamOffset = offset});
    return false;
  }
  if (!FieldsLieApart(*search.slot, bytes.size())) {
    ShowNotice(Notice::Refused, request_.inputPath.c_str(), owner_,
               {.streamOffset = offset, .refusal = Refusal::FieldsOverlap});
    return false;
  }
  slot_ = std::move(*search.slot);
  summary_.slotLength = slot_.streamLength;
  return true;
}

bool Replacement::ReadData() {
  if (data_.Open() != InputStep::Ready) return false;
  if (data_.Size() == 0) return true;
  if (data_.Map() != InputStep::Ready) return false;
  contents_ = data_.From(0);
  return true;
}

std::vector<Overwrite> Replacement::Overwrites() const {
  std::vector<Overwrite> overwrites{{slot_.streamOffset, summary_.fit.stream}};
  const std::span<const unsigned char> contents = BytesOf(contents_);
  const std::uint32_t crc = slot_.fields.empty() ? 0 : ExtendCrc32(0, contents);
  for (const ContainerField& field : slot_.fields)
    overwrites.push_back({field.offset, FieldBytes(field.kind, crc, contents.size())});
  if (const std::optional<ChunkCrcRewrite>& rewrite = summary_.chunkCrc)
    overwrites.push_back({rewrite->crcOffset, {rewrite->crc.begin(), rewrite->crc.end()}});
  std::sort(overwrites.begin(), overwrites.end(),
            [](const Overwrite& a, const Overwrite& b) { return a.offset < b.offset; });
  return overwrites;
}

bool Replacement::WriteResult(OutputFile& output) {
  const std::span<const unsigned char> bytes = BytesOf(file_);
  const auto write = [&output](std::span<const unsigned char> piece) {
    for (std::size_t done = 0; done < piece.size(); done += kChunkSize) {
      const auto count =
          static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSize, piece.size() - done));
      if (output.Write(piece.data() + done, count)) return false;
    }
    return true;
  };
  std::uint64_t written = 0;
  for (const Overwrite& overwrite : Overwrites()) {
    const auto kept = static_cast<std::size_t>(overwrite.offset - written);
    if (!write(bytes.subspan(static_cast<std::size_t>(written), kept)) || !write(overwrite.bytes))
      return false;
    written = overwrite.offset + overwrite.bytes.size();
  }
  if (!write(bytes.subspan(static_cast<std::size_t>(written)))) return false;
  if (file_.source->Lost()) return false;
  // In place, the input has to be let go before the result can move over it.
  if (request_.inPlace) {
    file_ = {};
    input_.reset();
  }
  return true;
}

ReplaceOutcome Replacement::Write() {
  const std::string& target = request_.inPlace ? request_.inputPath : request_.outputPath;
  FileResult<OutputFile> output = request_.inPlace ? files_.CreateReplacement(target.c_str())
                                                   : files_.CreateOutput(target.c_str());
  if (!output) return Fail(Notice::CreateFailed, target, {.fileError = output.Error()});
  if (!WriteResult(*output)) {
    if (input_ && file_.source->Lost()) return Fail(Notice::ReadFailed, request_.inputPath);
    return Fail(Notice::WriteFailed, target);
  }
  // Its reason tells, for one, that another writer changed the file in place.
  if (const std::optional<FileError> error = output->Commit())
    return Fail(Notice::WriteFailed, target, {.fileError = *error});
  return ReplaceOutcome::Completed;
}

ReplaceOutcome Replacement::ProbeOutput() {
  const std::string& target = request_.inPlace ? request_.inputPath : request_.outputPath;
  // In place, the file beside the input is new: made and dropped, it goes again.
  if (request_.inPlace) {
    FileResult<OutputFile> output = files_.CreateReplacement(target.c_str());
    if (!output) return Fail(Notice::CreateFailed, target, {.fileError = output.Error()});
    return ReplaceOutcome::Completed;
  }
  if (const std::optional<FileError> error = files_.ProbeOutput(target.c_str()))
    return Fail(Notice::CreateFailed, target, {.fileError = *error});
  return ReplaceOutcome::Completed;
}

ReplaceOutcome Replacement::Execute() {
  if (!ReadInput() || !LocateSlot() || !ReadData()) return ReplaceOutcome::Failed;
  const std::span<const unsigned char> slot =
      BytesOf(file_).subspan(slot_.streamOffset, slot_.streamLength);
  summary_.fit = slot_.raw ? FitDeflateData(slot, BytesOf(contents_), slot_.levelHint, progress_)
                           : FitStream(slot, BytesOf(contents_), progress_);
  if (file_.source->Lost()) return Fail(Notice::ReadFailed, request_.inputPath);
  if (contents_.source != nullptr && contents_.source->Lost())
    return Fail(Notice::ReadFailed, request_.dataPath);
  if (!summary_.fit.fitted) return ReplaceOutcome::DoesNotFit;
  summary_.chunkCrc = PngChunkCrcFor(BytesOf(file_), slot_.streamOffset, summary_.fit.stream);
  return request_.dryRun ? ProbeOutput() : Write();
}

}  // namespace

ReplaceOutcome RunReplacement(const ReplaceRequest& request, MessageOwner& owner,
                              ReplaceSummary* summary, FileSystem& files,
                              ProgressObserver* progress) {
  return Replacement(request, owner, *summary, files, progress).Execute();
}

}  // namespace vellox
