// The Windows layer, run for real under Wine.
#include <windows.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/codec/conversion.h"
#include "core/files/file_system_windows.h"
#include "res/message_texts.h"
#include "tests/support/recording.h"
#include "tests/support/temp_dir.h"

namespace vellox {
namespace {

TEST(WindowsFileSystemTest, HeldInputRefusesWritersAndDeletionWithASharingViolation) {
  testing::TempDir dir;
  const std::string path = dir.Path("in.dat");
  testing::WriteBytes(path, testing::RandomData(100));
  {
    const FileResult<InputFile> input = NativeFileSystem().OpenInput(path.c_str());
    ASSERT_TRUE(input);
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
  }
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(WindowsFileSystemTest, OutputIsOpenForOtherWritersButNotReaders) {
  testing::TempDir dir;
  const std::string path = dir.Path("out.bin");
  const FileResult<OutputFile> output = NativeFileSystem().CreateOutput(path.c_str());
  ASSERT_TRUE(output);
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
}

// Another program reads the file and lets others delete it but not write it: the run
// cannot open it, so the file is not the run's to delete.
TEST(WindowsFileSystemTest, OutputHeldByAnotherReaderIsNeverDeleted) {
  testing::TempDir dir;
  const std::string input = dir.Path("in.dat");
  const std::string held = dir.Path("held.dat");
  testing::WriteBytes(input, testing::ZlibCompress(testing::MixedData(1000)));
  testing::WriteBytes(held, {'k', 'e', 'e', 'p'});
  HANDLE reader = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              /*templateFile=*/nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  testing::ExpectEachModeEndsWith(input, held, ConversionOutcome::WriterFailed,
                                  {held, texts::kCaptionCreateFailed, MessageStyle::Warning});
  CloseHandle(reader);
  EXPECT_EQ(testing::ReadBytes(held), (testing::Bytes{'k', 'e', 'e', 'p'}));
}

// A 32-bit process has no room for one view of 3.5 GiB, though the size test lets the file
// through. The file is sparse and never read, so this costs nothing.
// Written directly, an output given up is removed, even one that was there before.
TEST(WindowsFileSystemTest, OutputGivenUpIsRemovedWhetherNewOrNot) {
  testing::TempDir dir;
  testing::WriteBytes(dir.Path("old.bin"), {9, 9});
  for (const std::string& path : {dir.Path("old.bin"), dir.Path("new.bin")}) {
    {
      FileResult<OutputFile> output = NativeFileSystem().CreateOutput(path.c_str());
      ASSERT_TRUE(output) << path;
      const unsigned char bytes[] = {1, 2, 3};
      ASSERT_EQ(output->Write(bytes, 3), std::nullopt);
    }
    EXPECT_FALSE(testing::Exists(path)) << path;
  }
}

TEST(WindowsFileSystemTest, FileTooLargeToMapCannotBeRead) {
  testing::TempDir dir;
  const std::string input = dir.Path("large.dat");
  const std::string output = dir.Path("out.bin");
  constexpr std::uint64_t kSize = 0xE0000000;
  testing::WriteSparseFile(input, kSize);
  testing::ExpectEachModeEndsWith(input, output, ConversionOutcome::ReadFailed,
                                  {input, texts::kCaptionReadFailed, MessageStyle::Warning});
  EXPECT_FALSE(testing::Exists(output));
  EXPECT_EQ(std::filesystem::file_size(input), kSize);
}

// Every file and mapping call, written down with its arguments and passed on to the
// system; handles are named by what they were opened as.
class CallLog {
 public:
  static CallLog& The() {
    static CallLog log;
    return log;
  }
  static WindowsFileCalls Calls() {
    WindowsFileCalls calls;
    calls.createFile = RecordCreateFile;
    calls.getFileSizeEx = GetSizeEx;
    calls.createFileMapping = CreateMapping;
    calls.mapViewOfFileEx = MapView;
    calls.unmapViewOfFile = UnmapView;
    calls.writeFile = Write;
    calls.getFileType = GetType;
    calls.setEndOfFile = SetEnd;
    calls.deleteFile = Delete;
    calls.closeHandle = Close;
    return calls;
  }

  std::vector<std::string> calls;
  std::map<const void*, std::string> names;
  // Bytes left out of each write while it still reports success, as a short write does.
  DWORD shortBy = 0;
  // Taken from every size after the first, as if the file were cut in between.
  DWORD laterSizesShortBy = 0;
  int sizeQueries = 0;
  // Told as every size instead of the file's, as if it were that long.
  std::optional<std::uint64_t> toldSize;
  // The error with which every view fails, once it is not 0.
  DWORD viewFailsWith = 0;

 private:
  static std::string Hex(unsigned long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
  }
  std::string Name(const void* handle) { return names.count(handle) ? names[handle] : "?"; }
  void Add(std::string call) { calls.push_back(std::move(call)); }

  static HANDLE WINAPI RecordCreateFile(LPCSTR path, DWORD access, DWORD share,
                                        LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                        DWORD attributes, HANDLE templateFile) {
    HANDLE file = CreateFileA(path, access, share, security, disposition, attributes, templateFile);
    const DWORD error = GetLastError();
    const std::string name = access == GENERIC_READ ? "input" : "output";
    The().names[file] = name;
    The().Add("CreateFileA(" + name + ", " + Hex(access) + ", " + Hex(share) + ", " +
              (security == nullptr ? "null" : "?") + ", " + Hex(disposition) + ", " +
              Hex(attributes) + ", " + (templateFile == nullptr ? "null" : "?") + ")");
    SetLastError(error);
    return file;
  }
  static BOOL WINAPI GetSizeEx(HANDLE file, PLARGE_INTEGER size) {
    The().Add("GetFileSizeEx(" + The().Name(file) + ")");
    if (!GetFileSizeEx(file, size)) return FALSE;
    if (The().toldSize) size->QuadPart = static_cast<LONGLONG>(*The().toldSize);
    if (The().sizeQueries++ != 0) size->QuadPart -= The().laterSizesShortBy;
    return TRUE;
  }
  static HANDLE WINAPI CreateMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                                     DWORD high, DWORD low, LPCSTR name) {
    HANDLE mapping = CreateFileMappingA(file, security, protection, high, low, name);
    The().names[mapping] = "mapping";
    The().Add("CreateFileMappingA(" + The().Name(file) + ", " +
              (security == nullptr ? "null" : "?") + ", " + Hex(protection) + ", " + Hex(high) +
              ", " + Hex(low) + ", " + (name == nullptr ? "null" : "?") + ")");
    return mapping;
  }
  static LPVOID WINAPI MapView(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                               SIZE_T length, LPVOID base) {
    void* view = The().viewFailsWith != 0
                     ? nullptr
                     : MapViewOfFileEx(mapping, access, offsetHigh, offsetLow, length, base);
    const DWORD error = The().viewFailsWith != 0 ? The().viewFailsWith : GetLastError();
    The().names[view] = "view";
    The().Add("MapViewOfFileEx(" + The().Name(mapping) + ", " + Hex(access) + ", " +
              Hex(offsetHigh) + ", " + Hex(offsetLow) + ", " + Hex(length) + ", " +
              (base == nullptr ? "null" : "?") + ")");
    SetLastError(error);
    return view;
  }
  static BOOL WINAPI UnmapView(LPCVOID view) {
    The().Add("UnmapViewOfFile(" + The().Name(view) + ")");
    return UnmapViewOfFile(view);
  }
  static BOOL WINAPI Write(HANDLE file, LPCVOID data, DWORD count, LPDWORD written,
                           LPOVERLAPPED overlapped) {
    The().Add("WriteFile(" + The().Name(file) + ", " + Hex(count) +
              (overlapped == nullptr ? ", null)" : ", ?)"));
    const DWORD shortBy = std::min(The().shortBy, count);
    return WriteFile(file, data, count - shortBy, written, overlapped);
  }
  static DWORD WINAPI GetType(HANDLE file) {
    The().Add("GetFileType(" + The().Name(file) + ")");
    return GetFileType(file);
  }
  static BOOL WINAPI SetEnd(HANDLE file) {
    The().Add("SetEndOfFile(" + The().Name(file) + ")");
    return SetEndOfFile(file);
  }
  static BOOL WINAPI Delete(LPCSTR path) {
    The().Add(std::string("DeleteFileA(") + path + ")");
    return DeleteFileA(path);
  }
  static BOOL WINAPI Close(HANDLE handle) {
    The().Add("CloseHandle(" + The().Name(handle) + ")");
    return CloseHandle(handle);
  }
};

class WindowsCallsTest : public ::testing::Test {
 protected:
  WindowsCallsTest() {
    CallLog::The() = CallLog();
    testing::WriteBytes(input_, testing::ZlibCompress(payload_));
  }
  ConversionOutcome Run(ConvertMode mode) {
    return RunConversion({input_, output_, "00000000", mode}, owner_, files_);
  }
  std::string Size() const {
    char text[16];
    std::snprintf(text, sizeof text, "0x%zX", testing::ReadBytes(input_).size());
    return text;
  }
  std::vector<std::string> Mapped() const {
    return {"CreateFileA(input, 0x80000000, 0x1, null, 0x3, 0x80, null)",
            "GetFileSizeEx(input)",
            "GetFileSizeEx(input)",
            "CreateFileMappingA(input, null, 0x2, 0x0, " + Size() + ", null)",
            "MapViewOfFileEx(mapping, 0x4, 0x0, 0x0, " + Size() + ", null)",
            "CreateFileA(output, 0x40000000, 0x6, null, 0x4, 0x80, null)"};
  }
  static std::vector<std::string> Then(std::vector<std::string> first,
                                       const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  }
  const std::vector<std::string> released_ = {"UnmapViewOfFile(view)", "CloseHandle(mapping)",
                                              "CloseHandle(input)"};

