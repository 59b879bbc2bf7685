/*
 * Drives RunConversion over real files in a temporary folder and compares the outcome, the message
 * shown and the bytes left on disk. The fixture's Run joins the current paths with an offset text
 * and a mode, and passes a recording owner and file system whose lists and counters are read
 * afterwards. Those records add up over runs, so a loop that asks for the single message clears
 * the list before it runs again. Parameterised suites then cover offset texts, header bytes, sizes
 * at the 4 GiB edge, the order of releases and output paths that must stay as they were.
 */
#include "core/codec/conversion.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "res/message_texts.h"
#include "tests/support/output_path_test.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::Message;

// 32475 in decimal. Run's default offset text "00007EDB" spells the same number, so the two have
// to change together, as do the parameter lists that write it out.
constexpr std::size_t kStreamOffset = 0x7EDB;

// Shared by the suites below through inheritance. GoogleTest builds a new object for each test, so
// the folder, the payload and the records start afresh every time.
class ConversionTest : public ::testing::Test {
 protected:
  // Takes input_ and output_ as they stand at the call, which lets a test point them elsewhere
  // beforehand. The outcome comes back directly; what was shown or opened has to be read from
  // owner_ and files_.
  ConversionOutcome Run(ConvertMode mode, const std::string& offsetText = "00007EDB") {
    return RunConversion({input_, output_, offsetText, mode}, owner_, files_);
  }
  // EXPECT_EQ records a failure but does not leave the function, so the empty list still needs its
  // own answer: front() on an empty vector is undefined. A blank Message then fails the caller's
  // comparison too.
  Message OnlyMessage() const {
    EXPECT_EQ(owner_.messages.size(), 1u);
    return owner_.messages.empty() ? Message{} : owner_.messages.front();
  }
  static Message Warning(const std::string& text, const char* caption) {
    return {text, caption, MessageStyle::Warning};
  }
  static Message Completion() { return {texts::kTextCompleted, "", MessageStyle::Completion}; }

  // A file with a zlib stream at 0x7EDB between random bytes.
  void WriteArchive() {
    // The random prefix is exactly kStreamOffset bytes long, which is what puts the first header
    // byte at 0x7EDB. The 3000 bytes behind the stream make sure that expanding stops at the end
    // of the stream and not at the end of the file.
    testing::WriteBytes(
        input_, testing::Concat({testing::RandomData(kStreamOffset),
                                 testing::ZlibCompress(payload_), testing::RandomData(3000)}));
  }

  // Has to be declared before the two paths: members are initialised in order of declaration, and
  // both paths are built from this folder.
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string output_ = dir_.Path("out.bin");
  Bytes payload_ = testing::MixedData(60000);
  testing::RecordingOwner owner_;
  testing::RecordingFileSystem files_;
};

TEST_F(ConversionTest, ExpandInflatesTheStreamAtTheOffset) {
  WriteArchive();
  EXPECT_EQ(Run(ConvertMode::Expand), ConversionOutcome::Completed);
  EXPECT_EQ(OnlyMessage(), Completion());
  // Equality with the payload also shows that neither the prefix nor the tail got into the output.
  EXPECT_EQ(testing::ReadBytes(output_), payload_);
}

TEST_F(ConversionTest, CompressDeflatesTheWholeFileIgnoringTheOffset) {
  testing::WriteBytes(input_, payload_);
  // An empty text and one that is no hex number would be refused when expanding. Here they
  // complete, which shows that compressing does not depend on the offset text.
  for (const char* offset : {"", "garbage!", "00007EDB"}) {
    // OnlyMessage expects one message in total, so those of the round before have to go.
    owner_.messages.clear();
    EXPECT_EQ(Run(ConvertMode::Compress, offset), ConversionOutcome::Completed) << offset;
    EXPECT_EQ(OnlyMessage(), Completion());
    EXPECT_EQ(testing::ReadBytes(output_), testing::ZlibCompress(payload_));
  }
}

