#include "convert/stream_replacement.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "convert/hex_offset.h"
#include "convert/mapped_input_file.h"
#include "convert/stream_writers.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::size_t kLongestOffsetText = 8;
constexpr char kCaptionDoesNotFit[] = "does not fit";

// A file opened and mapped whole; an empty file has no mapping and no bytes.
struct MappedFile {
  std::unique_ptr<InputFile> file;
  MappedInputFile mapping;
  std::uint32_t size = 0;
  std::span<const unsigned char> Bytes() const { return {mapping.BaseAddress(), size}; }
};

class Replacement {
 public:
  Replacement(const ReplaceRequest& request, MessageOwner& owner, ReplaceSummary& summary,
              FileSystem& files)
      : request_(request), owner_(owner), summary_(summary), files_(files) {}

  ReplaceOutcome Execute();

 private:
  bool Refuse(const std::string& text, const char* caption) {
    owner_.ShowMessage(text.c_str(), caption, MessageStyle::Warning);
    return false;
  }
  ReplaceOutcome Fail(const std::string& text, const char* caption) {
    Refuse(text, caption);
    return ReplaceOutcome::Failed;
  }
  // Opens and maps `path` whole; shows the message and returns false on failure.
  bool OpenAndMap(const std::string& path, MappedFile& mapped);
  bool ReadOffset(std::uint32_t size);
  // Finds the stream's end; shows expand's message and returns false when there is none.
  bool MeasureStream();
  ReplaceOutcome ReportDoesNotFit();
  // Writes the input with the new stream in its slot; false after a failed write.
  bool WriteResult(OutputFile& output);
  ReplaceOutcome WriteOutput();
  ReplaceOutcome WriteInPlace();

  const ReplaceRequest& request_;
  MessageOwner& owner_;
  ReplaceSummary& summary_;
  FileSystem& files_;
  MappedFile input_;
  MappedFile data_;
};

bool Replacement::OpenAndMap(const std::string& path, MappedFile& mapped) {
  mapped.file = files_.OpenInputFile(path.c_str());
  if (!mapped.file) return Refuse(path, texts::kCaptionOpenFailed);
  const std::optional<std::uint64_t> size = mapped.file->Size();
  if (!size) return Refuse(path, texts::kCaptionReadFailed);
  if (*size >= kFourGiB) return Refuse(path, texts::kCaptionTooLarge);
  mapped.size = static_cast<std::uint32_t>(*size);
  if (mapped.size == 0) return true;
  if (mapped.mapping.Map(files_, *mapped.file, /*length=*/0, /*offset=*/0, kPageReadOnly,
                         kFileMapRead) != 0 ||
      mapped.mapping.Length() < mapped.size) {
    return Refuse(path, texts::kCaptionReadFailed);
  }
  return true;
}

bool Replacement::ReadOffset(std::uint32_t size) {
  const std::string& text = request_.offsetText;
  const std::uint32_t value = ParseHexOffset(text.c_str());
  // A stream needs at least its two header bytes at the offset.
  if (text.size() > kLongestOffsetText || value > size || size - value < 2)
    return Refuse(texts::kTextBadOffset, texts::kCaptionError);
  summary_.offset = value;
  return true;
}

bool Replacement::MeasureStream() {
  const std::span<const unsigned char> rest = input_.Bytes().subspan(summary_.offset);
  if ((rest[0] * 256u + rest[1]) % 31u != 0)
    return Refuse(request_.inputPath, texts::kCaptionBadHeader);
  z_stream inflater{};
  if (inflateInit(&inflater) != Z_OK) return Refuse(texts::kTextUnknownError, texts::kCaptionZlib);
  inflater.next_in = const_cast<unsigned char*>(rest.data());
  inflater.avail_in = static_cast<uInt>(rest.size());
  unsigned char sink[kChunkSize];
  int status = Z_OK;
  // Runs until the stream ends or fails.
  while (status == Z_OK) {
    inflater.next_out = sink;
    inflater.avail_out = kChunkSize;
    status = inflate(&inflater, Z_NO_FLUSH);
  }
  const std::string message = inflater.msg != nullptr ? inflater.msg : texts::kTextUnknownError;
  summary_.slotLength = static_cast<std::uint32_t>(inflater.total_in);
  inflateEnd(&inflater);
  if (input_.mapping.Lost()) return Refuse(request_.inputPath, texts::kCaptionReadFailed);
  if (status != Z_STREAM_END) return Refuse(message, texts::kCaptionZlib);
  return true;
}

