/*
 * Checks how the --level and --jobs options of compress turn into deflate settings, and which
 * stream those settings produce. The first tests split the words and read the settings without
 * touching a file. The later ones run the command on real files and compare the bytes with zlib's
 * one-pass output. Together they hold to one rule: two or more jobs select a block stream whose
 * bytes do not depend on the number of jobs.
 */
#include "cli/command_words.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/command_table.h"
#include "core/files/cpu_count.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using vellox::testing::Bytes;

struct SettingsCase {
  std::vector<const char*> words;  // after "compress"
  // -1 is zlib's default level, expected when --level is not given.
  int level;
  // 0 means the one-pass stream. `--jobs 1` also gives 0, as a single job needs no blocks.
  unsigned blockThreads;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingsCase. It makes a failing case show its words.
void PrintTo(const SettingsCase& settings, std::ostream* out) {
  for (const char* word : settings.words) *out << word << ' ';
}

// Returns nothing when ReadDeflateSettings reports an error. Even for a bad value the split itself
// must succeed: `--level 10` is well-formed as words and is refused only when the value is read.
std::optional<DeflateSettings> SettingsOf(const std::vector<const char*>& words) {
  std::vector<const char*> args = {"compress"};
  args.insert(args.end(), words.begin(), words.end());
  const CommandWords split = SplitCommandWords(*FindCommand("compress"), args);
  EXPECT_FALSE(split.error);
  DeflateSettings settings;
  if (ReadDeflateSettings(split, &settings)) return std::nullopt;
  return settings;
}

class CompressSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(CompressSettingsTest, LevelAndJobsGiveTheSettings) {
  const std::optional<DeflateSettings> settings = SettingsOf(GetParam().words);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->level, GetParam().level);
  EXPECT_EQ(settings->blockThreads, GetParam().blockThreads);
}

// Options may stand before, between or after the operands. When one is repeated the last wins:
// `--jobs 3 --jobs 5` gives 5.
INSTANTIATE_TEST_SUITE_P(
    Words, CompressSettingsTest,
    ::testing::Values(SettingsCase{{"in", "out"}, -1, 0},
                      SettingsCase{{"--level", "0", "in", "out"}, 0, 0},
                      SettingsCase{{"in", "--level=9", "out"}, 9, 0},
                      SettingsCase{{"--jobs", "1", "--level", "3", "in", "out"}, 3, 0},
                      SettingsCase{{"in", "out", "--jobs", "8"}, -1, 8},
                      SettingsCase{{"--jobs=2", "--level", "1", "in", "out"}, 1, 2},
                      SettingsCase{{"--jobs", "128", "in", "out"}, -1, 128},
                      SettingsCase{{"--jobs", "3", "--jobs", "5", "in", "out"}, -1, 5}));

TEST(CompressSettingsTest, ZeroJobsIsEveryCpuOfTheProcess) {
  const std::optional<DeflateSettings> settings = SettingsOf({"--jobs", "0", "in", "out"});
  ASSERT_TRUE(settings.has_value());
  // Compared with the count of the machine running the test, so no fixed number is expected.
  EXPECT_EQ(settings->blockThreads, UsableCpuCount());
}

TEST(CompressSettingsTest, ValuesOutsideTheirRangeAreRefused) {
  // 10 and 129 are one above their limits. -1 is refused as a typed level although it is the
  // default inside the settings, and the twenty nines exceed 64 bits.
  for (const std::vector<const char*>& words :
       std::vector<std::vector<const char*>>{{"--level", "10", "in", "out"},
                                             {"--level", "-1", "in", "out"},
                                             {"--level=", "in", "out"},
                                             {"--jobs", "129", "in", "out"},
                                             {"--jobs", " 2", "in", "out"},
                                             {"--jobs", "2x", "in", "out"},
                                             {"--jobs", "99999999999999999999", "in", "out"}}) {
    EXPECT_FALSE(SettingsOf(words).has_value()) << words[0] << ' ' << words[1];
  }
}

