// `vellox replace` and `expand` at a container's offset, on files the containers' own
// tools made, each result checked by independent readers: GNU gzip, Info-ZIP's unzip and
// Python's gzip and zipfile.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/hex_offset.h"
#include "tests/support/captured_run.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::WriteBytes;

// The command's exit status; a shell that cannot run it counts as a failure.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// Single quotes keep the shell from splitting or expanding the path; the path itself must hold no
// single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Lines that differ enough for deflate to have work, few enough for a small fixture.
Bytes SampleText(unsigned seed) {
  std::string text;
  for (unsigned line = 0; line < 300; ++line) {
    text += "entry " + std::to_string(line * 7919u % 1000u + seed) + ": the quick brown fox " +
            std::to_string(line * line % 97u) + " jumps\n";
  }
  return Bytes(text.begin(), text.end());
}

// A case's edit decides both how the replacement data are made and which outcome the test expects.
enum class Edit {
  OneByte,    // one byte of the data changed
  Shorter,    // 25 bytes of the data cut out: the sizes change too
  Unchanged,  // the member's own data: the file comes back byte for byte
  CutShort,   // the file ends inside the deflate data: refused
  Refused,    // an entry that cannot be replaced
};

Bytes WithOneByteEdited(Bytes data) {
  // Flipping one bit keeps the length and changes the CRC-32, so a checksum left as it was shows
  // up.
  data[data.size() / 2] ^= 0x20;
  return data;
}

// A shorter text, so that every size field changes.
Bytes WithBytesCut(Bytes data) {
  // At least 25 bytes must follow the middle, or the erased range would run past the end.
  const auto middle = data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2);
  data.erase(middle, middle + 25);
  return data;
}

// CutShort and Refused return the data as they are: what makes those runs fail lies in the input
// file, not in the replacement.
Bytes Edited(const Bytes& data, Edit edit) {
  if (edit == Edit::OneByte) return WithOneByteEdited(data);
  if (edit == Edit::Shorter) return WithBytesCut(data);
  return data;
}

// Output leaves the input alone, InPlace names no second file, and DryRun names an output that
// must not appear.
enum class Target { Output, InPlace, DryRun };

struct ReplaceRun {
  testing::CapturedRun run;
  std::string written;  // the file the run wrote to, were it to write
};

// `vellox` with `args`, then --in-place, or OUTPUT and for a dry run --dry-run.
ReplaceRun RunReplace(std::vector<const char*> args, Target target, const std::string& input,
                      const std::string& output) {
  if (target == Target::InPlace) args.push_back("--in-place");
  if (target != Target::InPlace) args.push_back(output.c_str());
  if (target == Target::DryRun) args.push_back("--dry-run");
  // With the path returned beside the run, callers read the result the same way whether it went to
  // the input or to a new file.
  return {testing::RunCaptured(args), target == Target::InPlace ? input : output};
}

struct GzipCase {
  const char* name;
  // Goes into the shell command unquoted, so that "-9 -n" arrives as two options. With -n gzip
  // stores no file name, which makes the member's header shorter.
  const char* gzipOptions;
  unsigned replaced;  // which member of two, 0 or 1
  Edit edit;
  Target target;
};

// The first field becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores. CutShort needs member 1, because the fixture cuts the end of the
// joined file.
const GzipCase kGzipCases[] = {
    {"NamedLevel6", "-6", 0, Edit::OneByte, Target::Output},
    {"NoNameLevel9", "-9 -n", 1, Edit::Shorter, Target::Output},
    {"Level1", "-1", 0, Edit::OneByte, Target::InPlace},
    {"DryRun", "-6", 1, Edit::OneByte, Target::DryRun},
    {"UnchangedFirst", "-9", 0, Edit::Unchanged, Target::Output},
    {"UnchangedSecond", "-6 -n", 1, Edit::Unchanged, Target::InPlace},
    {"CutShort", "-6", 1, Edit::CutShort, Target::Output},
};

