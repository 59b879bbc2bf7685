#include "cli/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "res/message_texts.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using vellox::testing::Bytes;

class CommandLineTest : public ::testing::Test {
 protected:
  int Run(std::vector<const char*> args) {
    const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(args);
    out_ = run.out;
    err_ = run.err;
    return run.status;
  }

  // Has to be declared before input_ and output_: members are initialized in declaration order,
  // and both paths are made from this directory.
  vellox::testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string output_ = dir_.Path("out.bin");
  std::string out_, err_;
};

TEST_F(CommandLineTest, ExpandThenCompressRoundTrip) {
  const Bytes data = vellox::testing::MixedData(30000);
  vellox::testing::WriteBytes(
      input_, vellox::testing::Concat({Bytes(0x10, 0xAA), vellox::testing::ZlibCompress(data)}));
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "00000010"}), kExitCompleted);
  EXPECT_EQ(err_, std::string(texts::kTextCompleted) + "\n");
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data);

  const std::string packed = dir_.Path("packed.z");
  EXPECT_EQ(Run({"compress", output_.c_str(), packed.c_str()}), kExitCompleted);
  EXPECT_EQ(vellox::testing::ReadBytes(packed), vellox::testing::ZlibCompress(data));
}

TEST_F(CommandLineTest, FailuresPrintCaptionAndTextAndExitOne) {
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "00007EDB"}), kExitFailed);
  EXPECT_EQ(err_, std::string(texts::kCaptionOpenFailed) + ": " + input_ + "\n");

  vellox::testing::WriteBytes(input_, Bytes(100, 0));
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "7EDB"}), kExitFailed);
  EXPECT_EQ(err_, std::string(texts::kCaptionError) + ": " + texts::kTextBadOffset + "\n");
  EXPECT_TRUE(out_.empty());
}

TEST_F(CommandLineTest, UsageErrorsTouchNoFile) {
  vellox::testing::WriteBytes(input_, vellox::testing::MixedData(100));
  const std::vector<std::vector<const char*>> misuses = {
      {},
      {"expand", input_.c_str(), output_.c_str()},
      {"expand", input_.c_str(), output_.c_str(), "00000000", "extra"},
      {"compress", input_.c_str()},
      {"compress", input_.c_str(), output_.c_str(), "00000000"},
      {"inflate", input_.c_str(), output_.c_str()},
      {"--help", "expand"},
      {"compress", "-q", input_.c_str(), "--", "-q", output_.c_str()},
      {"expand", "--quiet=yes", input_.c_str(), output_.c_str(), "00000000"},
  };
  for (const auto& args : misuses) {
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_EQ(err_.rfind("usage: vellox", 0), 0u) << err_;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << "one line: " << err_;
    EXPECT_FALSE(vellox::testing::Exists(output_));
  }
}

TEST_F(CommandLineTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Run({"--help"}), kExitCompleted);
  EXPECT_NE(out_.find("vellox expand INPUT OUTPUT OFFSET"), std::string::npos);
  EXPECT_TRUE(err_.empty());
  EXPECT_EQ(Run({"--version"}), kExitCompleted);
  // zlibVersion() reports the library in use at run time, not the header's version macro, so the
  // expected text follows whichever zlib is linked.
  EXPECT_EQ(out_, std::string("vellox 1.0.0\nzlib ") + zlibVersion() + "\n");
}

TEST_F(CommandLineTest, QuietDropsTheCompletionLineAndKeepsFailures) {
  const Bytes data = vellox::testing::MixedData(5000);
  vellox::testing::WriteBytes(input_, vellox::testing::ZlibCompress(data));
  const std::string packed = dir_.Path("packed.z");
  const std::vector<std::vector<const char*>> quietRuns = {
      {"expand", "-q", input_.c_str(), output_.c_str(), "00000000"},
      {"expand", input_.c_str(), output_.c_str(), "00000000", "--quiet"},
      {"compress", "--quiet", input_.c_str(), packed.c_str()},
      {"compress", input_.c_str(), "-q", packed.c_str()},
  };
  for (const auto& args : quietRuns) {
    EXPECT_EQ(Run(args), kExitCompleted) << ::testing::PrintToString(args);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, "");
  }
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data);

  const std::string unwritten = dir_.Path("unwritten.bin");
  EXPECT_EQ(Run({"expand", "-q", input_.c_str(), unwritten.c_str(), "00000001"}), kExitFailed);
  EXPECT_EQ(err_, std::string(texts::kCaptionBadHeader) + ": " + input_ + "\n");
  EXPECT_FALSE(vellox::testing::Exists(unwritten));
}

}  // namespace
}  // namespace vellox::cli
