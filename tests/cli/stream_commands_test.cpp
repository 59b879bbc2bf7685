// `vellox scan` and `vellox extract`, run as a user would.
#include "cli/command_table.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/stream_listing.h"
#include "core/files/file_system.h"
#include "core/formats/hex_offset.h"
#include "core/scan/extract_manifest.h"
#include "res/message_catalog.h"
#include "tests/support/captured_run.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using testing::Bytes;
using testing::ExpectedStream;

// The line that the listing prints for `stream`; its exact form is tested on literals.
std::string Line(const ExpectedStream& stream, ListingFormat format = ListingFormat::Text,
                 std::string_view file = {}) {
  // The zlib data starts two bytes after the stream's offset, past the header; the offset is
  // widened before the addition. zlib's message is passed only for the damage that has one, and
  // its pointer stays valid because `stream` outlives the call.
  return ListingLine(
      {stream.offset, stream.compressed, stream.decompressed, stream.level, stream.window,
       stream.damage, StreamFormat::Zlib, std::uint64_t{stream.offset} + 2, std::nullopt,
       stream.damage == StreamDamage::ZlibMessage ? stream.zlibMessage.c_str() : nullptr},
      format, Language::English, /*recipe=*/nullptr, file);
}

std::string JsonLine(const ExpectedStream& stream) {
  return Line(stream, ListingFormat::JsonLines);
}

// Runs command lines through RunCaptured and keeps what the last one printed in out_ and err_,
// which the next Run replaces. Each test writes its own input_, so one that does not has a missing
// file to work with.
class StreamCommandsTest : public ::testing::Test {
 protected:
  // language_ is read at each call, so a test may switch it between runs; Said then words its
  // messages in the same language.
  int Run(const std::vector<const char*>& args) {
    const testing::CapturedRun run = testing::RunCaptured(args, "", language_);
    out_ = run.out;
    err_ = run.err;
    return run.status;
  }
  // The names in `folder_`, sorted.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    // The iterator gives the entries in no fixed order, hence the sort below, and it throws when
    // the folder does not exist: call this only after a run that has created it.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The path that extract gives a complete stream. It is joined by the program's own PathInFolder,
  // so it also holds for a folder_ that ends in a separator.
  std::string PathFor(const ExpectedStream& stream) const {
    return PathInFolder(folder_, FormatHexOffset(stream.offset) + ".bin");
  }

  std::string Said(MessageId id) const { return CatalogText(id, language_); }
  // The system's words for why `path` cannot be opened as input, in UTF-8: the reason the
  // command line adds after the path.
  static std::string ReasonOpening(const std::string& path) {
    // Opens the path for real, so the expected words are those of the system the test runs on. A
    // path that does open gives "(opened)", which shows up in the failed comparison.
    const FileResult<InputFile> file = NativeFileSystem().OpenInput(path.c_str());
    return file ? "(opened)" : Utf8FromSystemText(SystemErrorText(file.Error().systemCode));
  }

  Language language_ = Language::English;
  const testing::StreamLayout& layout_ = testing::TheStreamLayout();
  // Has to stay before input_ and folder_, which are initialized from it in the order of
  // declaration.
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  // Two levels deep, and neither exists at first: extract has to create both, and a test can block
  // it with a file named "streams".
  std::string folder_ = dir_.Path("streams/found");
  std::string out_, err_;
};

TEST_F(StreamCommandsTest, ScanPrintsOneLineAStreamInFileOrder) {
  testing::WriteBytes(input_, layout_.file);
  EXPECT_EQ(Run({"scan", input_.c_str()}), kExitCompleted);
  // The layout also holds an empty stream, one with a bad trailer and a truncated one. A plain
  // scan lists none of them: the empty one is below the default minimum size, and the other two
  // need --damaged.
  EXPECT_EQ(out_, Line(layout_.first) + Line(layout_.second) + Line(layout_.third) +
                      Line(layout_.hundred));
  EXPECT_EQ(err_, "");
}

TEST_F(StreamCommandsTest, ScanLineGivesTheOffsetThatExpandTakes) {
  // The filler is 0x7EDB bytes long and holds no header, so the empty stream starts at 00007EDB.
  // That stream takes 8 bytes, which puts the next one at 0x7EDB + 8 = 0x7EE3.
  testing::WriteBytes(input_,
                      testing::Concat({testing::HeaderFreeFiller(0x7EDB, 1), testing::EmptyStream(),
                                       testing::ZlibCompress(testing::MixedData(1000), 9)}));
  // The minimum of 0 is needed to list the stream that decompresses to nothing.
  EXPECT_EQ(Run({"scan", "--min-size", "0", input_.c_str()}), kExitCompleted);
  // Written out instead of built with Line. The level is the two-bit value from the zlib header,
  // not the one given to the compressor: the stream made with level 9 is listed as level=3.
  const std::string expected =
      "00007EDB format=zlib compressed=8 decompressed=0 level=2 window=32768\n"
      "00007EE3 format=zlib compressed=" +
      std::to_string(testing::ZlibCompress(testing::MixedData(1000), 9).size()) +
      " decompressed=1000 level=3 window=32768\n";
  EXPECT_EQ(out_, expected);
  const std::string output = dir_.Path("out.bin");
  // The offset goes to expand just as the scan printed it, and has to lead to the same stream.
  EXPECT_EQ(Run({"expand", input_.c_str(), output.c_str(), "00007EE3"}), kExitCompleted);
  EXPECT_EQ(testing::ReadBytes(output), testing::MixedData(1000));
}

