/*
 * Runs whole vellox command lines through RunCaptured and checks the exit status, the text on the
 * two output streams and the files left behind, in many tests in both English and Japanese. The
 * fixture's Run copies the captured texts into shared members, so assertions after it speak of the
 * latest run. Expected messages come either from the catalog, in the fixture's current language,
 * or from literals that pin the exact wording. The replace report tests run no command: they fill
 * a ReplaceSummary by hand and compare the lines made from it.
 */
#include "cli/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>

#include "cli/message_printer.h"
#include "res/message_catalog.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using vellox::testing::Bytes;

// GoogleTest builds a new fixture for each test, so a language or captured text set in one test
// does not reach the next. The two paths are just names at first: a test that needs an input file
// has to write it.
class CommandLineTest : public ::testing::Test {
 protected:
  // Overwrites out_ and err_, so check one run's texts before starting the next. The pointers in
  // `args` are borrowed, and the strings behind them must live until the call returns.
  int Run(std::vector<const char*> args) {
    const vellox::testing::CapturedRun run = vellox::testing::RunCaptured(args, "", language_);
    out_ = run.out;
    err_ = run.err;
    return run.status;
  }

  // Looks the text up when called, not when the run was made, so call it while language_ still has
  // the value that Run used.
  std::string Said(MessageId id) const { return CatalogText(id, language_); }

  // Read by both Run and Said; a loop over languages must set it before either is called.
  Language language_ = Language::English;
  // Must stay declared before input_ and output_: members are initialized in declaration order,
  // and those two call dir_.Path.
  vellox::testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string output_ = dir_.Path("out.bin");
  std::string out_, err_;
};

TEST_F(CommandLineTest, ExpandThenCompressRoundTrip) {
  const Bytes data = vellox::testing::MixedData(30000);
  // Sixteen filler bytes come first, so the stream starts at 0x10.
  vellox::testing::WriteBytes(
      input_, vellox::testing::Concat({Bytes(0x10, 0xAA), vellox::testing::ZlibCompress(data)}));
  // The offset is hexadecimal: "00000010" means byte 16, where the stream begins. Read as decimal
  // 10 it would land in the filler.
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "00000010"}), kExitCompleted);
  EXPECT_EQ(err_, Said(MessageId::Completed) + "\n");
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data);

  const std::string packed = dir_.Path("packed.z");
  // Compresses the file that expand just wrote, so this step depends on the one above. The result
  // must match zlib's stream byte for byte, not merely expand to the same data.
  EXPECT_EQ(Run({"compress", output_.c_str(), packed.c_str()}), kExitCompleted);
  EXPECT_EQ(vellox::testing::ReadBytes(packed), vellox::testing::ZlibCompress(data));
}

TEST_F(CommandLineTest, FailuresNameTheFileAndTheSystemsReason) {
  for (const Language language : {Language::English, Language::Japanese}) {
    language_ = language;
    // This test never writes input_, so opening it fails and the offset plays no part.
    EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "00007EDB"}), kExitFailed);
    const std::string named = Said(MessageId::OpenFailed) + ": " + input_ + ": ";
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. It is an ASSERT because the size arithmetic below needs the prefix to be there.
    ASSERT_EQ(err_.rfind(named, 0), 0u) << err_;
    // The system's reason follows, on the same line.
    EXPECT_GT(err_.size(), named.size() + 1) << err_;
    // The first newline must also be the last character, so the message is exactly one line.
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
    EXPECT_TRUE(out_.empty());
  }
}

