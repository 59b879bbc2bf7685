// The inputs of the POSIX file layer: those held open, which outputs must keep clear of,
// and their views, watched so that a file shrinking under one ends no run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "core/files/file_system.h"
#include "core/files/posix_places.h"

namespace vellox::posix {

// The files opened as input, which no output may be opened on, with where they were found
// and how they were then, which a replacement in place must still find.
struct HeldInput {
  FileId id;
  std::optional<PlaceId> place;
  FileStamp stamp;
};

class HeldInputs {
 public:
  using Entry = std::list<HeldInput>::iterator;

  Entry Add(HeldInput input) {
    std::lock_guard lock(mutex_);
    return held_.insert(held_.end(), std::move(input));
  }
  void Remove(Entry entry) {
    std::lock_guard lock(mutex_);
    held_.erase(entry);
  }
  bool Contains(FileId id) {
    std::lock_guard lock(mutex_);
    return std::any_of(held_.begin(), held_.end(),
                       [&](const HeldInput& input) { return input.id == id; });
  }
  // How the first input held at `place` was when it was opened.
  std::optional<FileStamp> StampAt(const PlaceId& place) {
    std::lock_guard lock(mutex_);
    for (const HeldInput& input : held_) {
      if (input.place == place) return input.stamp;
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::list<HeldInput> held_;
};

HeldInputs& TheHeldInputs();

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, HeldInput held);
  ~PosixInputFile() override;

  std::uint64_t Size() const override { return size_; }

  FileResult<InputView> MapWhole() override;

 private:
  int fd_;
  HeldInputs::Entry held_;
  std::uint64_t size_;
};

}  // namespace vellox::posix