// Lines of each format, and extract writing each member's and entry's data.
TEST_F(StreamCommandsTest, ScanAndExtractGzipMembersAndZipEntries) {
  const Bytes one = testing::MixedData(3000, 1), two = testing::MixedData(2000, 2),
              three = testing::MixedData(4000, 3);
  const Bytes first = testing::GzipMember(one, {.name = "a b.txt"});
  const Bytes second = testing::GzipMember(two);
  // With a data descriptor the CRC-32 and the sizes follow the data instead of standing in the
  // local header, so the scan cannot rely on the header for them.
  const testing::ZipEntryFields entry{.name = "dir/c.txt",
                                      .descriptor = testing::ZipDescriptor::Signed};
  const Bytes zipped = testing::ZipEntry(three, entry);
  // An entry stored without compression has no deflate stream in it: neither the listing nor the
  // folder below has anything for it.
  const Bytes stored = testing::ZipEntry(one, {.deflated = false});
  testing::WriteBytes(input_, testing::Concat({first, second, zipped, stored}));
  const std::size_t zipAt = first.size() + second.size();
  EXPECT_EQ(Run({"scan", input_.c_str()}), kExitCompleted);
  // The compressed size covers the whole member or entry, with its header and trailer. Only the
  // zip line has data=, the offset after the local header where the compressed data begins, and
  // name= is left out when the member has no name.
  EXPECT_EQ(out_, "00000000 format=gzip compressed=" + std::to_string(first.size()) +
                      " decompressed=3000 name=\"a b.txt\"\n" + FormatHexOffset(first.size()) +
                      " format=gzip compressed=" + std::to_string(second.size()) +
                      " decompressed=2000\n" + FormatHexOffset(zipAt) +
                      " format=zip compressed=" + std::to_string(zipped.size()) +
                      " decompressed=4000 data=" + FormatHexOffset(zipAt + entry.HeaderLength()) +
                      " name=\"dir/c.txt\"\n");
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  const std::pair<std::size_t, const Bytes*> written[] = {
      {0, &one}, {first.size(), &two}, {zipAt, &three}};
  std::string paths;
  // The paths are collected in file order, the order in which extract has to print them.
  for (const auto& [offset, data] : written) {
    const std::string path = PathInFolder(folder_, FormatHexOffset(offset) + ".bin");
    paths += path + "\n";
    EXPECT_EQ(testing::ReadBytes(path), *data) << path;
  }
  EXPECT_EQ(out_, paths);
  EXPECT_EQ(FolderNames().size(), 3u + 1);  // and the manifest
}

TEST_F(StreamCommandsTest, ScanDamagedJsonLines) {
  testing::WriteBytes(input_, layout_.file);
  EXPECT_EQ(Run({"scan", "--json", "--damaged", input_.c_str()}), kExitCompleted);
  // The damaged streams stand among the complete ones by offset, not in a group of their own.
  EXPECT_EQ(out_, JsonLine(layout_.first) + JsonLine(layout_.second) + JsonLine(layout_.third) +
                      JsonLine(layout_.badTrailer) + JsonLine(layout_.hundred) +
                      JsonLine(layout_.truncated));
  EXPECT_NE(out_.find("\"damaged\":\"the stream is cut short\"}\n"), std::string::npos);
}

