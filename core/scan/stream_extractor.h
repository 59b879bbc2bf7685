// Writing every stream that a scan finds to a file of its own, named by its offset.
#pragma once

#include <cstdint>
#include <string>

#include "core/files/file_system.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"
#include "core/scan/stream_scanner.h"

namespace vellox {

struct ExtractRequest {
  std::string inputPath;
  std::string folder;  // created, with the folders above it, when the first stream is found
  std::uint64_t minSize = 1;
  // Replace files that exist already; without it they are reported and left as they are.
  bool overwrite = false;
  // Also write the decoded part of each damaged stream, to FOLDER/OFFSET.partial.
  bool damaged = false;
  // Threads that scan at once, as ScanOptions::jobs; the files are the same for any number.
  unsigned jobs = 1;
  // Also write raw deflate streams, as ScanOptions::raw and rawMinSize find them.
  bool raw = false;
  std::uint64_t rawMinSize = kDefaultRawMinSize;
  // The input's name in the manifest, in UTF-8; empty: inputPath as it is.
  std::string inputName{};
};

// Told of each file once it holds the whole stream.
class ExtractionLog {
 public:
  virtual void Written(const std::string& path, const FoundStream& stream) = 0;

 protected:
  ~ExtractionLog() = default;
};

// Writes each complete stream of the input (zlib stream, gzip member, zip entry) that
// decompresses to at least `minSize` bytes to FOLDER/OFFSET.bin (OFFSET, the stream's
// first byte, as FormatHexOffset writes it) through the writer of Expand.
// Each failure shows one message and is not retried: an existing file is skipped, a
// failed write deletes its output and the rest go on; an input that cannot be read or a
// folder that cannot be created ends the run. Once the whole input has been scanned and
// the folder holds at least one stream's file or was made for one, FOLDER/manifest.json
// (extract_manifest.h) is written last, through one output, naming the input and every
// stream written, each file's bytes as digested while they were written; a file that
// existed and was kept is not named. A run that ends early writes no manifest and leaves
// any there as it was. Returns true when every stream found and the manifest were written.
// `progress`, if given, is told how far into the input the run has got: as the scan goes on, while
// a stream is written, and at the end of each stream found (its output then counting 0).
bool ExtractStreams(const ExtractRequest& request, ExtractionLog& log, MessageOwner& owner,
                    FileSystem& files = NativeFileSystem(), ProgressObserver* progress = nullptr);

}  // namespace vellox
