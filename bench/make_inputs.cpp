// Makes the benchmark's inputs from a seed, so every run and every machine gets the same
// bytes without anything being downloaded or committed.
//
//   vellox_bench_inputs random BYTES SEED OUTPUT   incompressible bytes
//   vellox_bench_inputs text BYTES SEED OUTPUT     prose-like lines from a made-up vocabulary
//   vellox_bench_inputs mixed BYTES SEED OUTPUT    runs of text, binary records, random bytes
//                                                  and zeros, as in archives and game files
//   vellox_bench_inputs compress2 INPUT OUTPUT     zlib's one-shot compress2 at level 6
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// SplitMix64: fully specified, unlike the standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state only steps by an odd constant, so it passes through all 2^64 values before
    // repeating; the lines below scramble a copy of it.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A value in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    // Treats the upper 32 bits as a fraction of 2^32 and scales it: with bound 10, an upper half
    // of 0x80000000 gives 5. The product of two 32-bit values fits in 64 bits.
    return static_cast<std::uint32_t>((Next() >> 32) * bound >> 32);
  }

 private:
  std::uint64_t state_;
};

using Bytes = std::string;

void AppendRandom(Bytes& out, std::size_t count, Random& random) {
  // Each draw supplies eight bytes, lowest first whatever the host's byte order. A count of 10
  // takes two draws and uses two bytes of the second.
  for (std::size_t i = 0; i < count; i += 8) {
    const std::uint64_t value = random.Next();
    for (std::size_t b = 0; b < 8 && i + b < count; ++b) {
      out.push_back(static_cast<char>(value >> (8 * b)));
    }
  }
}

// Makes up 6000 words when constructed, then strings them into paragraphs. Both steps draw from
// the shared generator, so adding, removing or reordering a draw changes every byte that follows
// for a given seed.
class TextMaker {
 public:
  explicit TextMaker(Random& random) : random_(random) {
    static constexpr char kConsonants[] = "bcdfghjklmnprstvwz";
    static constexpr char kVowels[] = "aeiouy";
    for (int i = 0; i < 6000; ++i) {
      std::string word;
      const std::uint32_t syllables = 1 + random_.Below(3);
      for (std::uint32_t s = 0; s < syllables; ++s) {
        // std::size counts the literal's terminating zero; the - 1 keeps it out of the draw.
        word += kConsonants[random_.Below(std::size(kConsonants) - 1)];
        word += kVowels[random_.Below(std::size(kVowels) - 1)];
        if (random_.Below(3) == 0) word += kConsonants[random_.Below(std::size(kConsonants) - 1)];
      }
      words_.push_back(word);
    }
  }

  // One paragraph of sentences wrapped at about 72 columns.
  void AppendParagraph(Bytes& out) {
    std::size_t column = 0;
    // Two to seven sentences, each of 4 to 17 words.
    const std::uint32_t sentences = 2 + random_.Below(6);
    for (std::uint32_t s = 0; s < sentences; ++s) {
      const std::uint32_t length = 4 + random_.Below(14);
      for (std::uint32_t w = 0; w < length; ++w) {
        std::string word = PickWord();
        // A number may open a sentence; digits sort below 'a' and stay as they are.
        if (w == 0 && word[0] >= 'a') word[0] = static_cast<char>(word[0] - 'a' + 'A');
        if (w + 1 == length)
          word += kEndings[random_.Below(std::size(kEndings))];
        else if (random_.Below(9) == 0)
          word += ',';
        // The test leaves out the joining space, so a line can reach 73 columns: at column 68 a
        // word of 4 passes with 72, then the space is added.
        if (column + word.size() > 72) {
          out += '\n';
          column = 0;
        } else if (column != 0) {
          out += ' ';
          ++column;
        }
        out += word;
        column += word.size();
      }
    }
    out += "\n\n";
  }

 private:
  static constexpr const char* kEndings[] = {".", ".", ".", "?", "!", ":"};

  // Frequent words come up far more often, as in real text; now and then a number.
  std::string PickWord() {
    if (random_.Below(25) == 0) return std::to_string(random_.Below(100000));
    const double u = static_cast<double>(random_.Below(1u << 20)) / (1u << 20);
    // Cubing pulls the index toward the front: u = 0.5 gives 0.125, word 750 of 6000, so half of
    // these picks come from the first eighth. As u stays below 1, the index stays inside the
    // vocabulary.
    return words_[static_cast<std::size_t>(u * u * u * static_cast<double>(words_.size()))];
  }

  // Not owned: the generator must outlive this object.
  Random& random_;
  std::vector<std::string> words_;
};

