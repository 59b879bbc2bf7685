// Files for tests: a fresh folder per test, removed afterwards, and byte helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace vellox::testing {

using Bytes = std::vector<unsigned char>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of `name` inside the folder, as the narrow text a field would hold.
  std::string Path(const std::string& name) const;
  const std::filesystem::path& Root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool Exists(const std::string& path);
// A file of `size` bytes that holds no data blocks: zeros, cheap at any size.
void WriteSparseFile(const std::string& path, std::uintmax_t size);

// What stands at a path, without following a last symlink: its kind and permissions, a
// regular file's bytes, a folder's entries. Equal snapshots mean nothing was touched.
struct PathState {
  std::filesystem::file_type type = std::filesystem::file_type::not_found;
  std::filesystem::perms permissions = std::filesystem::perms::unknown;
  Bytes content;
  std::vector<std::string> entries;
  bool operator==(const PathState&) const = default;
};
PathState Snapshot(const std::string& path);
void PrintTo(const PathState& state, std::ostream* out);

// Deterministic data that compresses like real files do: text lines mixed with binary runs.
Bytes MixedData(std::size_t size, unsigned seed = 1);
// Deterministic bytes that do not compress.
Bytes RandomData(std::size_t size, unsigned seed = 1);

// zlib's own one-shot results, the reference for the writers.
Bytes ZlibCompress(const Bytes& data, int level = 6);
Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace vellox::testing
