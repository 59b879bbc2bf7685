#include "convert/stream_writers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "convert/mapped_input_file.h"
#include "convert/parallel_deflate.h"
#include "res/message_texts.h"

namespace vellox {
namespace {

// The only calls in which the two writers differ.
struct Codec {
  std::function<int(z_stream* stream)> init;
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

Codec DeflaterAt(int level) {
  return {
      [level](z_stream* stream) { return deflateInit(stream, level); },
      deflate,
      deflateEnd,
      // Finish once less than a buffer's worth of input is left; avail_in never grows.
      [](const z_stream& stream) { return stream.avail_in < kChunkSize ? Z_FINISH : Z_NO_FLUSH; },
  };
}

void ShowZlibError(const char* message, MessageOwner& owner) {
  owner.ShowMessage(message != nullptr ? message : texts::kTextUnknownError, texts::kCaptionZlib,
                    MessageStyle::Warning);
}

int WriteFailed(const char* outputPath, MessageOwner& owner) {
  owner.ShowMessage(outputPath, texts::kCaptionWriteFailed, MessageStyle::Warning);
  return kWriterFileFailed;
}

// Runs the initialised codec until it reports the end of the stream or an error,
// writing each full buffer and, at the end, the rest.
int PumpCodec(const Codec& codec, z_stream& stream, unsigned char (&buffer)[kChunkSize],
              const InputBlock& block, OutputFile& output, const char* outputPath,
              MessageOwner& owner) {
  for (;;) {
    const int status = codec.run(&stream, codec.flushFor(stream));
    if (block.source != nullptr && block.source->Lost()) return kWriterInputLost;
    if (status == Z_OK) {
      if (stream.avail_out != 0) continue;
      if (!output.Write(buffer, kChunkSize)) return WriteFailed(outputPath, owner);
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
    ShowZlibError(stream.msg, owner);
    return status;
  }
}

// Opens the output file, or shows why it cannot be opened and returns null.
std::unique_ptr<OutputFile> OpenOutput(const char* outputPath, WriterContext& context) {
  std::unique_ptr<OutputFile> output = context.files.OpenOutputFile(outputPath);
  if (!output) {
    context.owner.ShowMessage(outputPath, texts::kCaptionCreateFailed, MessageStyle::Warning);
    return nullptr;
  }
  context.outputOpened = true;
  return output;
}

int RunCodecToFile(const Codec& codec, InputBlock block, const char* outputPath,
                   WriterContext& context) {
  const std::unique_ptr<OutputFile> output = OpenOutput(outputPath, context);
  if (!output) return kWriterFileFailed;

  unsigned char buffer[kChunkSize];
  z_stream stream{};
  // zlib never writes through next_in; the cast only meets its pre-const signature.
  stream.next_in = const_cast<Bytef*>(block.data);
  stream.avail_in = block.length;
  stream.next_out = buffer;
  stream.avail_out = kChunkSize;

  const int initStatus = codec.init(&stream);
  if (initStatus != Z_OK) {
    ShowZlibError(stream.msg, context.owner);
    return initStatus;
  }
  const int status = PumpCodec(codec, stream, buffer, block, *output, outputPath, context.owner);
  codec.end(&stream);
  return status;
}

// Passes the stream on to the file in the same 16384-byte writes as the one-pass writers.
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
      if (!file_.Write(buffer_, kChunkSize)) return false;
      filled_ = 0;
    }
    return true;
  }
  // Writes the last, shorter chunk, if there is one.
  bool Finish() { return filled_ == 0 || file_.Write(buffer_, filled_); }

 private:
  OutputFile& file_;
  unsigned char buffer_[kChunkSize];
  std::uint32_t filled_ = 0;
};

int DeflateBlocksToFile(InputBlock block, const char* outputPath, WriterContext& context,
                        const DeflateSettings& settings) {
  const std::unique_ptr<OutputFile> output = OpenOutput(outputPath, context);
  if (!output) return kWriterFileFailed;
  ChunkedOutput chunks(*output);
  const ParallelDeflateJob job{block.data, block.length, settings.level, settings.blockThreads,
                               [source = block.source] { return source && source->Lost(); }};
  const ParallelDeflateResult result = ParallelDeflate(job, chunks);
  switch (result.end) {
    case ParallelDeflateEnd::Completed:
      if (!chunks.Finish() || !output->EndAtCurrentPosition()) {
        return WriteFailed(outputPath, context.owner);
      }
      return kWriterCompleted;
    case ParallelDeflateEnd::OutputFailed:
      return WriteFailed(outputPath, context.owner);
    case ParallelDeflateEnd::InputLost:
      return kWriterInputLost;
    case ParallelDeflateEnd::CodecFailed:
      break;
  }
  ShowZlibError(result.zlibMessage, context.owner);
  return result.zlibStatus;
}

}  // namespace

int InflateToFile(InputBlock block, const char* outputPath, WriterContext& context) {
  return RunCodecToFile(kInflater, block, outputPath, context);
}

int DeflateToFile(InputBlock block, const char* outputPath, WriterContext& context) {
  return DeflateToFile(block, outputPath, context, DeflateSettings{});
}

int DeflateToFile(InputBlock block, const char* outputPath, WriterContext& context,
                  const DeflateSettings& settings) {
  if (settings.blockThreads != 0) return DeflateBlocksToFile(block, outputPath, context, settings);
  return RunCodecToFile(DeflaterAt(settings.level), block, outputPath, context);
}

}  // namespace vellox
