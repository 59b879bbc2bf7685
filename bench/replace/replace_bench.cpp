// Times `vellox replace` against Compress, reports its worst case, the share of edits that
// each tier fits over a corpus of text files, and the cost of scan --recipe.
//
//   vellox_replace_bench FOLDER CORPUS_FILE...
//
// FOLDER receives the inputs (removed by the script). Prints Markdown on stdout.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cli/message_printer.h"
#include "core/codec/conversion.h"
#include "core/replace/stream_fitting.h"
#include "core/replace/stream_replacement.h"
#include "core/scan/stream_scanner.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drops every message, so nothing the core reports can end up among the Markdown rows on stdout.
// The benchmark reads its results from the return value and the summary instead.
class SilentOwner final : public vellox::MessageOwner {
 public:
  void ShowMessage(const char*, const char*, vellox::MessageStyle) override {}
};

// Serves both scans that RecipeCost times. Without recipes a visit does no work, so the difference
// between the two times is the price of the recipe search alone.
class CountingVisitor final : public vellox::FoundStreamVisitor {
 public:
  explicit CountingVisitor(bool recipes) : recipes_(recipes) {}
  bool Visit(const vellox::FoundStream& stream, vellox::InputBlock block) override {
    // Damaged streams are passed over before the search, so they add neither to the count nor to
    // its cost.
    if (recipes_ && !stream.Damaged())
      found += vellox::FindZlibRecipe(vellox::StreamBytes(stream, block)) ? 1 : 0;
    return true;
  }
  int found = 0;

 private:
  bool recipes_;
};

// A file that cannot be opened yields an empty vector, not an error.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes Deflated(const Bytes& data, int level) {
  // The size goes into compress2 as the capacity and comes back as the length written.
  // compressBound is the worst case for this input, so the output always has room, and the resize
  // below trims the rest.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  // A fixed seed makes every run of the benchmark work on identical bytes. Random bytes hardly
  // compress, which the filler and the worst-case edit both rely on.
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// The corpus repeated up to `size` bytes.
Bytes Text(const std::vector<Bytes>& corpus, std::size_t size) {
  Bytes text;
  // Whole files are appended, so the text can overshoot and is cut afterwards: files of 300 and
  // 500 bytes with a size of 1000 give 300, 800, 1100, then 1000. At least one corpus file must
  // hold bytes, as only growth ends the loop.
  for (std::size_t i = 0; text.size() < size; ++i) {
    const Bytes& file = corpus[i % corpus.size()];
    text.insert(text.end(), file.begin(), file.end());
  }
  text.resize(size);
  return text;
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(Seconds(run));
  std::sort(times.begin(), times.end());
  // With 5 runs this is index 2, the third fastest, so one slow first run does not shift the
  // figure. An even count would give the upper of the two middle times. There must be at least one
  // run.
  return times[times.size() / 2];
}

struct Container {
  std::string path;
  std::uint64_t offset;
};

// Filler, the stream of `data` at level 6, filler.
Container MakeContainer(const std::string& folder, const std::string& name, const Bytes& data) {
  Bytes file = RandomBytes(4096, 1);
  const Bytes stream = Deflated(data, 6);
  file.insert(file.end(), stream.begin(), stream.end());
  const Bytes tail = RandomBytes(4096, 2);
  file.insert(file.end(), tail.begin(), tail.end());
  const std::string path = folder + "/" + name;
  WriteFile(path, file);
  // The offset is the length of the leading filler, 4096 bytes, and has to change together with
  // it.
  return {path, 0x1000};
}

// What fitted, or what came closest.
std::string Replace(const Container& container, const std::string& dataPath,
                    const std::string& output) {
  // The edited data must already be in `dataPath`. The summary's attempt is read on both outcomes:
  // it names the settings that fitted or the nearest miss.
  SilentOwner owner;
  vellox::ReplaceSummary summary;
  const bool fitted =
      vellox::RunReplacement({container.path, container.offset, dataPath, output, false, false},
                             owner, &summary) == vellox::ReplaceOutcome::Completed;
  return (fitted ? "fitted by " : "closest: ") +
         vellox::cli::AttemptText(summary.fit.attempt, vellox::Language::English);
}