ReplaceOutcome Replacement::ReportDoesNotFit() {
  const FitResult& fit = summary_.fit;
  const std::string slot =
      std::to_string(summary_.slotLength) + "-byte stream at " + FormatHexOffset(summary_.offset);
  const std::string text =
      fit.overBy > 0
          ? request_.inputPath + ": the closest new stream, by " + DescribeAttempt(fit.attempt) +
                ", is " + std::to_string(fit.overBy) + " bytes over the " + slot
          : request_.inputPath + ": the closest new stream, by " + DescribeAttempt(fit.attempt) +
                ", is 1 byte short of the " + slot + ", which no padding fills";
  owner_.ShowMessage(text.c_str(), kCaptionDoesNotFit, MessageStyle::Warning);
  return ReplaceOutcome::DoesNotFit;
}

bool Replacement::WriteResult(OutputFile& output) {
  const std::span<const unsigned char> bytes = input_.Bytes();
  const std::span<const unsigned char> pieces[] = {
      bytes.first(summary_.offset), summary_.fit.stream,
      bytes.subspan(summary_.offset + summary_.slotLength)};
  for (const std::span<const unsigned char> piece : pieces) {
    for (std::size_t done = 0; done < piece.size(); done += kChunkSize) {
      const auto count =
          static_cast<std::uint32_t>(std::min<std::size_t>(kChunkSize, piece.size() - done));
      if (!output.Write(piece.data() + done, count)) return false;
    }
  }
  return output.EndAtCurrentPosition();
}

ReplaceOutcome Replacement::WriteOutput() {
  const char* path = request_.outputPath.c_str();
  std::unique_ptr<OutputFile> output = files_.OpenOutputFile(path);
  if (!output) return Fail(request_.outputPath, texts::kCaptionCreateFailed);
  const bool written = WriteResult(*output);
  output.reset();
  if (written && !input_.mapping.Lost()) return ReplaceOutcome::Completed;
  files_.DeleteOutputFile(path);
  return written ? Fail(request_.inputPath, texts::kCaptionReadFailed)
                 : Fail(request_.outputPath, texts::kCaptionWriteFailed);
}

ReplaceOutcome Replacement::WriteInPlace() {
  std::string besidePath;
  std::unique_ptr<OutputFile> output =
      files_.CreateFileBeside(request_.inputPath.c_str(), &besidePath);
  if (!output) return Fail(request_.inputPath, texts::kCaptionCreateFailed);
  const bool written = WriteResult(*output);
  const bool intact = !input_.mapping.Lost();
  output.reset();
  // The input must be let go before anything can move over it.
  input_.mapping.Unmap();
  input_.file.reset();
  if (written && intact && files_.MoveOver(besidePath.c_str(), request_.inputPath.c_str()))
    return ReplaceOutcome::Completed;
  files_.DeleteOutputFile(besidePath.c_str());
  if (!intact) return Fail(request_.inputPath, texts::kCaptionReadFailed);
  return Fail(written ? request_.inputPath : besidePath, texts::kCaptionWriteFailed);
}

ReplaceOutcome Replacement::Execute() {
  if (!OpenAndMap(request_.inputPath, input_) || !ReadOffset(input_.size) || !MeasureStream() ||
      !OpenAndMap(request_.dataPath, data_)) {
    return ReplaceOutcome::Failed;
  }
  summary_.fit =
      FitStream(input_.Bytes().subspan(summary_.offset, summary_.slotLength), data_.Bytes());
  if (input_.mapping.Lost()) return Fail(request_.inputPath, texts::kCaptionReadFailed);
  if (data_.mapping.Lost()) return Fail(request_.dataPath, texts::kCaptionReadFailed);
  if (!summary_.fit.fitted) return ReportDoesNotFit();
  if (request_.dryRun) return ReplaceOutcome::Completed;
  return request_.inPlace ? WriteInPlace() : WriteOutput();
}

}  // namespace

ReplaceOutcome RunReplacement(const ReplaceRequest& request, MessageOwner& owner,
                              ReplaceSummary* summary, FileSystem& files) {
  return Replacement(request, owner, *summary, files).Execute();
}

}  // namespace vellox
