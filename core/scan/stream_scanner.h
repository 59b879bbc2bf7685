// Finding the deflate streams in a file, so nobody has to guess an offset: zlib streams,
// gzip members and zip entries. A stream is reported only once it inflates to its end and
// its framing's checks (Adler-32; CRC-32 and sizes) agree with what it yields. Raw deflate
// streams, which have nothing to check, are looked for only when asked, under a rule of
// their own (ScanOptions::raw).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/files/file_system.h"
#include "core/run/blocks.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox {

// The bytes a raw deflate stream must yield from Huffman blocks to be listed by default.
// Counting all bytes, random bytes hold about 2100 complete raw streams of 2048 a GiB,
// nearly all stored blocks alone; at this minimum 3 in 8 GiB were listed (bench/RESULTS.md).
inline constexpr std::uint64_t kDefaultRawMinSize = 2048;

struct ScanOptions {
  // Streams that decompress to fewer bytes are not reported (but still skipped over).
  std::uint64_t minSize = 1;
  // Also report streams that decode at least one byte (and minSize) and then fail.
  bool damaged = false;
  // Threads that scan pieces of the block at once; 1 scans in the calling thread. The
  // listing is the same for every number.
  unsigned jobs = 1;
  // The length of the pieces; 0 lets the scan choose.
  std::uint32_t pieceSize = 0;
  // Told, on the thread that visits, how far into the block the scan has got: about each
  // MiB on one thread, where the pieces' findings join with more; a scan that completes
  // ends with the block's length. The output count is 0.
  ProgressObserver* progress = nullptr;
  // Also list raw deflate streams, from any offset: those that decode to the end of a final
  // block with at least `rawMinSize` bytes (and at least one) from Huffman blocks, as
  // stored bytes do not count; that start inside no stream listed; and where no zlib, gzip
  // or zip stream is listed at the offset.
  bool raw = false;
  std::uint64_t rawMinSize = kDefaultRawMinSize;
};

// How the deflate data of a stream is framed. Deflate: raw data, without any.
enum class StreamFormat { Zlib, Gzip, Zip, Deflate };

// The format's name in listings and the manifest: "zlib", "gzip", "zip", "deflate".
const char* StreamFormatName(StreamFormat format);

// What went wrong in a damaged stream; None for a complete one. The command line words each
// as its message table says, in the user's language.
enum class StreamDamage : unsigned char {
  None,
  ZlibMessage,  // zlib failed and said why: FoundStream::zlibMessage, zlib's own text
  CutShort,     // the input ends inside it, for which zlib has no message
  // A gzip member or zip entry whose data inflate to their end, but to other bytes than its
  // CRC-32 says; to another size than its ISIZE says; to other sizes than its zip header
  // or data descriptor say.
  CrcMismatch,
  IsizeMismatch,
  SizesMismatch,
  UnknownZlibFailure,  // zlib failed and set no message
};

struct FoundStream {
  // Where the zlib header, the gzip member or the zip local file header starts.
  std::uint64_t offset;
  // A complete stream: from its first byte to the end of its trailer (a gzip member's
  // ISIZE, a zip entry's data or data descriptor; raw deflate: the byte that holds the end
  // of its final block). A damaged one: the bytes read before it failed.
  std::uint64_t compressedLength;
  std::uint64_t decompressedLength;
  // Zlib only (0 for the others): the header's FLEVEL, 0 fastest, 1 fast, 2 default,
  // 3 maximum; the window in bytes, from the header's CINFO.
  unsigned levelHint;
  std::uint32_t windowSize;
  StreamDamage damage = StreamDamage::None;
  StreamFormat format = StreamFormat::Zlib;
  // Where the deflate data starts, after the header.
  std::uint64_t dataOffset = 0;
  // The name the header stores, as its bytes in the scanned block: gzip's FNAME, a zip
  // entry's file name. None for zlib and a gzip member without FNAME.
  std::optional<std::string_view> name = std::nullopt;
  // With StreamDamage::ZlibMessage, zlib's message, which lives as long as the program.
  const char* zlibMessage = nullptr;

  bool Damaged() const { return damage != StreamDamage::None; }
};

// The bytes of `stream` in the block it was found in. They lie in the block's view, so
// their length fits the address space.
inline std::span<const unsigned char> StreamBytes(const FoundStream& stream, InputBlock block) {
  return {block.data + stream.offset, static_cast<std::size_t>(stream.compressedLength)};
}

// Receives each stream as it is found, in file order, with the whole block it lies in.
class FoundStreamVisitor {
 public:
  // Returns false to stop the scan.
  virtual bool Visit(const FoundStream& stream, InputBlock block) = 0;
  // Told by ScanInputFile once the whole of a non-empty input has been scanned, while its
  // bytes are still mapped.
  virtual void Scanned(InputBlock block) { static_cast<void>(block); }

 protected:
  ~FoundStreamVisitor() = default;
};

enum class ScanStatus {
  Completed,
  Stopped,      // the visitor asked to stop
  InputLost,    // the file shrank under its mapping; the bytes seen were not the file's
  CodecFailed,  // zlib could not start or allocate its window; nothing more was tried
};

// What a scan cost, for the tests and the benchmark to bound.
struct ScanWork {
  std::uint64_t inflateCalls = 0;  // damaged candidates zlib itself inflated
  // Deflate data of gzip members and zip entries whose sizes agree, inflated by zlib for
  // their CRC-32.
  std::uint64_t crcPasses = 0;
  std::uint64_t judged = 0;  // the judge's units of work (CandidateJudge::Work)
  // Bytes compared with those a shift before, to find candidates that repeat others.
  std::uint64_t compared = 0;
};

struct ScanResult {
  ScanStatus status;
  const char* codecMessage = nullptr;  // zlib's message for CodecFailed, when it set one
  ScanWork work;
};

// Tries every position of `block` that holds a valid zlib header (method 8, a window of
// at most 32 KiB, the check bits, no preset dictionary), a gzip member's header (1F 8B 08,
// no reserved flag, a right header CRC when FHCRC is set) or a zip local file header of a
// deflated entry (method 8, not encrypted, no zip64 sizes), and with `raw` every position,
// skipping the bytes of each complete stream found. Memory use does not depend on the block's
// length.
ScanResult ScanBlock(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor);

enum class ScanOutcome { OpenFailed, TooLarge, ReadFailed, CodecFailed, Stopped, Completed };

// Opens and maps the file at `inputPath`, of any size, read-only and scans it. Every
// failure but Stopped shows one message through `owner`, naming the file. An empty file
// holds no streams.
ScanOutcome ScanInputFile(const char* inputPath, const ScanOptions& options,
                          FoundStreamVisitor& visitor, MessageOwner& owner,
                          FileSystem& files = NativeFileSystem());

}  // namespace vellox
