// Every message the core shows, from one table: what happened gives the caption, the
// text and the style; only the subject (a path, or zlib's message) comes from the run.
#pragma once

#include <cstdint>
#include <optional>

#include "core/files/file_system.h"
#include "core/run/message_owner.h"

namespace vellox {

enum class Notice {
  OpenFailed,     // subject: the input path
  TooLarge,       // subject: the input path
  BadOffset,      // a fixed text; subject: the input path, for owners that say more
  ReadFailed,     // subject: the input path
  BadHeader,      // subject: the input path
  Completed,      // a fixed text
  CreateFailed,   // subject: the output path
  WriteFailed,    // subject: the output path
  CodecFailed,    // subject: zlib's message, or null when zlib set none
  FolderFailed,   // subject: the folder
  AlreadyExists,  // subject: the file kept
  PartialKept,    // subject: zlib's message, or null; the bytes decoded before were kept
  Refused,        // subject: the input path; the container's reason is in the details
};

// Why replace or expand refuses a container at an offset, naming its format.
enum class Refusal {
  GzipHeaderCutShort,     // the file ends inside a gzip member's header, or its FHCRC is wrong
  GzipDataCutShort,       // the member's deflate data end with the file
  GzipTrailerCutShort,    // no room for the member's CRC-32 and ISIZE
  ZipHeaderCutShort,      // the file ends inside a zip local header
  ZipStored,              // a stored (method 0) entry has no deflate data to fit
  ZipNotDeflated,         // another method than deflate
  ZipEncrypted,           // the entry's data are encrypted
  ZipDataCutShort,        // the entry's deflate data end with the file
  ZipDescriptorCutShort,  // no room for the data descriptor that flag bit 3 announces
  ZipNotInDirectory,      // no central directory record names this local header
  ZipZip64Missing,        // a size of FFFFFFFF without the zip64 field that holds it
  RawDataCutShort,        // raw deflate data that end with the file
  FieldsOverlap,          // the container's CRC or size fields overlap the stream or each other
};

// What a run knows of a notice beyond its subject. The dialog's messages leave it out; an
// owner that says more (the command line) tells it.
struct NoticeDetails {
  // Each member has an initializer, so that callers name only what they know.
  std::optional<FileError> fileError = std::nullopt;  // a file failure: what the system said
  int zlibStatus = 0;                                 // CodecFailed, PartialKept
  // BadHeader, CodecFailed, PartialKept: where the stream starts in the input.
  std::optional<std::uint64_t> streamOffset = std::nullopt;
  std::optional<std::uint64_t> askedOffset = std::nullopt;  // BadOffset: the offset asked for
  std::optional<std::uint64_t> inputSize = std::nullopt;    // BadOffset, ReadFailed
  std::uint64_t keptBytes = 0;                              // PartialKept
  const char* outputPath = nullptr;                         // PartialKept: the file that holds them
  std::optional<Refusal> refusal = std::nullopt;            // Refused
};

// A notice as the dialog shows it: the table's caption, text and style.
struct DialogMessage {
  const char* text;
  const char* caption;
  MessageStyle style;
};
DialogMessage DialogMessageFor(Notice notice, const char* subject);

// Tells `notice` to `owner`; `subject` is ignored where the dialog's text is fixed.
void ShowNotice(Notice notice, const char* subject, MessageOwner& owner,
                const NoticeDetails& details = {});

}  // namespace vellox