// Both tests start from the same two-member file, but each gets a fixture of its own, so an
// in-place replacement in one does not reach the other.
class GzipReplaceTest : public ::testing::TestWithParam<GzipCase> {
 protected:
  // Two members, each made by GNU gzip from its own file, joined as `cat` joins them.
  void SetUp() override {
    // Different seeds give the members different text, so that reading or replacing the wrong one
    // is noticed.
    members_ = {SampleText(1), SampleText(2)};
    std::string joined;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string plain = dir_.Path("member" + std::to_string(i) + ".txt");
      WriteBytes(plain, members_[i]);
      ASSERT_EQ(Shell(std::string("gzip -k ") + GetParam().gzipOptions + " " + Quoted(plain)), 0);
      // The leading space separates the operands, which follow directly after "cat" in the command
      // below.
      joined.append(" ").append(Quoted(plain + ".gz"));
    }
    ASSERT_EQ(Shell("cat" + joined + " > " + Quoted(input_)), 0);
    // cat puts nothing between the files, so the second member starts where the first .gz file's
    // length ends.
    offset_ = GetParam().replaced == 0 ? 0 : ReadBytes(dir_.Path("member0.txt.gz")).size();
    if (GetParam().edit == Edit::CutShort) {
      Bytes file = ReadBytes(input_);
      // The last 40 bytes are member 1's 8-byte trailer and 32 bytes of its deflate data, so the
      // file ends within the data. The offset stays valid, as member 1 still starts at the same
      // place.
      file.resize(file.size() - 40);
      WriteBytes(input_, file);
    }
  }

  // As scan prints it.
  std::string OffsetText() const { return FormatHexOffset(static_cast<std::uint32_t>(offset_)); }

  // Has to be declared before the paths, since members are initialised in this order and the paths
  // below call dir_.Path().
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.gz");
  std::string data_ = dir_.Path("data.txt");
  std::string output_ = dir_.Path("out.gz");
  std::vector<Bytes> members_;
  std::size_t offset_ = 0;
};

TEST_P(GzipReplaceTest, ReplacesTheMembersDataAndTrailer) {
  const GzipCase& test = GetParam();
  // Read before the run, because an in-place run overwrites this file.
  const Bytes original = ReadBytes(input_);
  const Bytes data = Edited(members_[test.replaced], test.edit);
  WriteBytes(data_, data);
  const std::string offset = OffsetText();
  const auto [run, written] = RunReplace({"replace", input_.c_str(), offset.c_str(), data_.c_str()},
                                         test.target, input_, output_);

  // The outcomes are taken in turn: a refusal, a dry run and unchanged data each end the test
  // early, and what follows applies to edited data that were written.
  if (test.edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a gzip member whose data is cut short"), std::string::npos) << run.err;
    // A refused run must not leave an output file behind, not even a partial one.
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  if (test.target == Target::DryRun) {
    EXPECT_NE(run.out.find("would be replaced"), std::string::npos) << run.out;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  const Bytes result = ReadBytes(written);
  if (test.edit == Edit::Unchanged) {
    // Valid gzip data that inflate to the same text are not enough here; the compressed bytes
    // themselves must be the old ones.
    EXPECT_EQ(result, original);
    return;
  }
  // Holds for the shortened data too: the new member fills the old one's space, so whatever
  // follows it keeps its offset.
  EXPECT_EQ(result.size(), original.size());
  // The header and the other member stay byte for byte.
  EXPECT_TRUE(std::equal(original.begin(),
                         original.begin() + static_cast<std::ptrdiff_t>(offset_) + 10,
                         result.begin()));
  // With member 1 replaced, the comparison above already covered the whole of member 0, as it runs
  // to offset_ + 10, where 10 is the length of gzip's fixed header. With member 0 replaced, member
  // 1 is compared here, at its old position.
  if (test.replaced == 0) {
    const std::size_t second = ReadBytes(dir_.Path("member0.txt.gz")).size();
    EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(second), original.end(),
                           result.begin() + static_cast<std::ptrdiff_t>(second)));
  }
  // gzip -t inflates both members and checks the CRC-32 and length in their trailers.
  EXPECT_EQ(Shell("gzip -t " + Quoted(written)), 0);
  // Python's gzip reads joined members as one stream, so the expected text is both members' data
  // in file order, with the edited data in place of the replaced one.
  Bytes expected = test.replaced == 0 ? data : members_[0];
  const Bytes& other = test.replaced == 0 ? members_[1] : data;
  expected.insert(expected.end(), other.begin(), other.end());
  WriteBytes(dir_.Path("expected.txt"), expected);
  // sys.exit takes the result of the comparison: True, for texts that differ, gives status 1, and
  // False gives 0.
  EXPECT_EQ(Shell("python3 -c 'import gzip, sys; sys.exit(gzip.open(sys.argv[1]).read() != "
                  "open(sys.argv[2], \"rb\").read())' " +
                  Quoted(written) + " " + Quoted(dir_.Path("expected.txt"))),
            0);
}

