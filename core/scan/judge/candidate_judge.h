// Telling, for each offset that holds a zlib header (or, for raw deflate, any offset), how
// zlib's inflate would end on the stream there, in time that grows with the input's length
// rather than its square.
//
// A false candidate can decode a long way: a stored block may hold further headers, and
// from each of them decoding can run on to the end of the file. Two candidates whose
// decoding reaches the same block start share everything after it, so the judge keeps a
// table of block starts already decoded to their end, with what that end was, how many
// bytes lay beyond, the Adler-32 of those bytes and how much history they reach back into.
// A later candidate that arrives at such a block start takes the rest from the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vellox {

// How zlib's inflate ends on one candidate.
struct Verdict {
  // Judge: the final block ends, and the Adler-32 after it is right. JudgeDeflate: the
  // final block ends.
  bool complete;
  std::uint64_t produced;  // the bytes of data it yields before it ends or fails
  // For a complete stream, the offset just past its Adler-32 (Judge), or just past the
  // byte that holds the end of the final block (JudgeDeflate).
  std::uint64_t end;
  // The part of `produced` decoded from Huffman blocks, fixed or dynamic: stored blocks'
  // bytes are copied as they stand, so any run of bytes can pass for one.
  std::uint64_t huffmanProduced;
  // The verdict rests on the bytes from the offset up to here and on nothing else: the same
  // bytes elsewhere would end the same way. Past the input's length when it rests on where
  // the input ends.
  std::uint64_t basisEnd;
};

class CandidateJudge {
 public:
  // `data` stays valid, and unchanged, while the judge lives. `everyByteStarts`: bare
  // deflate data may be judged from any offset (a raw scan), not only after a zlib header
  // or as gzip or zip data.
  CandidateJudge(const unsigned char* data, std::uint64_t length, bool everyByteStarts);
  ~CandidateJudge();
  CandidateJudge(const CandidateJudge&) = delete;
  CandidateJudge& operator=(const CandidateJudge&) = delete;

  // Judges the stream whose two-byte zlib header (method 8, no preset dictionary, valid
  // check bits) starts at `offset`; decoding may read up to the end of the data.
  Verdict Judge(std::uint64_t offset);
  // Judges the bare deflate data that start at `offset`: no header, no checksum, as zlib's
  // raw inflate (negative windowBits) reads them. Calls of both kinds share the table.
  Verdict JudgeDeflate(std::uint64_t offset);

  // A stored block full of zlib headers, each of whose own stored block reaches its end,
  // makes a candidate every few bytes, and each takes the same rest from the table. True
  // when the last Judge's candidate was such a one: the next may be too.
  bool JudgedThroughTheLastRest() const;
  // How many of the zlib candidates at `offsets`, in order, are such ones and end
  // incomplete, as Judge would find, before the first that is not or ends complete (which
  // Judge tells). Cheaper than Judge for each, but it tells nothing else.
  std::size_t CountIncompleteThroughTheLastRest(std::span<const std::uint64_t> offsets);

  // Units of work done so far: one for each block started, each symbol decoded and each
  // byte summed or copied outside a symbol. What the tests bound instead of time.
  std::uint64_t Work() const;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace vellox