// The text listing says what went wrong in the user's language; the JSON listing keeps the
// English that scripts read.
TEST_F(StreamCommandsTest, ScanDamagedInJapanese) {
  testing::WriteBytes(input_, layout_.file);
  // A stop on failure, since this output is the reference for the Japanese run below.
  ASSERT_EQ(Run({"scan", "--json", "--damaged", input_.c_str()}), kExitCompleted);
  const std::string englishJson = out_;
  language_ = Language::Japanese;
  EXPECT_EQ(Run({"scan", "--json", "--damaged", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, englishJson);
  EXPECT_EQ(Run({"scan", "--damaged", input_.c_str()}), kExitCompleted);
  const std::string cut = " 破損: ストリームが途中で切れている\n";
  // The truncated stream is the last one in the file, so its reason has to end the whole output.
  EXPECT_EQ(out_.substr(out_.size() - cut.size()), cut) << out_;
  // Only the word before it is translated; zlib's own message stays as zlib gives it.
  EXPECT_NE(out_.find(" 破損: incorrect data check\n"), std::string::npos) << out_;
}

// The threads split the file into pieces of at least 1 MiB: a file of several, with the
// layout's streams across the splits, lists the same with any number of them.
TEST_F(StreamCommandsTest, ScanListsTheSameWithAnyNumberOfThreads) {
  Bytes file;
  // Whole copies are added until the file has at least 5 MiB, so the division below has no
  // remainder.
  while (file.size() < (std::size_t{5} << 20))
    file.insert(file.end(), layout_.file.begin(), layout_.file.end());
  testing::WriteBytes(input_, file);
  const auto copies = static_cast<std::ptrdiff_t>(file.size() / layout_.file.size());
  ASSERT_EQ(Run({"scan", "--damaged", "-j", "1", input_.c_str()}), kExitCompleted);
  const std::string oneThread = out_;
  // Makes sure that the reference is a full listing. Each copy counts for five lines, four
  // complete streams and the one with the bad trailer. The truncated stream is not counted on,
  // because inside the file the next copy's bytes follow it.
  EXPECT_GE(std::count(oneThread.begin(), oneThread.end(), '\n'), copies * 5);
  for (const char* jobs : {"2", "5", "16"}) {
    EXPECT_EQ(Run({"scan", "--damaged", "--jobs", jobs, input_.c_str()}), kExitCompleted);
    EXPECT_EQ(out_, oneThread) << jobs;
  }
  // The default number of threads has to give the same listing as well.
  EXPECT_EQ(Run({"scan", "--damaged", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, oneThread);
}

TEST_F(StreamCommandsTest, ExtractWritesTheSameFilesWithAnyNumberOfThreads) {
  Bytes file;
  while (file.size() < (std::size_t{3} << 20))
    file.insert(file.end(), layout_.file.begin(), layout_.file.end());
  testing::WriteBytes(input_, file);
  ASSERT_EQ(Run({"extract", "--damaged", "-j", "1", input_.c_str(), folder_.c_str()}),
            kExitCompleted);
  const std::string oneThread = out_;
  const std::vector<std::string> names = FolderNames();
  // More than a single copy of the layout would give without damage, so the comparisons below are
  // not between nearly empty folders.
  EXPECT_GT(names.size(), 4u);
  const std::string manifest = PathInFolder(folder_, kManifestName);
  // Read now, because the loop removes the folder.
  const Bytes oneThreadManifest = testing::ReadBytes(manifest);
  for (const char* jobs : {"3", "16"}) {
    // Files left from the previous run would be refused as existing, and could also hide one that
    // this run failed to write.
    std::filesystem::remove_all(folder_);
    EXPECT_EQ(Run({"extract", "--damaged", "--jobs", jobs, input_.c_str(), folder_.c_str()}),
              kExitCompleted);
    EXPECT_EQ(out_, oneThread) << jobs;
    EXPECT_EQ(FolderNames(), names) << jobs;
    // The manifest has to be the same byte for byte, so the number of threads must not show in its
    // order or content.
    EXPECT_EQ(testing::ReadBytes(manifest), oneThreadManifest) << jobs;
  }
}

TEST_F(StreamCommandsTest, OptionsMayStandAnywhereBeforeTheDoubleDash) {
  testing::WriteBytes(input_, layout_.file);
  // A minimum of 101 drops layout_.hundred, which the default lists, so the output shows that the
  // option took effect in each position and spelling.
  const std::string expected = Line(layout_.first) + Line(layout_.second) + Line(layout_.third);
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"scan", input_.c_str(), "--min-size", "101"},
        std::vector<const char*>{"scan", "--min-size=101", input_.c_str()},
        std::vector<const char*>{"scan", "--min-size=101", "--", input_.c_str()}}) {
    EXPECT_EQ(Run(args), kExitCompleted);
    EXPECT_EQ(out_, expected);
  }
  // After "--" a word that looks like an option is a path.
  EXPECT_EQ(Run({"scan", "--", "--damaged"}), kExitFailed);
  // The exit status is that of a failed run, not of a usage error: the word got as far as the file
  // system as a name.
  EXPECT_EQ(err_,
            Said(MessageId::OpenFailed) + ": --damaged: " + ReasonOpening("--damaged") + "\n");
}

// One stream with both of its lines written out in full. `recipe` is null when none was asked for,
// and `file` is empty when the line is not to name it.
struct ListingLineCase {
  const char* name;
  FoundStream stream;
  const char* recipe;
  std::string_view file;
  const char* text;
  const char* json;
};

// The rows also fix what happens to a recipe that does not apply. With a damaged stream the text
// leaves it out and the JSON has null, as in ZlibDamagedAndLarge; a complete gzip member gives
// recipe=none and null, as in GzipWithoutName. Each offset takes its own width: in
// ZipDataBeyondFourGiB the entry's FFFFFFF0 keeps eight digits while its data offset has sixteen.
// In the text zlib's message is printed as it is, control characters included, but a name is
// quoted and escaped as in JSON.
const ListingLineCase kListingLineCases[] = {
    {"Zlib",
     {0x7EDB, 8, 0, 2, 32768, StreamDamage::None, StreamFormat::Zlib, 0x7EDD},
     nullptr,
     {},
     "00007EDB format=zlib compressed=8 decompressed=0 level=2 window=32768\n",
     "{\"offset\":\"00007EDB\",\"format\":\"zlib\",\"compressed\":8,\"decompressed\":0,"
     "\"level\":2,\"window\":32768,\"data\":\"00007EDD\",\"name\":null,\"damaged\":null}\n"},
    {"ZlibDamagedAndLarge",
     {0xABCDEF01, 4000000000u, 9000000000u, 3, 256, StreamDamage::ZlibMessage, StreamFormat::Zlib,
      0xABCDEF03, std::nullopt, "incorrect data check"},
     "6/8/15/default",
     {},
     "ABCDEF01 format=zlib compressed=4000000000 decompressed=9000000000 level=3 window=256 "
     "damaged: incorrect data check\n",
     "{\"offset\":\"ABCDEF01\",\"format\":\"zlib\",\"compressed\":4000000000,"
     "\"decompressed\":9000000000,\"level\":3,\"window\":256,\"data\":\"ABCDEF03\","
     "\"name\":null,\"damaged\":\"incorrect data check\",\"recipe\":null}\n"},
    {"ZlibNamingTheFile",
     {0x7EDB, 8, 0, 2, 32768, StreamDamage::None, StreamFormat::Zlib, 0x7EDD},
     "9/8/15/default",
     "dir/say \"hi\"\\.dat",
     "dir/say \"hi\"\\.dat:00007EDB format=zlib compressed=8 decompressed=0 level=2 window=32768 "
     "recipe=9/8/15/default\n",
     "{\"file\":\"dir/say \\\"hi\\\"\\\\.dat\",\"offset\":\"00007EDB\",\"format\":\"zlib\","
     "\"compressed\":8,\"decompressed\":0,\"level\":2,\"window\":32768,\"data\":\"00007EDD\","
     "\"name\":null,\"damaged\":null,\"recipe\":\"9/8/15/default\"}\n"},
    {"MessageEscaped",
     {0x10, 20, 30, 1, 512, StreamDamage::ZlibMessage, StreamFormat::Zlib, 0x12, std::nullopt,
      "a \"quoted\" \\ path\n\x01"},
     nullptr,
     {},
     "00000010 format=zlib compressed=20 decompressed=30 level=1 window=512 damaged: "
     "a \"quoted\" \\ path\n\x01\n",
     "{\"offset\":\"00000010\",\"format\":\"zlib\",\"compressed\":20,\"decompressed\":30,"
     "\"level\":1,\"window\":512,\"data\":\"00000012\",\"name\":null,"
     "\"damaged\":\"a \\\"quoted\\\" \\\\ path\\u000a\\u0001\"}\n"},
    {"GzipWithoutName",
     {0x20, 40, 100, 0, 0, StreamDamage::None, StreamFormat::Gzip, 0x2A},
     "6/8/15/default",
     {},
     "00000020 format=gzip compressed=40 decompressed=100 recipe=none\n",
     "{\"offset\":\"00000020\",\"format\":\"gzip\",\"compressed\":40,\"decompressed\":100,"
     "\"level\":null,\"window\":null,\"data\":\"0000002A\",\"name\":null,\"damaged\":null,"
     "\"recipe\":null}\n"},
    // A gzip name is ISO 8859-1: its byte E9 is é; a zip name may be UTF-8 already.
    {"GzipNameEscaped",
     {0x20, 40, 100, 0, 0, StreamDamage::CrcMismatch, StreamFormat::Gzip, 0x36,
      "a \"b\"\t\xE9.txt"},
     nullptr,
     {},
     "00000020 format=gzip compressed=40 decompressed=100 name=\"a \\\"b\\\"\\u0009\\u00e9.txt\" "
     "damaged: CRC-32 mismatch\n",
     "{\"offset\":\"00000020\",\"format\":\"gzip\",\"compressed\":40,\"decompressed\":100,"
     "\"level\":null,\"window\":null,\"data\":\"00000036\","
     "\"name\":\"a \\\"b\\\"\\u0009\\u00e9.txt\",\"damaged\":\"CRC-32 mismatch\"}\n"},
    {"ZipEntry",
     {0x1000, 75, 200, 0, 0, StreamDamage::None, StreamFormat::Zip, 0x1029,
      "dir/\xC3\xA9t\xC3\xA9 1.txt"},
     nullptr,
     {},
     "00001000 format=zip compressed=75 decompressed=200 data=00001029 "
     "name=\"dir/\xC3\xA9t\xC3\xA9 1.txt\"\n",
     "{\"offset\":\"00001000\",\"format\":\"zip\",\"compressed\":75,\"decompressed\":200,"
     "\"level\":null,\"window\":null,\"data\":\"00001029\",\"name\":\"dir/\xC3\xA9t\xC3\xA9 "
     "1.txt\",\"damaged\":null}\n"},
    // A lone continuation byte, a truncated sequence and an overlong form are not UTF-8.
    {"ZipNameNotUtf8",
     {0x0, 75, 200, 0, 0, StreamDamage::SizesMismatch, StreamFormat::Zip, 0x22, "\x80\xC3\xC0\xAF"},
     "6/8/15/default",
     "in.zip",
     "in.zip:00000000 format=zip compressed=75 decompressed=200 data=00000022 "
     "name=\"\\u0080\\u00c3\\u00c0\\u00af\" damaged: sizes mismatch\n",
     "{\"file\":\"in.zip\",\"offset\":\"00000000\",\"format\":\"zip\",\"compressed\":75,"
     "\"decompressed\":200,\"level\":null,\"window\":null,\"data\":\"00000022\","
     "\"name\":\"\\u0080\\u00c3\\u00c0\\u00af\",\"damaged\":\"sizes mismatch\","
     "\"recipe\":null}\n"},
    // Offsets from 4 GiB on take sixteen digits.
    {"ZlibBeyondFourGiB",
     {0x100000064, 5000000000u, 7, 0, 1024, StreamDamage::None, StreamFormat::Zlib, 0x100000066},
     nullptr,
     {},
     "0000000100000064 format=zlib compressed=5000000000 decompressed=7 level=0 window=1024\n",
     "{\"offset\":\"0000000100000064\",\"format\":\"zlib\",\"compressed\":5000000000,"
     "\"decompressed\":7,\"level\":0,\"window\":1024,\"data\":\"0000000100000066\","
     "\"name\":null,\"damaged\":null}\n"},
    {"ZipDataBeyondFourGiB",
     {0xFFFFFFF0, 90, 7, 0, 0, StreamDamage::None, StreamFormat::Zip, 0x100000010, "z"},
     nullptr,
     {},
     "FFFFFFF0 format=zip compressed=90 decompressed=7 data=0000000100000010 name=\"z\"\n",
     "{\"offset\":\"FFFFFFF0\",\"format\":\"zip\",\"compressed\":90,\"decompressed\":7,"
     "\"level\":null,\"window\":null,\"data\":\"0000000100000010\",\"name\":\"z\","
     "\"damaged\":null}\n"},
};

class ListingLineTest : public ::testing::TestWithParam<ListingLineCase> {};

TEST_P(ListingLineTest, TextAndJson) {
  // Both formats are made from the same row, and in English only: the wording in other languages
  // has its own test below.
  const ListingLineCase& line = GetParam();
  EXPECT_EQ(
      ListingLine(line.stream, ListingFormat::Text, Language::English, line.recipe, line.file),
      line.text);
  EXPECT_EQ(
      ListingLine(line.stream, ListingFormat::JsonLines, Language::English, line.recipe, line.file),
      line.json);
}

INSTANTIATE_TEST_SUITE_P(Lines, ListingLineTest, ::testing::ValuesIn(kListingLineCases),
                         [](const ::testing::TestParamInfo<ListingLineCase>& param) {
                           // The row's name becomes part of the test's name, so gtest needs it to
                           // be unique and made of letters and digits.
                           return std::string(param.param.name);
                         });

// Each kind of damage as the listings say it: the text listing in either language, as the
// message table words it (zlib's own message as it stands); the JSON listing in the English
// that scripts read, in every language.
TEST(ListingDamageTest, TextInTheUsersLanguageJsonInEnglish) {
  struct Wording {
    StreamDamage damage;
    // Set only for ZlibMessage; the other kinds pass null and take their words from the message
    // table.
    const char* zlibMessage;
    const char* english;
    const char* japanese;
  };
  const Wording wordings[] = {
      {StreamDamage::ZlibMessage, "invalid distance too far back", "invalid distance too far back",
       "invalid distance too far back"},
      {StreamDamage::CutShort, nullptr, "the stream is cut short", "ストリームが途中で切れている"},
      {StreamDamage::CrcMismatch, nullptr, "CRC-32 mismatch", "CRC-32 が一致しない"},
      {StreamDamage::IsizeMismatch, nullptr, "ISIZE mismatch", "ISIZE が一致しない"},
      {StreamDamage::SizesMismatch, nullptr, "sizes mismatch", "サイズが一致しない"},
      {StreamDamage::UnknownZlibFailure, nullptr, "unknown error", "不明なエラー"},
  };
  // The part before the damage is the same for each row and in both languages. A gzip line has no
  // level or window, so the two zeros in the stream below do not show.
  const std::string text = "00000010 format=gzip compressed=20 decompressed=30 ";
  for (const Wording& wording : wordings) {
    // The data offset 0x1A is 0x10 plus the ten bytes of a gzip header without optional fields.
    const FoundStream stream{0x10,
                             20,
                             30,
                             0,
                             0,
                             wording.damage,
                             StreamFormat::Gzip,
                             0x1A,
                             std::nullopt,
                             wording.zlibMessage};
    EXPECT_EQ(ListingLine(stream, ListingFormat::Text, Language::English),
              text + "damaged: " + wording.english + "\n");
    // The label before the reason is translated too, even where the reason is zlib's English
    // message.
    EXPECT_EQ(ListingLine(stream, ListingFormat::Text, Language::Japanese),
              text + "破損: " + wording.japanese + "\n");
    // The expected JSON does not depend on `language`: both passes compare with the same English
    // text.
    for (const Language language : {Language::English, Language::Japanese}) {
      EXPECT_EQ(ListingLine(stream, ListingFormat::JsonLines, language),
                "{\"offset\":\"00000010\",\"format\":\"gzip\",\"compressed\":20,"
                "\"decompressed\":30,\"level\":null,\"window\":null,\"data\":\"0000001A\","
                "\"name\":null,\"damaged\":\"" +
                    std::string(wording.english) + "\"}\n");
    }
  }
}

TEST_F(StreamCommandsTest, UsageErrorsTouchNothing) {
  // The input exists and is valid, so a run that got past its arguments would complete or print
  // something instead of ending as a usage error.
  testing::WriteBytes(input_, layout_.file);
  const char* in = input_.c_str();
  const char* dir = folder_.c_str();
  // Some rows are options of the other command: --force belongs to extract and --json to scan. In
  // the third row the path is taken as the value of --min-size, where it is no number.
  // 18446744073709551616 is 2^64, one more than 64 bits can hold, and 0 and 257 are numbers of
  // threads outside the accepted range.
  const std::vector<std::vector<const char*>> misuses = {
      {"scan"},
      {"scan", "--"},
      {"scan", "--min-size", in},
      {"scan", in, "--min-size"},
      {"scan", "--min-size", "-1", in},
      {"scan", "--min-size", "+1", in},
      {"scan", "--min-size", "1k", in},
      {"scan", "--min-size", "", in},
      {"scan", "--min-size=", in},
      {"scan", "--min-size", "18446744073709551616", in},
      {"scan", "--force", in},
      {"scan", "-d", in},
      {"scan", "--dmaged", in},
      {"scan", "-j", "0", in},
      {"scan", "--jobs", "-2", in},
      {"scan", "--jobs=many", in},
      {"scan", "-j", "257", in},
      {"extract", "-j", "0", in, dir},
      {"extract", "--jobs", "257", in, dir},
      {"extract", in},
      {"extract", in, dir, dir},
      {"extract", in, ""},
      {"extract", "--partial", in, dir},
      {"extract", "--json", in, dir},
  };
  for (const auto& args : misuses) {
    EXPECT_EQ(Run(args), kExitUsage) << ::testing::PrintToString(args);
    // The reason, then the usage line.
    EXPECT_EQ(err_.rfind("vellox: ", 0), 0u) << err_;
    // The first newline ends the reason, and the usage has to start right after it. With neither
    // in the text the check still fails, since npos + 1 is 0 and not npos.
    EXPECT_EQ(err_.find("usage: vellox"), err_.find('\n') + 1) << err_;
    EXPECT_EQ(out_, "");
  }
  // The parent of folder_, so that a run which created only the outer folder is caught as well.
  EXPECT_FALSE(testing::Exists(dir_.Path("streams")));
}

TEST_F(StreamCommandsTest, HelpOfEachCommand) {
  // `shown` has to appear in the command's help, and `otherUsage` must not: each help is about its
  // own command alone.
  struct Help {
    const char* command;
    std::vector<const char*> shown;
    const char* otherUsage;
  };
  const Help helps[] = {
      {"scan",
       {"usage: vellox scan [OPTIONS] INPUT...\n", "--min-size N", "--damaged", "--json"},
       "vellox extract"},
      {"extract",
       {"usage: vellox extract [OPTIONS] INPUT DIR\n", "--min-size N", "--force", "--damaged"},
       "vellox scan"},
  };
  for (const Help& help : helps) {
    EXPECT_EQ(Run({help.command, "--help"}), kExitCompleted);
    for (const char* text : help.shown) EXPECT_NE(out_.find(text), std::string::npos) << text;
    EXPECT_EQ(out_.find(help.otherUsage), std::string::npos) << out_;
    // Help that was asked for goes to standard output, unlike the usage text after an error.
    EXPECT_EQ(err_, "");
  }
}

TEST_F(StreamCommandsTest, ScanOfAFileThatCannotBeOpened) {
  // input_ was not written in this test, so there is no such file.
  EXPECT_EQ(Run({"scan", input_.c_str()}), kExitFailed);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_,
            Said(MessageId::OpenFailed) + ": " + input_ + ": " + ReasonOpening(input_) + "\n");
}

