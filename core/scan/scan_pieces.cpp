#include "core/scan/scan_pieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/scan/offset_walk.h"

namespace vellox {
namespace {

// What a scan of one piece found, started at its first byte as if nothing came before.
struct PieceScan {
  std::uint64_t start = 0;
  std::uint64_t stop = 0;
  std::vector<FoundStream> listed;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> passed;  // complete streams
  Position exit{};
  ScanStatus status = ScanStatus::Completed;
  const char* codecMessage = nullptr;

  // Once joined a piece is not looked at again: its findings go, so that memory follows
  // the pieces in flight rather than the whole file.
  void Forget() {
    std::vector<FoundStream>().swap(listed);
    std::vector<std::pair<std::uint64_t, std::uint64_t>>().swap(passed);
  }
};

class RecordingSink final : public ScanSink {
 public:
  explicit RecordingSink(PieceScan& piece) : piece_(piece) {}
  bool List(const FoundStream& stream) override {
    piece_.listed.push_back(stream);
    return true;
  }
  void Pass(std::uint64_t start, std::uint64_t end) override {
    piece_.passed.emplace_back(start, end);
  }

 private:
  PieceScan& piece_;
};

// Scans a piece again from where the scan before it really left off, until it reaches a
// position the piece's own scan passed through in the same state: from there on the two
// go on alike.
class JoiningSink final : public ScanSink {
 public:
  JoiningSink(const PieceScan& piece, ScanSink& out) : piece_(piece), out_(out) {}
  bool List(const FoundStream& stream) override {
    if (out_.List(stream)) return true;
    status = out_.status;
    return false;
  }
  bool Joined(Position at) override {
    if (at.offset < piece_.start || at.offset >= piece_.stop || at.damageEnd > at.offset) {
      return false;
    }
    while (passed_ < piece_.passed.size() && piece_.passed[passed_].second <= at.offset) ++passed_;
    const bool insideStream =
        passed_ < piece_.passed.size() && piece_.passed[passed_].first < at.offset;
    for (; listed_ < piece_.listed.size() && piece_.listed[listed_].offset < at.offset; ++listed_) {
      const FoundStream& stream = piece_.listed[listed_];
      if (stream.Damaged())
        damageEnd_ = std::max(damageEnd_, stream.offset + stream.compressedLength);
    }
    joined = !insideStream && damageEnd_ <= at.offset;
    return joined;
  }
  // The first of the piece's streams that the scan takes over once joined.
  std::size_t FirstListedFrom() const { return listed_; }
  bool joined = false;

 private:
  const PieceScan& piece_;
  ScanSink& out_;
  std::size_t passed_ = 0;
  std::size_t listed_ = 0;
  std::uint64_t damageEnd_ = 0;
};

}  // namespace

// Pieces scanned by `jobs` threads at once, each from its first byte; then, in file order
// as each is done, each piece's findings are taken from the point where its scan and the
// true one, which may have entered it inside a stream, meet.
ScanResult ScanInPieces(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor) {
  const std::uint64_t pieceSize =
      options.pieceSize != 0
          ? options.pieceSize
          : std::max<std::uint64_t>(kSmallestPiece,
                                    block.length / (options.jobs * kPiecesPerJob) + 1);
  std::vector<PieceScan> pieces(
      static_cast<std::size_t>((block.length + pieceSize - 1) / pieceSize));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].start = i * pieceSize;
    pieces[i].stop = std::min(pieces[i].start + pieceSize, block.length);
  }
  std::atomic<std::size_t> nextPiece{0};
  std::mutex doneMutex;
  std::condition_variable pieceDone;
  std::vector<bool> done(pieces.size(), false);  // guarded by doneMutex
  std::vector<ScanWork> works(options.jobs);
  const auto scanPieces = [&](unsigned job) {
    OffsetWalk walk(block, options);
    for (std::size_t i; (i = nextPiece++) < pieces.size();) {
      PieceScan& piece = pieces[i];
      RecordingSink sink(piece);
      piece.exit = {piece.start, 0};
      walk.Advance(piece.exit, piece.stop, sink);
      // Each thread gives back the pages it read, so that the end of the scan does not
      // unmap the whole file in one thread. Joining may read the piece's start again.
      if (block.source != nullptr)
        block.source->ReleasePages(block.data + piece.start, piece.stop - piece.start);
      piece.status = sink.status;
      piece.codecMessage = walk.CodecMessage();
      {
        const std::lock_guard lock(doneMutex);
        done[i] = true;
      }
      pieceDone.notify_one();
    }
    works[job] = walk.Work();
  };
  std::vector<std::thread> threads;
  for (unsigned job = 0; job < options.jobs; ++job) {
    try {
      threads.emplace_back(scanPieces, job);
    } catch (const std::system_error&) {
      // The system has no thread to give: the ones started take the other pieces.
      break;
    }
  }
  if (threads.empty()) scanPieces(0);

  OffsetWalk walk(block, options);
  VisitingSink out(block, walk, visitor);
  Position at{0, 0};
  ScanWork work;
  const auto finish = [&](ScanStatus status, const char* message) {
    // A scan that ends early leaves the pieces not yet taken.
    nextPiece = pieces.size();
    for (std::thread& thread : threads) thread.join();
    work = walk.Work();
    for (const ScanWork& each : works) {
      work.inflateCalls += each.inflateCalls;
      work.crcPasses += each.crcPasses;
      work.judged += each.judged;
      work.compared += each.compared;
    }
    return Finish(status, message, work);
  };
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) pieces[index - 1].Forget();
    TellProgress(options, at.offset, block);
    {
      std::unique_lock lock(doneMutex);
      pieceDone.wait(lock, [&] { return done[index]; });
    }
    const PieceScan& piece = pieces[index];
    if (piece.status != ScanStatus::Completed) return finish(piece.status, piece.codecMessage);
    if (at.offset >= piece.stop) continue;  // inside a stream that began before it
    std::size_t firstListed = 0;
    if (at.offset != piece.start || at.damageEnd > piece.start) {
      JoiningSink joining(piece, out);
      if (!walk.Advance(at, piece.stop, joining))
        return finish(joining.status, walk.CodecMessage());
      if (!joining.joined) continue;  // it left the piece on its own, at `at`
      firstListed = joining.FirstListedFrom();
    }
    for (std::size_t i = firstListed; i < piece.listed.size(); ++i) {
      if (!out.List(piece.listed[i])) return finish(out.status, nullptr);
    }
    at = piece.exit;
  }
  const ScanStatus status = walk.InputLost() ? ScanStatus::InputLost : ScanStatus::Completed;
  if (status == ScanStatus::Completed) TellProgress(options, block.length, block);
  return finish(status, nullptr);
}

}  // namespace vellox