TEST_F(CommandLineTest, OffsetPastTheEndSaysHowLongTheFileIs) {
  // With 100 bytes in the file, offset 0x65 (101) lies just beyond the end, while 65 read as
  // decimal would lie inside it.
  vellox::testing::WriteBytes(input_, Bytes(100, 0));
  for (const Language language : {Language::English, Language::Japanese}) {
    language_ = language;
    // The offset as typed, and as the message writes it back.
    const std::pair<const char*, const char*> offsets[] = {
        {"7EDB", "00007EDB"}, {"65", "00000065"}, {"0xFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"}};
    // The message shows an offset in capitals, without a prefix and padded to eight digits: "7EDB"
    // becomes 00007EDB. The last case is the largest 64-bit value, where adding anything to the
    // offset would wrap around.
    for (const auto& [offset, shown] : offsets) {
      EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), offset}), kExitFailed);
      EXPECT_EQ(err_,
                CatalogText(MessageId::OffsetPastEnd, language, {shown, input_, "100"}) + "\n");
      // A refused offset must leave no output file, so the next round also starts without one.
      EXPECT_FALSE(vellox::testing::Exists(output_));
    }
  }
  // The loop takes its expected text from the catalog and would not notice a wrong template. This
  // literal pins the English wording and the order of the three arguments.
  EXPECT_EQ(CatalogText(MessageId::OffsetPastEnd, Language::English, {"00007EDB", "f", "100"}),
            "offset 0x00007EDB is past the end of f (100 bytes)");
}

TEST_F(CommandLineTest, CompletionInEitherLanguage) {
  const Bytes data = vellox::testing::MixedData(1000);
  vellox::testing::WriteBytes(input_, vellox::testing::ZlibCompress(data));
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "0"}), kExitCompleted);
  // A literal, unlike Said, also catches a change of the catalog's own text.
  EXPECT_EQ(err_, "done\n");
  language_ = Language::Japanese;
  // The input is already a zlib stream, which compress treats as plain bytes. The output file
  // exists from the run above, so this also covers writing over an earlier result.
  EXPECT_EQ(Run({"compress", input_.c_str(), output_.c_str()}), kExitCompleted);
  // UTF-8 on every platform, whatever the dialog's texts are compiled to.
  EXPECT_EQ(err_, "\xe5\xae\x8c\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\n");
}

// A usage error of the command line and the reason it is given: the English line, and the
// word (option, operand or value) that the line names in either language.
struct UsageCase {
  // The placeholders are needed because the real paths are known only once the fixture exists.
  std::vector<std::string> args;  // {in}, {out} and {data} stand for the test's files
  // Compared in full with the English run; it may hold placeholders too.
  const char* english;            // the reason's line
  // Looked for in the English and the Japanese line alike, so it has to be a word that translation
  // leaves alone.
  const char* named;              // what it names
};