TEST_F(StreamCommandsTest, ListingThatCannotBePrintedFails) {
  testing::WriteBytes(input_, layout_.file);
  // A stream opened only for reading takes no output, so printing the listing has to fail.
  std::FILE* readOnly = std::fopen(input_.c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  std::FILE* err = std::tmpfile();
  const char* args[] = {"scan", input_.c_str()};
  EXPECT_EQ(DispatchCommandLine(args, readOnly, err), kExitFailed);
  std::fclose(readOnly);
  // One message for the run, although the listing would have had several lines.
  EXPECT_EQ(testing::ContentsAndClose(err), Said(MessageId::WriteFailed) + ": stdout\n");
}

// Every command that prints for a script fails when stdout does not take it, whatever else
// it did: a script would otherwise go on with a listing it never got.
TEST_F(StreamCommandsTest, EveryRunWhoseStdoutFailsExitsOne) {
  testing::WriteBytes(input_, layout_.file);
  const std::string data = dir_.Path("data.bin");
  testing::WriteBytes(data, layout_.firstData);
  // The offset of a real stream, so that the replace command line below is valid and fails only on
  // its output.
  const std::string offset = FormatHexOffset(layout_.first.offset);
  const std::string output = dir_.Path("out.dat");
  // Help and version count too: their text is the whole result of the run. For extract the printed
  // paths are only a report, yet failing to print them fails the run.
  const std::vector<std::vector<const char*>> commandLines = {
      {"scan", input_.c_str()},
      {"extract", input_.c_str(), folder_.c_str()},
      {"replace", "--dry-run", input_.c_str(), offset.c_str(), data.c_str(), output.c_str()},
      {"--help"},
      {"--version"},
      {"help", "extract"},
      {"scan", "--help"},
  };
  for (const std::vector<const char*>& args : commandLines) {
    // The first two words name the command line in a failure; --help and --version have just one.
    SCOPED_TRACE(args[0] + std::string(" ") + (args.size() > 1 ? args[1] : ""));
    // Opened anew for each run, so that no error state is carried over from the one before.
    std::FILE* readOnly = std::fopen(input_.c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(DispatchCommandLine(args, readOnly, err), kExitFailed);
    std::fclose(readOnly);
    EXPECT_EQ(testing::ContentsAndClose(err), Said(MessageId::WriteFailed) + ": stdout\n");
  }
  // Only the replace run names this path, and a dry run must not create it, even when its report
  // cannot be printed.
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(StreamCommandsTest, ExtractWritesEachListedStreamAndNothingElse) {
  testing::WriteBytes(input_, layout_.file);
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  EXPECT_EQ(err_, "");
  // One path a line, in file order. The manifest is written but not printed, so a script that
  // reads the list gets only the streams' files.
  EXPECT_EQ(out_, PathFor(layout_.first) + "\n" + PathFor(layout_.second) + "\n" +
                      PathFor(layout_.third) + "\n" + PathFor(layout_.hundred) + "\n");
  // Names of eight hex digits sort in the order of their offsets, and the manifest's name comes
  // after them.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{
                               FormatHexOffset(layout_.first.offset) + ".bin",
                               FormatHexOffset(layout_.second.offset) + ".bin",
                               FormatHexOffset(layout_.third.offset) + ".bin",
                               FormatHexOffset(layout_.hundred.offset) + ".bin",
                               kManifestName,
                           }));
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.first)), layout_.firstData);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.second)), layout_.secondData);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.third)), layout_.thirdData);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.hundred)), layout_.hundredData);
}

