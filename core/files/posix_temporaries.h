// The files an output is written to out of sight before it takes its name, and the
// handlers that remove named ones when SIGINT, SIGTERM or SIGHUP ends the run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

#include "core/files/file_system_posix.h"
#include "core/files/posix_places.h"

namespace vellox::posix {

struct NamedTemporary;

// A new regular file in a folder, that nothing else uses: unnamed, or under a name that
// the table of named temporaries holds.
class Temporary {
 public:
  Temporary() = default;
  Temporary(Temporary&& other) noexcept
      : fd_(std::move(other.fd_)),
        folder_(std::exchange(other.folder_, -1)),
        name_(std::exchange(other.name_, {})),
        record_(std::exchange(other.record_, nullptr)) {}
  Temporary& operator=(Temporary&&) = delete;
  // Removes it, unless it was moved to its final name.
  ~Temporary();

  // `mode` goes through the umask, as for any new file.
  static std::optional<Temporary> Create(int folder, mode_t mode, TemporaryFiles kind, int* error);

  int Fd() const { return fd_.Get(); }

  // Gives an unnamed file a name, so that it can be moved over the final one (linkat
  // cannot replace a name). A named one keeps its own.
  bool GiveAName();

  // Closes the file, as the system reports it: some file systems only report a failed
  // write here.
  bool Close();

  bool MoveTo(const std::string& name);

 private:
  void Named(const std::string& name);

  UniqueFd fd_;
  int folder_ = -1;
  std::string name_;  // empty while unnamed, and once moved
  NamedTemporary* record_ = nullptr;
};

}  // namespace vellox::posix
