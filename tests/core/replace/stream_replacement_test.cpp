// `vellox replace` on real files: the slot's bytes change, nothing else does.
#include "core/replace/stream_replacement.h"

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_offset.h"
#include "res/message_texts.h"
#include "tests/support/captured_run.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::Message;
using testing::ReadBytes;
using testing::WriteBytes;

// Where the slot lies in the test file: Start leaves out the filler before it and End the filler
// after it, so the slot touches that edge of the file. CaseName uses the values as indexes, so a
// change of order here needs the same change there.
enum class Place { Start, Middle, End };

struct ReplaceCase {
  ZlibSettings madeWith;
  std::size_t dataSize;
  Place place;
};

// The settings read level, memory level, window bits, strategy. Level 0 stores the text without
// compressing it, so that slot is longer than its data and has plenty of room. The cases of size 0
// hold a valid stream of no data, which has no byte to edit but can still be kept or outgrown.
const ReplaceCase kCases[] = {
    {{6, 8, 15, Z_DEFAULT_STRATEGY}, 9000, Place::Middle},
    {{9, 9, 15, Z_FILTERED}, 9000, Place::Start},
    {{1, 8, 9, Z_DEFAULT_STRATEGY}, 9000, Place::End},
    {{4, 3, 12, Z_FIXED}, 9000, Place::Middle},
    {{7, 1, 10, Z_DEFAULT_STRATEGY}, 9000, Place::Middle},
    {{6, 8, 13, Z_HUFFMAN_ONLY}, 9000, Place::End},
    {{5, 9, 14, Z_RLE}, 9000, Place::Start},
    {{0, 8, 11, Z_DEFAULT_STRATEGY}, 3000, Place::Middle},
    {{6, 8, 15, Z_DEFAULT_STRATEGY}, 0, Place::Middle},
    {{9, 8, 15, Z_DEFAULT_STRATEGY}, 0, Place::End},
};

// Builds a file of filler, one stream and filler for each case, and runs the command line on it.
// The tests compare the output with file_, the bytes the input was written from.
class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {
 protected:
  // The body runs after the member initializers below, so data_ and the paths are ready here. With
  // filler on both sides the slot starts at 777, after the first filler; at Place::Start it starts
  // at 0.
  ReplaceTest() {
    const Bytes before = GetParam().place == Place::Start ? Bytes{} : testing::RandomData(777, 1);
    const Bytes after = GetParam().place == Place::End ? Bytes{} : testing::RandomData(555, 2);
    stream_ = testing::DeflatedWith(data_, GetParam().madeWith);
    offset_ = before.size();
    file_ = before;
    file_.insert(file_.end(), stream_.begin(), stream_.end());
    file_.insert(file_.end(), after.begin(), after.end());
    WriteBytes(input_, file_);
  }

  // Runs the whole command on `data` and returns its status and its output text. The offset goes
  // in as hex, so 777 is passed as 309; the string is a named local because the argument list
  // holds only a pointer into it.
  testing::CapturedRun Replace(const Bytes& data) {
    WriteBytes(dataPath_, data);
    const std::string offset = FormatHexOffset(static_cast<std::uint32_t>(offset_));
    return testing::RunCaptured(
        {"replace", input_.c_str(), offset.c_str(), dataPath_.c_str(), output_.c_str()});
  }

  // The output is the input but for the slot, which holds one stream of `data` that an
  // inflater reads to exactly the slot's end.
  void ExpectSlotHolds(const Bytes& data) {
    const Bytes output = ReadBytes(output_);
    // The ranges below index the output by positions in file_, so the sizes must agree first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(output.size(), file_.size());
    const auto slotBegin = static_cast<std::ptrdiff_t>(offset_);
    const auto slotEnd = slotBegin + static_cast<std::ptrdiff_t>(stream_.size());
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + slotBegin, file_.begin()));
    EXPECT_TRUE(std::equal(output.begin() + slotEnd, output.end(), file_.begin() + slotEnd));
    // The inflater gets exactly the slot's bytes. Since it must consume all of them, padding has
    // to be part of the stream itself: filler after the checksum would leave `consumed` short of
    // the slot's length.
    const testing::Inflation inflation =
        testing::InflateReference(Bytes(output.begin() + slotBegin, output.begin() + slotEnd));
    EXPECT_EQ(inflation.status, Z_STREAM_END);
    EXPECT_EQ(inflation.data, data);
    EXPECT_EQ(inflation.consumed, stream_.size());
  }

  // Members are initialized in the order they are declared: dir_ has to come before the paths made
  // from it. It is also destroyed after them.
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string dataPath_ = dir_.Path("data.bin");
  std::string output_ = dir_.Path("out.dat");
  Bytes data_ = testing::SampleText(GetParam().dataSize, 5);
  Bytes stream_;
  std::size_t offset_ = 0;
  Bytes file_;
};