void Compress(const std::string& input, const std::string& output) {
  SilentOwner owner;
  vellox::RunConversion({input, output, "", vellox::ConvertMode::Compress}, owner);
}

void SpeedAgainstCompress(const std::string& folder, const std::vector<Bytes>& corpus) {
  std::printf("## Replace against Compress (medians of 5)\n\n");
  std::printf(
      "| data | case | result | replace s | one Compress s | ratio |\n"
      "|---|---|---|---|---|---|\n");
  for (const std::size_t mib : {1u, 16u}) {
    const Bytes data = Text(corpus, mib << 20);
    const std::string dataPath = folder + "/data.bin";
    const std::string output = folder + "/out.bin";
    WriteFile(dataPath, data);
    // Timed while data.bin still holds the unedited data, since the edits below overwrite that
    // file. This one figure is the divisor of every ratio for the size.
    const double compress = Median(5, [&] { Compress(dataPath, output); });
    const Container container = MakeContainer(folder, "container.bin", data);

    // Two edits of 1 MiB: a cut at the end, which the stream's own settings fit (the fast
    // path), and one byte changed in the middle, which they fit only at times.
    Bytes cutAtEnd(data.begin(), data.end() - 1024);
    Bytes changed = data;
    // Flipping the lowest bit always changes the byte and keeps the length.
    changed[changed.size() / 2] ^= 0x01;
    const std::pair<const char*, const Bytes*> edits[] = {{"last KiB cut off", &cutAtEnd},
                                                          {"one byte changed", &changed}};
    for (const auto& [name, edited] : edits) {
      // The two small edits are measured at 1 MiB only; the 16 MiB pass goes straight to the worst
      // case.
      if (mib != 1) break;
      WriteFile(dataPath, *edited);
      std::string result;
      const double seconds = Median(5, [&] { result = Replace(container, dataPath, output); });
      std::printf("| %zu MiB | %s | %s | %.3f | %.3f | %.2f |\n", mib, name, result.c_str(),
                  seconds, compress, seconds / compress);
    }
    Bytes grown = data;
    // At 1 MiB this is 1048576 / 100 = 10485 bytes, inserted at the middle. They barely compress,
    // so the new stream outgrows the old one's space whatever the settings.
    const Bytes noise = RandomBytes(data.size() / 100, 3);
    grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(grown.size() / 2), noise.begin(),
                 noise.end());
    WriteFile(dataPath, grown);
    std::string result;
    const double worst = Seconds([&] { result = Replace(container, dataPath, output); });
    std::printf(
        "| %zu MiB | 1%% random bytes added: every zlib setting, then zopfli (one run) | "
        "%s | %.3f | %.3f | %.1f |\n",
        mib, result.c_str(), worst, compress, worst / compress);
    std::fflush(stdout);
  }
  std::printf("\n");
}

// Another part of the same text, spliced into the middle: an edit that adds real text.
Bytes Grown(const Bytes& data, double share) {
  // Adding 0.5 rounds to the nearest byte: 340 bytes at 0.005 give 1.7, so 2 are added, while a
  // 90-byte file gets none.
  const auto count = static_cast<std::size_t>(static_cast<double>(data.size()) * share + 0.5);
  Bytes grown = data;
  // The piece starts one fifth in and is capped at one fifth of the data, so it never runs past
  // the end. It is taken from `data`, not `grown`, because the insertion may move the buffer of
  // `grown`.
  const auto from = data.begin() + static_cast<std::ptrdiff_t>(data.size() / 5);
  grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), from,
               from + static_cast<std::ptrdiff_t>(std::min(count, data.size() / 5)));
  return grown;
}

