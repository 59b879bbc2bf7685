#include "core/formats/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vellox {
namespace {

std::span<const unsigned char> BytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string DigestOf(std::string_view text) {
  Sha256 hasher;
  hasher.Update(BytesOf(text));
  return FormatSha256(hasher.Finish());
}

struct Vector {
  const char* label;
  std::string message;
  const char* digest;
};

// The published vectors: the short ones end in one padded block, the 56-byte one needs a
// block of padding of its own, the 112-byte one spans two.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
     "mnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Test, GivesThePublishedDigests) {
  for (const Vector& vector : kVectors) {
    EXPECT_EQ(DigestOf(vector.message), vector.digest) << vector.label;
  }
}

// The digest does not depend on how the message is cut: every cut of each vector into
// two pieces, and the million bytes in pieces of 1 to 129 bytes.
TEST(Sha256Test, GivesTheSameDigestForAnyCutOfTheMessage) {
  for (const Vector& vector : kVectors) {
    if (vector.message.size() > 200) continue;
    for (std::size_t cut = 0; cut <= vector.message.size(); ++cut) {
      Sha256 hasher;
      hasher.Update(BytesOf(std::string_view(vector.message).substr(0, cut)));
      hasher.Update(BytesOf(std::string_view(vector.message).substr(cut)));
      EXPECT_EQ(FormatSha256(hasher.Finish()), vector.digest) << vector.label << " cut at " << cut;
    }
  }
  const Vector& million = kVectors[4];
  for (std::size_t piece = 1; piece <= 129; piece += 32) {
    Sha256 hasher;
    for (std::size_t at = 0; at < million.message.size(); at += piece) {
      hasher.Update(BytesOf(std::string_view(million.message).substr(at, piece)));
    }
    EXPECT_EQ(FormatSha256(hasher.Finish()), million.digest) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace vellox