// Covers the empty streams too. Besides the equal bytes, the report has to name the stream's own
// settings and no padding, so an equal file reached in some other way does not pass.
TEST_P(ReplaceTest, UnchangedDataGivesAByteIdenticalFile) {
  const testing::CapturedRun run = Replace(data_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(output_), file_);
  EXPECT_NE(run.err.find("by its own settings"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("with 0 bytes of padding"), std::string::npos) << run.err;
}

TEST_P(ReplaceTest, EditsAndGrowthThatFitChangeOnlyTheSlot) {
  if (data_.empty()) GTEST_SKIP() << "no byte to edit";
  Bytes edited = data_;
  edited[edited.size() / 3] = '#';
  Bytes grown = data_;
  // Inserts a second copy of bytes 100 to 109 at position 40, so 9000 bytes become 9010. A repeat
  // so near costs the compressor few bits even in a 512-byte window. The range comes from data_
  // because a vector may not insert a range of itself.
  grown.insert(grown.begin() + 40, data_.begin() + 100, data_.begin() + 110);
  // Both runs write to output_, so the second one finds the file of the first there and has to
  // replace it.
  for (const Bytes& data : {edited, grown}) {
    const testing::CapturedRun run = Replace(data);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectSlotHolds(data);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("bytes of padding"), std::string::npos) << run.err;
  }
}

TEST_P(ReplaceTest, GrowthThatCannotFitWritesNothing) {
  Bytes grown = data_;
  // Random bytes do not compress, so noise 50 bytes longer than the whole slot cannot fit under
  // any setting, whatever the text before it shrinks to.
  const Bytes noise = testing::RandomData(stream_.size() + 50, 3);
  grown.insert(grown.end(), noise.begin(), noise.end());
  const testing::CapturedRun run = Replace(grown);
  // Status 1 means that the contents do not fit; a usage error gives 2, as UsageErrorsTouchNothing
  // checks.
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 can match only at the start, so this tests how the line begins. The
  // number of bytes over is left out, as it depends on the closest attempt.
  EXPECT_EQ(run.err.rfind("does not fit: " + input_ + ": the closest new stream, by ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find(" bytes over the " + std::to_string(stream_.size()) + "-byte stream"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(testing::Exists(output_));
  EXPECT_EQ(ReadBytes(input_), file_);
}

// Test names must be unique and hold only letters, digits and underscores. The second case ends in
// "_9000_at_start".
std::string CaseName(const ::testing::TestParamInfo<ReplaceCase>& param) {
  // In the order of Place, whose value is the index.
  static const char* const kPlaces[] = {"start", "middle", "end"};
  return testing::TestName(param.param.madeWith) + "_" + std::to_string(param.param.dataSize) +
         "_at_" + kPlaces[static_cast<int>(param.param.place)];
}

INSTANTIATE_TEST_SUITE_P(EverySetting, ReplaceTest, ::testing::ValuesIn(kCases), CaseName);

// One file: filler, a stream of text, filler. Each test edits or breaks it.
class ReplaceFileTest : public ::testing::Test {
 protected:
  // The filler is 100 bytes, which puts the slot at 0x64, the offset used throughout these tests.
  // The data file starts out with edited_, the text with byte 10 changed, so a successful run
  // really changes the slot.
  ReplaceFileTest() {
    file_ = testing::RandomData(100, 1);
    stream_ = testing::DeflatedWith(data_, {6, 8, 15, Z_DEFAULT_STRATEGY});
    file_.insert(file_.end(), stream_.begin(), stream_.end());
    const Bytes tail = testing::RandomData(100, 2);
    file_.insert(file_.end(), tail.begin(), tail.end());
    WriteBytes(input_, file_);
    edited_[10] = '#';
    WriteBytes(dataPath_, edited_);
  }

  // Calls the replacement directly instead of the command line, so that tests can check the
  // messages owner_ records and pass a file system that fails. The summary is dropped; a test that
  // needs it or the progress calls RunReplacement itself.
  ReplaceOutcome Run(ReplaceRequest request, FileSystem& files = NativeFileSystem()) {
    ReplaceSummary summary;
    return RunReplacement(request, owner_, &summary, files);
  }
  // A plain run from input_ to `output`, with both flags off. Tests that want a dry run or an
  // in-place run set the flag on the copy they get.
  ReplaceRequest Request(const std::string& output) const {
    return {input_, 0x64, dataPath_, output, false, false};
  }
  // The order of a directory_iterator is unspecified, so the names are sorted to let two listings
  // be compared. A file left behind by a run shows up as a difference.
  std::vector<std::filesystem::path> FolderEntries() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Root()))
      entries.push_back(entry.path().filename());
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  static Message Warning(const std::string& text, const char* caption) {
    return {text, caption, MessageStyle::Warning};
  }

  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string dataPath_ = dir_.Path("data.bin");
  std::string output_ = dir_.Path("out.dat");
  Bytes data_ = testing::SampleText(5000, 8);
  // Copies data_, so it has to be declared after it.
  Bytes edited_ = data_;
  Bytes stream_;
  Bytes file_;
  testing::RecordingOwner owner_;
};

