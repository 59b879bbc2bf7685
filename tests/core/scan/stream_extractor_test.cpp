#include "core/scan/stream_extractor.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/recording.h"
#include "tests/support/stream_files.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

class NoLog final : public ExtractionLog {
 public:
  void Written(const std::string&, const FoundStream&) override {}
};

// Progress runs through the input: inside each stream written, and to its end once done.
TEST(StreamExtractorTest, ProgressIsToldAsAPlaceInTheInput) {
  const testing::StreamLayout& layout = testing::TheStreamLayout();
  testing::TempDir dir;
  const std::string input = dir.Path("in.dat");
  testing::WriteBytes(input, layout.file);
  testing::RecordingOwner owner;
  testing::RecordingProgress progress;
  NoLog log;
  ASSERT_TRUE(ExtractStreams({input, dir.Path("out"), 1, false}, log, owner, NativeFileSystem(),
                             &progress));

  for (const testing::ExpectedStream* stream :
       {&layout.first, &layout.second, &layout.third, &layout.hundred}) {
    const std::uint64_t end = stream->offset + stream->compressed;
    EXPECT_NE(std::find(progress.advances.begin(), progress.advances.end(),
                        testing::Advance{end, layout.file.size(), 0}),
              progress.advances.end())
        << "no report at the end of the stream at " << stream->offset;
  }
  // The large streams are reported from inside too, past their start.
  EXPECT_TRUE(std::any_of(progress.advances.begin(), progress.advances.end(),
                          [](const testing::Advance& advance) { return advance.outputDone != 0; }));
  ASSERT_FALSE(progress.advances.empty());
  for (std::size_t i = 0; i < progress.advances.size(); ++i) {
    EXPECT_EQ(progress.advances[i].inputLength, layout.file.size());
    if (i > 0) {
      EXPECT_GE(progress.advances[i].inputDone, progress.advances[i - 1].inputDone) << i;
    }
  }
  // The scan tells its own end last: the whole input.
  EXPECT_EQ(progress.advances.back().inputDone, layout.file.size());
}

}  // namespace
}  // namespace vellox