// Expand gets the offset of the member's header, the same one replace takes, and must find the
// deflate data behind it.
TEST_P(GzipReplaceTest, ExpandWritesTheMembersData) {
  const std::string offset = OffsetText();
  const testing::CapturedRun run =
      testing::RunCaptured({"expand", input_.c_str(), output_.c_str(), offset.c_str()});
  if (GetParam().edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    // The wording differs from the one replace gives for the same file.
    EXPECT_NE(run.err.find("the stream is cut short"), std::string::npos) << run.err;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(output_), members_[GetParam().replaced]);
}

std::string GzipCaseName(const ::testing::TestParamInfo<GzipCase>& test) { return test.param.name; }

INSTANTIATE_TEST_SUITE_P(GnuGzip, GzipReplaceTest, ::testing::ValuesIn(kGzipCases), GzipCaseName);

// Python's reading of a zip archive: every entry's CRC-32 against its data (testzip, by
// the central directory), the entry `name` holding the bytes of the file `expected`, and
// every local header, zip64 field and data descriptor that keeps the CRC-32 or the size
// keeping the central directory's.
constexpr const char* kZipCheck = R"(
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
assert archive.testzip() is None
assert archive.read(sys.argv[2]) == open(sys.argv[3], 'rb').read()
raw = open(sys.argv[1], 'rb').read()
word = lambda at, n: int.from_bytes(raw[at:at + n], 'little')
for info in archive.infolist():
    at = info.header_offset
    flags, crc, size = word(at + 6, 2), word(at + 14, 4), word(at + 22, 4)
    extra = at + 30 + word(at + 26, 2)
    data = extra + word(at + 28, 2)
    zip64 = None
    while extra + 4 <= data:
        if word(extra, 2) == 1:
            zip64 = extra + 4
        extra += 4 + word(extra + 2, 2)
    descriptor = flags & 8
    assert crc == info.CRC or (descriptor and crc == 0), info.filename
    if size == 0xFFFFFFFF:
        size = word(zip64, 8)
    assert size == info.file_size or (descriptor and size == 0), info.filename
    if descriptor:
        at = data + info.compress_size
        if raw[at:at + 4] == b'PK\x07\x08':
            at += 4
        width = 8 if zip64 is not None else 4
        assert word(at, 4) == info.CRC, info.filename
        assert word(at + 4 + width, width) == info.file_size, info.filename
)";

struct ZipCase {
  const char* name;
  // Makes `in.zip` in the test's folder from a.txt and b.txt there, with Info-ZIP's zip.
  const char* command;
  // Data that zip reads from standard input are stored under the name "-", which is why some cases
  // use it.
  const char* entry;  // the entry replaced, as the archive names it
  Edit edit;
  Target target;
};

// The commands vary where the archive keeps the CRC-32 and the sizes: in the local header, in its
// zip64 field or in a descriptor after the data. Shorter edits matter most there, as they change
// the size as well as the CRC-32. Stored pairs with Refused because -0 leaves the entries
// uncompressed.
const ZipCase kZipCases[] = {
    {"Plain", "zip -q in.zip a.txt b.txt", "b.txt", Edit::OneByte, Target::Output},
    {"PlainShorter", "zip -q in.zip a.txt b.txt", "a.txt", Edit::Shorter, Target::Output},
    {"PlainFirst", "zip -q -9 in.zip a.txt b.txt", "a.txt", Edit::OneByte, Target::InPlace},
    {"DryRun", "zip -q in.zip a.txt b.txt", "a.txt", Edit::OneByte, Target::DryRun},
    // Written to a pipe: data descriptors after the data.
    {"Descriptor", "zip -q - a.txt b.txt | cat > in.zip", "b.txt", Edit::Shorter, Target::Output},
    // Read from a pipe: zip64 sizes in the local header.
    {"Zip64FromPipe", "zip -q in.zip - < a.txt", "-", Edit::Shorter, Target::Output},
    {"Zip64Forced", "zip -q -fz in.zip a.txt b.txt", "b.txt", Edit::Shorter, Target::InPlace},
    // Both: zip64 sizes and a descriptor with 8-byte sizes.
    {"Zip64Descriptor", "zip -q - - < a.txt | cat > in.zip", "-", Edit::OneByte, Target::Output},
    {"Zip64DescriptorShorter", "zip -q - - < a.txt | cat > in.zip", "-", Edit::Shorter,
     Target::Output},
    {"Unchanged", "zip -q in.zip a.txt b.txt", "b.txt", Edit::Unchanged, Target::Output},
    {"UnchangedZip64Descriptor", "zip -q - - < a.txt | cat > in.zip", "-", Edit::Unchanged,
     Target::InPlace},
    {"Stored", "zip -q -0 in.zip a.txt b.txt", "b.txt", Edit::Refused, Target::Output},
};