TEST_F(ReplaceFileTest, BadInputGetsExpandsMessageAndWritesNothing) {
  // Keeps the filler and the stream but for its last 20 bytes: the header is good and the stream
  // never reaches its end.
  Bytes cut(file_.begin(), file_.begin() + 100 + static_cast<std::ptrdiff_t>(stream_.size()) - 20);
  const std::string cutPath = dir_.Path("cut.dat");
  WriteBytes(cutPath, cut);
  struct BadCase {
    ReplaceRequest request;
    Message message;
  };
  // Offset 0x65 is one byte into the stream, where the bytes do not make a zlib header, while
  // 0xFFFFFFFF is far past the end of the file. The message names the path at fault: the input,
  // the data or the output.
  const BadCase cases[] = {
      {{input_, 0x65, dataPath_, output_}, Warning(input_, texts::kCaptionBadHeader)},
      {{cutPath, 0x64, dataPath_, output_}, Warning(texts::kTextUnknownError, texts::kCaptionZlib)},
      {{input_, 0xFFFFFFFF, dataPath_, output_},
       Warning(texts::kTextBadOffset, texts::kCaptionError)},
      {{dir_.Path("missing.dat"), 0x64, dataPath_, output_},
       Warning(dir_.Path("missing.dat"), texts::kCaptionOpenFailed)},
      {{input_, 0x64, dir_.Path("missing.bin"), output_},
       Warning(dir_.Path("missing.bin"), texts::kCaptionOpenFailed)},
      {{input_, 0x64, dir_.Root().string(), output_},
       Warning(dir_.Root().string(), texts::kCaptionOpenFailed)},
      {{input_, 0x64, dataPath_, dir_.Root().string()},
       Warning(dir_.Root().string(), texts::kCaptionCreateFailed)},
      {{input_, 0x64, dataPath_, dir_.Path("no/such/folder/out.dat")},
       Warning(dir_.Path("no/such/folder/out.dat"), texts::kCaptionCreateFailed)},
  };
  // Listed after cut.dat is written, so that only files made by the runs can differ.
  const std::vector<std::filesystem::path> entries = FolderEntries();
  for (const BadCase& bad : cases) {
    // The owner keeps the messages of earlier runs, and the check below expects exactly one.
    owner_.messages.clear();
    EXPECT_EQ(Run(bad.request), ReplaceOutcome::Failed) << bad.message;
    EXPECT_EQ(owner_.messages, std::vector<Message>{bad.message});
    EXPECT_EQ(FolderEntries(), entries) << bad.message;
  }
  EXPECT_EQ(ReadBytes(input_), file_);
}

