/*
 * Checks compress in three stages: the words parsed into a command, the command turned into
 * deflate settings, and whole runs whose output bytes are compared. The table of word lists drives
 * the parser alone and opens no file. The full runs compare the result with the helper's one-pass
 * zlib streams and with each other, which shows that the thread count decides between two stream
 * forms but does not otherwise change the bytes.
 */
#include "cli/compress_command.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "convert/cpu_count.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using vellox::testing::Bytes;

// One command line and what the parser should make of it. The fields after result count only when
// it is Ready, so the rows for Help and Usage leave them out.
struct ParseCase {
  std::vector<const char*> words;  // after "compress"
  ParseResult result;
  // These defaults are what the parser should give when the option is absent: level -1, zlib's own
  // default level, and one job.
  int level = -1;
  unsigned jobs = 1;
  std::string input = "in";
  std::string output = "out";
};

// gtest finds this by argument-dependent lookup and shows the words in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ParseCase& parse, std::ostream* out) {
  for (const char* word : parse.words) *out << word << ' ';
}

class ParseCompressTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCompressTest, ReadsOptionsAndPaths) {
  std::vector<const char*> args = {"compress"};
  args.insert(args.end(), GetParam().words.begin(), GetParam().words.end());
  CompressCommand command;
  ASSERT_EQ(ParseCompressCommand(args, &command), GetParam().result);
  // After Help or Usage the contents of the command are left unchecked, so callers should not rely
  // on them.
  if (GetParam().result != ParseResult::Ready) return;
  EXPECT_EQ(command.level, GetParam().level);
  EXPECT_EQ(command.jobs, GetParam().jobs);
  EXPECT_EQ(command.input, GetParam().input);
  EXPECT_EQ(command.output, GetParam().output);
}

// The rows sit on both sides of the limits: levels 0 and 9 pass and 10 fails, jobs 128 passes and
// 129 fails. The twenty-digit number does not fit in 64 bits and must be refused, not wrapped to a
// small one. After "--", "-in" and "--jobs" are plain paths, while a lone "-" is a path without
// it.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseCompressTest,
    ::testing::Values(
        ParseCase{{"in", "out"}, ParseResult::Ready},
        ParseCase{{"--level", "0", "in", "out"}, ParseResult::Ready, 0},
        ParseCase{{"in", "--level=9", "out"}, ParseResult::Ready, 9},
        ParseCase{{"in", "out", "--jobs", "8"}, ParseResult::Ready, -1, 8},
        ParseCase{{"--jobs=0", "--level", "3", "in", "out"}, ParseResult::Ready, 3, 0},
        ParseCase{{"--jobs", "128", "in", "out"}, ParseResult::Ready, -1, 128},
        ParseCase{{"--", "-in", "--jobs"}, ParseResult::Ready, -1, 1, "-in", "--jobs"},
        ParseCase{{"-", "out"}, ParseResult::Ready, -1, 1, "-"},
        ParseCase{{"in", "--help"}, ParseResult::Help},
        ParseCase{{"--level", "10", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--level", "-1", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--level=", "in", "out"}, ParseResult::Usage},
        ParseCase{{"in", "out", "--level"}, ParseResult::Usage},
        ParseCase{{"--jobs", "129", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--jobs", " 2", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--jobs", "2x", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--jobs", "99999999999999999999", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--jobsx=2", "in", "out"}, ParseResult::Usage},
        ParseCase{{"--fast", "in", "out"}, ParseResult::Usage},
        ParseCase{{"in"}, ParseResult::Usage},
        ParseCase{{"in", "out", "extra"}, ParseResult::Usage}));

// The braces fill input, output, level and jobs in that order. One job maps to zero block threads,
// which selects the one-pass stream, while two jobs map to two threads; zero jobs is resolved to
// the CPU count here and not passed on as zero.
TEST(CompressSettingsTest, OneJobIsTheOnePassStreamAndZeroIsEveryCpu) {
  EXPECT_EQ(SettingsFor({"in", "out", 4, 1}).blockThreads, 0u);
  EXPECT_EQ(SettingsFor({"in", "out", 4, 1}).level, 4);
  EXPECT_EQ(SettingsFor({"in", "out", -1, 2}).blockThreads, 2u);
  EXPECT_EQ(SettingsFor({"in", "out", -1, 0}).blockThreads, UsableCpuCount());
}

class CompressCommandTest : public ::testing::Test {
 protected:
  // Compresses the input with `options` into a new file and returns its bytes.
  Bytes Compress(std::vector<const char*> options) {
    // The counter gives each call its own file, so a result can't be mistaken for that of an
    // earlier run.
    const std::string output = dir_.Path("out" + std::to_string(++runs_) + ".z");
    std::vector<const char*> args = {"compress"};
    args.insert(args.end(), options.begin(), options.end());
    // The paths go last, so an option in `options` that takes a value must bring it along or it
    // would take the input path instead.
    args.push_back(input_.c_str());
    args.push_back(output.c_str());
    const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(args);
    EXPECT_EQ(run.status, kExitCompleted) << run.err;
    return vellox::testing::ReadBytes(output);
  }

  vellox::testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  int runs_ = 0;
};

// Splitting into blocks must not depend on the thread count, or the same input would compress
// differently from one machine to another, above all with --jobs 0.
TEST_F(CompressCommandTest, JobsGiveOneStreamWhateverTheirNumber) {
  const Bytes data = vellox::testing::MixedData(700000, 4);
  vellox::testing::WriteBytes(input_, data);
  const Bytes two = Compress({"--jobs", "2"});
  EXPECT_EQ(Compress({"--jobs", "3"}), two);
  EXPECT_EQ(Compress({"--jobs=8"}), two);
  EXPECT_EQ(Compress({"--jobs", "0"}), two);
  Bytes back(data.size());
  uLongf length = static_cast<uLongf>(back.size());
  // uncompress takes the buffer size in length and succeeds only for a complete stream that fits,
  // so Z_OK also covers the joined checksum at the end.
  ASSERT_EQ(uncompress(back.data(), &length, two.data(), static_cast<uLong>(two.size())), Z_OK);
  EXPECT_EQ(back, data);
  // The block stream differs from the one-pass one, which --jobs 1 and no option make.
  EXPECT_NE(two, vellox::testing::ZlibCompress(data));
  EXPECT_EQ(Compress({"--jobs", "1"}), vellox::testing::ZlibCompress(data));
  EXPECT_EQ(Compress({}), vellox::testing::ZlibCompress(data));
}

TEST_F(CompressCommandTest, LevelAloneIsTheOnePassStreamAtThatLevel) {
  const Bytes data = vellox::testing::MixedData(300000, 5);
  vellox::testing::WriteBytes(input_, data);
  // The second argument of the helper is the zlib level; --level without --jobs keeps the one-pass
  // form.
  EXPECT_EQ(Compress({"--level", "1"}), vellox::testing::ZlibCompress(data, 1));
  EXPECT_EQ(Compress({"--level=9"}), vellox::testing::ZlibCompress(data, 9));
}

TEST_F(CompressCommandTest, UsageErrorTouchesNoFile) {
  vellox::testing::WriteBytes(input_, vellox::testing::MixedData(100));
  const std::string output = dir_.Path("out.z");
  const vellox::testing::CapturedRun run =
      vellox::testing::RunCaptured({"compress", "--level", "11", input_.c_str(), output.c_str()});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err.rfind("usage: vellox", 0), 0u) << run.err;
  EXPECT_FALSE(vellox::testing::Exists(output));
}

}  // namespace
}  // namespace vellox::cli
