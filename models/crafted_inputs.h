// Inputs made to make a scanner decode a long way from every candidate (a zlib header, or
// with raw deflate any byte): on each of them a scanner that inflates every candidate to
// its end takes time that grows with the square of the size. Shared by the tests, the fuzz seeds
// and the scan benchmark.
#pragma once

#include <cstddef>
#include <vector>

namespace vellox::crafted {

using Bytes = std::vector<unsigned char>;

// `78 01 00 FF FF 00 00` repeated: each copy a header and a stored block of 65535 bytes
// that holds further copies.
Bytes RepeatedStoredHeaders(std::size_t size);

// Headers each followed by empty fixed-Huffman blocks and a stored block that holds the
// next header, so that every candidate decodes on to the end of the input.
Bytes EmptyFixedBlocks(std::size_t size);

// A chain of stored blocks of 65535 bytes, the last one final and followed by a wrong
// Adler-32; each block holds, every 7 bytes, a header and a stored block that reaches the
// next block of the chain.
Bytes NestedStoredBadChecksum(std::size_t size);
// The same with blocks of `blockLength` bytes, at most 65535.
Bytes NestedStored(std::size_t size, std::size_t blockLength);

// Runs of `78 9C` and `78 DA` before complete zlib streams of text, again and again.
Bytes HeaderRunsBeforeStreams(std::size_t size);

// Candidates that join a chain of small fixed-Huffman blocks, each of which copies bytes
// from the block before it, ending in a wrong Adler-32: each candidate's stored block ends at
// another block start of the chain, so each enters it with other bytes behind it, and its
// data and checksum differ from every other's to the end. The case the sharing leaves.
Bytes BackReferenceChain(std::size_t size);

// Raw deflate: fixed-Huffman blocks of six 9-bit literals, 8 bytes each, back to back
// and none final, so that a raw candidate at every eighth byte decodes to the end.
Bytes HuffmanBlocksToTheEnd(std::size_t size);

// Gzip headers with FNAME back to back, none holding a zero, so that every name runs to
// the same zero; after it one raw deflate stream and a trailer whose ISIZE is right and
// whose CRC-32 is wrong, so that every header decodes the same data to its end and checks
// its CRC-32.
Bytes GzipHeadersSharingData(std::size_t size);

}  // namespace vellox::crafted