TEST_F(ConversionTest, InputThatCannotBeOpened) {
  // An empty path, a name that does not exist, and the folder itself. All three must end alike,
  // with the path as the message text, even when that path is empty.
  for (const std::string& path : {std::string(), dir_.Path("missing.dat"), dir_.Path("")}) {
    owner_.messages.clear();
    input_ = path;
    EXPECT_EQ(Run(ConvertMode::Expand), ConversionOutcome::OpenFailed) << path;
    EXPECT_EQ(OnlyMessage(), Warning(path, texts::kCaptionOpenFailed));
  }
  // Not cleared in the loop, so zero here covers all three runs: a missing input is noticed before
  // the output is touched.
  EXPECT_EQ(files_.outputOpens, 0);
}

TEST_F(ConversionTest, EmptyInputFile) {
  testing::WriteBytes(input_, {});
  struct Case {
    ConvertMode mode;
    const char* offset;
    ConversionOutcome outcome;
    Message message;
  } cases[] = {
      {ConvertMode::Compress, "", ConversionOutcome::ReadFailed,
       Warning(input_, texts::kCaptionReadFailed)},
      {ConvertMode::Expand, "00000000", ConversionOutcome::ReadFailed,
       Warning(input_, texts::kCaptionReadFailed)},
      {ConvertMode::Expand, "00000001", ConversionOutcome::BadOffset,
       Warning(texts::kTextBadOffset, texts::kCaptionError)},
  };
  for (const Case& c : cases) {
    owner_.messages.clear();
    EXPECT_EQ(Run(c.mode, c.offset), c.outcome) << c.offset;
    EXPECT_EQ(OnlyMessage(), c.message);
  }
  // Checked once after the loop, because none of the three runs may leave an output behind.
  EXPECT_FALSE(testing::Exists(output_));
}

struct OffsetTextCase {
  const char* text;
  bool accepted;
};

class OffsetTextTest : public ConversionTest,
                       public ::testing::WithParamInterface<OffsetTextCase> {};

// The bytes "keep" stand for an output from earlier. An accepted text replaces them with the
// payload; a refused one must leave them unchanged, so the text has to be judged before the output
// is opened.
TEST_P(OffsetTextTest, OnlyExactlyEightHexDigitsAreAccepted) {
  WriteArchive();
  testing::WriteBytes(output_, {'k', 'e', 'e', 'p'});
  if (GetParam().accepted) {
    EXPECT_EQ(Run(ConvertMode::Expand, GetParam().text), ConversionOutcome::Completed);
    EXPECT_EQ(testing::ReadBytes(output_), payload_);
  } else {
    EXPECT_EQ(Run(ConvertMode::Expand, GetParam().text), ConversionOutcome::BadOffset);
    EXPECT_EQ(OnlyMessage(), Warning(texts::kTextBadOffset, texts::kCaptionError));
    EXPECT_EQ(testing::ReadBytes(output_), (Bytes{'k', 'e', 'e', 'p'}));
  }
}

// The lower-case form has the same value and passes. "0x007EDB" and " 0007EDB" are eight
// characters long but contain one that is no hex digit, and "000007EDB" has the right value but
// nine digits. "FFFFFFFF" is well formed and still refused, since it lies far beyond the end of
// this archive.
INSTANTIATE_TEST_SUITE_P(
    Texts, OffsetTextTest,
    ::testing::Values(OffsetTextCase{"00007EDB", true}, OffsetTextCase{"00007edb", true},
                      OffsetTextCase{"7EDB", false}, OffsetTextCase{"0x007EDB", false},
                      OffsetTextCase{" 0007EDB", false}, OffsetTextCase{"00007EDB ", false},
                      OffsetTextCase{"000007EDB", false}, OffsetTextCase{"0000GEDB", false},
                      OffsetTextCase{"FFFFFFFF", false},
                      // Cut to 15 bytes by the field, still too long.
                      OffsetTextCase{"00007EDB00000000000", false}));

// bytesLeft counts from the offset to the end of the file. The value -1 stands for an offset one
// past the end.
struct OffsetAtEndCase {
  std::uint32_t bytesLeft;
  ConversionOutcome outcome;
};

class OffsetNearEndTest : public ConversionTest,
                          public ::testing::WithParamInterface<OffsetAtEndCase> {};