class ZipReplaceTest : public ::testing::TestWithParam<ZipCase> {
 protected:
  void SetUp() override {
    WriteBytes(dir_.Path("a.txt"), SampleText(1));
    WriteBytes(dir_.Path("b.txt"), SampleText(2));
    // Running zip inside the folder makes it record the bare names a.txt and b.txt, by which the
    // cases look up their entries.
    ASSERT_EQ(Shell("cd " + Quoted(dir_.Root().string()) + " && " + GetParam().command), 0);
    // The entry's local header, as unzip's listing of offsets gives it.
    offset_ = EntryOffset(GetParam().entry);
  }

  // The local header's offset of `name`, from Python's reading of the central directory.
  std::size_t EntryOffset(const std::string& name) {
    const std::string offsetFile = dir_.Path("offset.txt");
    EXPECT_EQ(Shell("python3 -c 'import sys, zipfile; "
                    "print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).header_offset)' " +
                    Quoted(input_) + " " + Quoted(name) + " > " + Quoted(offsetFile)),
              0);
    const Bytes text = ReadBytes(offsetFile);
    // Python's print ends the number with a newline, where stoul stops. Text that does not start
    // with a number makes it throw.
    return std::stoul(std::string(text.begin(), text.end()));
  }

  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.zip");
  std::string data_ = dir_.Path("data.txt");
  std::string output_ = dir_.Path("out.zip");
  std::size_t offset_ = 0;
};

TEST_P(ZipReplaceTest, WritesTheCrcAndSizeEverywhereTheArchiveKeepsThem) {
  const ZipCase& test = GetParam();
  const Bytes original = ReadBytes(input_);
  // The entry "-" was fed from a.txt, so everything but b.txt holds the text of seed 1. The
  // std::string makes this a comparison of characters, not of pointers.
  const Bytes entryData = SampleText(test.entry == std::string("b.txt") ? 2 : 1);
  const Bytes data = Edited(entryData, test.edit);
  WriteBytes(data_, data);
  const std::string offset = FormatHexOffset(static_cast<std::uint32_t>(offset_));
  const auto [run, written] = RunReplace({"replace", input_.c_str(), offset.c_str(), data_.c_str()},
                                         test.target, input_, output_);

  if (test.edit == Edit::Refused) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a stored zip entry (method 0)"), std::string::npos) << run.err;
    // As with gzip, a refusal comes without an output file.
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  if (test.target == Target::DryRun) {
    EXPECT_NE(run.out.find("would be replaced"), std::string::npos) << run.out;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  if (test.edit == Edit::Unchanged) {
    EXPECT_EQ(ReadBytes(written), original);
    return;
  }
  // The shortened data must fill the old entry's space as well, or the entries after it and the
  // central directory would move away from their recorded offsets.
  EXPECT_EQ(ReadBytes(written).size(), original.size());
  // unzip -t inflates the entries and checks their CRC-32, a reading independent of Python's
  // below.
  EXPECT_EQ(Shell("unzip -tqq " + Quoted(written) + " > /dev/null"), 0);
  // length() stops at the terminating NUL, so the script is written without it.
  WriteBytes(dir_.Path("check.py"),
             Bytes(kZipCheck, kZipCheck + std::char_traits<char>::length(kZipCheck)));
  // The script takes the archive, the entry's name and the file with the expected data, in this
  // order; a failed assert gives a status other than 0.
  EXPECT_EQ(Shell("python3 " + Quoted(dir_.Path("check.py")) + " " + Quoted(written) + " " +
                  Quoted(test.entry) + " " + Quoted(data_)),
            0);
}

// The offset is that of the entry's local header, not of its data, so expand has to step over the
// header, name and extra field itself.
TEST_P(ZipReplaceTest, ExpandWritesTheEntrysData) {
  const std::string offset = FormatHexOffset(static_cast<std::uint32_t>(offset_));
  const testing::CapturedRun run =
      testing::RunCaptured({"expand", input_.c_str(), output_.c_str(), offset.c_str()});
  if (GetParam().edit == Edit::Refused) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a stored zip entry (method 0)"), std::string::npos) << run.err;
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(output_), SampleText(GetParam().entry == std::string("b.txt") ? 2 : 1));
}

