// Scan time on inputs crafted to make every candidate decode a long way, against the scan
// of random bytes of the same size: a table of time against size, single-threaded, for a
// plain scan and for one with raw deflate (every byte a candidate). The ratio's random
// bytes are scanned in turns with the crafted input.
//
//   vellox_scan_crafted_bench [folder for the files]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/scan/stream_scanner.h"
#include "models/crafted_inputs.h"

namespace {

using Clock = std::chrono::steady_clock;
using vellox::crafted::Bytes;

constexpr int kRepetitions = 3;
constexpr std::size_t kSizesMiB[] = {1, 4, 16};

class SilentOwner final : public vellox::MessageOwner {
 public:
  void ShowMessage(const char* text, const char* caption, vellox::MessageStyle) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
};

class Discarding final : public vellox::FoundStreamVisitor {
 public:
  bool Visit(const vellox::FoundStream&, vellox::InputBlock) override { return true; }
};

Bytes RandomBytes(std::size_t size) {
  std::mt19937_64 random(20240601);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

double SecondsToScan(const std::string& path, const vellox::ScanOptions& options) {
  SilentOwner owner;
  Discarding visitor;
  const Clock::time_point start = Clock::now();
  if (vellox::ScanInputFile(path.c_str(), options, visitor, owner) !=
      vellox::ScanOutcome::Completed)
    std::exit(1);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of a few scans of the file at `path`.
double ScanTime(const std::string& path, const vellox::ScanOptions& options) {
  double best = 1e100;
  for (int i = 0; i < kRepetitions; ++i) best = std::min(best, SecondsToScan(path, options));
  return best;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

double WriteAndScan(const std::filesystem::path& folder, const Bytes& bytes,
                    const vellox::ScanOptions& options) {
  const std::string path = (folder / "input.bin").string();
  WriteFile(path, bytes);
  const double seconds = ScanTime(path, options);
  std::filesystem::remove(path);
  return seconds;
}

struct InTurns {
  double seconds;
  double randomSeconds;
};

// The fastest of a few scans of `bytes` and of the random bytes at `randomPath`, taken in
// turns: a shared machine that slows down or speeds up during the run changes both alike.
InTurns WriteAndScanInTurns(const std::filesystem::path& folder, const Bytes& bytes,
                            const std::string& randomPath, const vellox::ScanOptions& options) {
  const std::string path = (folder / "input.bin").string();
  WriteFile(path, bytes);
  InTurns best{1e100, 1e100};
  for (int i = 0; i < kRepetitions; ++i) {
    best.randomSeconds = std::min(best.randomSeconds, SecondsToScan(randomPath, options));
    best.seconds = std::min(best.seconds, SecondsToScan(path, options));
  }
  std::filesystem::remove(path);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() /
                     ("vellox-crafted-bench-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);

  struct Case {
    const char* name;
    Bytes (*make)(std::size_t);
  };
  const Case cases[] = {
      {"repeated stored-block headers", vellox::crafted::RepeatedStoredHeaders},
      {"empty fixed-Huffman blocks behind headers", vellox::crafted::EmptyFixedBlocks},
      {"stored blocks holding headers, bad checksum", vellox::crafted::NestedStoredBadChecksum},
      {"runs of 78 9C / 78 DA before streams", vellox::crafted::HeaderRunsBeforeStreams},
      {"worst case left: back-references across block starts", vellox::crafted::BackReferenceChain},
      {"gzip headers whose names share one zero and one stream",
       vellox::crafted::GzipHeadersSharingData},
      {"raw: fixed-Huffman blocks to the end", vellox::crafted::HuffmanBlocksToTheEnd},
  };
  for (const bool raw : {false, true}) {
    vellox::ScanOptions options;
    options.raw = raw;
    std::printf("\n%s\n\n", raw ? "scan --raw" : "scan");
    std::printf(
        "| input | 1 MiB | 4 MiB | 16 MiB | 16 MiB / random 16 MiB |\n|---|---:|---:|---:|---:|\n");
    std::printf("| random bytes");
    for (const std::size_t mib : kSizesMiB) {
      std::printf(" | %.4f s", WriteAndScan(folder, RandomBytes(mib << 20), options));
    }
    std::printf(" | 1.00 |\n");
    const std::string randomPath = (folder / "random.bin").string();
    WriteFile(randomPath, RandomBytes(kSizesMiB[std::size(kSizesMiB) - 1] << 20));
    for (const Case& crafted : cases) {
      std::printf("| %s", crafted.name);
      for (const std::size_t mib : kSizesMiB) {
        if (mib != kSizesMiB[std::size(kSizesMiB) - 1]) {
          std::printf(" | %.4f s", WriteAndScan(folder, crafted.make(mib << 20), options));
          std::fflush(stdout);
          continue;
        }
        const InTurns largest =
            WriteAndScanInTurns(folder, crafted.make(mib << 20), randomPath, options);
        std::printf(" | %.4f s | %.1f |\n", largest.seconds,
                    largest.seconds / largest.randomSeconds);
      }
    }
    std::filesystem::remove(randomPath);
  }
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
