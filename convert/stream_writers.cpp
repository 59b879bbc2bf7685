#include "convert/stream_writers.h"

#include <zlib.h>

#include "convert/outcome_messages.h"

namespace vellox {
namespace {

// The only calls in which the two writers differ.
struct Codec {
  int (*init)(z_stream* stream);
  int (*run)(z_stream* stream, int flush);
  int (*end)(z_stream* stream);
  int (*flushFor)(const z_stream& stream);
};

const Codec kInflater = {
    [](z_stream* stream) { return inflateInit(stream); },
    inflate,
    inflateEnd,
    [](const z_stream&) { return Z_NO_FLUSH; },
};

const Codec kDeflater = {
    [](z_stream* stream) { return deflateInit(stream, Z_DEFAULT_COMPRESSION); },
    deflate,
    deflateEnd,
    // Finish once less than a buffer's worth of input is left; avail_in never grows.
    [](const z_stream& stream) { return stream.avail_in < kChunkSize ? Z_FINISH : Z_NO_FLUSH; },
};

WriterOutcome CodecFailed(const z_stream& stream, int status, MessageOwner& owner) {
  ShowNotice(Notice::CodecFailed, stream.msg, owner);
  return {WriterResult::CodecFailed, status, stream.msg, std::nullopt};
}

WriterOutcome WriteFailed(FileError error, const char* outputPath, MessageOwner& owner) {
  ShowNotice(Notice::WriteFailed, outputPath, owner);
  return {WriterResult::WriteFailed, Z_OK, nullptr, error};
}

// Runs the initialised codec until it reports the end of the stream or an error,
// writing each full buffer and, at the end, the rest.
WriterOutcome PumpCodec(const Codec& codec, z_stream& stream, unsigned char (&buffer)[kChunkSize],
                        const InputBlock& block, OutputFile& output, const char* outputPath,
                        const WriterContext& context) {
  for (;;) {
    const int status = codec.run(&stream, codec.flushFor(stream));
    if (block.source != nullptr && block.source->Lost()) {
      ShowNotice(Notice::ReadFailed, context.inputPath, context.owner);
      return {WriterResult::InputLost, Z_OK, nullptr, std::nullopt};
    }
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
    if (status != Z_STREAM_END) return CodecFailed(stream, status, context.owner);
    const std::uint32_t pending = kChunkSize - stream.avail_out;
    std::optional<FileError> error;
    if (pending != 0) error = output.Write(buffer, pending);
    if (!error) error = output.Commit();
    if (error) return WriteFailed(*error, outputPath, context.owner);
    return {WriterResult::Completed, status, nullptr, std::nullopt};
  }
}

WriterOutcome RunCodecToFile(const Codec& codec, InputBlock block, const char* outputPath,
                             const WriterContext& context) {
  // Declared first so that it goes last: zlib is ended before the file is closed.
  FileResult<OutputFile> output = context.files.CreateOutput(outputPath);
  if (!output) {
    ShowNotice(Notice::CreateFailed, outputPath, context.owner);
    return {WriterResult::CreateFailed, Z_OK, nullptr, output.Error()};
  }

  unsigned char buffer[kChunkSize];
  z_stream stream{};
  // zlib never writes through next_in; the cast only meets its pre-const signature.
  stream.next_in = const_cast<Bytef*>(block.data);
  stream.avail_in = block.length;
  stream.next_out = buffer;
  stream.avail_out = kChunkSize;

  const int initStatus = codec.init(&stream);
  if (initStatus != Z_OK) return CodecFailed(stream, initStatus, context.owner);
  const WriterOutcome outcome =
      PumpCodec(codec, stream, buffer, block, *output, outputPath, context);
  codec.end(&stream);
  return outcome;
}

}  // namespace

WriterOutcome InflateToFile(InputBlock block, const char* outputPath,
                            const WriterContext& context) {
  return RunCodecToFile(kInflater, block, outputPath, context);
}

WriterOutcome DeflateToFile(InputBlock block, const char* outputPath,
                            const WriterContext& context) {
  return RunCodecToFile(kDeflater, block, outputPath, context);
}

}  // namespace vellox