// zip64 entries too, whose sizes the local header leaves to its zip64 field.
TEST_P(ZipReplaceTest, ScanListsTheEntryAtItsLocalHeader) {
  const testing::CapturedRun run = testing::RunCaptured({"scan", input_.c_str()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The offset and the format are searched for as one string, so a zip entry listed at another
  // offset does not match.
  const std::string line = FormatHexOffset(static_cast<std::uint32_t>(offset_)) + " format=zip";
  // Comparing two booleans checks both directions: a deflated entry must be listed, and the stored
  // one must be absent although the scan still ends with status 0.
  EXPECT_EQ(run.out.find(line) != std::string::npos, GetParam().edit != Edit::Refused) << run.out;
}

std::string ZipCaseName(const ::testing::TestParamInfo<ZipCase>& test) { return test.param.name; }

INSTANTIATE_TEST_SUITE_P(InfoZip, ZipReplaceTest, ::testing::ValuesIn(kZipCases), ZipCaseName);

// A real jar's entries, as Debian ships them: each deflated one takes a one-byte edit.
TEST(JarReplaceTest, AnEntryOfARealJarTakesAOneByteEdit) {
  testing::TempDir dir;
  const std::string list = dir.Path("jar.txt");
  // A pipeline's status is that of its last command, so with no jar to list head still succeeds
  // and leaves an empty file, which leads to the skip below.
  ASSERT_EQ(Shell("ls /usr/share/java/*.jar 2>/dev/null | head -n 1 > " + Quoted(list)), 0);
  const Bytes listed = ReadBytes(list);
  if (listed.empty()) GTEST_SKIP() << "no jar in /usr/share/java";
  // Drops the newline that ends the listed line.
  const std::string jar(listed.begin(), listed.end() - 1);
  // The largest deflated entry: its name, its local header's offset and its data.
  const std::string entryFile = dir.Path("entry.txt");
  // Compression type 8 is deflate, and the size compared is the uncompressed one. The data go to
  // the third argument's file, while the redirected output holds the offset on its first line and
  // the name on its second. A jar without deflated entries makes max() raise, which fails the
  // assertion.
  ASSERT_EQ(
      Shell(
          "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
          "i = max((i for i in z.infolist() if i.compress_type == 8), key=lambda i: i.file_size); "
          "open(sys.argv[3], \"wb\").write(z.read(i)); print(i.header_offset); "
          "print(i.filename)' " +
          Quoted(jar) + " " + Quoted(entryFile) + " " + Quoted(dir.Path("data.bin")) + " > " +
          Quoted(entryFile)),
      0);
  const Bytes entryText = ReadBytes(entryFile);
  const std::string entry(entryText.begin(), entryText.end());
  const std::size_t offset = std::stoul(entry);
  // The name lies between the first newline and the last. For "1234\nA.class\n", 13 characters
  // with the first newline at 4, it starts at 5 and is 13 - 4 - 2 = 7 long.
  const std::string name = entry.substr(entry.find('\n') + 1, entry.size() - entry.find('\n') - 2);
  // The edited bytes replace the extracted ones in the same file, which then serves as the
  // replacement and as the check's expected data.
  WriteBytes(dir.Path("data.bin"), WithOneByteEdited(ReadBytes(dir.Path("data.bin"))));
  const std::string offsetText = FormatHexOffset(static_cast<std::uint32_t>(offset));
  const std::string output = dir.Path("out.jar");
  const std::string data = dir.Path("data.bin");
  // The result goes to the test's own folder; the installed jar is just read.
  const testing::CapturedRun run = testing::RunCaptured(
      {"replace", jar.c_str(), offsetText.c_str(), data.c_str(), output.c_str()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Shell("unzip -tqq " + Quoted(output) + " > /dev/null"), 0);
  WriteBytes(dir.Path("check.py"),
             Bytes(kZipCheck, kZipCheck + std::char_traits<char>::length(kZipCheck)));
  EXPECT_EQ(Shell("python3 " + Quoted(dir.Path("check.py")) + " " + Quoted(output) + " " +
                  Quoted(name) + " " + Quoted(data)),
            0);
}

// Raw deflate data between other bytes, as Python's zlib writes them, and Python's reading
// of the result: the data at the offset inflate to the bytes of `expected` and end where
// the old data ended.
constexpr const char* kRawMake = R"(
import sys, zlib
text = open(sys.argv[2], 'rb').read()
packer = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, -15)
data = packer.compress(text) + packer.flush()
open(sys.argv[1], 'wb').write(b'\x00before' * 20 + data + b'\xffafter' * 10)
)";
// A window size of -15 selects raw deflate, without zlib's header and checksum. eof tells that the
// final block was reached, and unused_data must be exactly the 60 bytes of filler behind the data.
// A shorter stream with leftover bytes after it would therefore fail, so any spare room has to be
// taken up inside the stream.
constexpr const char* kRawCheck = R"(
import sys, zlib
raw = open(sys.argv[1], 'rb').read()
reader = zlib.decompressobj(-15)
assert reader.decompress(raw[int(sys.argv[2]):]) == open(sys.argv[3], 'rb').read()
assert reader.eof and reader.unused_data == b'\xffafter' * 10
)";