class CompressCommandTest : public ::testing::Test {
 protected:
  // Compresses the input with `options` into a new file and returns its bytes.
  Bytes Compress(std::vector<const char*> options) {
    // The counter gives every call a new name, out1.z, then out2.z, so a result is never read from
    // an earlier run's file.
    const std::string output = dir_.Path("out" + std::to_string(++runs_) + ".z");
    std::vector<const char*> args = {"compress"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input_.c_str());
    args.push_back(output.c_str());
    const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(args);
    // This has to be an EXPECT, since the function returns a value; the text on stderr explains a
    // failure.
    EXPECT_EQ(run.status, kExitCompleted) << run.err;
    return vellox::testing::ReadBytes(output);
  }

  vellox::testing::TempDir dir_;
  // Depends on dir_ being declared, and so initialized, before it.
  std::string input_ = dir_.Path("in.dat");
  int runs_ = 0;
};

TEST_F(CompressCommandTest, JobsGiveOneStreamWhateverTheirNumber) {
  const Bytes data = vellox::testing::MixedData(700000, 4);
  vellox::testing::WriteBytes(input_, data);
  // The reference for the runs below: 3, 8 and one job per CPU must give the same bytes.
  const Bytes two = Compress({"--jobs", "2"});
  EXPECT_EQ(Compress({"--jobs", "3"}), two);
  EXPECT_EQ(Compress({"--jobs=8"}), two);
  EXPECT_EQ(Compress({"--jobs", "0"}), two);
  Bytes back(data.size());
  // uncompress reads this as the room available and writes back the length produced. The buffer is
  // exactly as long as the original, so a longer result would not return Z_OK.
  uLongf length = static_cast<uLongf>(back.size());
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
  // Without --jobs the level alone must not switch to the block stream.
  EXPECT_EQ(Compress({"--level", "1"}), vellox::testing::ZlibCompress(data, 1));
  EXPECT_EQ(Compress({"--level=9"}), vellox::testing::ZlibCompress(data, 9));
}

TEST_F(CompressCommandTest, StandardInputGivesTheSameBlockStream) {
  const Bytes data = vellox::testing::MixedData(400000, 6);
  vellox::testing::WriteBytes(input_, data);
  const std::string output = dir_.Path("piped.z");
  // "-" as INPUT reads standard input, which the second argument supplies.
  const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(
      {"compress", "--jobs", "3", "-", output.c_str()}, std::string(data.begin(), data.end()));
  EXPECT_EQ(run.status, kExitCompleted) << run.err;
  // Three jobs from standard input are compared with two from the file, so this also relies on the
  // number of jobs not changing the stream.
  EXPECT_EQ(vellox::testing::ReadBytes(output), Compress({"--jobs", "2"}));
}

TEST_F(CompressCommandTest, UsageErrorsTouchNoFile) {
  vellox::testing::WriteBytes(input_, vellox::testing::MixedData(100));
  const std::string output = dir_.Path("out.z");
  for (const std::vector<const char*>& options : std::vector<std::vector<const char*>>{
           {"--level", "11"}, {"--jobs", "129"}, {"--jobs=x"}, {"--threads", "2"}, {"--jobs"}}) {
    std::vector<const char*> args = {"compress"};
    args.insert(args.end(), options.begin(), options.end());
    // A value-taking option at the end would swallow OUTPUT: put the paths first.
    args.insert(args.begin() + 1, {input_.c_str(), output.c_str()});
    // For the last options the words are now `compress INPUT OUTPUT --jobs`, so the value really
    // is missing.
    const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(args);
    EXPECT_EQ(run.status, kExitUsage) << options[0];
    EXPECT_NE(run.err.find("usage: vellox compress"), std::string::npos) << run.err;
    // The output name is the same in every round, so a file left by one bad option would also fail
    // the rounds after it.
    EXPECT_FALSE(vellox::testing::Exists(output));
  }
}

}  // namespace
}  // namespace vellox::cli
