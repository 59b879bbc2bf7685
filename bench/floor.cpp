// The floor of the benchmark: zlib alone over bytes already in memory, with the writers'
// 16384-byte buffer, calls and flush rule, and no output anywhere. What it takes is what
// the codec costs; anything Vellox takes beyond it is Vellox's own.
//
//   vellox_bench_floor expand INPUT OFFSET [OUTPUT]   (OFFSET as eight hex digits)
//   vellox_bench_floor compress INPUT [OUTPUT]
//
// With OUTPUT it also writes each buffer there, one unbuffered write per chunk as the
// writers do: zlib plus the file system's cost of those writes, and nothing else.
// Prints "seconds=S bytes=N" on stdout: the time from the codec's init to its end (and the
// output's close), and the bytes it produced. Exit status 0 when zlib ended the stream and
// every write succeeded, 1 otherwise, 2 for a usage error.
#include <zlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/codec/stream_writers.h"
#include "core/formats/hex_offset.h"

namespace {

using vellox::kChunkSize;

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool complete = std::feof(file) != 0;
  std::fclose(file);
  return complete;
}

struct CodecRun {
  int status;
  std::uint64_t produced;
  double seconds;
};

// Where each chunk goes: nowhere, or straight into a file.
class Sink {
 public:
  explicit Sink(std::FILE* file) : file_(file) {}
  bool Take(const unsigned char* data, std::size_t count) {
    return file_ == nullptr || std::fwrite(data, 1, count, file_) == count;
  }

 private:
  std::FILE* file_;
};

// The writers' loop with the file layer taken out: each full buffer goes to the sink.
template <typename Init, typename Step, typename End>
CodecRun RunCodec(const unsigned char* data, std::uint32_t length, Sink& sink, Init init, Step step,
                  End end) {
  const auto start = std::chrono::steady_clock::now();
  unsigned char buffer[kChunkSize];
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = length;
  stream.next_out = buffer;
  stream.avail_out = kChunkSize;

  CodecRun run{init(&stream), 0, 0.0};
  if (run.status != Z_OK) return run;
  for (;;) {
    run.status = step(&stream);
    if (run.status == Z_OK && stream.avail_out == 0) {
      if (!sink.Take(buffer, kChunkSize)) run.status = Z_ERRNO;
      run.produced += kChunkSize;
      stream.next_out = buffer;
      stream.avail_out = kChunkSize;
    }
    if (run.status != Z_OK) break;
  }
  const std::uint32_t pending = kChunkSize - stream.avail_out;
  if (run.status == Z_STREAM_END && pending != 0 && !sink.Take(buffer, pending)) {
    run.status = Z_ERRNO;
  }
  run.produced += pending;
  end(&stream);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

CodecRun Inflate(const unsigned char* data, std::uint32_t length, Sink& sink) {
  return RunCodec(
      data, length, sink, [](z_stream* stream) { return inflateInit(stream); },
      [](z_stream* stream) { return inflate(stream, Z_NO_FLUSH); }, inflateEnd);
}

CodecRun Deflate(const unsigned char* data, std::uint32_t length, Sink& sink) {
  return RunCodec(
      data, length, sink,
      [](z_stream* stream) { return deflateInit(stream, Z_DEFAULT_COMPRESSION); },
      [](z_stream* stream) {
        return deflate(stream, stream->avail_in < kChunkSize ? Z_FINISH : Z_NO_FLUSH);
      },
      deflateEnd);
}

int Usage() {
  std::fputs("usage: vellox_bench_floor expand INPUT OFFSET [OUTPUT] | compress INPUT [OUTPUT]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const bool expand = mode == "expand";
  const int fixedArguments = expand ? 4 : 3;
  if ((!expand && mode != "compress") || argc < fixedArguments || argc > fixedArguments + 1) {
    return Usage();
  }
  const char* outputPath = argc > fixedArguments ? argv[fixedArguments] : nullptr;

  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(argv[2], bytes) || bytes.size() > UINT32_MAX) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  const std::optional<std::uint32_t> parsed = expand ? vellox::ParseHexOffset(argv[3]) : 0;
  if (!parsed || *parsed > bytes.size()) {
    std::fprintf(stderr, "offset beyond the end of %s\n", argv[2]);
    return 1;
  }
  const std::uint32_t offset = *parsed;
  std::FILE* output = nullptr;
  if (outputPath != nullptr) {
    output = std::fopen(outputPath, "wb");
    if (output == nullptr) {
      std::fprintf(stderr, "cannot create %s\n", outputPath);
      return 1;
    }
    std::setvbuf(output, nullptr, _IONBF, 0);
  }

  Sink sink(output);
  const std::uint32_t length = static_cast<std::uint32_t>(bytes.size()) - offset;
  CodecRun run =
      expand ? Inflate(bytes.data() + offset, length, sink) : Deflate(bytes.data(), length, sink);
  if (output != nullptr) {
    const auto closing = std::chrono::steady_clock::now();
    if (std::fclose(output) != 0) run.status = Z_ERRNO;
    run.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
  }
  std::printf("seconds=%.6f bytes=%" PRIu64 "\n", run.seconds, run.produced);
  return run.status == Z_STREAM_END ? 0 : 1;
}
