// vellox-cli.exe started with names that the ANSI code page 932 cannot hold, in a folder that
// also holds the look-alike names that a best-fit conversion would make of them: with its
// manifest the named files are used; built without it, the run is refused and the look-alikes
// stay untouched. The look-alike "decoy" files hold data that a run would gladly take.
#include <windows.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/console.h"
#include "res/message_catalog.h"
#include "tests/support/temp_dir.h"

namespace vellox::testing {
namespace {

std::wstring ProgramBesideThis(const wchar_t* name) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

// The narrow file helpers pass names through the ANSI code page: these take every name.
Bytes ReadWide(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Bytes bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty())
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

void WriteWide(const std::filesystem::path& path, const Bytes& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The refusal's words up to the argument itself, in the language that the program speaks
// here (it asks the same system as this test).
std::string RefusalOf(int argument) {
  const std::string text = CatalogText(MessageId::ArgumentAltered, cli::UserLanguage(),
                                       {std::to_string(argument), "\x01"});
  return "vellox: " + text.substr(0, text.find('\x01'));
}

struct Finished {
  DWORD exitCode = 0;
  std::string err;
};

// Runs `exe` with `arguments` (each quoted) and waits for it; stderr goes to a file.
Finished RunWide(const std::wstring& exe, const std::vector<std::wstring>& arguments,
                 const std::filesystem::path& errFile) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  const HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring commandLine = L"\"" + exe + L"\"";
  for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = err;
  startup.hStdOutput = err;
  PROCESS_INFORMATION process{};
  Finished finished{.exitCode = 999, .err = {}};
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, /*inheritHandles=*/TRUE, 0,
                     nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, 30000);
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(err);
  const Bytes text = ReadWide(errFile);
  finished.err.assign(text.begin(), text.end());
  return finished;
}

Bytes Inflated(const Bytes& stream) {
  Bytes data(1000);
  uLongf size = static_cast<uLongf>(data.size());
  if (uncompress(data.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) {
    return {};
  }
  data.resize(size);
  return data;
}

const Bytes kReal = {'t', 'h', 'e', ' ', 'r', 'e', 'a', 'l', ' ', 'o', 'n', 'e'};
const Bytes kDecoy = {'D', 'E', 'C', 'O', 'Y'};

// A name that code page 932 lacks, beside the look-alike that a best fit makes of it.
struct NamePair {
  std::wstring named;
  std::wstring lookAlike;
};

struct NameCase {
  const char* name;
  NamePair input;
  NamePair output;
  int alteredArgument;  // 1-based, as the refusal names it; 0: none is altered
};

const std::vector<NameCase> kNameCases = {
    {"both altered", {L"r\u00E9al.txt", L"real.txt"}, {L"o\u00F9t.z", L"out.z"}, 2},
    {"output altered", {L"plain.txt", L"plain.txt"}, {L"\u20AC\u00FC.z", L"E\u00FC.z"}, 3},
    {"emoji input", {L"\U0001F600.txt", L"__.txt"}, {L"out.z", L"out.z"}, 2},
    // Both have 0x5C, the backslash, as the second byte in code page 932.
    {"dame-moji", {L"\u8868\u30BD.txt", L"\u8868\u30BD.txt"}, {L"\u8868.z", L"\u8868.z"}, 0},
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class CommandLineNamesTest : public ::testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    const NameCase& c = GetParam();
    input_ = dir_.Root() / c.input.named;
    output_ = dir_.Root() / c.output.named;
    decoyInput_ = dir_.Root() / c.input.lookAlike;
    decoyOutput_ = dir_.Root() / c.output.lookAlike;
    if (decoyInput_ != input_) WriteWide(decoyInput_, kDecoy);
    if (decoyOutput_ != output_) WriteWide(decoyOutput_, kDecoy);
    WriteWide(input_, kReal);
  }

  Finished Compress(const wchar_t* program) {
    return RunWide(ProgramBesideThis(program), {L"compress", input_, output_},
                   dir_.Root() / L"err");
  }

  void ExpectDecoysUntouched() {
    if (decoyInput_ != input_) {
      EXPECT_EQ(ReadWide(decoyInput_), kDecoy);
    }
    if (decoyOutput_ != output_) {
      EXPECT_EQ(ReadWide(decoyOutput_), kDecoy);
    }
  }

  TempDir dir_;
  std::filesystem::path input_, output_, decoyInput_, decoyOutput_;
};

TEST_P(CommandLineNamesTest, WithItsManifestTheNamedFilesAreUsed) {
  const Finished run = Compress(L"vellox-cli.exe");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(Inflated(ReadWide(output_)), kReal) << "the named input was not the one compressed";
  ExpectDecoysUntouched();
}

TEST_P(CommandLineNamesTest, WithoutItsManifestAnAlteredNameIsRefused) {
  const NameCase& c = GetParam();
  const Finished run = Compress(L"vellox_cli_without_manifest.exe");
  if (c.alteredArgument == 0) {
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(Inflated(ReadWide(output_)), kReal);
    return;
  }
  EXPECT_EQ(run.exitCode, 2u) << run.err;
  EXPECT_NE(run.err.find(RefusalOf(c.alteredArgument)), std::string::npos) << "[" << run.err << "]";
  EXPECT_FALSE(std::filesystem::exists(output_));
  ExpectDecoysUntouched();
}

INSTANTIATE_TEST_SUITE_P(CodePage932, CommandLineNamesTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& testInfo) {
                           std::string name = testInfo.param.name;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '-') ch = '_';
                           }
                           return name;
                         });

// The application manifest of a program, as its resource holds it.
std::string ManifestOf(const std::wstring& program) {
  const HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return "(not loaded)";
  std::string text = "(no manifest)";
  if (const HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), RT_MANIFEST)) {
    const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    text.assign(data, SizeofResource(image, found));
  }
  FreeLibrary(image);
  return text;
}

TEST(Manifests, OnlyTheCommandLineAsksForTheUtf8CodePage) {
  const std::string cli = ManifestOf(ProgramBesideThis(L"vellox-cli.exe"));
  EXPECT_NE(cli.find(">UTF-8</activeCodePage>"), std::string::npos) << cli;
  const std::string dialog = ManifestOf(ProgramBesideThis(L"..\\app\\vellox.exe"));
  EXPECT_NE(dialog.find("Vellox Application"), std::string::npos) << dialog;
  EXPECT_EQ(dialog.find("activeCodePage"), std::string::npos) << dialog;
}

}  // namespace
}  // namespace vellox::testing
