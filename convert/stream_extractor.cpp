#include "convert/stream_extractor.h"

#include "convert/hex_offset.h"
#include "convert/output_folder.h"
#include "convert/stream_writers.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

class Extraction final : public FoundStreamVisitor {
 public:
  Extraction(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
             FileSystem& files)
      : request_(request), log_(log), owner_(owner), files_(files) {}

  bool Visit(const FoundStream& stream, InputBlock block) override;
  bool AllWritten() const { return allWritten_; }

 private:
  void Report(const std::string& text, const char* caption) {
    owner_.ShowMessage(text.c_str(), caption, MessageStyle::Warning);
    allWritten_ = false;
  }

  const ExtractRequest& request_;
  ExtractionLog& log_;
  MessageOwner& owner_;
  FileSystem& files_;
  bool folderReady_ = false;
  bool allWritten_ = true;
};

// Returns false to end the scan.
bool Extraction::Visit(const FoundStream& stream, InputBlock block) {
  if (!folderReady_) {
    folderReady_ = CreateFolders(request_.folder.c_str());
    if (!folderReady_) {
      Report(request_.folder, texts::kCaptionFolderFailed);
      return false;
    }
  }
  const std::string path = PathInFolder(request_.folder, FormatHexOffset(stream.offset) + ".bin");
  if (!request_.overwrite && PathExists(path.c_str())) {
    Report(path, texts::kCaptionAlreadyExists);
    return true;
  }

  WriterContext context{files_, owner_};
  const InputBlock fromStream{block.data + stream.offset, block.length - stream.offset,
                              block.source};
  const int status = InflateToFile(fromStream, path.c_str(), context);
  if (status == kWriterCompleted) {
    log_.Written(path, stream);
    return true;
  }
  // As after Expand: only a file the writer opened is deleted, never one it was refused.
  if (context.outputOpened) files_.DeleteOutputFile(path.c_str());
  if (status == kWriterInputLost) {
    Report(request_.inputPath, texts::kCaptionReadFailed);
    return false;
  }
  // The writer has shown its message.
  allWritten_ = false;
  return true;
}

}  // namespace

bool ExtractStreams(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
                    FileSystem& files) {
  Extraction extraction(request, log, owner, files);
  const ScanOptions options{request.minSize, /*damaged=*/false};
  const ScanOutcome outcome =
      ScanInputFile(request.inputPath.c_str(), options, extraction, owner, files);
  return outcome == ScanOutcome::Completed && extraction.AllWritten();
}

}  // namespace vellox