// Some cases turn on how words are split. In `compress -q {in} -- -q {out}` the first -q is an
// option, but the one after "--" is an operand and fills OUTPUT, which leaves {out} as one too
// many. In `--min-size -1` the option takes the next word as its value even though it starts with
// "-", so the complaint is about digits and not about an unknown option. A short form such as -j
// is reported by its long name, --jobs.
std::vector<UsageCase> UsageCases() {
  return {
      {{}, "vellox: no command given", ""},
      {{"--bogus"}, "vellox: unknown option --bogus", "--bogus"},
      {{""}, "vellox: unknown command \"\"", "\"\""},
      {{"--help", "expand"}, "vellox: one operand too many: \"expand\"", "expand"},
      {{"help", "scan", "extract"}, "vellox: one operand too many: \"extract\"", "extract"},
      {{"expand", "{in}", "{out}"}, "vellox: OFFSET is missing", "OFFSET"},
      {{"expand", "{in}"}, "vellox: OUTPUT is missing", "OUTPUT"},
      {{"expand", "{in}", "{out}", "00000000", "extra"},
       "vellox: one operand too many: \"extra\"",
       "extra"},
      // A word that starts with "-" is an option, and "-1" is none.
      {{"expand", "{in}", "{out}", "-1"}, "vellox: unknown option -1", "-1"},
      {{"expand", "--parital", "{in}", "{out}", "00000000"},
       "vellox: unknown option --parital",
       "--parital"},
      {{"expand", "--quiet=yes", "{in}", "{out}", "00000000"},
       "vellox: option --quiet takes no value",
       "--quiet"},
      {{"compress", "{in}"}, "vellox: OUTPUT is missing", "OUTPUT"},
      {{"compress", "{in}", "{out}", "00000000"},
       "vellox: one operand too many: \"00000000\"",
       "00000000"},
      {{"compress", "-q", "{in}", "--", "-q", "{out}"},
       "vellox: one operand too many: \"{out}\"",
       "{out}"},
      {{"compress", "--partial", "{in}", "{out}"}, "vellox: unknown option --partial", "--partial"},
      {{"compress", "{in}", "{out}", "--level", "10"},
       "vellox: option --level takes 0 to 9, not 10",
       "--level"},
      {{"compress", "{in}", "{out}", "--jobs", "129"},
       "vellox: option --jobs takes 0 to 128, not 129",
       "--jobs"},
      {{"compress", "{in}", "{out}", "--jobs=x"},
       "vellox: option --jobs takes a count in decimal digits, not \"x\"",
       "--jobs"},
      {{"compress", "{in}", "{out}", "--jobs"},
       "vellox: option --jobs needs its value N",
       "--jobs"},
      {{"scan"}, "vellox: INPUT is missing", "INPUT"},
      {{"scan", "{in}", "-"}, "vellox: INPUT cannot be \"-\" for this command", "INPUT"},
      {{"scan", "-j", "0", "{in}"}, "vellox: option --jobs takes 1 to 256, not 0", "--jobs"},
      {{"scan", "--min-size", "-1", "{in}"},
       "vellox: option --min-size takes a count in decimal digits, not \"-1\"",
       "--min-size"},
      {{"scan", "--raw-min", "2k", "{in}"},
       "vellox: option --raw-min takes a count in decimal digits, not \"2k\"",
       "--raw-min"},
      {{"scan", "--json=yes", "{in}"}, "vellox: option --json takes no value", "--json"},
      {{"extract", "{in}"}, "vellox: DIR is missing", "DIR"},
      {{"extract", "{in}", "{out}", "{out}"}, "vellox: one operand too many: \"{out}\"", "{out}"},
      {{"extract", "{in}", ""}, "vellox: DIR is empty", "DIR"},
      {{"extract", "-", "{out}"}, "vellox: INPUT cannot be \"-\" for this command", "INPUT"},
      {{"extract", "{in}", "-"}, "vellox: DIR cannot be \"-\" for this command", "DIR"},
      {{"extract", "--jobs", "257", "{in}", "{out}"},
       "vellox: option --jobs takes 1 to 256, not 257",
       "--jobs"},
      {{"replace", "{in}", "0"}, "vellox: DATA is missing", "DATA"},
      {{"replace", "{in}", "0", "{data}"}, "vellox: OUTPUT is missing", "OUTPUT"},
      {{"replace", "--in-place", "{in}", "0", "{data}", "{out}"},
       "vellox: one operand too many: \"{out}\"",
       "{out}"},
      {{"replace", "{in}", "0", "-", "{out}"},
       "vellox: DATA cannot be \"-\" for this command",
       "DATA"},
      {{"replace", "--dry-run=1", "{in}", "0", "{data}", "{out}"},
       "vellox: option --dry-run takes no value",
       "--dry-run"},
  };
}

// `text` with {in}, {out} and {data} filled in.
std::string WithFiles(std::string text, const std::map<std::string, std::string>& files) {
  // A name may occur more than once in a text, so the inner loop goes on until none is left.
  for (const auto& [name, path] : files) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), path);
      // Continues after the inserted path. Starting again at its beginning would loop forever if
      // the path itself contained the name.
      at += path.size();
    }
  }
  return text;
}

