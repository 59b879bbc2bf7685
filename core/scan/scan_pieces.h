// Scanning a block in pieces on several threads, and joining the pieces' findings.
#pragma once

#include <cstdint>

#include "core/scan/stream_scanner.h"

namespace vellox {

// Pieces smaller than this cost more in threads than they save.
constexpr std::uint32_t kSmallestPiece = 1u << 20;
// Threads that run out of pieces wait for the slowest; with this many the last pieces are
// small enough that they all finish close together.
constexpr unsigned kPiecesPerJob = 32;

// ScanBlock on `options.jobs` threads: the pieces are split off, walked apart and joined in
// file order, to the listing one walk over the block gives.
ScanResult ScanInPieces(InputBlock block, const ScanOptions& options, FoundStreamVisitor& visitor);

}  // namespace vellox
