#include "convert/stream_extractor.h"

#include "convert/hex_offset.h"
#include "convert/outcome_messages.h"
#include "convert/stream_writers.h"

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
  void Report(Notice notice, const std::string& subject) {
    ShowNotice(notice, subject.c_str(), owner_);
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
    folderReady_ = files_.CreateFolders(request_.folder.c_str());
    if (!folderReady_) {
      Report(Notice::FolderFailed, request_.folder);
      return false;
    }
  }
  const bool damaged = stream.damage != nullptr;
  const std::string path = PathInFolder(
      request_.folder, FormatHexOffset(stream.offset) + (damaged ? ".partial" : ".bin"));
  if (!request_.overwrite && files_.Exists(path.c_str())) {
    Report(Notice::AlreadyExists, path);
    return true;
  }

  const WriterContext context{files_, owner_, request_.inputPath.c_str(), stream.offset, damaged};
  const InputBlock fromStream{block.data + stream.offset, block.length - stream.offset,
                              block.source};
  const WriterOutcome written = InflateToFile(fromStream, path.c_str(), context);
  // A damaged stream ends in Kept, with the part the scan found decoded in the file.
  if (written.result == WriterResult::Completed || written.result == WriterResult::Kept) {
    log_.Written(path, stream);
    return true;
  }
  // The writer has shown its message; an input that is lost ends the scan.
  allWritten_ = false;
  return written.result != WriterResult::InputLost;
}

}  // namespace

bool ExtractStreams(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
                    FileSystem& files) {
  Extraction extraction(request, log, owner, files);
  const ScanOptions options{request.minSize, request.damaged};
  const ScanOutcome outcome =
      ScanInputFile(request.inputPath.c_str(), options, extraction, owner, files);
  return outcome == ScanOutcome::Completed && extraction.AllWritten();
}

}  // namespace vellox
