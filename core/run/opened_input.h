// The first steps of every run over an input file, written once: open it, take its size,
// refuse 4 GiB or more unless the run takes any size, and map it whole. Each failing step
// shows its message, naming the file, and the run ends there.
#pragma once

#include <cstdint>
#include <memory>

#include "core/files/file_system.h"
#include "core/run/blocks.h"
#include "core/run/message_owner.h"

namespace vellox {

enum class InputStep { Ready, OpenFailed, TooLarge, ReadFailed };

// The sizes a run takes. Expand, compress, replace and the dialog hand zlib the whole
// input, which counts in 32 bits; scan and extract read any size the system can map.
enum class InputSizes { BelowFourGiB, Any };

class OpenedInput {
 public:
  OpenedInput(FileSystem& files, const char* path, MessageOwner& owner,
              InputSizes sizes = InputSizes::BelowFourGiB)
      : files_(files), path_(path), owner_(owner), sizes_(sizes) {}

  // Opens the file and takes its size; refuses a size of 4 GiB or more for BelowFourGiB.
  InputStep Open();
  // After Open: the file's length (below 4 GiB for BelowFourGiB).
  std::uint64_t Size() const { return file_->Size(); }
  // After Open: maps the whole file read-only.
  InputStep Map();
  // After Map: the bytes from `offset` (at most Size()) to the end, watched for loss.
  InputBlock From(std::uint64_t offset) const {
    return {view_->Data() + offset, Size() - offset, view_.get()};
  }

 private:
  FileSystem& files_;
  const char* path_;
  MessageOwner& owner_;
  InputSizes sizes_;
  // Declared in this order so that the view goes before the file.
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<InputView> view_;
};

}  // namespace vellox
