#include "convert/conversion.h"

#include <cstdint>

#include "convert/hex_offset.h"
#include "convert/mapped_input_file.h"
#include "convert/stream_writers.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::size_t kLongestOffsetText = 8;

// What a field's buffer of `bufferBytes` would hold: the text cut to one byte less.
std::string FieldText(const std::string& text, std::size_t bufferBytes) {
  return text.substr(0, bufferBytes - 1);
}

bool PassesHeaderCheck(const unsigned char* header) {
  return (header[0] * 256u + header[1]) % 31u == 0;
}

class Run {
 public:
  Run(const ConversionRequest& request, MessageOwner& owner, FileSystem& files,
      const DeflateSettings& deflate)
      : request_(request), owner_(owner), files_(files), deflate_(deflate) {}

  ConversionOutcome Execute();

 private:
  ConversionOutcome Fail(ConversionOutcome outcome, const char* text, const char* caption) {
    owner_.ShowMessage(text, caption, MessageStyle::Warning);
    return outcome;
  }
  ConversionOutcome FailBadOffset() {
    return Fail(ConversionOutcome::BadOffset, texts::kTextBadOffset, texts::kCaptionError);
  }
  // Reads and checks the offset field; returns false after showing BadOffset's message.
  bool ReadOffset(std::uint32_t size, std::uint32_t* offset);

  const ConversionRequest& request_;
  MessageOwner& owner_;
  FileSystem& files_;
  const DeflateSettings& deflate_;
};

bool Run::ReadOffset(std::uint32_t size, std::uint32_t* offset) {
  const std::string text = FieldText(request_.offsetText, kOffsetFieldBytes);
  const std::uint32_t value = ParseHexOffset(text.c_str());
  if (text.size() > kLongestOffsetText || value > size) return false;
  // The header test reads two bytes at the offset; on a non-empty file an offset that
  // leaves fewer is refused here rather than read past the end.
  if (size != 0 && size - value < 2) return false;
  *offset = value;
  return true;
}

ConversionOutcome Run::Execute() {
  const std::string inputPath = FieldText(request_.inputPath, kPathFieldBytes);
  const std::unique_ptr<InputFile> input = files_.OpenInputFile(inputPath.c_str());
  if (!input)
    return Fail(ConversionOutcome::OpenFailed, inputPath.c_str(), texts::kCaptionOpenFailed);

  const std::optional<std::uint64_t> fullSize = input->Size();
  if (!fullSize)
    return Fail(ConversionOutcome::ReadFailed, inputPath.c_str(), texts::kCaptionReadFailed);
  if (*fullSize >= kFourGiB) {
    return Fail(ConversionOutcome::TooLarge, inputPath.c_str(), texts::kCaptionTooLarge);
  }
  const auto size = static_cast<std::uint32_t>(*fullSize);

  std::uint32_t offset = 0;
  if (request_.mode == ConvertMode::Expand && !ReadOffset(size, &offset)) return FailBadOffset();

  MappedInputFile mapping;
  // The mapping takes the size anew; a file cut in between gives a view too short for the
  // size that the offset was checked against.
  if (mapping.Map(files_, *input, /*length=*/0, /*offset=*/0, kPageReadOnly, kFileMapRead) != 0 ||
      mapping.Length() < size) {
    return Fail(ConversionOutcome::ReadFailed, inputPath.c_str(), texts::kCaptionReadFailed);
  }
  const InputBlock block{mapping.BaseAddress() + offset, size - offset, &mapping};

  const std::string outputPath = FieldText(request_.outputPath, kPathFieldBytes);
  if (request_.mode == ConvertMode::Expand && !PassesHeaderCheck(block.data)) {
    return Fail(ConversionOutcome::BadHeader, inputPath.c_str(), texts::kCaptionBadHeader);
  }

  WriterContext context{files_, owner_};
  const int status = request_.mode == ConvertMode::Expand
                         ? InflateToFile(block, outputPath.c_str(), context)
                         : DeflateToFile(block, outputPath.c_str(), context, deflate_);
  if (status == kWriterCompleted) {
    owner_.ShowMessage(texts::kTextCompleted, texts::kCaptionCompleted, MessageStyle::Ok);
    return ConversionOutcome::Completed;
  }
  const bool inputLost = status == kWriterInputLost;
  if (inputLost) {
    owner_.ShowMessage(inputPath.c_str(), texts::kCaptionReadFailed, MessageStyle::Warning);
  }
  // A file the writer could not open is not the run's: it may be a running program, or a
  // file someone else holds, that the folder would still let us delete.
  if (context.outputOpened) files_.DeleteOutputFile(outputPath.c_str());
  return inputLost ? ConversionOutcome::ReadFailed : ConversionOutcome::WriterFailed;
}

}  // namespace

ConversionOutcome RunConversion(const ConversionRequest& request, MessageOwner& owner,
                                FileSystem& files, const DeflateSettings& deflate) {
  return Run(request, owner, files, deflate).Execute();
}

}  // namespace vellox