TEST_F(CommandLineTest, UsageErrorsSayWhyAndTouchNoFile) {
  // The input and the data file really exist, so a refusal below cannot be blamed on a missing
  // file.
  vellox::testing::WriteBytes(input_, vellox::testing::MixedData(100));
  const std::string data = dir_.Path("data.bin");
  vellox::testing::WriteBytes(data, vellox::testing::MixedData(10));
  const std::map<std::string, std::string> files = {
      {"{in}", input_}, {"{out}", output_}, {"{data}", data}};
  for (const UsageCase& c : UsageCases()) {
    std::vector<std::string> words;
    for (const std::string& arg : c.args) words.push_back(WithFiles(arg, files));
    // Pointers are taken after `words` is complete: a push_back that reallocates would move the
    // strings and could leave earlier pointers dangling.
    std::vector<const char*> args;
    for (const std::string& word : words) args.push_back(word.c_str());
    SCOPED_TRACE(::testing::PrintToString(words));
    const std::string named = WithFiles(c.named, files);
    // Carries the English reason over to the Japanese round, so English must stay first in the
    // loop.
    std::string english;
    for (const Language language : {Language::English, Language::Japanese}) {
      language_ = language;
      EXPECT_EQ(Run(args), kExitUsage);
      // The reason on one line, then the usage line.
      const std::string reason = vellox::testing::BeforeUsageLine(err_);
      // Stops here when there is no reason before the usage line, since the position checks below
      // count from its length.
      ASSERT_FALSE(reason.empty()) << err_;
      EXPECT_EQ(reason.find('\n'), std::string::npos) << err_;
      // The reason's own newline sits at index reason.size(), so the search begins one past it.
      // The next newline must end the text, which leaves room for the usage line and nothing more.
      EXPECT_EQ(err_.find('\n', reason.size() + 1), err_.size() - 1) << err_;
      EXPECT_NE(reason.find(named), std::string::npos) << reason;
      EXPECT_TRUE(out_.empty());
      EXPECT_FALSE(vellox::testing::Exists(output_));
      if (language == Language::English) {
        english = reason;
        EXPECT_EQ(reason, WithFiles(c.english, files));
      } else {
        // A message without a translation would come out the same in both languages.
        EXPECT_NE(reason, english);
        // The words typed may be quoted back, and the names of operands and values.
        std::vector<std::string> allowed = words;
        for (const std::string& word : words) {
          // For a word such as "--jobs=x" the message may quote the value alone, so "x" is allowed
          // beside the whole word.
          if (word.find('=') != std::string::npos)
            allowed.push_back(word.substr(word.find('=') + 1));
        }
        // Placeholder names stay in Latin letters in the Japanese text, like the N in "needs its
        // value N". Any other ASCII word reported would point to untranslated English.
        allowed.insert(allowed.end(), {named, "N", "L", "OFFSET"});
        EXPECT_EQ(vellox::testing::StrayAsciiWords(reason, allowed), std::vector<std::string>{})
            << reason;
      }
    }
  }
  // An unknown command is named before the usage line.
  language_ = Language::English;
  EXPECT_EQ(Run({"inflate", input_.c_str(), output_.c_str()}), kExitUsage);
  // The usage line must follow directly after the quoted word, so a name this far from the real
  // commands gets no suggestion.
  EXPECT_EQ(err_.rfind("vellox: unknown command \"inflate\"\nusage: vellox", 0), 0u) << err_;
  EXPECT_FALSE(vellox::testing::Exists(output_));
}

TEST_F(CommandLineTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Run({"--help"}), kExitCompleted);
  EXPECT_NE(out_.find("vellox expand INPUT OUTPUT OFFSET"), std::string::npos);
  EXPECT_TRUE(err_.empty());
  EXPECT_EQ(Run({"--version"}), kExitCompleted);
  // Asks the linked zlib for its version, so the expectation holds whichever zlib the test is
  // built with.
  EXPECT_EQ(out_, std::string("vellox 1.0.0\nzlib ") + zlibVersion() + "\n");
}

TEST_F(CommandLineTest, QuietDropsTheCompletionLineAndKeepsFailures) {
  const Bytes data = vellox::testing::MixedData(5000);
  vellox::testing::WriteBytes(input_, vellox::testing::ZlibCompress(data));
  const std::string packed = dir_.Path("packed.z");
  // The option is tried in its short and long form, before, between and after the operands. The
  // compress runs write to `packed`, so that output_ still holds the expanded data for the check
  // after the loop.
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
  // Silence alone would also fit a run that did nothing, so the data is checked as well.
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data);

  const std::string unwritten = dir_.Path("unwritten.bin");
  // Offset 1 is the second byte of the stream's header, so what is read from there is no valid
  // header. The failure is still printed despite -q.
  EXPECT_EQ(Run({"expand", "-q", input_.c_str(), unwritten.c_str(), "00000001"}), kExitFailed);
  EXPECT_EQ(err_, Said(MessageId::BadHeader) + ": " + input_ + " (offset 0x00000001)\n");
  EXPECT_FALSE(vellox::testing::Exists(unwritten));
}