TEST_F(ReplaceFileTest, RefusesAnOutputThatNamesTheInputInAnySpelling) {
  // The folder must exist for "sub/../in.dat" to lead to the input. The message repeats the
  // spelling that was given, not a resolved path.
  std::filesystem::create_directory(dir_.Root() / "sub");
  for (const std::string& output : {input_, dir_.Path("sub/../in.dat"), dir_.Path("./in.dat")}) {
    owner_.messages.clear();
    EXPECT_EQ(Run(Request(output)), ReplaceOutcome::Failed) << output;
    EXPECT_EQ(owner_.messages, std::vector<Message>{Warning(output, texts::kCaptionCreateFailed)});
    EXPECT_EQ(ReadBytes(input_), file_);
  }
}

// Each report of a run, in either language: where it goes, and that it names the slot, the
// file and the numbers; in Japanese with no English word beside them.
TEST_F(ReplaceFileTest, ReportsNameTheSlotAndTheNumbersInEitherLanguage) {
  const Bytes noise = testing::RandomData(stream_.size() + 50, 3);
  Bytes grown = edited_;
  grown.insert(grown.end(), noise.begin(), noise.end());
  struct ReportCase {
    const char* name;
    Bytes data;
    bool dryRun;
    int status;
    const char* english;  // how the line starts; "{out}" stands for the output
  };
  const ReportCase cases[] = {
      {"Fits", edited_, false, 0, "{out}: 00000064: the "},
      {"DryRun", edited_, true, 0, "00000064: the "},
      {"DoesNotFit", grown, false, 1, "does not fit: {in}: the closest new stream, by "},
  };
  const std::string slot = std::to_string(stream_.size());
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dataPath_, c.data);
    std::string english;
    // English has to come first: its line is kept in `english` for the Japanese one to be compared
    // with.
    for (const Language language : {Language::English, Language::Japanese}) {
      // Takes away what the run before wrote, so each run starts without an output; a missing file
      // is no error here.
      std::filesystem::remove(output_);
      std::vector<const char*> args = {"replace", input_.c_str(), "64", dataPath_.c_str(),
                                       output_.c_str()};
      // Position 1 puts the option right after the command's name, before the paths.
      if (c.dryRun) args.insert(args.begin() + 1, "--dry-run");
      const testing::CapturedRun run = testing::RunCaptured(args, "", language);
      EXPECT_EQ(run.status, c.status) << run.err;
      // A dry run says on stdout what it would do; the others on stderr.
      const std::string& line = c.dryRun ? run.out : run.err;
      EXPECT_EQ((c.dryRun ? run.err : run.out), "");
      // The first line break must be the last character, which makes the report a single line.
      ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
      EXPECT_NE(line.find("00000064"), std::string::npos) << line;
      EXPECT_NE(line.find(slot), std::string::npos) << line;
      // A run that fits, dry or not, names the output; one that does not fit names the input.
      EXPECT_NE(line.find(c.status == 0 ? output_ : input_), std::string::npos) << line;
      if (language == Language::English) {
        english = line;
        std::string start = c.english;
        if (start.find("{out}") != std::string::npos)
          start.replace(start.find("{out}"), 5, output_);
        if (start.find("{in}") != std::string::npos) start.replace(start.find("{in}"), 4, input_);
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
      } else {
        EXPECT_NE(line, english);
        // The two paths are allowed to appear, as they are the same text in either language.
        EXPECT_EQ(testing::StrayAsciiWords(line, {input_, output_}), std::vector<std::string>{})
            << line;
      }
    }
  }
}

