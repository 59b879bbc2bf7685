#include "convert/stream_writers.h"

#include <zlib.h>

#include "convert/mapped_input_file.h"
#include "res/message_texts.h"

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

void ShowZlibError(const z_stream& stream, MessageOwner& owner) {
  owner.ShowMessage(stream.msg != nullptr ? stream.msg : texts::kTextUnknownError,
                    texts::kCaptionZlib, MessageStyle::Warning);
}

int WriteFailed(const char* outputPath, MessageOwner& owner) {
  owner.ShowMessage(outputPath, texts::kCaptionWriteFailed, MessageStyle::Warning);
  return kWriterFileFailed;
}

// Runs the initialised codec until it reports the end of the stream or an error,
// writing each full buffer and, at the end, the rest.
int PumpCodec(const Codec& codec, z_stream& stream, unsigned char (&buffer)[kChunkSize],
              const InputBlock& block, OutputFile& output, const char* outputPath,
              const WriterContext& context) {
  MessageOwner& owner = context.owner;
  for (;;) {
    const int status = codec.run(&stream, codec.flushFor(stream));
    if (block.source != nullptr && block.source->Lost()) return kWriterInputLost;
    if (status == Z_OK) {
      if (stream.avail_out != 0) continue;
      if (!output.Write(buffer, kChunkSize)) return WriteFailed(outputPath, owner);
      if (context.progress != nullptr) {
        context.progress->Advanced(stream.total_in, block.length, stream.total_out);
      }
      stream.next_out = buffer;
      stream.avail_out = kChunkSize;
      continue;
    }
    if (status == Z_STREAM_END) {
      const std::uint32_t pending = kChunkSize - stream.avail_out;
      if (pending != 0 && !output.Write(buffer, pending)) return WriteFailed(outputPath, owner);
      if (!output.EndAtCurrentPosition()) return WriteFailed(outputPath, owner);
      return kWriterCompleted;
    }
    ShowZlibError(stream, owner);
    return status;
  }
}

int RunCodecToFile(const Codec& codec, InputBlock block, const char* outputPath,
                   WriterContext& context) {
  const std::unique_ptr<OutputFile> output = context.files.OpenOutputFile(outputPath);
  if (!output) {
    context.owner.ShowMessage(outputPath, texts::kCaptionCreateFailed, MessageStyle::Warning);
    return kWriterFileFailed;
  }
  context.outputOpened = true;

  unsigned char buffer[kChunkSize];
  z_stream stream{};
  // zlib never writes through next_in; the cast only meets its pre-const signature.
  stream.next_in = const_cast<Bytef*>(block.data);
  stream.avail_in = block.length;
  stream.next_out = buffer;
  stream.avail_out = kChunkSize;

  const int initStatus = codec.init(&stream);
  if (initStatus != Z_OK) {
    ShowZlibError(stream, context.owner);
    return initStatus;
  }
  const int status = PumpCodec(codec, stream, buffer, block, *output, outputPath, context);
  codec.end(&stream);
  return status;
}

}  // namespace

int InflateToFile(InputBlock block, const char* outputPath, WriterContext& context) {
  return RunCodecToFile(kInflater, block, outputPath, context);
}

int DeflateToFile(InputBlock block, const char* outputPath, WriterContext& context) {
  return RunCodecToFile(kDeflater, block, outputPath, context);
}

}  // namespace vellox
