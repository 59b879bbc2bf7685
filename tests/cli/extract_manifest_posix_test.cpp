// Extract's manifest.json, read by Python's json module and checked field by field against
// the input and the folder by tests/cli/manifest_check.py, on inputs built here.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_offset.h"
#include "tests/support/captured_run.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run_posix.h"

namespace vellox {
namespace {

using testing::Bytes;

using testing::RunTool;
using testing::ToolRun;

// Writes two lower-case digits for each byte, so that a name with quotes, spaces or control bytes
// stays one plain word in a line of output. "\xc3\xbf" becomes "c3bf".
std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and its shifted value would
    // index outside the digits.
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// A piece of the input: filler (no format) or a stream, and what the manifest should say
// of it.
struct Piece {
  Bytes bytes;
  const char* format = nullptr;
  // The name as the manifest's JSON should decode to, in UTF-8.
  std::optional<std::string> name = std::nullopt;
  bool partial = false;
};

struct ManifestCase {
  const char* label;
  std::vector<Piece> pieces;
  std::vector<const char*> options;
  // A piece whose file is in the folder before the run, and whether --force is given.
  std::optional<std::size_t> existing = std::nullopt;
  bool force = false;
  int status = 0;
};

// GoogleTest calls this to print a parameter, so a failure shows the label instead of a dump of
// the input's bytes.
void PrintTo(const ManifestCase& manifestCase, std::ostream* out) { *out << manifestCase.label; }

// Leaves the format null, by which the test knows that the piece adds bytes but no manifest entry.
Piece Filler(unsigned seed) { return {testing::HeaderFreeFiller(64, seed)}; }

Bytes Data(unsigned seed) { return testing::MixedData(3000, seed); }

Piece Zlib(unsigned seed) { return {testing::ZlibCompress(Data(seed)), "zlib"}; }

// A zlib stream ends with its Adler-32, so flipping a bit of the last byte leaves the deflate data
// intact and makes just the checksum wrong.
Piece WrongAdler(unsigned seed) {
  Bytes stream = testing::ZlibCompress(Data(seed));
  stream.back() ^= 0x01;
  return {stream, "zlib", std::nullopt, true};
}

// `name` is the bytes stored in the header and `listedName` what the manifest should give for
// them; the two differ when the stored bytes are not valid UTF-8.
Piece Gzip(unsigned seed, const std::string& name, const std::string& listedName) {
  return {testing::GzipMember(Data(seed), {.name = name}), "gzip", listedName};
}

Piece Zip(unsigned seed, const std::string& name, const std::string& listedName) {
  return {testing::ZipEntry(Data(seed), {.name = name}), "zip", listedName};
}

class ExtractManifestTest : public ::testing::TestWithParam<ManifestCase> {
 protected:
  testing::TempDir dir_;
};

// Joins the pieces into one input while noting the line expected for each stream, runs extract,
// and compares those lines with what the checking script prints from the manifest.
TEST_P(ExtractManifestTest, DescribesTheInputAndEveryFileWritten) {
  const ManifestCase& manifestCase = GetParam();
  Bytes input;
  std::vector<std::string> expected;
  std::string existingFile;
  for (std::size_t i = 0; i < manifestCase.pieces.size(); ++i) {
    const Piece& piece = manifestCase.pieces[i];
    // Taken before the piece is appended, so it is the offset of the piece's first byte.
    const std::string offset = FormatHexOffset(input.size());
    input.insert(input.end(), piece.bytes.begin(), piece.bytes.end());
    if (piece.format == nullptr) continue;
    // An empty `existing` equals no index. The index counts filler too: 3 in the cases below is
    // the second zlib stream, after filler, stream and filler.
    if (manifestCase.existing == i) {
      existingFile = dir_.Path("out/" + offset + ".bin");
      // Without --force the file is kept, so no line is expected for it; with --force it is
      // written again and listed like the others.
      if (!manifestCase.force) continue;
    }
    // Gives lines such as "OFFSET zlib null whole", with the name in hexadecimal where there is
    // one.
    expected.push_back(offset + ' ' + piece.format + ' ' +
                       (piece.name ? Hex(*piece.name) : "null") + ' ' +
                       (piece.partial ? "partial" : "whole") + '\n');
  }
  const std::string inputPath = dir_.Path("in.dat");
  const std::string folder = dir_.Path("out");
  testing::WriteBytes(inputPath, input);
  const Bytes kept = {'k', 'e', 'p', 't'};
  // The folder is made here only when a file has to be in it beforehand; in the other cases it
  // does not exist before the run.
  if (!existingFile.empty()) {
    std::filesystem::create_directories(folder);
    testing::WriteBytes(existingFile, kept);
  }

  std::vector<const char*> args = {"extract"};
  args.insert(args.end(), manifestCase.options.begin(), manifestCase.options.end());
  if (manifestCase.force) args.push_back("--force");
  args.push_back(inputPath.c_str());
  args.push_back(folder.c_str());
  const testing::CapturedRun run = testing::RunCaptured(args);
  ASSERT_EQ(run.status, manifestCase.status) << run.err;

  // VELLOX_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
  // time.
  const ToolRun check = RunTool("python3 '" VELLOX_SOURCE_DIR "/tests/cli/manifest_check.py' '" +
                                inputPath + "' '" + inputPath + "' '" + folder + "'");
  ASSERT_EQ(check.status, 0) << check.output;
  // The lines follow the order of the input, so the comparison also requires the script's lines to
  // come by ascending offset.
  std::string expectedLines;
  for (const std::string& line : expected) expectedLines += line;
  EXPECT_EQ(check.output, expectedLines);
  // A file that was kept holds what it held, and the manifest leaves it out (above).
  if (!existingFile.empty() && !manifestCase.force) {
    EXPECT_EQ(testing::ReadBytes(existingFile), kept);
  }
}

// The values after the options are `existing`, `force` and the exit status, so keeping a file
// gives status 1. In the last case the stray 0xFF is read as U+00FF, c3 bf in UTF-8, and the stray
// 0x80 as U+0080, c2 80, while the valid pair c3 a9 stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ExtractManifestTest,
    ::testing::Values(
        ManifestCase{"zlib streams", {Filler(1), Zlib(1), Filler(2), Zlib(2), Filler(3)}, {}},
        ManifestCase{"a gzip member with a name and a zip entry",
                     {Filler(1), Gzip(1, "notes.txt", "notes.txt"), Filler(2),
                      Zip(2, "dir/entry.txt", "dir/entry.txt"), Filler(3)},
                     {}},
        ManifestCase{"a damaged stream's partial file",
                     {Filler(1), Zlib(1), Filler(2), WrongAdler(2), Filler(3)},
                     {"--damaged"}},
        ManifestCase{"a file that exists is kept and left out",
                     {Filler(1), Zlib(1), Filler(2), Zlib(2), Filler(3)},
                     {},
                     3,
                     false,
                     1},
        ManifestCase{"a file that exists is replaced with --force",
                     {Filler(1), Zlib(1), Filler(2), Zlib(2), Filler(3)},
                     {},
                     3,
                     true},
        // Quotes, a backslash and control bytes escaped; bytes that are not UTF-8 read
        // as ISO 8859-1; UTF-8 kept.
        ManifestCase{
            "names with quotes, control bytes and bytes that are not UTF-8",
            {Filler(1), Gzip(1, "q\"b\\s\x01\x1f\x7f\xff", "q\"b\\s\x01\x1f\x7f\xc3\xbf"),
             Filler(2), Zip(2, "caf\xc3\xa9\x80.txt", "caf\xc3\xa9\xc2\x80.txt"), Filler(3)},
            {}}),
    [](const ::testing::TestParamInfo<ManifestCase>& param) {
      // GoogleTest accepts letters, digits and underscores in these names, so "zlib streams"
      // becomes "zlib_streams". Labels must still differ after this.
      std::string name;
      for (const char c : std::string(param.param.label)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return name;
    });

}  // namespace
}  // namespace vellox
