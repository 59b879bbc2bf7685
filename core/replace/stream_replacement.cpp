#include "core/replace/stream_replacement.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/formats/hex_offset.h"
#include "core/formats/zlib_header.h"
#include "core/formats/zlib_inflation.h"
#include "core/run/opened_input.h"
#include "core/run/outcome_messages.h"

namespace vellox {
namespace {

// Replace's inputs are below 4 GiB and mapped whole, so their length fits size_t.
std::span<const unsigned char> BytesOf(const InputBlock& block) {
  return {block.data, static_cast<std::size_t>(block.length)};
}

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
  // Finds the stream's end; shows expand's message and returns false when there is none.
  bool MeasureStream();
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

bool Replacement::MeasureStream() {
  const std::span<const unsigned char> rest = BytesOf(file_).subspan(summary_.offset);
  if (!HasZlibCheckBits(rest[0], rest[1])) return Refuse(Notice::BadHeader, request_.inputPath);
  const InflationEnd end = InflateStream(rest, [](std::span<const unsigned char>) { return true; });
  summary_.slotLength = static_cast<std::uint32_t>(end.consumed);
  if (file_.source->Lost()) return Refuse(Notice::ReadFailed, request_.inputPath);
  if (end.status != Z_STREAM_END) {
    ShowNotice(Notice::CodecFailed, end.message, owner_);
    return false;
  }
  return true;
}

bool Replacement::ReadData() {
  if (data_.Open() != InputStep::Ready) return false;
  if (data_.Size() == 0) return true;
  if (data_.Map() != InputStep::Ready) return false;
  contents_ = data_.From(0);
  return true;
}

bool Replacement::WriteResult(OutputFile& output) {
  const std::span<const unsigned char> bytes = BytesOf(file_);
  const std::size_t slotEnd = std::size_t{summary_.offset} + summary_.slotLength;
  std::vector<std::span<const unsigned char>> pieces = {bytes.first(summary_.offset),
                                                        summary_.fit.stream};
  if (const std::optional<ChunkCrcRewrite>& rewrite = summary_.chunkCrc) {
    pieces.push_back(bytes.subspan(slotEnd, rewrite->crcOffset - slotEnd));
    pieces.push_back(rewrite->crc);
    pieces.push_back(bytes.subspan(rewrite->crcOffset + rewrite->crc.size()));
  } else {
    pieces.push_back(bytes.subspan(slotEnd));
  }
  for (const std::span<const unsigned char> piece : pieces) {
    for (std::size_t done = 0; done < piece.size(); done += kChunkSize) {
      const auto count =
          static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSize, piece.size() - done));
      if (output.Write(piece.data() + done, count)) return false;
    }
  }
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
  if (!ReadInput() || !MeasureStream() || !ReadData()) return ReplaceOutcome::Failed;
  summary_.fit = FitStream(BytesOf(file_).subspan(summary_.offset, summary_.slotLength),
                           BytesOf(contents_), progress_);
  if (file_.source->Lost()) return Fail(Notice::ReadFailed, request_.inputPath);
  if (contents_.source != nullptr && contents_.source->Lost())
    return Fail(Notice::ReadFailed, request_.dataPath);
  if (!summary_.fit.fitted) return ReplaceOutcome::DoesNotFit;
  summary_.chunkCrc = PngChunkCrcFor(BytesOf(file_), summary_.offset, summary_.fit.stream);
  return request_.dryRun ? ProbeOutput() : Write();
}

}  // namespace

ReplaceOutcome RunReplacement(const ReplaceRequest& request, MessageOwner& owner,
                              ReplaceSummary* summary, FileSystem& files,
                              ProgressObserver* progress) {
  return Replacement(request, owner, *summary, files, progress).Execute();
}

}  // namespace vellox
