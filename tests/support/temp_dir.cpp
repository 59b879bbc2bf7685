/*
 * Gives each test a fresh folder that goes away with its object, and helpers to write, read,
 * describe and generate bytes. Tests build a path with Path, fill it with WriteBytes, then compare
 * through ReadBytes or Snapshot. The generators take a seed and hold no state between calls, so
 * equal arguments give equal bytes.
 */
#include "tests/support/temp_dir.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

namespace vellox::testing {

TempDir::TempDir() {
  std::random_device entropy;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    root_ = base / ("vellox-test-" + std::to_string(entropy()));
    // False means the name was already taken, so another number is drawn; a real error throws
    // instead of looping.
    if (std::filesystem::create_directory(root_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests leave read-only files behind; make everything removable first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
    // Adds owner rights to those already set; nofollow keeps a link from changing its target
    // outside the folder.
    std::filesystem::permissions(
        entry.path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  }
  std::filesystem::remove_all(root_, ignored);
}

// An empty name gives the folder with a trailing separator, to which some tests append raw bytes.
std::string TempDir::Path(const std::string& name) const { return (root_ / name).string(); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  // ASSERT_TRUE leaves only this function; the calling test carries on.
  ASSERT_TRUE(file) << path;
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // An unopened file yields no bytes, just like an empty one; Exists tells the two apart.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

void WriteSparseFile(const std::string& path, std::uintmax_t size) {
  // resize_file needs an existing file, so an empty one is made first.
  WriteBytes(path, {});
  std::filesystem::resize_file(path, size);
}

PathState Snapshot(const std::string& path) {
  PathState state;
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ignored);
  state.type = status.type();
  state.permissions = status.permissions();
  if (state.type == std::filesystem::file_type::regular) state.content = ReadBytes(path);
  if (state.type == std::filesystem::file_type::directory) {
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
      state.entries.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets two snapshots compare equal.
    std::sort(state.entries.begin(), state.entries.end());
  }
  return state;
}

void PrintTo(const PathState& state, std::ostream* out) {
  *out << "{type " << static_cast<int>(state.type) << ", permissions " << std::oct
       << static_cast<unsigned>(state.permissions) << std::dec << ", " << state.content.size()
       << " bytes, " << state.entries.size() << " entries}";
}

Bytes MixedData(std::size_t size, unsigned seed) {
  static constexpr char kWords[][8] = {"vellox",  "zlib",    "stream", "offset",
                                       "inflate", "archive", "data",   "header"};
  std::mt19937 random(seed);
  Bytes data;
  data.reserve(size);
  // A round may overshoot by up to 63 bytes, hence the final resize, which can cut a word.
  while (data.size() < size) {
    if (random() % 4 == 0) {
      for (unsigned i = random() % 64; i > 0; --i)
        data.push_back(static_cast<unsigned char>(random()));
    } else {
      const char* word = kWords[random() % std::size(kWords)];
      for (const char* c = word; *c != '\0'; ++c) data.push_back(static_cast<unsigned char>(*c));
      data.push_back(random() % 8 == 0 ? '\n' : ' ');
    }
  }
  data.resize(size);
  return data;
}

Bytes RandomData(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  return data;
}

Bytes ZlibCompress(const Bytes& data, int level) {
  // compress2 takes the buffer's capacity in length and replaces it with the size written.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  EXPECT_EQ(compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), level),
            Z_OK);
  out.resize(length);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace vellox::testing