// A raw deflate stream of text between zeros, which start no stream of their own.
TEST_F(StreamCommandsTest, RawStreamsAreListedAndExtractedOnlyWithRaw) {
  std::string text;
  // Numbered lines, added until there are at least 6000 bytes; the next line cuts them to exactly
  // 6000.
  for (unsigned line = 0; text.size() < 6000; ++line) text += "line " + std::to_string(line) + "\n";
  const Bytes data(text.begin(), text.begin() + 6000);
  // Negative window bits ask zlib for raw deflate, with neither header nor trailer.
  const Bytes stream = testing::Deflated(data, 9, -15);
  // The 0x321 zeros in front give the stream the offset 00000321.
  testing::WriteBytes(input_, testing::Concat({Bytes(0x321, 0), stream, Bytes(500, 0)}));
  const std::string line = "00000321 format=deflate compressed=" + std::to_string(stream.size()) +
                           " decompressed=6000\n";

  EXPECT_EQ(Run({"scan", input_.c_str()}), kExitCompleted);
  // A raw stream has no header to find it by, so a plain scan completes and lists nothing.
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Run({"scan", "--raw", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, line);
  EXPECT_EQ(Run({"scan", "--raw", "--json", "--recipe", input_.c_str()}), kExitCompleted);
  // With no header, the data offset is the stream's own offset. Level and window are null, and so
  // is the recipe, although the stream is complete.
  EXPECT_EQ(out_, "{\"offset\":\"00000321\",\"format\":\"deflate\",\"compressed\":" +
                      std::to_string(stream.size()) +
                      ",\"decompressed\":6000,\"level\":null,\"window\":null,\"data\":"
                      "\"00000321\",\"name\":null,\"damaged\":null,\"recipe\":null}\n");
  // The raw minimum is inclusive: 6000 still lists the 6000 bytes, and 6001 below drops them.
  EXPECT_EQ(Run({"scan", "--raw", "--raw-min", "6000", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, line);
  EXPECT_EQ(Run({"scan", "--raw", "--raw-min=6001", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Run({"scan", "--raw", "--raw-min", "x", input_.c_str()}), kExitUsage);

  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  // Nothing was found, so the folder was not created either.
  EXPECT_FALSE(std::filesystem::exists(folder_));
  EXPECT_EQ(Run({"extract", "--raw", input_.c_str(), folder_.c_str()}), kExitCompleted);
  const std::string path = PathInFolder(folder_, "00000321.bin");
  EXPECT_EQ(out_, path + "\n");
  EXPECT_EQ(testing::ReadBytes(path), data);
}

TEST_F(StreamCommandsTest, ExtractWithMinSize) {
  testing::WriteBytes(input_, layout_.file);
  // A trailing separator must not be doubled in the printed paths. PathFor reads folder_ at each
  // call, so the expected paths follow this change.
  folder_ += "/";
  EXPECT_EQ(Run({"extract", "--min-size", "0", input_.c_str(), folder_.c_str()}), kExitCompleted);
  // The four streams that the default minimum lets through, and the empty one.
  EXPECT_EQ(FolderNames().size(), 5u + 1);  // and the manifest
  // An empty stream gets a file of its own with no bytes in it.
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.empty)), Bytes{});
  EXPECT_NE(out_.find(PathFor(layout_.empty) + "\n"), std::string::npos);

  // Clears the files of the first run, which would otherwise be refused as existing and would also
  // be counted.
  std::filesystem::remove_all(folder_);
  EXPECT_EQ(Run({"extract", "--min-size=10000", input_.c_str(), folder_.c_str()}), kExitCompleted);
  // Of the layout's streams only the first decompresses to 10000 bytes or more.
  EXPECT_EQ(out_, PathFor(layout_.first) + "\n");
  EXPECT_EQ(FolderNames().size(), 1u + 1);
}

TEST_F(StreamCommandsTest, ExtractKeepsExistingFilesUnlessForced) {
  testing::WriteBytes(input_, layout_.file);
  ASSERT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  // Content that extract would not write, so that a kept file can be told from one written again.
  const Bytes kept = {'k', 'e', 'e', 'p'};
  testing::WriteBytes(PathFor(layout_.second), kept);
  std::filesystem::remove(PathFor(layout_.third));

  // The existing files are reported and left alone; the missing one is written again.
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitFailed);
  const std::string exists = Said(MessageId::AlreadyExists) + ": ";
  // One message for each refused file, in file order. The run goes on past them, which is why the
  // third stream's file is written although the exit status is a failure. The manifest is there
  // from the first run as well, but gets no message.
  EXPECT_EQ(err_, exists + PathFor(layout_.first) + "\n" + exists + PathFor(layout_.second) + "\n" +
                      exists + PathFor(layout_.hundred) + "\n");
  EXPECT_EQ(out_, PathFor(layout_.third) + "\n");
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.second)), kept);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.third)), layout_.thirdData);

  EXPECT_EQ(Run({"extract", "--force", input_.c_str(), folder_.c_str()}), kExitCompleted);
  EXPECT_EQ(err_, "");
  // With --force the changed file is replaced, so it holds the stream's data again.
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.second)), layout_.secondData);
}