// A file of 0x7EDB bytes ending in a valid header: offsets that leave fewer than two
// bytes are refused; two bytes reach the inflater, which runs out of input.
TEST_P(OffsetNearEndTest, OffsetsThatLeaveTooFewBytes) {
  Bytes file = testing::RandomData(kStreamOffset);
  // With 78 9C as the last two bytes, the offset that leaves two bytes gets through the header
  // test, so its failure can come from the inflater alone.
  file[kStreamOffset - 2] = 0x78;
  file[kStreamOffset - 1] = 0x9C;
  testing::WriteBytes(input_, file);
  char text[16];
  // For 2 bytes left this gives "00007ED9", for 0 "00007EDB". With -1 stored as 0xFFFFFFFF the
  // unsigned subtraction wraps, and the cast to 32 bits leaves 0x7EDC, one past the end.
  std::snprintf(text, sizeof text, "%08X",
                static_cast<unsigned>(kStreamOffset - GetParam().bytesLeft));
  EXPECT_EQ(Run(ConvertMode::Expand, text), GetParam().outcome) << text;
  // Just the count is checked, since the text differs between a refused offset and a failed
  // writer.
  EXPECT_EQ(owner_.messages.size(), 1u);
  // Holds for two reasons: a refused offset never gets to the output, while the failed writer's
  // output is deleted.
  EXPECT_FALSE(testing::Exists(output_));
}

INSTANTIATE_TEST_SUITE_P(BytesLeft, OffsetNearEndTest,
                         ::testing::Values(OffsetAtEndCase{2, ConversionOutcome::WriterFailed},
                                           OffsetAtEndCase{1, ConversionOutcome::BadOffset},
                                           OffsetAtEndCase{0, ConversionOutcome::BadOffset},
                                           OffsetAtEndCase{static_cast<std::uint32_t>(-1),
                                                           ConversionOutcome::BadOffset}));

