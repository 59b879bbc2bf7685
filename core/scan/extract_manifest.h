// What extract leaves beside the files it writes, DIR/manifest.json: the input and, for
// each stream written, where it lies in the input and what its file holds, for scripts and
// for putting the files back. The README describes the format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/formats/sha256.h"
#include "core/scan/stream_scanner.h"

namespace vellox {

inline constexpr char kManifestName[] = "manifest.json";
// Raised when a key changes meaning or goes; new keys leave it as it is.
inline constexpr int kManifestVersion = 1;

struct ManifestInput {
  std::string name;  // UTF-8, as the run was given it
  std::uint64_t size;
  Sha256Digest sha256;
};

struct ManifestStream {
  std::uint64_t offset;
  StreamFormat format;
  // One past the stream's last byte in the input (a damaged stream's: the last byte read).
  std::uint64_t slotEnd;
  std::optional<std::string> name;  // gzip's FNAME, a zip entry's name, as their bytes
  std::string file;                 // the data file's name in the folder
  std::uint64_t size;               // the bytes written to it
  Sha256Digest sha256;              // of those bytes
  bool partial;                     // a damaged stream's decoded part
};

// The manifest's text: one object, the input's line and each stream's on lines of their own.
std::string ManifestJson(const ManifestInput& input, std::span<const ManifestStream> streams);

}  // namespace vellox