TEST_F(StreamCommandsTest, ExtractIntoAFolderThatCannotBeCreated) {
  testing::WriteBytes(input_, layout_.file);
  // A plain file takes the name of the parent folder, so creating the folder fails whatever rights
  // the user has.
  testing::WriteBytes(dir_.Path("streams"), {'f', 'i', 'l', 'e'});
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitFailed);
  // The message names the folder that was asked for, not the parent that stood in the way, and it
  // comes once, not for each stream.
  EXPECT_EQ(err_, Said(MessageId::FolderFailed) + ": " + folder_ + "\n");
  EXPECT_EQ(out_, "");
  // The file in the way is neither removed nor replaced.
  EXPECT_EQ(testing::ReadBytes(dir_.Path("streams")), (Bytes{'f', 'i', 'l', 'e'}));
}

TEST_F(StreamCommandsTest, ExtractCreatesNoFolderWithoutAStream) {
  // Random bytes in which the scan finds no stream, which is still a completed run.
  testing::WriteBytes(input_, testing::RandomData(100000));
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_, "");
  // The parent of folder_: not even the outer folder may be left behind when there is nothing to
  // write.
  EXPECT_FALSE(testing::Exists(dir_.Path("streams")));

  EXPECT_EQ(Run({"extract", dir_.Path("missing.dat").c_str(), folder_.c_str()}), kExitFailed);
  EXPECT_EQ(err_, Said(MessageId::OpenFailed) + ": " + dir_.Path("missing.dat") + ": " +
                      ReasonOpening(dir_.Path("missing.dat")) + "\n");
  EXPECT_FALSE(testing::Exists(dir_.Path("streams")));
}

