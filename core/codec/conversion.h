// The Expand and Compress command: the checks of the fields and the input file, the
// read-only mapping, the header test, one writer, and one message for the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/codec/stream_writers.h"
#include "core/files/file_system.h"
#include "core/run/message_owner.h"
#include "core/run/progress_observer.h"

namespace vellox {

enum class ConvertMode { Expand, Compress };

// The four inputs of one run, used whole: a caller with buffers of a fixed size (the
// dialog) refuses a text that does not fit before it asks for a run.
struct ConversionRequest {
  std::string inputPath;
  std::string outputPath;
  std::string offsetText;  // read for Expand only
  ConvertMode mode = ConvertMode::Expand;
  // The command line's offset, already read from its own forms; when set, Expand takes it
  // instead of offsetText.
  std::optional<std::uint64_t> offset = std::nullopt;
  // Expand: after a failure of zlib, keep the bytes decoded before it in the output.
  bool keepPartial = false;
  // Expand: a gzip member's header or a zip entry's local header at the offset is read and
  // its deflate data inflated (the command line; the dialog takes zlib streams only).
  bool containers = false;
  // Expand: the offset starts raw deflate data, as scan --raw lists them.
  bool raw = false;
};

enum class ConversionOutcome {
  OpenFailed,
  TooLarge,
  BadOffset,
  ReadFailed,
  BadHeader,
  WriterFailed,
  Completed,
};

// Runs one conversion to its end and shows exactly one message through `owner`. A failed
// writer's output is deleted; the input is never written. `progress`, if given, is told
// how far the writer has got. Compress deflates as `deflate` says; the dialog keeps the
// defaults.
ConversionOutcome RunConversion(const ConversionRequest& request, MessageOwner& owner,
                                FileSystem& files = NativeFileSystem(),
                                ProgressObserver* progress = nullptr,
                                const DeflateSettings& deflate = {});

}  // namespace vellox