// What zlib itself makes of `stream` given all of it at once, up to where it stops.
Bytes InflatedByZlib(const Bytes& stream, std::size_t most) {
  // `most` caps the result, so it must be at least the length of the original data for the answer
  // to be complete.
  Bytes out(most);
  z_stream z{};
  // An ASSERT cannot be used here, because it returns without a value and this function returns
  // Bytes.
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // The status is ignored on purpose of the check: a stream that is cut short does not reach its
  // end, and what matters is how much came out before that.
  inflate(&z, Z_NO_FLUSH);
  // total_out counts the bytes really produced; the rest of the buffer is still zero and is
  // dropped.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// In the two patterns {1} stands for the number of bytes kept and {2} for the output path. They
// are numbered because the Japanese sentence names the path before the count.
struct SalvageCase {
  const char* name;
  Bytes stream;
  Bytes kept;  // what the output must hold afterwards
  const char* english;
  const char* japanese;
};

TEST_F(CommandLineTest, PartialKeepsWhatWasDecodedBeforeTheFailure) {
  const Bytes data = vellox::testing::MixedData(100000);
  Bytes badChecksum = vellox::testing::ZlibCompress(data);
  // The last byte belongs to the checksum that ends a zlib stream. Flipping one bit there leaves
  // the compressed data intact, so everything decodes before the mismatch is found.
  badChecksum.back() ^= 0x01;
  Bytes cutShort = vellox::testing::ZlibCompress(data);
  // Keeps the first two thirds: of a 30000-byte stream, 20000 would remain.
  cutShort.resize(cutShort.size() * 2 / 3);
  const Bytes cutShortKept = InflatedByZlib(cutShort, data.size());
  // These three checks guard the test's own data. The cut has to leave more than 16384 bytes and
  // less than the whole, and what is left must be a true beginning of the data.
  ASSERT_GT(cutShortKept.size(), 16384u) << "more than one chunk was written";
  ASSERT_LT(cutShortKept.size(), data.size());
  ASSERT_TRUE(std::equal(cutShortKept.begin(), cutShortKept.end(), data.begin()));

  const SalvageCase cases[] = {
      // zlib has made all the data when it meets the trailer; all of it is kept.
      {"BadChecksum", badChecksum, data,
       "zlib: incorrect data check (stream at offset 0x00000010); kept {1} bytes in {2}",
       "zlib: incorrect data check (オフセット 0x00000010 のストリーム); {2} に {1} "
       "バイトを残した"},
      {"CutShort", cutShort, cutShortKept,
       "zlib: the stream is cut short (stream at offset 0x00000010); kept {1} bytes in {2}",
       "zlib: ストリームが途中で切れている (オフセット 0x00000010 のストリーム); {2} に {1} "
       "バイトを残した"},
  };
  for (const SalvageCase& c : cases) {
    for (const Language language : {Language::English, Language::Japanese}) {
      SCOPED_TRACE(c.name);
      language_ = language;
      // The filler puts the stream at 0x10, the offset that both expected messages name.
      vellox::testing::WriteBytes(input_, vellox::testing::Concat({Bytes(16, 0xAA), c.stream}));
      std::filesystem::remove(output_);
      // Keeping data does not turn the run into a success: the status is still the failure one.
      // The output was removed just before, so the bytes read next come from this run.
      EXPECT_EQ(Run({"expand", "--partial", input_.c_str(), output_.c_str(), "10"}), kExitFailed);
      EXPECT_EQ(vellox::testing::ReadBytes(output_), c.kept);
      const std::string pattern = language == Language::English ? c.english : c.japanese;
      const std::string kept = std::to_string(c.kept.size());
      std::string expected = pattern;
      // The 3 is the length of "{1}". Each placeholder is found by searching, so their order in
      // the sentence does not matter.
      expected.replace(expected.find("{1}"), 3, kept);
      expected.replace(expected.find("{2}"), 3, output_);
      EXPECT_EQ(err_, expected + "\n");
      EXPECT_TRUE(out_.empty());

      // Without --partial nothing is kept.
      std::filesystem::remove(output_);
      // The same broken stream without the option, to show that the kept file is owed to --partial
      // alone.
      EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "10"}), kExitFailed);
      EXPECT_FALSE(vellox::testing::Exists(output_));
    }
  }
}

