// `vellox replace` in PNG images from a real encoder, each result read by pngcheck and by
// Python's zlib, which know nothing of the code under test.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run_posix.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WriteBytes;

using testing::RunTool;
using testing::ToolRun;

std::string Fixture(const std::string& name) {
  return std::string(VELLOX_SOURCE_DIR) + "/tests/fixtures/png/" + name;
}

Bytes StreamData(const Bytes& file, const char* offset) {
  const std::size_t at = std::stoul(offset, nullptr, 16);
  return testing::InflateReference(
             Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()))
      .data;
}

enum class Edit {
  None,     // the stream's own data
  OneByte,  // the third byte's low bit turned: a pixel, never a row's filter byte
  TooMuch,  // random bytes appended, which no stream of the slot's length holds
};

enum class Expect {
  Accepted,   // pngcheck and the Python reader accept it, the stream holds the new data
  Identical,  // byte for byte the input
  NoFile,     // refused, nothing written
};

struct PngCase {
  const char* fixture;
  const char*
      offset;  // of the zlib stream, its chunk's data start (pngcheck places a chunk at its type)
  Edit edit;
  Expect expect;
};

const PngCase kPngCases[] = {
    {"small-window.png", "0x39", Edit::OneByte, Expect::Accepted},
    {"small-window.png", "0x39", Edit::None, Expect::Identical},
    {"small-window.png", "0x39", Edit::TooMuch, Expect::NoFile},
    {"own-settings.png", "0x39", Edit::OneByte, Expect::Accepted},
    {"own-settings.png", "0x39", Edit::None, Expect::Identical},
    {"text-chunk.png", "0x29", Edit::OneByte, Expect::Accepted},
    {"text-chunk.png", "0x1C9", Edit::OneByte, Expect::Accepted},
    {"text-chunk.png", "0x1C9", Edit::None, Expect::Identical},
};

class PngReplaceTest : public ::testing::TestWithParam<PngCase> {
 protected:
  PngReplaceTest() { input_ = ReadBytes(Fixture(GetParam().fixture)); }

  Bytes EditedData() const {
    Bytes data = StreamData(input_, GetParam().offset);
    if (GetParam().edit == Edit::OneByte) data[2] ^= 1;
    if (GetParam().edit == Edit::TooMuch) {
      const Bytes noise = testing::RandomData(input_.size() + 64, 9);
      data.insert(data.end(), noise.begin(), noise.end());
    }
    return data;
  }

  testing::TempDir dir_;
  std::string inputPath_ = dir_.Path("in.png");
  std::string dataPath_ = dir_.Path("data.bin");
  std::string outputPath_ = dir_.Path("out.png");
  Bytes input_;
};

TEST_P(PngReplaceTest, ResultIsWhatAPngReaderExpects) {
  const PngCase& c = GetParam();
  WriteBytes(inputPath_, input_);
  WriteBytes(dataPath_, EditedData());
  const testing::CapturedRun run = testing::RunCaptured(
      {"replace", inputPath_.c_str(), c.offset, dataPath_.c_str(), outputPath_.c_str()});
  switch (c.expect) {
    case Expect::Accepted: {
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("chunk at"), std::string::npos) << run.err;
      const ToolRun pngcheck = RunTool("pngcheck -q '" + outputPath_ + "'");
      EXPECT_EQ(pngcheck.status, 0) << pngcheck.output;
      const ToolRun reader =
          RunTool("python3 '" VELLOX_SOURCE_DIR "/tests/core/replace/png_check.py' '" +
                  outputPath_ + "' " + c.offset + " '" + dataPath_ + "'");
      EXPECT_EQ(reader.status, 0) << reader.output;
      EXPECT_EQ(ReadBytes(outputPath_).size(), input_.size());
      break;
    }
    case Expect::Identical:
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadBytes(outputPath_), input_);
      break;
    case Expect::NoFile:
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_FALSE(testing::Exists(outputPath_));
      break;
  }
}

