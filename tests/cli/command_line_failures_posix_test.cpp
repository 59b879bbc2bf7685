// What the command line says of each failure, in both languages, with the system's
// reason; its exit status; and what it leaves on disk. POSIX, for the system's words.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "tests/support/captured_run.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox::cli {
namespace {

using testing::Bytes;

// The streams of the cases: 70000 bytes of data, after 16 bytes of filler.
const Bytes& Data() {
  // Built on the first call and then shared. The table of cases calls this while it is itself
  // being initialized, which a static inside the function allows whatever the order of
  // initialization.
  static const Bytes data = testing::MixedData(70000);
  return data;
}
// Puts the stream at offset 0x10, which the cases write as "10" or "0x10". Offset 0 then holds no
// stream: the low four bits of 0xAA are 10, where a zlib header needs 8 for deflate.
Bytes Filler() { return Bytes(16, 0xAA); }
Bytes GoodFile() { return testing::Concat({Filler(), testing::ZlibCompress(Data())}); }
// The file ends with the stream's Adler-32, so flipping a bit of the last byte leaves the deflate
// data whole. The stream inflates to its end and fails only at the checksum.
Bytes BadChecksumFile() {
  Bytes file = GoodFile();
  file.back() ^= 0x01;
  return file;
}
// Keeps the filler and the first half of the stream: a stream of 1000 bytes would leave 16 + 500 =
// 516. The header at 0x10 stays valid, so the failure comes from the input running out.
Bytes CutShortFile() {
  Bytes file = GoodFile();
  file.resize(16 + (file.size() - 16) / 2);
  return file;
}
// Compressed against a preset dictionary of six letters. The zlib header records that, so inflate
// asks for the dictionary before it gives out any data.
Bytes NeedsDictionaryFile() {
  return testing::Concat(
      {Filler(), testing::Deflated(Data(), 6, 15, {'v', 'e', 'l', 'l', 'o', 'x'})});
}

// DATA for replace: the stream's own contents, beside the folder.
void WriteData(const testing::TempDir& dir) { testing::WriteBytes(dir.Path("data.bin"), Data()); }

// What stands at the output path afterwards.
enum class Left { Nothing, Input, Folder, Device };

// One failing run: what is on disk before it, the command, and all that must be seen afterwards.
// The test function goes through it once for each language.
struct FailureCase {
  const char* name;
  // When empty, no file is written and the check that the input stayed the same is skipped. A case
  // that needs a file of no bytes therefore makes it in `prepare`.
  Bytes input;                    // written to {in} before the run
  std::vector<std::string> args;  // {in}, {out} and {dir} stand for the paths
  int status;
  // Without the last line end, which the test adds. A usage error has two lines here, joined by a
  // line end.
  std::string english;  // the whole of stderr; {in}, {out} and {dir} as above
  std::string japanese;
  Left left;
  // Runs after the folder and the input exist and before the command does, so it may build on
  // both, as the hard link case does with in.dat.
  std::function<void(const testing::TempDir&)> prepare = nullptr;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Puts this run's paths in place of the names in braces. Arguments and expected texts both go
// through it, so a message is compared with the very path the command was given.
std::string Filled(std::string text, const testing::TempDir& dir) {
  const std::pair<const char*, std::string> names[] = {
      {"{in}", dir.Path("in.dat")}, {"{out}", dir.Path("out.bin")}, {"{dir}", dir.Path("folder")}};
  for (const auto& [name, path] : names) {
    // The search goes on after the inserted path, so a path that itself held the name could not
    // make the loop endless. With /t/in.dat for {in}, "{in}/streams" becomes "/t/in.dat/streams"
    // and the search resumes at index 9.
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + path.size())) {
      text.replace(at, std::string_view(name).size(), path);
    }
  }
  return text;
}

class CommandLineFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each language gets a run of its own from the same starting state. Status, files and an empty
// stdout must be the same in both; only the text on stderr differs.
TEST_P(CommandLineFailureTest, SaysWhatWentWrongAndWhy) {
  const FailureCase& c = GetParam();
  for (const Language language : {Language::English, Language::Japanese}) {
    SCOPED_TRACE(language == Language::English ? "English" : "Japanese");
    // Made anew for each language, so nothing the English run leaves behind can change the
    // Japanese one.
    testing::TempDir dir;
    const std::string input = dir.Path("in.dat");
    const std::string output = dir.Path("out.bin");
    // Needed even by cases that do not write into it: the path {dir}/../data.bin resolves only
    // while the folder exists.
    std::filesystem::create_directory(dir.Path("folder"));
    if (!c.input.empty()) testing::WriteBytes(input, c.input);
    if (c.prepare) c.prepare(dir);
    std::vector<std::string> words;
    for (const std::string& arg : c.args) words.push_back(Filled(arg, dir));
    std::vector<const char*> args;
    // The pointers are taken only once `words` is complete. Taken while it grew, they could
    // dangle, because a reallocation moves the strings and short ones keep their characters inside
    // the object.
    for (const std::string& word : words) args.push_back(word.c_str());

    const testing::CapturedRun run = testing::RunCaptured(args, "", language);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, Filled(language == Language::English ? c.english : c.japanese, dir) + "\n");
    EXPECT_EQ(run.out, "");
    if (!c.input.empty()) {
      // Read back from disk and compared byte for byte, which matters most where the output path
      // is the input itself or replace works in place.
      EXPECT_EQ(testing::ReadBytes(input), c.input) << "the input changed";
    }
    switch (c.left) {
      case Left::Nothing:
        EXPECT_FALSE(testing::Exists(output));
        break;
      case Left::Input:  // checked above, for every case with an input
        break;
      case Left::Folder:
        // The folder must still be there and be empty, so a failed run may leave neither a partial
        // output nor a temporary file in it, nor create the missing folder "none".
        EXPECT_FALSE(testing::Exists(output));
        EXPECT_TRUE(std::filesystem::is_directory(dir.Path("folder")));
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path("folder")));
        break;
      case Left::Device:
        // A command that deleted its output after a failed write, or renamed a new file over it,
        // would have taken the device away.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
        break;
    }
  }
}