// Fixed-size little-endian records: a counter, a clock, slowly drifting readings, a kind.
class RecordMaker {
 public:
  explicit RecordMaker(Random& random) : random_(random) {}

  // A record takes 32 bytes, so a count that is no multiple of 32 cuts the last one short. The
  // counter, clock and readings carry on into the next call.
  void Append(Bytes& out, std::size_t count) {
    const std::size_t end = out.size() + count;
    while (out.size() < end) {
      Put(out, ++sequence_, 4);
      Put(out, clock_ += random_.Below(8), 4);
      for (std::int32_t& value : readings_) {
        // A step from -20 to 20, so neighbouring records differ little.
        value += static_cast<std::int32_t>(random_.Below(41)) - 20;
        Put(out, static_cast<std::uint32_t>(value), 4);
      }
      Put(out, random_.Below(8), 1);
      Put(out, 0, 11);
    }
    out.resize(end);
  }

 private:
  static void Put(Bytes& out, std::uint64_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>(value >> (8 * b)));
  }

  Random& random_;
  std::uint32_t sequence_ = 0;
  std::uint32_t clock_ = 1700000000;
  std::int32_t readings_[3] = {0, 0, 0};
};

void AppendText(Bytes& out, std::size_t count, TextMaker& text) {
  const std::size_t end = out.size() + count;
  while (out.size() < end) text.AppendParagraph(out);
  // Whole paragraphs overshoot the end; the cut may fall inside a word.
  out.resize(end);
}

void AppendMixed(Bytes& out, std::size_t count, Random& random, TextMaker& text,
                 RecordMaker& records) {
  const std::size_t end = out.size() + count;
  while (out.size() < end) {
    const std::size_t length = std::size_t{4096} << random.Below(9);  // 4 KiB to 1 MiB
    // The shares are of runs, not bytes: 45 in 100 text, 30 records, 13 random bytes and 12 zeros,
    // with the length drawn independently of the kind.
    const std::uint32_t kind = random.Below(100);
    if (kind < 45) {
      AppendText(out, length, text);
    } else if (kind < 75) {
      records.Append(out, length);
    } else if (kind < 88) {
      AppendRandom(out, length, random);
    } else {
      out.append(length, '\0');
    }
  }
  // The last run may pass the requested size and is cut here.
  out.resize(end);
}

bool WriteFile(const char* path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first in the condition so that it happens even after a short write; it also
  // reports a failure to flush buffered bytes.
  return std::fclose(file) == 0 && written;
}

bool ReadFile(const char* path, Bytes& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.append(chunk, got);
  // fread returns 0 both at the end and on an error; only the end counts as a complete read.
  const bool complete = std::feof(file) != 0;
  std::fclose(file);
  return complete;
}

int Compress2(const char* inputPath, const char* outputPath) {
  Bytes input;
  if (!ReadFile(inputPath, input)) return 1;
  // Goes into compress2 as the buffer's capacity, the worst case for this input, and comes back as
  // the compressed size.
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  Bytes output(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(output.data()), &length,
                reinterpret_cast<const Bytef*>(input.data()), static_cast<uLong>(input.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return 1;
  }
  output.resize(length);
  return WriteFile(outputPath, output) ? 0 : 1;
}

int Generate(std::string_view kind, std::size_t count, std::uint64_t seed, const char* path) {
  Random random(seed);
  // Both makers are built for every kind, so the vocabulary's draws come before the random bytes
  // too. Building it only where needed would change what a seed produces for "random".
  TextMaker text(random);
  RecordMaker records(random);
  Bytes bytes;
  bytes.reserve(count);
  if (kind == "random") {
    AppendRandom(bytes, count, random);
  } else if (kind == "text") {
    AppendText(bytes, count, text);
  } else if (kind == "mixed") {
    AppendMixed(bytes, count, random, text, records);
  } else {
    return 2;
  }
  return WriteFile(path, bytes) ? 0 : 1;
}

int Usage() {
  std::fputs(
      "usage: vellox_bench_inputs random|text|mixed BYTES SEED OUTPUT\n"
      "       vellox_bench_inputs compress2 INPUT OUTPUT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view kind = argv[1];
  if (kind == "compress2" && argc == 4) return Compress2(argv[2], argv[3]);
  if (argc != 5) return Usage();
  // A kind that Generate does not know, including "compress2" with the wrong number of arguments,
  // comes back as 2 before any file is written.
  const int status = Generate(kind, std::strtoull(argv[2], nullptr, 10),
                              std::strtoull(argv[3], nullptr, 10), argv[4]);
  return status == 2 ? Usage() : status;
}
