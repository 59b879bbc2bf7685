#include "core/scan/stream_extractor.h"

#include <optional>

#include "core/codec/stream_writers.h"
#include "core/formats/hex_offset.h"
#include "core/run/outcome_messages.h"

namespace vellox {
namespace {

// A writer's progress over one stream, told as progress over the whole input.
class ProgressWithinInput final : public ProgressObserver {
 public:
  ProgressWithinInput(ProgressObserver& whole, std::uint64_t streamOffset,
                      std::uint64_t inputLength)
      : whole_(whole), streamOffset_(streamOffset), inputLength_(inputLength) {}
  void Advanced(std::uint64_t inputDone, std::uint64_t, std::uint64_t outputDone) override {
    whole_.Advanced(streamOffset_ + inputDone, inputLength_, outputDone);
  }

 private:
  ProgressObserver& whole_;
  std::uint64_t streamOffset_;
  std::uint64_t inputLength_;
};

class Extraction final : public FoundStreamVisitor {
 public:
  Extraction(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
             FileSystem& files, ProgressObserver* progress)
      : request_(request), log_(log), owner_(owner), files_(files), progress_(progress) {}

  bool Visit(const FoundStream& stream, InputBlock block) override {
    const bool goOn = Extract(stream, block);
    if (progress_ != nullptr) {
      progress_->Advanced(std::uint64_t{stream.offset} + stream.compressedLength, block.length, 0);
    }
    return goOn;
  }
  bool AllWritten() const { return allWritten_; }

 private:
  bool Extract(const FoundStream& stream, InputBlock block);
  void Report(Notice notice, const std::string& subject) {
    ShowNotice(notice, subject.c_str(), owner_);
    allWritten_ = false;
  }

  const ExtractRequest& request_;
  ExtractionLog& log_;
  MessageOwner& owner_;
  FileSystem& files_;
  ProgressObserver* progress_;
  bool folderReady_ = false;
  bool allWritten_ = true;
};

// Returns false to end the scan.
bool Extraction::Extract(const FoundStream& stream, InputBlock block) {
  if (!folderReady_) {
    folderReady_ = files_.CreateFolders(request_.folder.c_str());
    if (!folderReady_) {
      Report(Notice::FolderFailed, request_.folder);
      return false;
    }
  }
  const bool damaged = stream.Damaged();
  const std::string path = PathInFolder(
      request_.folder, FormatHexOffset(stream.offset) + (damaged ? ".partial" : ".bin"));
  if (!request_.overwrite && files_.Exists(path.c_str())) {
    Report(Notice::AlreadyExists, path);
    return true;
  }

  // A zlib stream is inflated from its header; the others from their deflate data.
  const std::uint64_t start =
      stream.format == StreamFormat::Zlib ? stream.offset : stream.dataOffset;
  std::optional<ProgressWithinInput> streamProgress;
  if (progress_ != nullptr) streamProgress.emplace(*progress_, start, block.length);
  const WriterContext context{files_,
                              owner_,
                              request_.inputPath.c_str(),
                              streamProgress ? &*streamProgress : nullptr,
                              stream.offset,
                              damaged,
                              stream.format != StreamFormat::Zlib};
  const InputBlock fromStream{block.data + start, block.length - start, block.source};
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
                    FileSystem& files, ProgressObserver* progress) {
  Extraction extraction(request, log, owner, files, progress);
  const ScanOptions options{.minSize = request.minSize,
                            .damaged = request.damaged,
                            .jobs = request.jobs,
                            .progress = progress,
                            .raw = request.raw,
                            .rawMinSize = request.rawMinSize};
  const ScanOutcome outcome =
      ScanInputFile(request.inputPath.c_str(), options, extraction, owner, files);
  return outcome == ScanOutcome::Completed && extraction.AllWritten();
}

}  // namespace vellox
