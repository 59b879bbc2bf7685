// Telling, for each offset that holds a zlib header, how zlib's inflate would end on the
// stream there, in time that grows with the input's length rather than its square.
//
// A false candidate can decode a long way: a stored block may hold further headers, and
// from each of them decoding can run on to the end of the file. Two candidates whose
// decoding reaches the same block start share everything after it, so the judge keeps a
// table of block starts already decoded to their end, with what that end was, how many
// bytes lay beyond, the Adler-32 of those bytes and how much history they reach back into.
// A later candidate that arrives at such a block start takes the rest from the table.
#pragma once

#include <cstdint>
#include <memory>

namespace vellox {

// How zlib's inflate ends on one candidate.
struct Verdict {
  // The final block ends; for a zlib stream, the Adler-32 after it is right too.
  bool complete;
  std::uint64_t produced;  // the bytes of data it yields before it ends or fails
  // For a complete candidate, the offset just past it: past the Adler-32 of a zlib stream,
  // past the final block of raw deflate data.
  std::uint64_t end;
  // Of `produced`, the bytes that fixed or dynamic Huffman blocks made; the rest are
  // copies of stored blocks.
  std::uint64_t huffmanProduced;
};

class CandidateJudge {
 public:
  // `data` stays valid, and unchanged, while the judge lives.
  CandidateJudge(const unsigned char* data, std::uint64_t length);
  ~CandidateJudge();
  CandidateJudge(const CandidateJudge&) = delete;
  CandidateJudge& operator=(const CandidateJudge&) = delete;

  // Judges the stream whose two-byte zlib header (method 8, no preset dictionary, valid
  // check bits) starts at `offset`; decoding may read up to the end of the data.
  Verdict Judge(std::uint64_t offset);
  // Judges raw deflate data, without framing or checksum, that starts at `offset`: what
  // zlib's inflate with negative window bits makes of it. Shares the table with Judge.
  Verdict JudgeDeflate(std::uint64_t offset);

  // Units of work done so far: one for each block started, each symbol decoded and each
  // byte summed or copied outside a symbol. What the tests bound instead of time.
  std::uint64_t Work() const;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace vellox