void FitRates(const std::vector<Bytes>& corpus) {
  struct Edit {
    const char* name;
    std::function<Bytes(const Bytes&)> apply;
  };
  const Edit edits[] = {
      {"one byte changed",
       [](const Bytes& data) {
         Bytes edited = data;
         unsigned char& byte = edited[edited.size() / 2];
         // A byte that is already 'e' becomes 'a', so the edit is never a no-op.
         byte = byte == 'e' ? 'a' : 'e';
         return edited;
       }},
      {"0.5% longer", [](const Bytes& data) { return Grown(data, 0.005); }},
      {"2% longer", [](const Bytes& data) { return Grown(data, 0.02); }},
  };
  std::printf("## Fit rate by tier (%zu text files, each a zlib level 6 stream)\n\n",
              corpus.size());
  std::printf("Share of edits that fit by the tier named or an earlier one.\n\n");
  std::printf("| edit | own settings | + other zlib settings | + zopfli |\n|---|---|---|---|\n");
  for (const Edit& edit : edits) {
    int byTier[4] = {};
    for (const Bytes& file : corpus) {
      const vellox::FitResult result = vellox::FitStream(Deflated(file, 6), edit.apply(file));
      // Edits that no tier fits are counted nowhere; they are what the last column lacks to 100%.
      if (result.fitted) ++byTier[static_cast<int>(result.attempt.tier)];
    }
    // The sums are cumulative: with 20 files and 12, 5 and 1 fits per tier, the columns read 60%,
    // 85% and 90%.
    const int own = byTier[static_cast<int>(vellox::FitTier::OwnSettings)];
    const int zlib = own + byTier[static_cast<int>(vellox::FitTier::Zlib)];
    const int zopfli = zlib + byTier[static_cast<int>(vellox::FitTier::Zopfli)];
    const auto percent = [&](int count) {
      return 100.0 * count / static_cast<double>(corpus.size());
    };
    std::printf("| %s | %.0f%% | %.0f%% | %.0f%% |\n", edit.name, percent(own), percent(zlib),
                percent(zopfli));
    std::fflush(stdout);
  }
  std::printf("\n");
}

void RecipeCost(const std::string& folder, const std::vector<Bytes>& corpus) {
  Bytes file;
  for (const Bytes& data : corpus) {
    const Bytes stream = Deflated(data, 9);
    file.insert(file.end(), stream.begin(), stream.end());
  }
  const std::string path = folder + "/streams.bin";
  WriteFile(path, file);
  SilentOwner owner;
  int found = 0;
  const auto scan = [&](bool recipes) {
    // A new visitor for each run keeps the count from adding up over the five repetitions.
    CountingVisitor visitor(recipes);
    vellox::ScanInputFile(path.c_str(), {}, visitor, owner);
    found = visitor.found;
  };
  const double plain = Median(5, [&] { scan(false); });
  // Has to come after the plain scan, which leaves `found` at 0; the count printed is that of the
  // last scan.
  const double recipes = Median(5, [&] { scan(true); });
  std::printf("## scan --recipe (medians of 5)\n\n");
  std::printf(
      "%zu level 9 streams, %zu bytes: scan %.4f s, scan --recipe %.4f s (%.2f x), "
      "%d recipes found\n\n",
      corpus.size(), file.size(), plain, recipes, recipes / plain, found);
}

}  // namespace

int main(int argc, char** argv) {
  // Requiring a corpus file also keeps the corpus size, used as a divisor later, above zero.
  if (argc < 3) {
    std::fprintf(stderr, "usage: vellox_replace_bench FOLDER CORPUS_FILE...\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<Bytes> corpus;
  for (int i = 2; i < argc; ++i) corpus.push_back(ReadFile(argv[i]));
  FitRates(corpus);
  RecipeCost(folder, corpus);
  SpeedAgainstCompress(folder, corpus);
  return 0;
}