TEST_F(CommandLineTest, PartialChangesNothingElse) {
  const Bytes data = vellox::testing::MixedData(40000);
  vellox::testing::WriteBytes(
      input_, vellox::testing::Concat({Bytes(16, 0xAA), vellox::testing::ZlibCompress(data)}));
  // Options may stand before the paths or after them, but not after "--".
  EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), "10", "--partial"}), kExitCompleted);
  // On an intact stream --partial adds nothing to the message, such as a count of bytes kept.
  EXPECT_EQ(err_, Said(MessageId::Completed) + "\n");
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data);
  // A stream that never starts leaves nothing to keep: 0xAA 0xAA is no zlib header.
  EXPECT_EQ(Run({"expand", "--partial", input_.c_str(), output_.c_str(), "0"}), kExitFailed);
  // The wording is the same as for a bad header without --partial.
  EXPECT_EQ(err_, Said(MessageId::BadHeader) + ": " + input_ + " (offset 0x00000000)\n");
  EXPECT_EQ(vellox::testing::ReadBytes(output_), data) << "the earlier output is untouched";
  // After "--" the word "--partial" counts as an operand. That makes four where expand takes
  // three, hence the usage error.
  EXPECT_EQ(Run({"expand", "--", "--partial", input_.c_str(), output_.c_str(), "10"}), kExitUsage);
  // The option belongs to expand; compress does not know it.
  EXPECT_EQ(Run({"compress", "--partial", input_.c_str(), output_.c_str()}), kExitUsage);
}

TEST_F(CommandLineTest, OffsetFormsReachTheSameStream) {
  const Bytes data = vellox::testing::MixedData(3000);
  // 0x7EDB is 32475, and that many random bytes come first, so the stream starts exactly at the
  // offset that the forms below spell.
  vellox::testing::WriteBytes(
      input_, vellox::testing::Concat(
                  {vellox::testing::RandomData(0x7EDB), vellox::testing::ZlibCompress(data)}));
  // The forms vary letter case, the prefix and leading zeros, up to sixteen digits.
  for (const char* offset : {"00007EDB", "00007edb", "7EDB", "7edb", "0x7EDB", "0X7EDB",
                             "0x00007edb", "0000000000007EDB"}) {
    std::filesystem::remove(output_);
    // The output is removed before each run, so one form cannot pass on the file left by another.
    EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), offset}), kExitCompleted) << offset;
    EXPECT_EQ(vellox::testing::ReadBytes(output_), data) << offset;
  }
}

TEST_F(CommandLineTest, MalformedOffsetsAreUsageErrorsThatShowTheForms) {
  // A valid stream stands at offset 0, so a malformed offset that was leniently read as zero would
  // expand it and fail this test.
  vellox::testing::WriteBytes(input_,
                              vellox::testing::ZlibCompress(vellox::testing::MixedData(300)));
  for (const Language language : {Language::English, Language::Japanese}) {
    language_ = language;
    // Spaces, a sign, a wrong digit and a doubled prefix are refused. So is a run of zeros longer
    // than sixteen digits, although its value would be zero, and 0x10000000000000000, which is one
    // more than 64 bits can hold.
    for (const char* offset : {"", "0x", " 7EDB", "7EDB ", "+7EDB", "7EDG", "0x0x7EDB",
                               "00000000000000000", "0x10000000000000000"}) {
      // The status is the usage one, unlike a well-formed offset past the end of the file, which
      // gives kExitFailed.
      EXPECT_EQ(Run({"expand", input_.c_str(), output_.c_str(), offset}), kExitUsage) << offset;
      // The reason, then the command's usage line as after any usage error.
      EXPECT_EQ(err_, Said(MessageId::Error) + ": " + Said(MessageId::BadOffset) + ": " + offset +
                          " (" + Said(MessageId::OffsetForms) + ")\n" +
                          "usage: vellox expand [OPTIONS] INPUT OUTPUT OFFSET\n");
      EXPECT_FALSE(vellox::testing::Exists(output_));
    }
  }
}

