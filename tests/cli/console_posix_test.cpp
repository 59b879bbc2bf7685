// The command line with a terminal at its standard streams.
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/console.h"
#include "res/message_catalog.h"
#include "tests/support/captured_run.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

// Runs the command line with a pseudo-terminal in place of a standard stream and checks what it
// refuses to do there and what it prints. The fixture wraps the device end in a stdio stream,
// which a test passes as output, error or input, and Shown() collects from the controller end what
// was sent to it. Reading takes the bytes away, so a test with several runs calls Shown() after
// each one to keep their output apart. Streams that are not under test go to temporary files.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&controller_, &device_, nullptr, nullptr, nullptr), 0);
    terminal_ = fdopen(device_, "w");
    ASSERT_NE(terminal_, nullptr);
  }
  void TearDown() override {
    // fdopen gave the stream ownership of device_, so fclose closes that descriptor too; closing
    // device_ as well would close it twice.
    std::fclose(terminal_);
    close(controller_);
  }
  // What the terminal has been sent so far.
  std::string Shown() {
    // Text still in the stdio buffer has not reached the terminal, and the controller end could
    // not show it.
    std::fflush(terminal_);
    std::string shown;
    char buffer[4096];
    for (;;) {
      // select overwrites the set with its result, so the set is built anew on each pass.
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(controller_, &ready);
      // A zero timeout makes select poll: with nothing waiting it returns 0 at once and the loop
      // ends, where a bare read would block.
      timeval noWait{};
      if (select(controller_ + 1, &ready, nullptr, nullptr, &noWait) != 1) return shown;
      const ssize_t got = read(controller_, buffer, sizeof buffer);
      if (got <= 0) return shown;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int controller_ = -1;
  int device_ = -1;
  std::FILE* terminal_ = nullptr;
  testing::TempDir dir_;
};

TEST_F(TerminalTest, TerminalIsToldFromAFile) {
  EXPECT_TRUE(IsTerminal(terminal_));
  std::FILE* file = std::tmpfile();
  EXPECT_FALSE(IsTerminal(file));
  std::fclose(file);
}

TEST_F(TerminalTest, CompressRefusesToWriteToATerminal) {
  const std::string input = dir_.Path("in.txt");
  testing::WriteBytes(input, testing::MixedData(1000));
  std::FILE* err = std::tmpfile();
  const char* args[] = {"compress", input.c_str(), "-"};
  EXPECT_EQ(DispatchCommandLine(args, terminal_, err), kExitUsage);
  EXPECT_EQ(testing::ContentsAndClose(err),
            "vellox: compressed bytes are not written to a terminal\n"
            "usage: vellox compress [OPTIONS] INPUT OUTPUT\n");
  // The refusal went to err, so an empty terminal shows that no compressed byte got out before it.
  EXPECT_EQ(Shown(), "");
}

TEST_F(TerminalTest, ExpandRefusesToReadFromATerminal) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const char* args[] = {"expand", "-", "-", "00000000"};
  // The fourth argument is the input stream. Output is a plain file here, so the refusal can come
  // from the input side alone.
  EXPECT_EQ(DispatchCommandLine(args, out, err, terminal_), kExitUsage);
  EXPECT_EQ(testing::ContentsAndClose(out), "");
  EXPECT_EQ(testing::ContentsAndClose(err),
            "vellox: a zlib stream is not read from a terminal\n"
            "usage: vellox expand [OPTIONS] INPUT OUTPUT OFFSET\n");
}

// A run shorter than a second draws no progress, on a terminal too.
TEST_F(TerminalTest, ShortRunOnATerminalPrintsOnlyItsMessage) {
  const std::string input = dir_.Path("in.txt");
  const std::string output = dir_.Path("out.z");
  testing::WriteBytes(input, testing::MixedData(100000));
  std::FILE* out = std::tmpfile();
  const char* args[] = {"compress", input.c_str(), output.c_str()};
  EXPECT_EQ(DispatchCommandLine(args, out, terminal_), kExitCompleted);
  std::fclose(out);
  // The terminal turns "\n" into "\r\n".
  EXPECT_EQ(Shown(), CatalogText(MessageId::Completed, Language::English) + "\r\n");
}

// What the summary line of a run over `streams` says, with its newline as the terminal
// shows it.
std::string SummaryShown(MessageId summary, Language language,
                         std::initializer_list<const testing::ExpectedStream*> streams) {
  std::uint64_t compressed = 0;
  std::uint64_t decompressed = 0;
  // A stream listed twice is added twice, as it must be when one file is given twice as input.
  for (const testing::ExpectedStream* stream : streams) {
    compressed += stream->compressed;
    decompressed += stream->decompressed;
  }
  return CatalogText(summary, language,
                     {std::to_string(streams.size()), std::to_string(compressed),
                      std::to_string(decompressed)}) +
         "\r\n";
}

TEST_F(TerminalTest, ScanAndExtractEndWithASummaryLine) {
  const testing::StreamLayout& layout = testing::TheStreamLayout();
  const std::string input = dir_.Path("in.dat");
  const std::string folder = dir_.Path("streams");
  testing::WriteBytes(input, layout.file);
  // The terminal takes the error stream, while standard output goes to a file that is dropped, so
  // Shown() does not mix the two.
  const auto run = [&](std::vector<const char*> args, Language language) {
    std::FILE* out = std::tmpfile();
    const int status = DispatchCommandLine(args, out, terminal_, stdin, language);
    std::fclose(out);
    return status;
  };
  for (const Language language : {Language::English, Language::Japanese}) {
    EXPECT_EQ(run({"scan", input.c_str()}, language), kExitCompleted);
    EXPECT_EQ(Shown(),
              SummaryShown(MessageId::Summary, language,
                           {&layout.first, &layout.second, &layout.third, &layout.hundred}));
    EXPECT_EQ(run({"extract", input.c_str(), folder.c_str()}, language), kExitCompleted);
    EXPECT_EQ(Shown(),
              SummaryShown(MessageId::SummaryWritten, language,
                           {&layout.first, &layout.second, &layout.third, &layout.hundred}));
    // Files that are kept are not counted as written.
    EXPECT_EQ(run({"extract", input.c_str(), folder.c_str()}, language), kExitFailed);
    // Other text may come before the summary here, so its end is compared. The empty list makes
    // the expected counts 0, 0 and 0.
    const std::string shown = Shown();
    EXPECT_TRUE(shown.ends_with(SummaryShown(MessageId::SummaryWritten, language, {}))) << shown;
    // Without this the next language's first extract would meet the files of this pass and end in
    // kExitFailed.
    std::filesystem::remove_all(folder);
  }
  // The expectations above take their wording from the same catalog as the command, so this one
  // pins the literal text.
  EXPECT_EQ(CatalogText(MessageId::Summary, Language::English, {"4", "10", "20"}),
            "4 streams found, 10 bytes compressed, 20 bytes decompressed");

  // The streams of several inputs add up; damaged ones count with what they decoded.
  EXPECT_EQ(run({"scan", "--damaged", input.c_str(), input.c_str()}, Language::English),
            kExitCompleted);
  // Six streams from each of two inputs, which are the same file, make a count of 12.
  EXPECT_EQ(Shown(),
            SummaryShown(MessageId::Summary, Language::English,
                         {&layout.first, &layout.second, &layout.third, &layout.badTrailer,
                          &layout.hundred, &layout.truncated, &layout.first, &layout.second,
                          &layout.third, &layout.badTrailer, &layout.hundred, &layout.truncated}));
}

}  // namespace
}  // namespace vellox::cli