std::string PngCaseName(const ::testing::TestParamInfo<PngCase>& info) {
  std::string name = std::string(info.param.fixture) + "_" + info.param.offset + "_" +
                     std::to_string(static_cast<int>(info.param.edit));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngReplaceTest, ::testing::ValuesIn(kPngCases), PngCaseName);

class PngReplaceFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string inputPath_ = dir_.Path("in.png");
  std::string dataPath_ = dir_.Path("data.bin");
  Bytes input_ = ReadBytes(Fixture("text-chunk.png"));
  Bytes edited_ = [this] {
    Bytes data = StreamData(input_, "0x1C9");
    data[0] ^= 1;
    return data;
  }();
};

// A file that is not a well-formed PNG gets its slot replaced and nothing else, as any file.
TEST_F(PngReplaceFileTest, AFileThatIsNoWellFormedPngChangesOnlyInTheSlot) {
  const std::size_t slotBegin = 0x1C9;
  const std::size_t slotEnd = input_.size() - 16;  // before the zTXt CRC and IEND
  Bytes broken = input_;
  broken.back() ^= 1;  // IEND's CRC
  Bytes leading = Bytes{'#'};
  leading.insert(leading.end(), input_.begin(), input_.end());
  for (const auto& [file, shift] : {std::pair{broken, 0u}, std::pair{leading, 1u}}) {
    SCOPED_TRACE(shift);
    WriteBytes(inputPath_, file);
    WriteBytes(dataPath_, edited_);
    const std::string output = dir_.Path("out.png");
    char at[16];
    std::snprintf(at, sizeof at, "0x%zX", slotBegin + shift);
    const testing::CapturedRun run = testing::RunCaptured(
        {"replace", inputPath_.c_str(), at, dataPath_.c_str(), output.c_str()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("chunk"), std::string::npos) << run.err;
    const Bytes written = ReadBytes(output);
    ASSERT_EQ(written.size(), file.size());
    EXPECT_TRUE(std::equal(written.begin(),
                           written.begin() + static_cast<std::ptrdiff_t>(slotBegin + shift),
                           file.begin()));
    EXPECT_TRUE(std::equal(written.begin() + static_cast<std::ptrdiff_t>(slotEnd + shift),
                           written.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(slotEnd + shift)));
  }
}

TEST_F(PngReplaceFileTest, DryRunAndInPlaceTellOfTheChunkCrc) {
  WriteBytes(inputPath_, input_);
  WriteBytes(dataPath_, edited_);
  const testing::CapturedRun dry = testing::RunCaptured(
      {"replace", "--dry-run", "--in-place", inputPath_.c_str(), "0x1C9", dataPath_.c_str()});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("; the CRC of the zTXt chunk at 000001B8 would be written anew"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(ReadBytes(inputPath_), input_);
  const testing::CapturedRun run = testing::RunCaptured(
      {"replace", "--in-place", inputPath_.c_str(), "0x1C9", dataPath_.c_str()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("; the CRC of the zTXt chunk at 000001B8 written anew"), std::string::npos)
      << run.err;
  const testing::CapturedRun japanese = testing::RunCaptured(
      {"replace", "--dry-run", "--in-place", inputPath_.c_str(), "0x1C9", dataPath_.c_str()}, "",
      Language::Japanese);
  EXPECT_NE(japanese.out.find("000001B8 の zTXt チャンクの CRC-32 を書き直すことになる"),
            std::string::npos)
      << japanese.out;
  const ToolRun pngcheck = RunTool("pngcheck -q '" + inputPath_ + "'");
  EXPECT_EQ(pngcheck.status, 0) << pngcheck.output;
  const ToolRun reader =
      RunTool("python3 '" VELLOX_SOURCE_DIR "/tests/core/replace/png_check.py' '" + inputPath_ +
              "' 0x1C9 '" + dataPath_ + "'");
  EXPECT_EQ(reader.status, 0) << reader.output;
}

}  // namespace
}  // namespace vellox
