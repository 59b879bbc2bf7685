// RunConversion on real files in a temporary folder, over arbitrary input bytes and offset
// texts, checked after every run against a model built on zlib's own one-shot calls.
//
// Layout of a fuzz input:
//   byte 0   bit 0: Compress, else Expand; bit 1: an output file exists beforehand
//   byte 1   length of the offset text, modulo 21 (texts longer than eight bytes are refused whole)
//   then     the offset text, then the bytes of the input file
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/conversion.h"
#include "res/message_texts.h"
#include "tests/fuzz/reference_hex_offset.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vellox::ConversionOutcome;
using vellox::ConvertMode;
using vellox::MessageStyle;
namespace texts = vellox::texts;

struct Message {
  std::string text;
  std::string caption;
  MessageStyle style;
  // Compares text, caption and style together, so a right text under a wrong caption still counts
  // as a difference.
  bool operator==(const Message&) const = default;
};

class RecordingOwner final : public vellox::MessageOwner {
 public:
  void ShowMessage(const char* text, const char* caption, MessageStyle style) override {
    // Copies both texts into strings, because the messages are compared after the run has returned
    // and the pointers may no longer be valid then.
    messages.push_back({text, caption, style});
  }
  std::vector<Message> messages;
};

struct FuzzCase {
  ConvertMode mode = ConvertMode::Expand;
  bool outputExists = false;
  std::string offsetText;
  Bytes input;
};

// Accepts input of any length: whatever is missing keeps the defaults of FuzzCase. The bytes 2, 3,
// 'A', 'B' give Expand with an existing output, the offset text "AB" and an empty input file.
FuzzCase Decode(const std::uint8_t* data, std::size_t size) {
  FuzzCase fuzzCase;
  if (size > 0) {
    fuzzCase.mode = (data[0] & 1) != 0 ? ConvertMode::Compress : ConvertMode::Expand;
    fuzzCase.outputExists = (data[0] & 2) != 0;
    ++data;
    --size;
  }
  std::size_t textLength = 0;
  if (size > 0) {
    // One is taken off for the length byte itself, and the test above keeps that from wrapping. A
    // length that asks for more than is left is cut to what there is.
    textLength = std::min<std::size_t>(data[0] % 21, size - 1);
    ++data;
    --size;
  }
  fuzzCase.offsetText.assign(reinterpret_cast<const char*>(data), textLength);
  fuzzCase.input.assign(data + textLength, data + size);
  return fuzzCase;
}

struct Folder {
  std::filesystem::path root;
  std::string input;
  std::string output;
};

// Made on the first call and used by every run of the process, so a run must set up both files
// anew.
const Folder& TheFolder() {
  static const Folder folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellox-fuzz-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    const std::filesystem::path root(pattern);
    return Folder{root, (root / "in.dat").string(), (root / "out.bin").string()};
  }();
  return folder;
}

// Aborting is what makes the fuzzer keep the input as a failure. It also skips the atexit handler,
// so the folder and its files stay on disk.
void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  Check(file.good(), "the harness could not write its file");
}

