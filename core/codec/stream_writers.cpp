#include "core/codec/stream_writers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/codec/parallel_deflate.h"
#include "core/run/outcome_messages.h"

namespace vellox {
namespace {

// The only calls in which the two writers differ.
struct Codec {
  std::function<int(z_stream* stream)> init;
  int (*run)(z_stream* stream, int flush);
  int (*end)(z_stream* stream);
  int (*flushFor)(const z_stream& stream);
};

Codec InflaterFor(bool rawDeflate) {
  return {
      [rawDeflate](z_stream* stream) {
        return inflateInit2(stream, rawDeflate ? -MAX_WBITS : MAX_WBITS);
      },
      inflate,
      inflateEnd,
      [](const z_stream&) { return Z_NO_FLUSH; },
  };
}

Codec DeflaterAt(int level) {
  return {
      [level](z_stream* stream) { return deflateInit(stream, level); },
      deflate,
      deflateEnd,
      // Finish once less than a buffer's worth of input is left; avail_in never grows.
      [](const z_stream& stream) { return stream.avail_in < kChunkSize ? Z_FINISH : Z_NO_FLUSH; },
  };
}

// The part of `block` that zlib is given: it counts its input in 32 bits. Only extract's
// blocks, the rest of a file of any size from a stream's start, can be longer.
std::uint32_t ZlibInputLength(const InputBlock& block) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(block.length, kFourGiB - 1));
}

WriterOutcome CodecFailed(const char* message, int status, const WriterContext& context) {
  ShowNotice(Notice::CodecFailed, message, context.owner,
             {.zlibStatus = status, .streamOffset = context.streamOffset});
  return {WriterResult::CodecFailed, status, message, std::nullopt};
}

WriterOutcome WriteFailed(FileError error, const char* outputPath, MessageOwner& owner) {
  ShowNotice(Notice::WriteFailed, outputPath, owner, {.fileError = error});
  return {WriterResult::WriteFailed, Z_OK, nullptr, error};
}

WriterOutcome CreateFailed(FileError error, const char* outputPath, MessageOwner& owner) {
  ShowNotice(Notice::CreateFailed, outputPath, owner, {.fileError = error});
  return {WriterResult::CreateFailed, Z_OK, nullptr, error};
}

// Writes what the buffer still holds, if anything, and keeps the file.
std::optional<FileError> WriteRestAndCommit(const z_stream& stream, const unsigned char* buffer,
                                            OutputFile& output) {
  const std::uint32_t pending = kChunkSize - stream.avail_out;
  std::optional<FileError> error;
  if (pending != 0) error = output.Write(buffer, pending);
  if (!error) error = output.Commit();
  return error;
}

WriterOutcome InputLost(const WriterContext& context) {
  ShowNotice(Notice::ReadFailed, context.inputPath, context.owner);
  return {WriterResult::InputLost, Z_OK, nullptr, std::nullopt};
}

// Runs the initialised codec until it reports the end of the stream or an error,
// writing each full buffer and, at the end, the rest.
WriterOutcome PumpCodec(const Codec& codec, z_stream& stream, unsigned char (&buffer)[kChunkSize],
                        const InputBlock& block, OutputFile& output, const char* outputPath,
                        const WriterContext& context) {
  for (;;) {
    const int status = codec.run(&stream, codec.flushFor(stream));
    if (block.source != nullptr && block.source->Lost()) return InputLost(context);
    if (status == Z_OK) {
      if (stream.avail_out != 0) continue;
      if (const auto error = output.Write(buffer, kChunkSize)) {
        return WriteFailed(*error, outputPath, context.owner);
      }
      if (context.progress != nullptr) {
        context.progress->Advanced(stream.total_in, block.length, stream.total_out);
      }
      stream.next_out = buffer;
      stream.avail_out = kChunkSize;
      continue;
    }
    // A failure with keepPartial keeps the bytes decoded before it, as the end keeps all.
    if (status != Z_STREAM_END && !context.keepPartial) {
      return CodecFailed(stream.msg, status, context);
    }
    if (const auto error = WriteRestAndCommit(stream, buffer, output)) {
      return WriteFailed(*error, outputPath, context.owner);
    }
    if (status != Z_STREAM_END) {
      return {WriterResult::Kept, status, stream.msg, std::nullopt, stream.total_out};
    }
    return {WriterResult::Completed, status, nullptr, std::nullopt};
  }
}