struct RawCase {
  const char* name;
  int level;  // Python's zlib level for the data
  Edit edit;
  Target target;
};

const RawCase kRawCases[] = {
    {"Level6", 6, Edit::OneByte, Target::Output},
    {"Level9Shorter", 9, Edit::Shorter, Target::InPlace},
    {"Level1", 1, Edit::OneByte, Target::DryRun},
    {"Unchanged", 6, Edit::Unchanged, Target::Output},
    {"CutShort", 6, Edit::CutShort, Target::Output},
};

class RawReplaceTest : public ::testing::TestWithParam<RawCase> {
 protected:
  void SetUp() override {
    WriteBytes(dir_.Path("text.txt"), SampleText(3));
    WriteScript("make.py", kRawMake);
    // The arguments are the file to make, the text to compress and the level, as the script reads
    // them from argv.
    ASSERT_EQ(Shell("python3 " + Quoted(dir_.Path("make.py")) + " " + Quoted(input_) + " " +
                    Quoted(dir_.Path("text.txt")) + " " + std::to_string(GetParam().level)),
              0);
    if (GetParam().edit == Edit::CutShort) {
      Bytes file = ReadBytes(input_);
      // Leaves the filler and the first 100 bytes of deflate data, 240 bytes in all, so neither
      // the final block nor the filler after it remains.
      file.resize(kOffset + 100);
      WriteBytes(input_, file);
    }
  }

  void WriteScript(const std::string& name, const char* script) {
    WriteBytes(dir_.Path(name), Bytes(script, script + std::char_traits<char>::length(script)));
  }

  // Must change together with the filler that kRawMake writes in front of the data.
  static constexpr std::uint32_t kOffset = 140;  // 20 times "\0before"
  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.bin");
  std::string data_ = dir_.Path("data.txt");
  std::string output_ = dir_.Path("out.bin");
};

