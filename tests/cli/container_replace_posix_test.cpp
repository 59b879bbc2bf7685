// `vellox replace` and `expand` at a container's offset, on files the containers' own
// tools made, each result checked by an independent reader: GNU gzip and Python.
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

Bytes WithOneByteEdited(Bytes data) {
  data[data.size() / 2] ^= 0x20;
  return data;
}

enum class Edit {
  OneByte,    // one byte of the member's data changed
  Unchanged,  // the member's own data: the file comes back byte for byte
  CutShort,   // the file ends inside the member's deflate data: refused
};

enum class Target { Output, InPlace, DryRun };

struct GzipCase {
  const char* name;
  const char* gzipOptions;
  unsigned replaced;  // which member of two, 0 or 1
  Edit edit;
  Target target;
};

const GzipCase kGzipCases[] = {
    {"NamedLevel6", "-6", 0, Edit::OneByte, Target::Output},
    {"NoNameLevel9", "-9 -n", 1, Edit::OneByte, Target::Output},
    {"Level1", "-1", 0, Edit::OneByte, Target::InPlace},
    {"DryRun", "-6", 1, Edit::OneByte, Target::DryRun},
    {"UnchangedFirst", "-9", 0, Edit::Unchanged, Target::Output},
    {"UnchangedSecond", "-6 -n", 1, Edit::Unchanged, Target::InPlace},
    {"CutShort", "-6", 1, Edit::CutShort, Target::Output},
};

class GzipReplaceTest : public ::testing::TestWithParam<GzipCase> {
 protected:
  // Two members, each made by GNU gzip from its own file, joined as `cat` joins them.
  void SetUp() override {
    members_ = {SampleText(1), SampleText(2)};
    std::string joined;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const std::string plain = dir_.Path("member" + std::to_string(i) + ".txt");
      WriteBytes(plain, members_[i]);
      ASSERT_EQ(Shell(std::string("gzip -k ") + GetParam().gzipOptions + " " + Quoted(plain)), 0);
      joined += " " + Quoted(plain + ".gz");
    }
    ASSERT_EQ(Shell("cat" + joined + " > " + Quoted(input_)), 0);
    offset_ = GetParam().replaced == 0 ? 0 : ReadBytes(dir_.Path("member0.txt.gz")).size();
    if (GetParam().edit == Edit::CutShort) {
      Bytes file = ReadBytes(input_);
      file.resize(file.size() - 40);
      WriteBytes(input_, file);
    }
  }

  // As scan prints it.
  std::string OffsetText() const { return FormatHexOffset(static_cast<std::uint32_t>(offset_)); }

  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.gz");
  std::string data_ = dir_.Path("data.txt");
  std::string output_ = dir_.Path("out.gz");
  std::vector<Bytes> members_;
  std::size_t offset_ = 0;
};

TEST_P(GzipReplaceTest, ReplacesTheMembersDataAndTrailer) {
  const GzipCase& test = GetParam();
  const Bytes original = ReadBytes(input_);
  Bytes data = members_[test.replaced];
  if (test.edit == Edit::OneByte) data = WithOneByteEdited(data);
  WriteBytes(data_, data);
  const std::string offset = OffsetText();
  std::vector<const char*> args{"replace", input_.c_str(), offset.c_str(), data_.c_str()};
  if (test.target == Target::InPlace) args.push_back("--in-place");
  if (test.target != Target::InPlace) args.push_back(output_.c_str());
  if (test.target == Target::DryRun) args.push_back("--dry-run");
  const testing::CapturedRun run = testing::RunCaptured(args);
  const std::string written = test.target == Target::InPlace ? input_ : output_;

  if (test.edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a gzip member whose data is cut short"), std::string::npos) << run.err;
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
    EXPECT_EQ(result, original);
    return;
  }
  ASSERT_EQ(result.size(), original.size());
  // The header and the other member stay byte for byte.
  EXPECT_TRUE(std::equal(original.begin(),
                         original.begin() + static_cast<std::ptrdiff_t>(offset_) + 10,
                         result.begin()));
  if (test.replaced == 0) {
    const std::size_t second = ReadBytes(dir_.Path("member0.txt.gz")).size();
    EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(second), original.end(),
                           result.begin() + static_cast<std::ptrdiff_t>(second)));
  }
  EXPECT_EQ(Shell("gzip -t " + Quoted(written)), 0);
  Bytes expected = test.replaced == 0 ? data : members_[0];
  const Bytes& other = test.replaced == 0 ? members_[1] : data;
  expected.insert(expected.end(), other.begin(), other.end());
  WriteBytes(dir_.Path("expected.txt"), expected);
  EXPECT_EQ(Shell("python3 -c 'import gzip, sys; sys.exit(gzip.open(sys.argv[1]).read() != "
                  "open(sys.argv[2], \"rb\").read())' " +
                  Quoted(written) + " " + Quoted(dir_.Path("expected.txt"))),
            0);
}

TEST_P(GzipReplaceTest, ExpandWritesTheMembersData) {
  const std::string offset = OffsetText();
  const testing::CapturedRun run =
      testing::RunCaptured({"expand", input_.c_str(), output_.c_str(), offset.c_str()});
  if (GetParam().edit == Edit::CutShort) {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the stream is cut short"), std::string::npos) << run.err;
    EXPECT_FALSE(testing::Exists(output_));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(output_), members_[GetParam().replaced]);
}

std::string GzipCaseName(const ::testing::TestParamInfo<GzipCase>& test) { return test.param.name; }

INSTANTIATE_TEST_SUITE_P(GnuGzip, GzipReplaceTest, ::testing::ValuesIn(kGzipCases), GzipCaseName);

}  // namespace
}  // namespace vellox
