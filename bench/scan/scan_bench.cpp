// How fast `vellox scan` goes: over random bytes that hold no stream, and over a file made
// of many streams, against the sum of the Expand runs that would take each stream out.
//
//   vellox_scan_bench [MiB of random bytes, default 256] [folder for the files]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/codec/conversion.h"
#include "core/formats/hex_offset.h"
#include "core/scan/stream_scanner.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Runs per measurement in BestSeconds, which keeps only the fastest.
constexpr int kRepetitions = 3;
// Both the number of streams WriteStreamsFile writes and the number the scan has to find for main
// to return 0.
constexpr std::size_t kStreamCount = 400;

class SilentOwner final : public vellox::MessageOwner {
 public:
  // Messages with an empty caption are dropped, and those with a caption go to stderr, which keeps
  // them out of the results on stdout.
  void ShowMessage(const char* text, const char* caption, vellox::MessageStyle) override {
    if (caption[0] != '\0') std::fprintf(stderr, "%s: %s\n", caption, text);
  }
};

// Copies what it is shown, in the order of the visits, so that main can count the streams and
// later expand each one by its offset.
class StreamRecorder final : public vellox::FoundStreamVisitor {
 public:
  bool Visit(const vellox::FoundStream& stream, vellox::InputBlock) override {
    found.push_back(stream);
    return true;
  }
  std::vector<vellox::FoundStream> found;
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The fixed seed gives the same bytes on every run, so times and false finds can be compared
// between runs. A size of 0 leaves an empty file.
void WriteRandomFile(const std::string& path, std::size_t bytes) {
  std::mt19937_64 random(20240601);
  std::vector<std::uint64_t> buffer(1 << 17);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : buffer) word = random();
    // The buffer holds 131072 words of 8 bytes, which is 1 MiB; the minimum cuts the last write
    // when less than that is left.
    const std::size_t count = std::min(bytes - written, buffer.size() * sizeof buffer[0]);
    file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(count));
    written += count;
  }
}

// Records of a save file or a log, which compress about as real ones do.
Bytes RecordPayload(std::size_t size, std::mt19937& random) {
  static constexpr const char* kNames[] = {"hero", "slime", "castle", "potion", "sword", "map"};
  Bytes data;
  // The loop ends as soon as `size` is reached, so the last record overshoots by less than 80
  // bytes and the vector never has to grow.
  data.reserve(size + 80);
  for (unsigned record = 0; data.size() < size; ++record) {
    char line[80];
    // A record takes at most 32 characters: 10 for the number, 6 for the name, 4 and 8 for the
    // values, 3 tabs and the newline. It therefore fits `line`, and `length` is the count really
    // written.
    const int length = std::snprintf(
        line, sizeof line, "%u\t%s\t%u\t%08x\n", record, kNames[random() % std::size(kNames)],
        static_cast<unsigned>(random() % 10000), static_cast<unsigned>(random()));
    data.insert(data.end(), line, line + length);
  }
  // Cuts the last record short, so that the payload has exactly the size asked for.
  data.resize(size);
  return data;
}

// Streams of 16 KiB to 512 KiB of data each, one after the other. Returns the bytes of
// data in all of them.
std::size_t WriteStreamsFile(const std::string& path) {
  std::mt19937 random(7);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::size_t decompressed = 0;
  for (std::size_t i = 0; i < kStreamCount; ++i) {
    // The remainder is below 507904, so sizes run from 16384 to 524287 bytes.
    const Bytes data = RecordPayload(16384 + random() % (512 * 1024 - 16384), random);
    // `length` starts as zlib's upper bound for this input, which sizes the buffer; compress2 then
    // sets it to the bytes it produced, and only those are written, with no gap before the next
    // stream.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes stream(length);
    compress2(stream.data(), &length, data.data(), static_cast<uLong>(data.size()), 6);
    file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(length));
    decompressed += data.size();
  }
  return decompressed;
}