// Offsets are read as hexadecimal with or without 0x, and messages show them with eight digits, or
// sixteen when they need more than 32 bits: "10" shows as 0x00000010 and "123456789" as
// 0x0000000123456789. The system's reasons are in English in both languages. 0x100000 is 1048576,
// well past the end of a file whose stream holds 70000 bytes of data.
const FailureCase kFailures[] = {
    {"InputMissing",
     {},
     {"expand", "{in}", "{out}", "10"},
     kExitFailed,
     "cannot open the file: {in}: No such file or directory",
     "ファイルが開けない: {in}: No such file or directory",
     Left::Nothing},
    {"InputIsAFolder",
     {},
     {"compress", "{dir}", "{out}"},
     kExitFailed,
     "cannot open the file: {dir}: Is a directory",
     "ファイルが開けない: {dir}: Is a directory",
     Left::Folder},
    {"EmptyInput",
     {},
     {"expand", "{in}", "{out}", "0"},
     kExitFailed,
     "cannot read the file: {in}: the file is empty",
     "ファイルが読み込めない: {in}: ファイルが空",
     Left::Nothing,
     [](const testing::TempDir& dir) { testing::WriteBytes(dir.Path("in.dat"), {}); }},
    {"InputIsADevice",
     {},
     {"expand", "/dev/zero", "{out}", "0"},
     kExitFailed,
     "cannot read the file: /dev/zero: not a regular file",
     "ファイルが読み込めない: /dev/zero: 通常のファイルではない",
     Left::Nothing},
    {"OutputIsTheInput",
     GoodFile(),
     {"expand", "{in}", "{in}", "10"},
     kExitFailed,
     "cannot create the file: {in}: the output is the input",
     "ファイルが作成できない: {in}: 出力ファイルが入力ファイルと同じ",
     Left::Input},
    {"OutputInAMissingFolder",
     GoodFile(),
     {"expand", "{in}", "{dir}/none/out.bin", "10"},
     kExitFailed,
     "cannot create the file: {dir}/none/out.bin: No such file or directory",
     "ファイルが作成できない: {dir}/none/out.bin: No such file or directory",
     Left::Folder},
    {"OutputIsAFolder",
     GoodFile(),
     {"compress", "{in}", "{dir}"},
     kExitFailed,
     "cannot create the file: {dir}: Is a directory",
     "ファイルが作成できない: {dir}: Is a directory",
     Left::Folder},
    {"DiskFull",
     GoodFile(),
     {"expand", "{in}", "/dev/full", "10"},
     kExitFailed,
     "cannot write to the file: /dev/full: No space left on device",
     "ファイルに書き込めない: /dev/full: No space left on device",
     Left::Device},
    {"NotAStream",
     GoodFile(),
     {"expand", "{in}", "{out}", "0"},
     kExitFailed,
     "not a zlib stream at this offset: {in} (offset 0x00000000)",
     "zlib : Incorrect header: {in} (オフセット 0x00000000)",
     Left::Nothing},
    {"BadChecksum",
     BadChecksumFile(),
     {"expand", "{in}", "{out}", "10"},
     kExitFailed,
     "zlib: incorrect data check (stream at offset 0x00000010)",
     "zlib: incorrect data check (オフセット 0x00000010 のストリーム)",
     Left::Nothing},
    {"CutShort",
     CutShortFile(),
     {"expand", "{in}", "{out}", "0x10"},
     kExitFailed,
     "zlib: the stream is cut short (stream at offset 0x00000010)",
     "zlib: ストリームが途中で切れている (オフセット 0x00000010 のストリーム)",
     Left::Nothing},
    {"NeedsADictionary",
     NeedsDictionaryFile(),
     {"expand", "{in}", "{out}", "10"},
     kExitFailed,
     "zlib: the stream needs a preset dictionary (stream at offset 0x00000010)",
     "zlib: ストリームにプリセット辞書が必要 (オフセット 0x00000010 のストリーム)",
     Left::Nothing},
    {"OffsetPastTheEnd",
     GoodFile(),
     {"expand", "{in}", "{out}", "0x100000"},
     kExitFailed,
     "offset 0x00100000 is past the end of {in} (" + std::to_string(GoodFile().size()) + " bytes)",
     "オフセット 0x00100000 が {in} の終わりを越えている (" + std::to_string(GoodFile().size()) +
         " バイト)",
     Left::Nothing},
    {"OffsetBeyond32Bits",
     GoodFile(),
     {"expand", "{in}", "{out}", "123456789"},
     kExitFailed,
     "offset 0x0000000123456789 is past the end of {in} (" + std::to_string(GoodFile().size()) +
         " bytes)",
     "オフセット 0x0000000123456789 が {in} の終わりを越えている (" +
         std::to_string(GoodFile().size()) + " バイト)",
     Left::Nothing},
    {"MalformedOffset",
     GoodFile(),
     {"expand", "{in}", "{out}", "0x7EDG"},
     kExitUsage,
     "error: the offset is invalid: 0x7EDG (OFFSET is 1 to 16 hexadecimal digits, with or "
     "without 0x: 7EDB, 0x7EDB, 00007EDB)\n"
     "usage: vellox expand [OPTIONS] INPUT OUTPUT OFFSET",
     "エラー: オフセット値が不正: 0x7EDG (オフセットは 1 から 16 桁の16進数、0x "
     "は付けても付けなくてもよい: 7EDB, 0x7EDB, 00007EDB)\n"
     "usage: vellox expand [OPTIONS] INPUT OUTPUT OFFSET",
     Left::Nothing},
    {"ReplaceMalformedOffset",
     GoodFile(),
     {"replace", "{in}", "0x7EDG", "{dir}/../data.bin", "{out}"},
     kExitUsage,
     "error: the offset is invalid: 0x7EDG (OFFSET is 1 to 16 hexadecimal digits, with or "
     "without 0x: 7EDB, 0x7EDB, 00007EDB)\n"
     "usage: vellox replace [OPTIONS] INPUT OFFSET DATA [OUTPUT]",
     "エラー: オフセット値が不正: 0x7EDG (オフセットは 1 から 16 桁の16進数、0x "
     "は付けても付けなくてもよい: 7EDB, 0x7EDB, 00007EDB)\n"
     "usage: vellox replace [OPTIONS] INPUT OFFSET DATA [OUTPUT]",
     Left::Nothing,
     WriteData},
    {"ReplaceOffsetPastTheEnd",
     GoodFile(),
     {"replace", "{in}", "0x100000", "{dir}/../data.bin", "{out}"},
     kExitFailed,
     "offset 0x00100000 is past the end of {in} (" + std::to_string(GoodFile().size()) + " bytes)",
     "オフセット 0x00100000 が {in} の終わりを越えている (" + std::to_string(GoodFile().size()) +
         " バイト)",
     Left::Nothing,
     WriteData},
    {"ReplaceDryRunOutputIsTheInput",
     GoodFile(),
     {"replace", "--dry-run", "{in}", "10", "{dir}/../data.bin", "{in}"},
     kExitFailed,
     "cannot create the file: {in}: the output is the input",
     "ファイルが作成できない: {in}: 出力ファイルが入力ファイルと同じ",
     Left::Input,
     WriteData},
    {"ReplaceDryRunOutputInAMissingFolder",
     GoodFile(),
     {"replace", "--dry-run", "{in}", "0x10", "{dir}/../data.bin", "{dir}/none/out.bin"},
     kExitFailed,
     "cannot create the file: {dir}/none/out.bin: No such file or directory",
     "ファイルが作成できない: {dir}/none/out.bin: No such file or directory",
     Left::Folder,
     WriteData},
    {"ReplaceInPlaceOfAFileWithOtherNames",
     GoodFile(),
     {"replace", "--in-place", "{in}", "10", "{dir}/../data.bin"},
     kExitFailed,
     "cannot create the file: {in}: the file has other names (hard links), which a new file "
     "would part",
     "ファイルが作成できない: {in}: ほかの名前 (ハードリンク) もあるファイルは置き換えない",
     Left::Input,
     [](const testing::TempDir& dir) {
       // `prepare` is a single function, so this case has to write DATA itself besides making the
       // link.
       WriteData(dir);
       // Gives in.dat a second name. Replacing the file by a new one would leave twin.dat with the
       // old contents, so the command must refuse and leave the input as it was.
       std::filesystem::create_hard_link(dir.Path("in.dat"), dir.Path("twin.dat"));
     }},
    {"ScanOfAMissingFile",
     {},
     {"scan", "{in}"},
     kExitFailed,
     "cannot open the file: {in}: No such file or directory",
     "ファイルが開けない: {in}: No such file or directory",
     Left::Nothing},
    {"InputOf4GiB",
     {},
     {"compress", "{in}", "{out}"},
     kExitFailed,
     "the file is too large (4 GiB or more): {in}",
     "ファイルサイズが大き過ぎる: {in}",
     Left::Nothing,
     [](const testing::TempDir& dir) {
       // 2^32 = 4294967296 bytes, the smallest size the message speaks of. The file is sparse, so
       // it takes hardly any disk space, and as the case's `input` is empty, the test never reads
       // it back. The 64-bit type is needed because shifting a 32-bit value by 32 is undefined.
       testing::WriteSparseFile(dir.Path("in.dat"), std::uint64_t{1} << 32);
     }},
    {"FolderCannotBeCreated",
     GoodFile(),
     {"extract", "{in}", "{in}/streams"},
     kExitFailed,
     "cannot create the folder: {in}/streams",
     "フォルダが作成できない: {in}/streams",
     Left::Nothing},
};

// The case's name becomes part of the test's name. GoogleTest requires these to be unique and free
// of spaces and punctuation such as hyphens, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vellox::cli