// No value means the file could not be opened, while an empty vector is an empty file. The checks
// after a run use that difference to tell whether an output exists.
std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// zlib inflating the whole block at once into a growing buffer; bytes after the stream
// are left alone. Sets `message` to what the writer must show on failure.
std::optional<Bytes> ReferenceInflate(const unsigned char* data, std::size_t length,
                                      std::string* message) {
  z_stream stream{};
  Check(inflateInit(&stream) == Z_OK, "inflateInit failed");
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  Bytes out(4096);
  int status = Z_OK;
  // Goes on while inflate returns Z_OK. A truncated block ends it too, because a call that can
  // make no progress returns Z_BUF_ERROR.
  while (status == Z_OK) {
    // Doubles the buffer when it is full, from 4096 to 8192 and so on, so inflate has room on
    // every pass.
    if (stream.total_out == out.size()) out.resize(out.size() * 2);
    // Worked out again on every pass, because the resize may have moved the buffer.
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  *message = stream.msg != nullptr ? stream.msg : texts::kTextUnknownError;
  inflateEnd(&stream);
  // Z_STREAM_END alone counts as success. A stream that needs a preset dictionary or stops early
  // yields no value, even if some bytes came out.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

struct Expectation {
  ConversionOutcome outcome;
  Message message;
  Bytes output;  // Expand's result when Completed
};

Message Warning(const std::string& text, const char* caption) {
  return {text, caption, MessageStyle::Warning};
}

// What a run must do, worked out from the request alone.
Expectation Expected(const FuzzCase& fuzzCase) {
  const std::string& input = TheFolder().input;
  const Message completed{texts::kTextCompleted, texts::kCaptionCompleted,
                          MessageStyle::Completion};
  const Expectation readFailed{
      ConversionOutcome::ReadFailed, Warning(input, texts::kCaptionReadFailed), {}};
  const Expectation badOffset{
      ConversionOutcome::BadOffset, Warning(texts::kTextBadOffset, texts::kCaptionError), {}};
  const std::size_t size = fuzzCase.input.size();
  // Compress ignores the offset text, so even an unreadable one must complete; an empty input is
  // its one predicted failure.
  if (fuzzCase.mode == ConvertMode::Compress) {
    return size == 0 ? readFailed : Expectation{ConversionOutcome::Completed, completed, {}};
  }

  const std::string& text = fuzzCase.offsetText;
  const std::optional<std::uint32_t> parsed = vellox::fuzz::ReferenceHexOffset(text.c_str());
  // The length is tested separately because a ninth character would not change the parsed value.
  // An offset equal to the size passes here and is dealt with below.
  if (text.size() > vellox::fuzz::kOffsetDigits || !parsed || *parsed > size) return badOffset;
  const std::uint32_t offset = *parsed;
  // Comes after the offset test: for an empty file "00000000" is a read failure, but "00000001" is
  // a bad offset.
  if (size == 0) return readFailed;
  // Fewer than the two header bytes are refused rather than read past the end.
  if (size - offset < 2) return badOffset;
  const unsigned char* block = fuzzCase.input.data() + offset;
  // The zlib header rule: the first two bytes, read as a big-endian number, must divide by 31.
  // 0x78 0x9C is 30876, or 31 * 996, and passes; 0x1F 0x8B is 8075 and leaves 15.
  if ((block[0] * 256 + block[1]) % 31 != 0) {
    return {ConversionOutcome::BadHeader, Warning(input, texts::kCaptionBadHeader), {}};
  }
  std::string zlibMessage;
  std::optional<Bytes> inflated = ReferenceInflate(block, size - offset, &zlibMessage);
  if (!inflated) {
    return {ConversionOutcome::WriterFailed, Warning(zlibMessage, texts::kCaptionZlib), {}};
  }
  return {ConversionOutcome::Completed, completed, std::move(*inflated)};
}

bool IsZlibStreamOf(const Bytes& stream, const Bytes& data) {
  // Exactly as large as the data, so a stream that holds more fails for lack of room.
  Bytes back(data.size());
  uLongf backLength = static_cast<uLongf>(back.size());
  uLong streamLength = static_cast<uLong>(stream.size());
  // uncompress2 sets streamLength to the bytes it consumed, so comparing it with the stream's size
  // catches anything left after the stream's end.
  return uncompress2(back.data(), &backLength, stream.data(), &streamLength) == Z_OK &&
         streamLength == stream.size() && backLength == data.size() && back == data;
}

const Bytes& StaleOutput() {
  // When a new output is shorter than these 5000 bytes, a tail left from the old file makes the
  // comparison fail.
  static const Bytes stale(5000, 0xA5);
  return stale;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Called before atexit on purpose: exit handlers and static destructors run in reverse order, so
  // the folder's paths still exist when the handler below uses them.
  TheFolder();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(TheFolder().root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzCase fuzzCase = Decode(data, size);
  const Folder& folder = TheFolder();
  WriteFile(folder.input, fuzzCase.input);
  if (fuzzCase.outputExists) {
    WriteFile(folder.output, StaleOutput());
  } else {
    std::filesystem::remove(folder.output);
  }

  RecordingOwner owner;
  const ConversionOutcome outcome = vellox::RunConversion(
      {folder.input, folder.output, fuzzCase.offsetText, fuzzCase.mode}, owner);
  const Expectation expected = Expected(fuzzCase);

  Check(owner.messages.size() == 1, "exactly one message");
  Check(outcome == expected.outcome, "the outcome the model predicts");
  Check(owner.messages.front() == expected.message, "the message the model predicts");

  const std::optional<Bytes> output = ReadFile(folder.output);
  switch (outcome) {
    case ConversionOutcome::Completed:
      Check(output.has_value(), "a completed run leaves its output");
      if (fuzzCase.mode == ConvertMode::Expand) {
        Check(*output == expected.output, "Expand's output is zlib's inflate of the block");
      } else {
        Check(IsZlibStreamOf(*output, fuzzCase.input), "Compress's output round-trips");
      }
      break;
    default:
      // The run ended before the writer, or the writer gave its output up: the output path
      // is as it was, since a POSIX output takes its name only when it is complete.
      if (fuzzCase.outputExists) {
        Check(output == StaleOutput(), "a failure leaves an existing output alone");
      } else {
        Check(!output.has_value(), "a failure leaves no output");
      }
  }
  Check(ReadFile(folder.input) == fuzzCase.input, "the input is unchanged");
  return 0;
}