// The fastest of a few runs of `run`.
template <typename Run>
double BestSeconds(Run run) {
  // Larger than any time measured here, so the first run replaces it.
  double best = 1e100;
  for (int i = 0; i < kRepetitions; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best;
}

// Each call has a recorder of its own, so repeated scans don't add up their finds. A scan that
// doesn't complete ends the program, since its time would mean nothing.
std::vector<vellox::FoundStream> Scan(const std::string& path) {
  SilentOwner owner;
  StreamRecorder recorder;
  if (vellox::ScanInputFile(path.c_str(), {}, recorder, owner) != vellox::ScanOutcome::Completed) {
    std::fprintf(stderr, "scan of %s failed\n", path.c_str());
    std::exit(1);
  }
  return recorder.found;
}

// Anonymous memory of this process in KiB (Linux), or -1 where the system does not tell.
long AnonymousKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is 8 characters long; strtol skips the blanks after it and stops at the unit, so
    // "RssAnon:   1234 kB" gives 1234. Where the file can't be opened, the loop body never runs.
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t randomMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  // The random number in the default name keeps runs at the same time from sharing a folder.
  const std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2])
               : std::filesystem::temp_directory_path() /
                     ("vellox-scan-bench-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  const std::string randomPath = (folder / "random.bin").string();
  const std::string streamsPath = (folder / "streams.bin").string();
  const std::string outputPath = (folder / "expanded.bin").string();

  WriteRandomFile(randomPath, randomMiB << 20);
  // Read after the random file is written, so that the difference covers the scans alone.
  const long anonymousBefore = AnonymousKiB();
  std::size_t falseFinds = 0;
  const double randomSeconds = BestSeconds([&] { falseFinds = Scan(randomPath).size(); });
  const long anonymousAfter = AnonymousKiB();
  std::printf("random bytes: %zu MiB scanned in %.3f s: %.0f MB/s, %zu streams found\n", randomMiB,
              randomSeconds, static_cast<double>(randomMiB << 20) / randomSeconds / 1e6,
              falseFinds);
  if (anonymousBefore >= 0) {
    std::printf("anonymous memory: %ld KiB before the scans, %ld KiB after\n", anonymousBefore,
                anonymousAfter);
  }
  std::filesystem::remove(randomPath);

  const std::size_t decompressed = WriteStreamsFile(streamsPath);
  const auto fileBytes = static_cast<double>(std::filesystem::file_size(streamsPath));
  std::vector<vellox::FoundStream> streams;
  // Each repetition replaces the list; the Expand runs below use that of the last one.
  const double scanSeconds = BestSeconds([&] { streams = Scan(streamsPath); });
  SilentOwner owner;
  const double expandSeconds = BestSeconds([&] {
    for (const vellox::FoundStream& stream : streams) {
      // Every stream gets a conversion of its own, with its offset as hexadecimal text, and all of
      // them name the same output file.
      const vellox::ConversionRequest request{streamsPath, outputPath,
                                              vellox::FormatHexOffset(stream.offset),
                                              vellox::ConvertMode::Expand};
      vellox::RunConversion(request, owner);
    }
  });
  std::printf(
      "many streams: %zu of %zu found in %.1f MiB (%.1f MiB of data); scan %.3f s (%.0f MB/s), "
      "sum of Expand %.3f s; scan / Expand = %.2f\n",
      streams.size(), kStreamCount, fileBytes / (1 << 20),
      static_cast<double>(decompressed) / (1 << 20), scanSeconds, fileBytes / scanSeconds / 1e6,
      expandSeconds, scanSeconds / expandSeconds);

  // Only the folder made up above is removed; one named by the caller may hold other files.
  if (argc <= 2) std::filesystem::remove_all(folder);
  // The status makes the benchmark a check as well: 0 needs exactly 400 streams found and none in
  // the random bytes.
  return streams.size() == kStreamCount && falseFinds == 0 ? 0 : 1;
}
