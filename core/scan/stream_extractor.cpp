/*
 * Runs a scan over the input and, as streams are reported, inflates them one by one into files of
 * their own, then describes the result in a manifest. The scan calls back into one visitor object,
 * which makes the output folder when first needed, hands the writer a view of the input and keeps
 * a record per file written. The writer's file system and progress observer are wrapped, so that
 * bytes are digested on their way out and progress is counted over the whole input. The manifest
 * can only come last, since it needs the input's digest, taken once the scan is through.
 */
#include "core/scan/stream_extractor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/codec/stream_writers.h"
#include "core/formats/hex_offset.h"
#include "core/formats/sha256.h"
#include "core/run/outcome_messages.h"
#include "core/scan/extract_manifest.h"

namespace vellox {
namespace {

// A writer's progress over one stream, told as progress over the whole input.
class ProgressWithinInput final : public ProgressObserver {
 public:
  ProgressWithinInput(ProgressObserver& whole, std::uint64_t streamOffset,
                      std::uint64_t inputLength)
      : whole_(whole), streamOffset_(streamOffset), inputLength_(inputLength) {}
  void Advanced(std::uint64_t inputDone, std::uint64_t, std::uint64_t outputDone) override {
    // The writer counts from the first byte it was given, so the start is added and its own total
    // is dropped: 200 bytes into a stream inflated from 1000, in an input of 5000, is told as 1200
    // of 5000.
    whole_.Advanced(streamOffset_ + inputDone, inputLength_, outputDone);
  }

 private:
  ProgressObserver& whole_;
  std::uint64_t streamOffset_;
  std::uint64_t inputLength_;
};

// The bytes that reached one output: their digest and their count.
struct WrittenBytes {
  Sha256 hasher;
  std::uint64_t count = 0;
};

// An output that digests each write that succeeds.
class DigestingOutput final : public OutputFile {
 public:
  DigestingOutput(std::unique_ptr<OutputFile> file, WrittenBytes& written)
      : file_(std::move(file)), written_(written) {}
  std::optional<FileError> Write(const unsigned char* data, std::uint32_t count) override {
    std::optional<FileError> error = file_->Write(data, count);
    // A failed write leaves digest and count as they were, so the two go on describing the same
    // bytes.
    if (!error) {
      written_.hasher.Update({data, count});
      written_.count += count;
    }
    return error;
  }
  std::optional<FileError> Commit() override { return file_->Commit(); }

 private:
  std::unique_ptr<OutputFile> file_;
  // Belongs to the caller, who reads it after the writer is done, so it has to outlive this
  // output.
  WrittenBytes& written_;
};

// The run's file system, whose outputs digest what the writer puts in them, so that the
// manifest records the bytes written without reading them back.
class DigestingFiles final : public FileSystem {
 public:
  DigestingFiles(FileSystem& files, WrittenBytes& written) : files_(files), written_(written) {}
  FileResult<InputFile> OpenInput(const char* path) override { return files_.OpenInput(path); }
  FileResult<OutputFile> CreateOutput(const char* path) override {
    FileResult<OutputFile> output = files_.CreateOutput(path);
    if (!output) return output.Error();
    return std::make_unique<DigestingOutput>(output.Take(), written_);
  }
  std::optional<FileError> ProbeOutput(const char* path) override {
    return files_.ProbeOutput(path);
  }
  FileResult<OutputFile> CreateReplacement(const char* path) override {
    // Passed through unwrapped: only outputs from CreateOutput are digested, and a writer that
    // used this one would leave the count at 0.
    return files_.CreateReplacement(path);
  }
  bool CreateFolders(const char* path) override { return files_.CreateFolders(path); }
  bool Exists(const char* path) override { return files_.Exists(path); }

 private:
  FileSystem& files_;
  WrittenBytes& written_;
};

// One object lives through the whole run and gathers its state without locks: even with several
// jobs, ScanInPieces lists the streams from the thread that called it, in file order.
class Extraction final : public FoundStreamVisitor {
 public:
  Extraction(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
             FileSystem& files, ProgressObserver* progress)
      : request_(request), log_(log), owner_(owner), files_(files), progress_(progress) {}

