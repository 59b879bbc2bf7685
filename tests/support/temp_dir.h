// Files for tests: a fresh folder per test, removed afterwards, and byte helpers.
#pragma once

#include <filesystem>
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

// Deterministic data that compresses like real files do: text lines mixed with binary runs.
Bytes MixedData(std::size_t size, unsigned seed = 1);
// Deterministic bytes that do not compress.
Bytes RandomData(std::size_t size, unsigned seed = 1);

// zlib's own one-shot results, the reference for the writers.
Bytes ZlibCompress(const Bytes& data, int level = 6);
Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace vellox::testing