TEST_F(CommandLineTest, HintsAreInTheUsersLanguageToo) {
  // "expnad" is "expand" with two letters swapped, close enough to earn a suggestion.
  const std::pair<Language, const char*> hints[] = {
      {Language::English, "vellox: unknown command \"expnad\"; did you mean \"expand\"?\n"},
      {Language::Japanese,
       "vellox: "
       "\xe4\xb8\x8d\xe6\x98\x8e\xe3\x81\xaa\xe3\x82\xb3\xe3\x83\x9e\xe3\x83\xb3\xe3\x83\x89 "
       "\"expnad\"\xe3\x80\x82\"expand\" \xe3\x81\xae\xe3\x81\x93\xe3\x81\xa8\xe3\x81\x8b?\n"},
  };
  for (const auto& [language, hint] : hints) {
    language_ = language;
    EXPECT_EQ(Run({"expnad", input_.c_str(), output_.c_str(), "0"}), kExitUsage);
    // Compares the whole text: when a suggestion is made, no usage line follows it.
    EXPECT_EQ(err_, hint);
  }
}

// What replace says of a summary: each attempt, padding and shortfall, in either language.
struct ReplaceReportCase {
  FitAttempt attempt;
  // Used by the two lines that report a replacement.
  std::uint64_t padding;
  // Used by the line for a stream that does not fit. Zero there means that the closest stream is
  // one byte short, a gap that padding cannot fill.
  std::uint64_t overBy;
  const char* replaced;      // English, real run
  const char* wouldReplace;  // English, dry run
  const char* doesNotFit;    // English, when it is the closest
  // Must appear in the Japanese lines as well, so it consists of figures and names that are not
  // translated.
  const char* named;         // what every line names, the settings or the iterations
};