TEST_F(StreamCommandsTest, ExtractedFileNamedAsTheInputIsNeverWritten) {
  // The input is itself named as the first stream's file in the folder.
  std::filesystem::create_directories(folder_);
  // The input is a single stream at offset 0, so the name extract picks for its data is
  // 00000000.bin, that of the input itself.
  const Bytes file = testing::ZlibCompress(layout_.firstData);
  input_ = PathInFolder(folder_, "00000000.bin");
  testing::WriteBytes(input_, file);
  // Without --force this is refused like any other existing file.
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitFailed);
  EXPECT_EQ(err_, Said(MessageId::AlreadyExists) + ": " + input_ + "\n");
  // --force gets past the check for existing files, so a check of its own has to stop this:
  // writing the output would destroy the input while it is being read.
  EXPECT_EQ(Run({"extract", "--force", input_.c_str(), folder_.c_str()}), kExitFailed);
  EXPECT_EQ(err_, Said(MessageId::CreateFailed) + ": " + input_ + ": " +
                      Said(MessageId::OutputIsInput) + "\n");
  // The input has to survive both runs unchanged.
  EXPECT_EQ(testing::ReadBytes(input_), file);
}

TEST_F(StreamCommandsTest, SeveralInputsNameTheFileOnEachLine) {
  testing::WriteBytes(input_, layout_.file);
  const std::string second = dir_.Path("second.dat");
  testing::WriteBytes(second, testing::ZlibCompress(testing::MixedData(500)));
  const std::string missing = dir_.Path("missing.dat");
  // The second file is nothing but its stream, so the offset is 0 and the compressed size is that
  // of the whole file. Level 2 and a window of 32768 are what the zlib header of a default
  // compression says.
  const ExpectedStream secondStream{
      0, static_cast<std::uint32_t>(testing::ZlibCompress(testing::MixedData(500)).size()), 500, 2,
      32768};

  // The listing of complete streams is the same in both languages; only the message about the
  // missing file changes.
  for (const Language language : {Language::English, Language::Japanese}) {
    language_ = language;
    // The missing file in between is reported and the scan goes on; the status says so.
    EXPECT_EQ(Run({"scan", input_.c_str(), missing.c_str(), second.c_str()}), kExitFailed);
    EXPECT_EQ(out_, Line(layout_.first, ListingFormat::Text, input_) +
                        Line(layout_.second, ListingFormat::Text, input_) +
                        Line(layout_.third, ListingFormat::Text, input_) +
                        Line(layout_.hundred, ListingFormat::Text, input_) +
                        Line(secondStream, ListingFormat::Text, second));
    EXPECT_EQ(err_,
              Said(MessageId::OpenFailed) + ": " + missing + ": " + ReasonOpening(missing) + "\n");
  }
  // Line builds its text with the program's own ListingLine, so this literal is what fixes the
  // form of the path, a colon and the offset.
  EXPECT_EQ(Line(secondStream, ListingFormat::Text, second).rfind(second + ":00000000 ", 0), 0u);

  // The inputs are given in the other order here, and the lines have to follow the command line.
  EXPECT_EQ(Run({"scan", "--json", second.c_str(), input_.c_str()}), kExitCompleted);
  std::string quoted;  // the path as a JSON string holds it: Windows' backslashes doubled
  // Written out by hand, so that the check does not lean on the escaping it tests.
  for (const char c : second) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ(out_.rfind("{\"file\":\"" + quoted + "\",\"offset\":\"00000000\",", 0), 0u) << out_;
  EXPECT_EQ(out_, Line(secondStream, ListingFormat::JsonLines, second) +
                      Line(layout_.first, ListingFormat::JsonLines, input_) +
                      Line(layout_.second, ListingFormat::JsonLines, input_) +
                      Line(layout_.third, ListingFormat::JsonLines, input_) +
                      Line(layout_.hundred, ListingFormat::JsonLines, input_));
  EXPECT_EQ(err_, "");
}