  bool Visit(const FoundStream& stream, InputBlock block) override {
    const bool goOn = Extract(stream, block);
    if (progress_ != nullptr) {
      // Told for skipped and failed streams too, so that progress reaches the stream's end
      // whatever became of its file.
      progress_->Advanced(std::uint64_t{stream.offset} + stream.compressedLength, block.length, 0);
    }
    return goOn;
  }
  void Scanned(InputBlock block) override;
  bool AllWritten() const { return allWritten_; }
  // Writes the manifest of a run that scanned the whole input and made the folder.
  bool WriteManifest();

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
  // Once false it stays so; later successes do not make up for a stream that was not written.
  bool allWritten_ = true;
  std::vector<ManifestStream> written_;
  std::optional<ManifestInput> input_;  // once the whole input is scanned and digested
};

void Extraction::Scanned(InputBlock block) {
  // No folder means no stream was found or it could not be made; digesting the whole input would
  // then serve no manifest.
  if (!folderReady_) return;
  Sha256 hasher;
  // The block lies in the input's view, so its length fits the address space.
  hasher.Update({block.data, static_cast<std::size_t>(block.length)});
  // Asked after the digest, because the digest itself reads the block and the input may be lost
  // meanwhile. Returning here leaves input_ empty, which keeps WriteManifest from recording a
  // wrong digest.
  if (block.source != nullptr && block.source->Lost()) {
    Report(Notice::ReadFailed, request_.inputPath);
    return;
  }
  const std::string& name = request_.inputName.empty() ? request_.inputPath : request_.inputName;
  input_ = ManifestInput{name, block.length, hasher.Finish()};
}

bool Extraction::WriteManifest() {
  // Having nothing to write is not a failure here: a loss found in Scanned has already cleared
  // allWritten_.
  if (!input_) return true;
  const std::string path = PathInFolder(request_.folder, kManifestName);
  FileResult<OutputFile> output = files_.CreateOutput(path.c_str());
  if (!output) {
    ShowNotice(Notice::CreateFailed, path.c_str(), owner_, {.fileError = output.Error()});
    return false;
  }
  const std::string text = ManifestJson(*input_, written_);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::optional<FileError> error;
  // Write takes a 32-bit count, so the text goes out in chunks, the last one holding what remains.
  // The first error ends the loop, and the commit below is then skipped.
  for (std::size_t at = 0; at < text.size() && !error; at += kChunkSize) {
    error = output->Write(bytes + at, static_cast<std::uint32_t>(
                                          std::min<std::size_t>(kChunkSize, text.size() - at)));
  }
  if (!error) error = output->Commit();
  if (error) {
    ShowNotice(Notice::WriteFailed, path.c_str(), owner_, {.fileError = *error});
    return false;
  }
  return true;
}

// Returns false to end the scan.
bool Extraction::Extract(const FoundStream& stream, InputBlock block) {
  if (!folderReady_) {
    folderReady_ = files_.CreateFolders(request_.folder.c_str());
    if (!folderReady_) {
      Report(Notice::FolderFailed, request_.folder);
      // Later streams would have nowhere to go either, so the scan ends.
      return false;
    }
  }
  const bool damaged = stream.Damaged();
  const std::string file = FormatHexOffset(stream.offset) + (damaged ? ".partial" : ".bin");
  const std::string path = PathInFolder(request_.folder, file);
  if (!request_.overwrite && files_.Exists(path.c_str())) {
    Report(Notice::AlreadyExists, path);
    // The scan goes on, but the run as a whole will return false, and the file gets no entry in
    // written_.
    return true;
  }

  // A zlib stream is inflated from its header; the others from their deflate data.
  const std::uint64_t start =
      stream.format == StreamFormat::Zlib ? stream.offset : stream.dataOffset;
  // Declared outside the condition because `context` keeps a pointer to it, which must hold until
  // InflateToFile returns.
  std::optional<ProgressWithinInput> streamProgress;
  if (progress_ != nullptr) streamProgress.emplace(*progress_, start, block.length);
  // Fresh for each stream, so that no digest carries over from the file before.
  WrittenBytes bytes;
  DigestingFiles digesting(files_, bytes);
  const WriterContext context{digesting,
                              owner_,
                              request_.inputPath.c_str(),
                              streamProgress ? &*streamProgress : nullptr,
                              stream.offset,
                              damaged,
                              stream.format != StreamFormat::Zlib};
  // The view runs to the end of the input rather than of the stream: from 118 in an input of 5000
  // it is 4882 bytes long.
  const InputBlock fromStream{block.data + start, block.length - start, block.source};
  const WriterOutcome written = InflateToFile(fromStream, path.c_str(), context);
  // A damaged stream ends in Kept, with the part the scan found decoded in the file.
  if (written.result == WriterResult::Completed || written.result == WriterResult::Kept) {
    // The record outlives `stream`, so the name is copied into a string of its own.
    written_.push_back({stream.offset, stream.format, stream.offset + stream.compressedLength,
                        stream.name ? std::optional<std::string>(*stream.name) : std::nullopt, file,
                        bytes.count, bytes.hasher.Finish(), damaged});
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
  if (outcome != ScanOutcome::Completed) return false;
  // Called before the results are combined: behind the && it would be skipped as soon as one
  // stream had failed, and the files that were written would go without a manifest.
  const bool manifestWritten = extraction.WriteManifest();
  return extraction.AllWritten() && manifestWritten;
}

}  // namespace vellox