TEST_F(ReplaceFileTest, RefusesAnInputOfFourGibibytes) {
  const std::string huge = dir_.Path("huge.dat");
  // 4294967296 bytes, one more than 32 bits can count. The shift is done in uintmax_t because it
  // would overflow an int, and the file is sparse so that it need not take up that space on disk.
  testing::WriteSparseFile(huge, std::uintmax_t{1} << 32);
  EXPECT_EQ(Run({huge, 0, dataPath_, output_}), ReplaceOutcome::Failed);
  EXPECT_EQ(owner_.messages, std::vector<Message>{Warning(huge, texts::kCaptionTooLarge)});
  EXPECT_FALSE(testing::Exists(output_));
}

TEST_F(ReplaceFileTest, DryRunWritesNothingAndSaysWhatItWouldDo) {
  const testing::CapturedRun run = testing::RunCaptured(
      {"replace", "--dry-run", input_.c_str(), "00000064", dataPath_.c_str(), output_.c_str()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("00000064: the " + std::to_string(stream_.size()) +
                              "-byte stream would be replaced by ",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("would be written to " + output_ + "\n"), std::string::npos) << run.out;
  EXPECT_FALSE(testing::Exists(output_));
  EXPECT_EQ(ReadBytes(input_), file_);
}

// A dry run creates its output as a real run would, to fail where that would, and leaves
// no file of its own: not a new output, not one beside the input in place, and an output
// that was there keeps its bytes.
TEST_F(ReplaceFileTest, DryRunFailsWhereARealRunWouldAndLeavesNoFile) {
  WriteBytes(dataPath_, edited_);
  const std::string existing = dir_.Path("kept.dat");
  const Bytes kept = testing::RandomData(30, 4);
  WriteBytes(existing, kept);
  const std::vector<std::filesystem::path> entries = FolderEntries();
  struct DryRunCase {
    std::string output;
    bool inPlace;
    ReplaceOutcome outcome;
  };
  // The case with an empty output is the in-place one, which has no output path. The failing ones
  // are the input under two spellings, a folder, and a path whose folder does not exist.
  const DryRunCase cases[] = {
      {output_, false, ReplaceOutcome::Completed},
      {existing, false, ReplaceOutcome::Completed},
      {"", true, ReplaceOutcome::Completed},
      {input_, false, ReplaceOutcome::Failed},
      {dir_.Path("./in.dat"), false, ReplaceOutcome::Failed},
      {dir_.Root().string(), false, ReplaceOutcome::Failed},
      {dir_.Path("no/such/folder/out.dat"), false, ReplaceOutcome::Failed},
  };
  for (const DryRunCase& dry : cases) {
    SCOPED_TRACE(dry.output);
    owner_.messages.clear();
    ReplaceRequest request = Request(dry.output);
    request.inPlace = dry.inPlace;
    request.dryRun = true;
    EXPECT_EQ(Run(request), dry.outcome);
    if (dry.outcome == ReplaceOutcome::Failed) {
      EXPECT_EQ(owner_.messages,
                std::vector<Message>{Warning(dry.output, texts::kCaptionCreateFailed)});
    } else {
      EXPECT_EQ(owner_.messages, std::vector<Message>{});
    }
    // Checked after successes and failures alike, so a file created for the trial has to be gone
    // by the time the run returns.
    EXPECT_EQ(FolderEntries(), entries);
    EXPECT_EQ(ReadBytes(input_), file_);
    EXPECT_EQ(ReadBytes(existing), kept);
  }
}

// The share of the attempts made grows to the whole when every attempt is made, and stops
// short of it when an early one fits.
TEST_F(ReplaceFileTest, ProgressTellsTheShareOfTheAttemptsMade) {
  // Too much noise to fit, so no attempt succeeds and the run goes through them all.
  Bytes grown = edited_;
  const Bytes noise = testing::RandomData(stream_.size() + 50, 3);
  grown.insert(grown.end(), noise.begin(), noise.end());
  // Much shorter contents fit at the stream's own settings, padded.
  const Bytes shorter(data_.begin(), data_.end() - 1000);
  for (const bool fits : {false, true}) {
    SCOPED_TRACE(fits ? "fits" : "does not fit");
    WriteBytes(dataPath_, fits ? shorter : grown);
    testing::RecordingProgress progress;
    ReplaceSummary summary;
    const ReplaceOutcome outcome =
        RunReplacement(Request(output_), owner_, &summary, NativeFileSystem(), &progress);
    EXPECT_EQ(outcome, fits ? ReplaceOutcome::Completed : ReplaceOutcome::DoesNotFit);
    ASSERT_FALSE(progress.advances.empty());
    // The total is taken from the first report and has to stay the same in the later ones. The
    // share done starts from 0 and must rise with each report, so a repeated value fails.
    const std::uint64_t whole = progress.advances.front().inputLength;
    std::uint64_t before = 0;
    for (const testing::Advance& advance : progress.advances) {
      EXPECT_EQ(advance.inputLength, whole);
      EXPECT_GT(advance.inputDone, before);
      before = advance.inputDone;
    }
    if (fits) {
      EXPECT_LT(before, whole);
    } else {
      EXPECT_EQ(before, whole);
    }
    std::filesystem::remove(output_);
  }
}

TEST_F(ReplaceFileTest, InPlaceReplacesTheInputAndLeavesNoOtherFile) {
  const std::vector<std::filesystem::path> entries = FolderEntries();
  const testing::CapturedRun run = testing::RunCaptured(
      {"replace", "--in-place", input_.c_str(), "00000064", dataPath_.c_str()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FolderEntries(), entries);
  const Bytes replaced = ReadBytes(input_);
  ASSERT_EQ(replaced.size(), file_.size());
  // What lies between the two 100-byte fillers; the size check above makes these positions valid.
  const Bytes slot(replaced.begin() + 100, replaced.end() - 100);
  EXPECT_EQ(testing::InflateReference(slot).data, edited_);
  EXPECT_TRUE(std::equal(replaced.end() - 100, replaced.end(), file_.end() - 100));
}

TEST_F(ReplaceFileTest, InPlaceFailureLeavesTheInputAsItWasAndNoOtherFile) {
  const std::vector<std::filesystem::path> entries = FolderEntries();
  // Two points of failure: one file system fails from the first write on, the other only when the
  // finished file is committed. Either way the input must keep its old bytes, so it cannot be
  // overwritten before the commit succeeds.
  testing::RecordingFileSystem failingWrite;
  failingWrite.failWritesFrom = 0;
  testing::RecordingFileSystem failingMove;
  failingMove.failCommits = true;
  for (testing::RecordingFileSystem* files : {&failingWrite, &failingMove}) {
    owner_.messages.clear();
    ReplaceRequest request = Request("");
    request.inPlace = true;
    EXPECT_EQ(Run(request, *files), ReplaceOutcome::Failed);
    // Has to stop the test on failure, since the next line reads the first message.
    ASSERT_EQ(owner_.messages.size(), 1u);
    EXPECT_EQ(owner_.messages[0].caption, texts::kCaptionWriteFailed);
    EXPECT_EQ(ReadBytes(input_), file_);
    EXPECT_EQ(FolderEntries(), entries);
  }
}

// The output can be created here and only the writing fails, so a file exists by then and has to
// be removed again.
TEST_F(ReplaceFileTest, AFailedWriteDeletesTheOutput) {
  testing::RecordingFileSystem files;
  files.failWritesFrom = 0;
  EXPECT_EQ(Run(Request(output_), files), ReplaceOutcome::Failed);
  EXPECT_EQ(owner_.messages, std::vector<Message>{Warning(output_, texts::kCaptionWriteFailed)});
  EXPECT_FALSE(testing::Exists(output_));
}

TEST_F(ReplaceFileTest, UsageErrorsTouchNothing) {
  // In turn: no output without --in-place, an output together with --in-place, and an unknown
  // option.
  const std::vector<std::vector<const char*>> usages = {
      {"replace", input_.c_str(), "00000064", dataPath_.c_str()},
      {"replace", "--in-place", input_.c_str(), "00000064", dataPath_.c_str(), output_.c_str()},
      {"replace", "--bogus", input_.c_str(), "00000064", dataPath_.c_str(), output_.c_str()},
  };
  for (const std::vector<const char*>& args : usages) {
    const testing::CapturedRun run = testing::RunCaptured(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(testing::Exists(output_));
  }
  EXPECT_EQ(ReadBytes(input_), file_);
}

}  // namespace
}  // namespace vellox