// A gzip member starts with 1F 8B. Read as one big-endian number that is 8075, which leaves 15
// when divided by 31, so it fails the check that a zlib header has to pass.
TEST_F(ConversionTest, HeaderTestRejectsGzipAndLeavesTheOutputAlone) {
  testing::WriteBytes(input_, {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00});
  testing::WriteBytes(output_, {'k', 'e', 'e', 'p'});
  EXPECT_EQ(Run(ConvertMode::Expand, "00000000"), ConversionOutcome::BadHeader);
  EXPECT_EQ(OnlyMessage(), Warning(input_, texts::kCaptionBadHeader));
  EXPECT_EQ(testing::ReadBytes(output_), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(files_.outputOpens, 0);
}

struct HeaderCase {
  unsigned char b0, b1;
  bool passes;
};

class HeaderTest : public ConversionTest, public ::testing::WithParamInterface<HeaderCase> {};

// The check bits of a zlib header make its two bytes, read as a big-endian number, a multiple of
// 31. 78 9C is 30876, or 996 times 31, and passes; 78 9D leaves 1 and fails. 00 00 passes as well,
// because method and window size are not looked at here.
TEST_P(HeaderTest, OnlyTheCheckBitsAreTested) {
  testing::WriteBytes(input_, {GetParam().b0, GetParam().b1, 0x03, 0x00});
  const ConversionOutcome outcome = Run(ConvertMode::Expand, "00000000");
  // Whether the output was opened is what tells the two sides apart: the header test comes before
  // the output is created, the inflater after it.
  if (GetParam().passes) {
    // Past the header test, the inflater has the last word on these four bytes.
    EXPECT_EQ(files_.outputOpens, 1);
    EXPECT_NE(outcome, ConversionOutcome::BadHeader);
  } else {
    EXPECT_EQ(outcome, ConversionOutcome::BadHeader);
    EXPECT_EQ(files_.outputOpens, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderTest,
    ::testing::Values(HeaderCase{0x78, 0x01, true}, HeaderCase{0x78, 0x5E, true},
                      HeaderCase{0x78, 0x9C, true}, HeaderCase{0x78, 0xDA, true},
                      HeaderCase{0x00, 0x00, true}, HeaderCase{0x78, 0x9D, false},
                      HeaderCase{0x1F, 0x8B, false}, HeaderCase{0x79, 0x9C, false}));

TEST_F(ConversionTest, WriterFailureDeletesTheOutputAndShowsOnlyTheWritersMessage) {
  Bytes archive =
      testing::Concat({testing::RandomData(kStreamOffset), testing::ZlibCompress(payload_)});
  // No random tail follows this stream, so the last byte of the file belongs to the Adler-32
  // trailer. Flipping a bit there lets all the data inflate before the mismatch shows, by which
  // time an output exists that has to be deleted.
  archive.back() ^= 0x01;
  testing::WriteBytes(input_, archive);
  EXPECT_EQ(Run(ConvertMode::Expand), ConversionOutcome::WriterFailed);
  // Exactly one message means that RunConversion adds none of its own when the writer has already
  // reported.
  EXPECT_EQ(OnlyMessage(), Warning("incorrect data check", texts::kCaptionZlib));
  EXPECT_FALSE(testing::Exists(output_));
}

TEST_F(ConversionTest, DiskFullMidRunDeletesThePartialOutput) {
  // Random data does not shrink, so ten buffers of 16384 bytes in give at least ten chunks out,
  // and the failure falls in the middle of the run.
  testing::WriteBytes(input_, testing::RandomData(10 * 16384));
  // The index counts from 0: three writes succeed and the fourth fails, so there is a partial file
  // to remove.
  files_.failWritesFrom = 3;
  EXPECT_EQ(Run(ConvertMode::Compress), ConversionOutcome::WriterFailed);
  EXPECT_EQ(OnlyMessage(), Warning(output_, texts::kCaptionWriteFailed));
  EXPECT_FALSE(testing::Exists(output_));
  // Comparing the whole list also shows that the output was given up once and not twice.
  EXPECT_EQ(files_.discarded, std::vector<std::string>{output_});
}

TEST_F(ConversionTest, LongerExistingOutputHoldsExactlyTheResult) {
  WriteArchive();
  // Kept from before the runs, as compressing has to cover the entire file, with the random bytes
  // around the stream.
  const Bytes archive = testing::ReadBytes(input_);
  for (ConvertMode mode : {ConvertMode::Expand, ConvertMode::Compress}) {
    // Three times the archive's size is longer than either result, so old bytes left behind the
    // new ones would make the comparison fail.
    testing::WriteBytes(output_, testing::RandomData(archive.size() * 3));
    EXPECT_EQ(Run(mode), ConversionOutcome::Completed);
    EXPECT_EQ(testing::ReadBytes(output_),
              mode == ConvertMode::Expand ? payload_ : testing::ZlibCompress(archive));
  }
}

struct ReleaseCase {
  const char* name;
  ConvertMode mode;
  const char* offset;
  std::vector<std::string> events;
};

// Compares the complete log of a run, so an extra, missing or misplaced step fails the case.
class ReleaseOrderTest : public ConversionTest,
                         public ::testing::WithParamInterface<ReleaseCase> {};

// The message comes first, then the releases in reverse order of acquisition; a failed
// writer's output is deleted before the input is let go.
TEST_P(ReleaseOrderTest, MessageThenReleasesInReverseOrder) {
  // One archive serves all four cases; the offset and mode pick the failure. Offset 7EDB meets the
  // damaged header, 7ED9 the two zero bytes just before it, FFFFFFFF lies past the end, and
  // compressing takes the file as it is.
  Bytes archive =
      testing::Concat({testing::RandomData(kStreamOffset), testing::ZlibCompress(payload_)});
  archive[kStreamOffset + 1] ^= 0x01;  // breaks the header check bits
  archive[kStreamOffset - 2] = 0x00;   // 00 00 passes the check bits; the inflater refuses it
  archive[kStreamOffset - 1] = 0x00;
  testing::WriteBytes(input_, archive);
  // Writes its messages to the list that the file system logs to, which puts messages and releases
  // in one sequence. Run would use owner_, which keeps a list of its own, so RunConversion is
  // called directly.
  testing::LoggingOwner owner(files_.events);
  RunConversion({input_, output_, GetParam().offset, GetParam().mode}, owner, files_);
  EXPECT_EQ(files_.events, GetParam().events);
}

const std::vector<std::string> kMapped = {"open input", "map input"};
const std::vector<std::string> kReleased = {"unmap input", "close input"};

// Joins the pieces in the order given, so the cases can share the common start and end of a log
// and spell out just the middle.
std::vector<std::string> Events(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The "BadOffset" log has neither map nor unmap, because the offset is refused while the input is
// merely open. A finished run logs no "discard output"; a failed writer logs it between its
// message and the unmapping.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReleaseOrderTest,
    ::testing::Values(
        ReleaseCase{"BadOffset",
                    ConvertMode::Expand,
                    "FFFFFFFF",
                    {"open input", std::string("message ") + texts::kCaptionError, "close input"}},
        ReleaseCase{
            "BadHeader", ConvertMode::Expand, "00007EDB",
            Events({kMapped, {std::string("message ") + texts::kCaptionBadHeader}, kReleased})},
        ReleaseCase{"WriterFailed", ConvertMode::Expand, "00007ED9",
                    Events({kMapped,
                            {std::string("message ") + texts::kCaptionZlib, "discard output"},
                            kReleased})},
        ReleaseCase{
            "Completed", ConvertMode::Compress, "",
            Events({kMapped, {std::string("message ") + texts::kCaptionCompleted}, kReleased})}),
    [](const ::testing::TestParamInfo<ReleaseCase>& param) {
      // Becomes part of the test's name, so the names may hold letters, digits and underscores but
      // no spaces.
      return std::string(param.param.name);
    });

TEST_F(ConversionTest, EveryRunReleasesTheInput) {
  WriteArchive();
  ASSERT_EQ(Run(ConvertMode::Expand), ConversionOutcome::Completed);
  // Held input cannot be opened for output; released input can.
  EXPECT_TRUE(NativeFileSystem().CreateOutput(input_.c_str()));
}

// A file of 2^32 bytes or more is refused before anything is read; one byte less is
// accepted, but an offset that leaves fewer than the two header bytes is refused before the
// mapping. The files are sparse, so these cost nothing.
struct FourGiBCase {
  const char* name;
  std::uint64_t size;
  ConvertMode mode;
  const char* offset;
  ConversionOutcome outcome;
};

class FourGiBTest : public ConversionTest, public ::testing::WithParamInterface<FourGiBCase> {};

TEST_P(FourGiBTest, EdgesAreRefusedWithoutReadingPastTheEnd) {
  // The size goes in as 64 bits, since 2^32 does not fit in 32.
  testing::WriteSparseFile(input_, GetParam().size);
  testing::WriteBytes(output_, {'k', 'e', 'e', 'p'});
  EXPECT_EQ(Run(GetParam().mode, GetParam().offset), GetParam().outcome);
  // A file that is too large is reported under its own path, an offset error under a fixed text.
  const Message expected = GetParam().outcome == ConversionOutcome::TooLarge
                               ? Warning(input_, texts::kCaptionTooLarge)
                               : Warning(texts::kTextBadOffset, texts::kCaptionError);
  EXPECT_EQ(OnlyMessage(), expected);
  EXPECT_EQ(files_.outputOpens, 0);
  EXPECT_EQ(testing::ReadBytes(output_), (Bytes{'k', 'e', 'e', 'p'}));
  // The input must keep its size too, as nothing may cut or extend it.
  EXPECT_EQ(std::filesystem::file_size(input_), GetParam().size);
}

// The shift is done on a 64-bit 1; on a plain int, shifting by 32 would be undefined. The largest
// accepted size is one less, 0xFFFFFFFF.
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// On a file of 0xFFFFFFFF bytes, offset FFFFFFFF leaves 0 bytes and FFFFFFFE leaves 1, both short
// of the two header bytes. That later check has to catch them, as neither offset is greater than
// the size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FourGiBTest,
    ::testing::Values(FourGiBCase{"ExpandOfFourGiB", kFourGiB, ConvertMode::Expand, "00000000",
                                  ConversionOutcome::TooLarge},
                      FourGiBCase{"CompressOfFourGiB", kFourGiB, ConvertMode::Compress, "",
                                  ConversionOutcome::TooLarge},
                      // The failure value equals the size, so the size test lets it through.
                      FourGiBCase{"FailureValueOnLargestFile", kFourGiB - 1, ConvertMode::Expand,
                                  "FFFFFFFF", ConversionOutcome::BadOffset},
                      FourGiBCase{"UnparsableOnLargestFile", kFourGiB - 1, ConvertMode::Expand,
                                  "garbage!", ConversionOutcome::BadOffset},
                      FourGiBCase{"LastByteOfLargestFile", kFourGiB - 1, ConvertMode::Expand,
                                  "FFFFFFFE", ConversionOutcome::BadOffset}),
    [](const ::testing::TestParamInfo<FourGiBCase>& param) {
      return std::string(param.param.name);
    });

using testing::OutputPathCase;
using testing::OutputPathTest;

// Each run leaves the output path and the input as they were, but for what it writes.
TEST_P(OutputPathTest, NeverTouchesWhatTheRunDidNotCreate) {
  testing::TempDir dir;
  const std::string input = dir.Path("in.dat");
  const Bytes archive = testing::ZlibCompress(testing::MixedData(50000));
  testing::WriteBytes(input, archive);
  // Runs after the input has been written, because the hard link needs an existing file to point
  // to.
  const std::string output = GetParam().prepare(dir);
  // Taken after prepare, so that what the case itself sets up counts as the state to keep.
  const testing::PathState before = testing::Snapshot(output);
  // A null caption marks a case that is expected to complete; otherwise the warning carries the
  // output path as its text.
  testing::ExpectEachModeEndsWith(
      input, output, GetParam().outcome,
      GetParam().caption != nullptr ? Message{output, GetParam().caption, MessageStyle::Warning}
                                    : Message{texts::kTextCompleted, "", MessageStyle::Completion});
  EXPECT_EQ(testing::Snapshot(output), before);
  EXPECT_EQ(testing::ReadBytes(input), archive);
}

std::string TheInput(const testing::TempDir& dir) { return dir.Path("in.dat"); }
// The folder "sub" has to exist, or the system may fail to resolve "sub/.." and the case would
// test a missing folder instead of the input under another spelling.
std::string TheInputThroughDotDot(const testing::TempDir& dir) {
  std::filesystem::create_directory(dir.Path("sub"));
  return dir.Path("sub/../in.dat");
}
std::string TheInputThroughDot(const testing::TempDir& dir) { return dir.Path("./in.dat"); }
// Here the two names have nothing in common as text. Comparing paths, even normalised ones, would
// not reveal that they are the same file.
std::string TheInputThroughHardLink(const testing::TempDir& dir) {
  std::filesystem::create_hard_link(dir.Path("in.dat"), dir.Path("hard"));
  return dir.Path("hard");
}
// The file inside makes the folder non-empty, so the case stands for a folder with something to
// lose.
std::string Folder(const testing::TempDir& dir) {
  std::filesystem::create_directory(dir.Path("folder"));
  testing::WriteBytes(dir.Path("folder/inside"), {1});
  return dir.Path("folder");
}
std::string InMissingFolder(const testing::TempDir& dir) { return dir.Path("missing/out.bin"); }

// The first four cases reach the input by different names, and all must fail at creation: opening
// it for output would destroy the data being read.
INSTANTIATE_TEST_SUITE_P(
    Shared, OutputPathTest,
    ::testing::Values(OutputPathCase{"TheInput", TheInput, ConversionOutcome::WriterFailed,
                                     texts::kCaptionCreateFailed},
                      OutputPathCase{"TheInputThroughDotDot", TheInputThroughDotDot,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed},
                      OutputPathCase{"TheInputThroughDot", TheInputThroughDot,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed},
                      OutputPathCase{"TheInputThroughHardLink", TheInputThroughHardLink,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed},
                      OutputPathCase{"Folder", Folder, ConversionOutcome::WriterFailed,
                                     texts::kCaptionCreateFailed},
                      OutputPathCase{"InMissingFolder", InMissingFolder,
                                     ConversionOutcome::WriterFailed, texts::kCaptionCreateFailed}),
    testing::OutputPathCaseName);

}  // namespace
}  // namespace vellox