  testing::TempDir dir_;
  std::string input_ = dir_.Path("in.dat");
  std::string output_ = dir_.Path("out.bin");
  testing::Bytes payload_ = testing::MixedData(1000);
  testing::RecordingOwner owner_;
  WindowsFileSystem files_{CallLog::Calls()};
};

// The calls, their arguments and their order are those the conversion was designed on.
TEST_F(WindowsCallsTest, CompletedRunMakesTheFileCallsInOrder) {
  ASSERT_EQ(Run(ConvertMode::Expand), ConversionOutcome::Completed);
  EXPECT_EQ(CallLog::The().calls,
            Then(Then(Mapped(), {"WriteFile(output, 0x3E8, null)", "GetFileType(output)",
                                 "SetEndOfFile(output)", "CloseHandle(output)"}),
                 released_));
  EXPECT_EQ(testing::ReadBytes(output_), payload_);
}

TEST_F(WindowsCallsTest, FailedWriterIsClosedThenDeletedBeforeTheInputIsReleased) {
  testing::Bytes broken = testing::ZlibCompress(payload_);
  broken.back() ^= 0x01;
  testing::WriteBytes(input_, broken);
  ASSERT_EQ(Run(ConvertMode::Expand), ConversionOutcome::WriterFailed);
  EXPECT_EQ(
      CallLog::The().calls,
      Then(Then(Mapped(), {"CloseHandle(output)", "DeleteFileA(" + output_ + ")"}), released_));
  EXPECT_FALSE(testing::Exists(output_));
}

// The size that the mapping takes is less than the size checked before: nothing is mapped
// and no output is opened.
TEST_F(WindowsCallsTest, InputThatShrinksBeforeTheMappingCannotBeRead) {
  CallLog::The().laterSizesShortBy = 100;
  for (ConvertMode mode : {ConvertMode::Expand, ConvertMode::Compress}) {
    CallLog::The().calls.clear();
    CallLog::The().sizeQueries = 0;
    owner_.messages.clear();
    EXPECT_EQ(Run(mode), ConversionOutcome::ReadFailed);
    EXPECT_EQ(owner_.messages, (std::vector<testing::Message>{
                                   {input_, texts::kCaptionReadFailed, MessageStyle::Warning}}));
    EXPECT_EQ(CallLog::The().calls,
              (std::vector<std::string>{
                  "CreateFileA(input, 0x80000000, 0x1, null, 0x3, 0x80, null)",
                  "GetFileSizeEx(input)", "GetFileSizeEx(input)", "CloseHandle(input)"}));
  }
}

// A file told to be 5 GiB: no SIZE_T can ask for a view of it, so the system is not asked.
TEST_F(WindowsCallsTest, ViewLongerThanTheAddressSpaceIsRefusedBeforeAnyMapping) {
  CallLog::The().toldSize = std::uint64_t{5} << 30;
  FileResult<InputFile> input = files_.OpenInput(input_.c_str());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->Size(), std::uint64_t{5} << 30);
  const FileResult<InputView> view = input->MapWhole();
  ASSERT_FALSE(view);
  EXPECT_EQ(view.Error().failure, FileFailure::TooLargeToMap);
  EXPECT_EQ(CallLog::The().calls,
            (std::vector<std::string>{"CreateFileA(input, 0x80000000, 0x1, null, 0x3, 0x80, null)",
                                      "GetFileSizeEx(input)", "GetFileSizeEx(input)"}));
}

// A view that finds no room in the address space is told apart from other failures.
TEST_F(WindowsCallsTest, ViewWithoutRoomIsTooLargeToMap) {
  const std::pair<DWORD, FileFailure> cases[] = {
      {ERROR_NOT_ENOUGH_MEMORY, FileFailure::TooLargeToMap},
      {ERROR_ACCESS_DENIED, FileFailure::CannotRead}};
  for (const auto& [error, failure] : cases) {
    CallLog::The().viewFailsWith = error;
    FileResult<InputFile> input = files_.OpenInput(input_.c_str());
    ASSERT_TRUE(input);
    const FileResult<InputView> view = input->MapWhole();
    ASSERT_FALSE(view);
    EXPECT_EQ(view.Error().failure, failure) << error;
    EXPECT_EQ(view.Error().systemCode, static_cast<int>(error));
  }
}

// WriteFile succeeds but writes less than it was asked: the disk is full.
TEST_F(WindowsCallsTest, ShortWriteIsAWriteFailure) {
  CallLog::The().shortBy = 1;
  EXPECT_EQ(Run(ConvertMode::Compress), ConversionOutcome::WriterFailed);
  EXPECT_EQ(owner_.messages, (std::vector<testing::Message>{
                                 {output_, texts::kCaptionWriteFailed, MessageStyle::Warning}}));
  EXPECT_FALSE(testing::Exists(output_));
}

TEST(WindowsTextsTest, JapaneseTextsAreShiftJis) {
  // "完了しました" and "エラー" in code page 932.
  EXPECT_STREQ(texts::kTextCompleted, "\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
  EXPECT_STREQ(texts::kCaptionError, "\x83\x47\x83\x89\x81\x5b");
}

}  // namespace
}  // namespace vellox