TEST(ReplaceReportTest, EveryAttemptPaddingAndShortfallInEitherLanguage) {
  // One summary feeds all three lines, so a case can carry both a padding and an excess, as the
  // zlib one does with 1 and 1. The settings are printed in the order they are stored: {9, 8, 15,
  // Z_DEFAULT_STRATEGY} reads 9/8/15/default.
  const ReplaceReportCase cases[] = {
      {{FitTier::OwnSettings, {9, 8, 15, Z_DEFAULT_STRATEGY}, 0},
       0,
       4924,
       "game-new.dat: 00007EDB: the 12112-byte stream replaced by its own settings "
       "9/8/15/default with 0 bytes of padding",
       "00007EDB: the 12112-byte stream would be replaced by its own settings 9/8/15/default "
       "with 0 bytes of padding, would be written to game-new.dat",
       "does not fit: game.dat: the closest new stream, by its own settings 9/8/15/default, is "
       "4924 bytes over the 12112-byte stream at 00007EDB",
       "9/8/15/default"},
      {{FitTier::Zlib, {6, 9, 15, Z_FILTERED}, 0},
       1,
       1,
       "game-new.dat: 00007EDB: the 12112-byte stream replaced by zlib 6/9/15/filtered with 1 "
       "byte of padding",
       "00007EDB: the 12112-byte stream would be replaced by zlib 6/9/15/filtered with 1 byte "
       "of padding, would be written to game-new.dat",
       "does not fit: game.dat: the closest new stream, by zlib 6/9/15/filtered, is 1 bytes "
       "over the 12112-byte stream at 00007EDB",
       "6/9/15/filtered"},
      {{FitTier::Zopfli, {}, 15},
       37,
       0,
       "game-new.dat: 00007EDB: the 12112-byte stream replaced by zopfli (15 iterations) with "
       "37 bytes of padding",
       "00007EDB: the 12112-byte stream would be replaced by zopfli (15 iterations) with 37 "
       "bytes of padding, would be written to game-new.dat",
       "does not fit: game.dat: the closest new stream, by zopfli (15 iterations), is 1 byte "
       "short of the 12112-byte stream at 00007EDB, which no padding fills",
       "15"},
      {{FitTier::Unchanged, {}, 0},
       0,
       0,
       "game-new.dat: 00007EDB: the 12112-byte stream replaced by the stream as it is with 0 "
       "bytes of padding",
       "00007EDB: the 12112-byte stream would be replaced by the stream as it is with 0 bytes "
       "of padding, would be written to game-new.dat",
       "does not fit: game.dat: the closest new stream, by the stream as it is, is 1 byte short "
       "of the 12112-byte stream at 00007EDB, which no padding fills",
       "12112"},
  };
  for (const ReplaceReportCase& c : cases) {
    SCOPED_TRACE(c.replaced);
    // The stream's offset and its length in bytes, which every expected line mentions; the outcome
    // of the fit is filled in below.
    ReplaceSummary summary{0x7EDB, 12112, {}, {}};
    summary.fit.attempt = c.attempt;
    summary.fit.padding = c.padding;
    summary.fit.overBy = c.overBy;
    const std::string english[] = {ReplacedLine(summary, "game-new.dat", false, Language::English),
                                   ReplacedLine(summary, "game-new.dat", true, Language::English),
                                   DoesNotFitLine(summary, "game.dat", Language::English)};
    EXPECT_EQ(english[0], c.replaced);
    EXPECT_EQ(english[1], c.wouldReplace);
    EXPECT_EQ(english[2], c.doesNotFit);
    const std::string japanese[] = {
        ReplacedLine(summary, "game-new.dat", false, Language::Japanese),
        ReplacedLine(summary, "game-new.dat", true, Language::Japanese),
        DoesNotFitLine(summary, "game.dat", Language::Japanese)};
    const std::string padding = std::to_string(c.padding);
    // With overBy at 0 the line says "1 byte short", so the number to look for is 1 and not 0.
    const std::string over = c.overBy > 0 ? std::to_string(c.overBy) : "1";
    // The index picks the expectation: 0 and 1 are the real and the dry run, which name the
    // padding and the new file; 2 is the refusal, which names the excess and the input file.
    for (std::size_t i = 0; i < std::size(japanese); ++i) {
      const std::string& line = japanese[i];
      EXPECT_NE(line, english[i]);
      EXPECT_NE(line.find(c.named), std::string::npos) << line;
      EXPECT_NE(line.find("00007EDB"), std::string::npos) << line;
      EXPECT_NE(line.find("12112"), std::string::npos) << line;
      EXPECT_NE(line.find(i < 2 ? padding : over), std::string::npos) << line;
      EXPECT_NE(line.find(i < 2 ? "game-new.dat" : "game.dat"), std::string::npos) << line;
      // File names may stay as they are; other ASCII words that the helper reports would be
      // leftover English.
      EXPECT_EQ(vellox::testing::StrayAsciiWords(line, {"game.dat", "game-new.dat"}),
                std::vector<std::string>{})
          << line;
    }
  }
}

// A stream of a smaller window than zopfli's: the refusal says that zopfli was not tried.
TEST(ReplaceReportTest, DoesNotFitSaysWhenZopfliWasNotTried) {
  ReplaceSummary summary{0x7EDB, 12112, {}, {}};
  // The third figure is the window size as a power of two: 12 means 4 KiB, smaller than the 32 KiB
  // that the message gives for zopfli.
  summary.fit.attempt = {FitTier::Zlib, {9, 9, 12, Z_DEFAULT_STRATEGY}, 0};
  summary.fit.overBy = 3;
  // This flag is what adds the sentence after the semicolon.
  summary.fit.zopfliSkipped = true;
  EXPECT_EQ(DoesNotFitLine(summary, "game.dat", Language::English),
            "does not fit: game.dat: the closest new stream, by zlib 9/9/12/default, is 3 bytes "
            "over the 12112-byte stream at 00007EDB; zopfli was not tried, as its 32 KiB window "
            "is larger than the stream's");
  // Checks just the added remark, as the rest of the Japanese line is covered by the test above.
  const std::string japanese = DoesNotFitLine(summary, "game.dat", Language::Japanese);
  EXPECT_NE(japanese.find("zopfli は試していない"), std::string::npos) << japanese;
}

}  // namespace
}  // namespace vellox::cli