WriterOutcome RunCodecToFile(const Codec& codec, InputBlock block, const char* outputPath,
                             const WriterContext& context) {
  // Declared first so that it goes last: zlib is ended before the file is closed.
  FileResult<OutputFile> output = context.files.CreateOutput(outputPath);
  if (!output) return CreateFailed(output.Error(), outputPath, context.owner);

  unsigned char buffer[kChunkSize];
  z_stream stream{};
  // zlib never writes through next_in; the cast only meets its pre-const signature.
  stream.next_in = const_cast<Bytef*>(block.data);
  stream.avail_in = ZlibInputLength(block);
  stream.next_out = buffer;
  stream.avail_out = kChunkSize;

  const int initStatus = codec.init(&stream);
  if (initStatus != Z_OK) return CodecFailed(stream.msg, initStatus, context);
  const WriterOutcome outcome =
      PumpCodec(codec, stream, buffer, block, *output, outputPath, context);
  codec.end(&stream);
  return outcome;
}

// Passes the stream on to the file in the same 16384-byte writes as the one-pass writers,
// and keeps what the system said of a write that failed.
class ChunkedOutput final : public DeflateOutput {
 public:
  explicit ChunkedOutput(OutputFile& file) : file_(file) {}

  bool Write(const unsigned char* data, std::uint32_t count) override {
    while (count != 0) {
      const std::uint32_t taken = std::min(count, kChunkSize - filled_);
      std::memcpy(buffer_ + filled_, data, taken);
      filled_ += taken;
      data += taken;
      count -= taken;
      if (filled_ < kChunkSize) continue;
      error_ = file_.Write(buffer_, kChunkSize);
      if (error_) return false;
      filled_ = 0;
      written_ += kChunkSize;
    }
    return true;
  }
  // Writes the last, shorter chunk, if there is one, and keeps the file.
  std::optional<FileError> Commit() {
    if (filled_ != 0) error_ = file_.Write(buffer_, filled_);
    return error_ ? error_ : file_.Commit();
  }
  // Why the last write failed.
  const FileError& Error() const { return *error_; }
  // The bytes that have reached the file.
  std::uint64_t Written() const { return written_; }

 private:
  OutputFile& file_;
  unsigned char buffer_[kChunkSize];
  std::uint32_t filled_ = 0;
  std::optional<FileError> error_;
  std::uint64_t written_ = 0;
};

WriterOutcome DeflateBlocksToFile(InputBlock block, const char* outputPath,
                                  const WriterContext& context, const DeflateSettings& settings) {
  FileResult<OutputFile> output = context.files.CreateOutput(outputPath);
  if (!output) return CreateFailed(output.Error(), outputPath, context.owner);
  ChunkedOutput chunks(*output);
  const auto reportProgress = [&context, &chunks, length = block.length](std::uint64_t done) {
    if (context.progress != nullptr) context.progress->Advanced(done, length, chunks.Written());
  };
  const ParallelDeflateJob job{block.data,
                               ZlibInputLength(block),
                               settings.level,
                               settings.blockThreads,
                               [source = block.source] { return source && source->Lost(); },
                               reportProgress};
  const ParallelDeflateResult result = ParallelDeflate(job, chunks);
  switch (result.end) {
    case ParallelDeflateEnd::Completed:
      if (const std::optional<FileError> error = chunks.Commit()) {
        return WriteFailed(*error, outputPath, context.owner);
      }
      return {WriterResult::Completed, Z_STREAM_END, nullptr, std::nullopt};
    case ParallelDeflateEnd::OutputFailed:
      return WriteFailed(chunks.Error(), outputPath, context.owner);
    case ParallelDeflateEnd::InputLost:
      return InputLost(context);
    case ParallelDeflateEnd::CodecFailed:
      break;
  }
  return CodecFailed(result.zlibMessage, result.zlibStatus, context);
}

}  // namespace

WriterOutcome InflateToFile(InputBlock block, const char* outputPath,
                            const WriterContext& context) {
  return RunCodecToFile(InflaterFor(context.rawDeflate), block, outputPath, context);
}

WriterOutcome DeflateToFile(InputBlock block, const char* outputPath,
                            const WriterContext& context) {
  return DeflateToFile(block, outputPath, context, DeflateSettings{});
}

WriterOutcome DeflateToFile(InputBlock block, const char* outputPath, const WriterContext& context,
                            const DeflateSettings& settings) {
  if (settings.blockThreads != 0) return DeflateBlocksToFile(block, outputPath, context, settings);
  return RunCodecToFile(DeflaterAt(settings.level), block, outputPath, context);
}

}  // namespace vellox