TEST_P(RawReplaceTest, ReplacesTheDataInTheirOwnExtent) {
  const RawCase& test = GetParam();
  const Bytes original = ReadBytes(input_);
  const Bytes data = Edited(SampleText(3), test.edit);
  WriteBytes(data_, data);
  const std::string offset = FormatHexOffset(kOffset);
  // Raw deflate data have no signature, so --raw tells the command what to expect at the offset.
  // They have no checksum or size field either, and the deflate data are all there is to rewrite.
  const auto [run, written] =
      RunReplace({"replace", "--raw", input_.c_str(), offset.c_str(), data_.c_str()}, test.target,
                 input_, output_);
  if (test.edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("raw deflate data that is cut short"), std::string::npos) << run.err;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  if (test.target == Target::DryRun) {
    EXPECT_NE(run.out.find("would be replaced"), std::string::npos) << run.out;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  if (test.edit == Edit::Unchanged) {
    // As with the containers, the old compressed bytes must come back, not just data that inflate
    // to the same text.
    EXPECT_EQ(ReadBytes(written), original);
    return;
  }
  EXPECT_EQ(ReadBytes(written).size(), original.size());
  WriteScript("check.py", kRawCheck);
  // Python's int() gets the offset in decimal, while the command was given the hexadecimal form.
  EXPECT_EQ(Shell("python3 " + Quoted(dir_.Path("check.py")) + " " + Quoted(written) + " " +
                  std::to_string(kOffset) + " " + Quoted(data_)),
            0);
}

// Without --raw nothing at this offset would mark the start of a stream. The cut file must be
// reported, not expanded to the part that can still be read.
TEST_P(RawReplaceTest, ExpandWritesTheData) {
  const std::string offset = FormatHexOffset(kOffset);
  const testing::CapturedRun run =
      testing::RunCaptured({"expand", "--raw", input_.c_str(), output_.c_str(), offset.c_str()});
  if (GetParam().edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the stream is cut short"), std::string::npos) << run.err;
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(output_), SampleText(3));
}

std::string RawCaseName(const ::testing::TestParamInfo<RawCase>& test) { return test.param.name; }

INSTANTIATE_TEST_SUITE_P(PythonZlib, RawReplaceTest, ::testing::ValuesIn(kRawCases), RawCaseName);

// Each refusal names the format and the reason, in the user's language.
struct RefusalCase {
  const char* name;
  // Makes `in` in the test's folder from text.txt there.
  const char* command;
  const char* option;  // given before the operands, or empty
  // This and the Japanese text are looked for within the error output, so they may leave out what
  // comes before and after.
  const char* english;
  const char* japanese;
};

// Each command puts the stream at the very start of `in`. The zlib case cuts 30 bytes, the 4-byte
// Adler-32 and 26 bytes of deflate data. zip appends .zip to an archive name without an extension,
// so that case makes in.zip and renames it.
const RefusalCase kRefusalCases[] = {
    {"ZlibCutShort",
     "python3 -c 'import zlib; open(\"in\", \"wb\").write(zlib.compress(open(\"text.txt\", "
     "\"rb\").read())[:-30])'",
     "", "zlib: the stream is cut short", "ストリームが途中で切れている"},
    {"GzipCutShort", "gzip -c text.txt | head -c 300 > in", "",
     "a gzip member whose data is cut short: ", "データが途中で切れている gzip メンバー: "},
    {"ZipStored", "zip -q -0 in.zip text.txt && mv in.zip in", "",
     "a stored zip entry (method 0): its data are not deflated: ",
     "無圧縮で格納 (方式 0) された zip エントリ: データが deflate ではない: "},
    {"RawCutShort",
     "python3 -c 'import zlib; c = zlib.compressobj(6, 8, -15); open(\"in\", \"wb\").write("
     "(c.compress(open(\"text.txt\", \"rb\").read()) + c.flush())[:300])'",
     "--raw", "raw deflate data that is cut short: ", "途中で切れている生の deflate データ: "},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesTheFormatAndTheReasonInEitherLanguage) {
  testing::TempDir dir;
  WriteBytes(dir.Path("text.txt"), SampleText(4));
  ASSERT_EQ(Shell("cd " + Quoted(dir.Root().string()) + " && " + GetParam().command), 0);
  const std::string input = dir.Path("in");
  // The replacement is the very text that was packed, so the refusal has to come from the state of
  // the input.
  const std::string data = dir.Path("text.txt");
  const std::string output = dir.Path("out");
  for (const Language language : {Language::English, Language::Japanese}) {
    std::vector<const char*> args{"replace"};
    // Added only when there is one, so that an empty string does not become an extra operand.
    if (*GetParam().option != '\0') args.push_back(GetParam().option);
    // Offset 0, since nothing precedes the stream in `in`.
    args.insert(args.end(), {input.c_str(), "0", data.c_str(), output.c_str()});
    const testing::CapturedRun run = testing::RunCaptured(args, "", language);
    EXPECT_EQ(run.status, 1);
    const char* expected = language == Language::English ? GetParam().english : GetParam().japanese;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    // Checked after each language, so the second run also starts without an output file.
    EXPECT_FALSE(testing::Exists(output));
  }
}

std::string RefusalCaseName(const ::testing::TestParamInfo<RefusalCase>& test) {
  return test.param.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusalTest, ::testing::ValuesIn(kRefusalCases), RefusalCaseName);

}  // namespace
}  // namespace vellox