TEST_F(StreamCommandsTest, OneInputIsNotNamed) {
  testing::WriteBytes(input_, layout_.file);
  // With one input the line would only repeat what the user typed, so neither the key nor the path
  // may appear.
  EXPECT_EQ(Run({"scan", "--json", input_.c_str()}), kExitCompleted);
  EXPECT_EQ(out_.find("\"file\""), std::string::npos);
  EXPECT_EQ(out_.find(input_), std::string::npos);
}

TEST_F(StreamCommandsTest, NoSummaryLineWithoutATerminal) {
  testing::WriteBytes(input_, layout_.file);
  EXPECT_EQ(Run({"scan", input_.c_str()}), kExitCompleted);
  // The captured standard error is no terminal, so a successful run has to leave it empty for both
  // commands.
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  EXPECT_EQ(err_, "");
}

TEST_F(StreamCommandsTest, ExtractDamagedWritesTheDecodedPartBesideTheCompleteOnes) {
  testing::WriteBytes(input_, layout_.file);
  // Named by the offset like a complete stream's file, but with another ending, so that data known
  // to be incomplete or unverified is not taken for a whole stream.
  const auto partial = [&](const ExpectedStream& stream) {
    return PathInFolder(folder_, FormatHexOffset(stream.offset) + ".partial");
  };
  EXPECT_EQ(Run({"extract", "--damaged", input_.c_str(), folder_.c_str()}), kExitCompleted);
  EXPECT_EQ(err_, "");
  // Partial files are reported in the same list as the complete ones, each at its place by offset.
  EXPECT_EQ(out_, PathFor(layout_.first) + "\n" + PathFor(layout_.second) + "\n" +
                      PathFor(layout_.third) + "\n" + partial(layout_.badTrailer) + "\n" +
                      PathFor(layout_.hundred) + "\n" + partial(layout_.truncated) + "\n");
  // Four complete streams and two damaged ones.
  EXPECT_EQ(FolderNames().size(), 6u + 1);  // and the manifest
  // The two kinds of damage differ: behind the bad trailer the data could be decoded to its end
  // and only the check failed, while the truncated stream gives what came out before its input
  // ended.
  EXPECT_EQ(testing::ReadBytes(partial(layout_.badTrailer)), layout_.badTrailerData);
  EXPECT_EQ(testing::ReadBytes(partial(layout_.truncated)), layout_.truncatedData);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.first)), layout_.firstData);
  EXPECT_EQ(testing::ReadBytes(PathFor(layout_.hundred)), layout_.hundredData);

  // A partial file that exists is kept as the complete ones are, unless forced.
  testing::WriteBytes(partial(layout_.truncated), {'k'});
  EXPECT_EQ(Run({"extract", "--damaged", input_.c_str(), folder_.c_str()}), kExitFailed);
  // The other files exist from the first run too and are reported as well, so this looks for one
  // message among several.
  EXPECT_NE(err_.find(Said(MessageId::AlreadyExists) + ": " + partial(layout_.truncated) + "\n"),
            std::string::npos);
  EXPECT_EQ(testing::ReadBytes(partial(layout_.truncated)), Bytes{'k'});
  EXPECT_EQ(Run({"extract", "--damaged", "--force", input_.c_str(), folder_.c_str()}),
            kExitCompleted);
  // --force applies to partial files as it does to complete ones: the single byte is replaced by
  // the decoded data.
  EXPECT_EQ(testing::ReadBytes(partial(layout_.truncated)), layout_.truncatedData);

  // Without --damaged no partial file is written.
  std::filesystem::remove_all(folder_);
  EXPECT_EQ(Run({"extract", input_.c_str(), folder_.c_str()}), kExitCompleted);
  // The four complete streams and the manifest. The folder was cleared first, or the partial files
  // of the earlier runs would be counted.
  EXPECT_EQ(FolderNames().size(), 4u + 1);
}

}  // namespace
}  // namespace vellox::cli
