// Md5Context: the RFC 1321 suite, split feeding, and the object's finalize rules; DigestHex.
#include "engine/md5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Checks MD5 in two ways: against known digests, and against itself when one message arrives in
// differently sized pieces. DigestOf hashes a whole message in one call, while an Md5Context goes
// through Update, Finalize and CopyDigest. Hex turns the copied bytes into the same text form, so
// both routes compare as strings. The later tests step outside that order of calls and pin what
// the object then does.
std::string Hex(const unsigned char* d) { return DigestHex(DigestFrom(d)); }

std::string DigestOf(const std::string& m) { return DigestHex(Md5Digest(m.data(), static_cast<uint32_t>(m.size()))); }

struct Vector {
  const char* message;
  const char* digest;
};

class Rfc1321 : public ::testing::TestWithParam<Vector> {};

TEST_P(Rfc1321, GivesTheSuiteDigest) { EXPECT_EQ(DigestOf(GetParam().message), GetParam().digest); }

INSTANTIATE_TEST_SUITE_P(
    Suite, Rfc1321,
    ::testing::Values(Vector{"", "d41d8cd98f00b204e9800998ecf8427e"}, Vector{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Vector{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Vector{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Vector{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Vector{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                             "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Vector{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                             "57edf4a22be3c955ac49da2e2107b67a"}),
    [](const ::testing::TestParamInfo<Vector>& info) { return "Vector" + std::to_string(info.index); });

// Lengths around the padding boundaries (55, 56, 63, 64, 119, 120 ...), against digests of
// the same message fed one byte at a time, which takes the buffered path only.
TEST(Md5, SplitFeedingMatchesOneCall) {
  std::mt19937 rng(1321);
  for (int round = 0; round < 200; ++round) {
    // Rounds 0 to 129 use their own number as the length, so each length from 0 to 129 occurs
    // once; the other 70 rounds draw lengths up to 4999.
    size_t length = round < 130 ? static_cast<size_t>(round) : rng() % 5000;
    std::string m(length, '\0');
    for (char& c : m) c = static_cast<char>(rng());
    std::string whole = DigestOf(m);

    Md5Context bytewise;
    for (char c : m) bytewise.Update(&c, 1);
    bytewise.Finalize();
    unsigned char d[16];
    bytewise.CopyDigest(d);
    ASSERT_EQ(Hex(d), whole) << "length " << length;

    Md5Context split;
    // A draw of 0 makes an Update of no bytes, which must change nothing, and the loop simply
    // draws again. A draw above 64 can complete a buffered block, pass whole blocks and leave a
    // tail in one call.
    for (size_t at = 0; at < length;) {
      size_t n = std::min<size_t>(length - at, rng() % 200);
      split.Update(m.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    split.Finalize();
    split.CopyDigest(d);
    ASSERT_EQ(Hex(d), whole) << "length " << length;
  }
}

// 1000000 is exactly 15625 blocks of 64 bytes, so the padding takes a block of its own.
TEST(Md5, MillionAs) { EXPECT_EQ(DigestOf(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21"); }

TEST(Md5, UpdateAndFinalizeDoNothingOnceFinalized) {
  Md5Context md5;
  md5.Update("abc", 3);
  md5.Finalize();
  // The digest expected below is still that of "abc", so neither these bytes nor a second round of
  // padding may reach the state.
  md5.Update("more", 4);
  md5.Finalize();
  unsigned char d[16];
  md5.CopyDigest(d);
  EXPECT_EQ(Hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

// Finish finalizes and returns what CopyDigest copies, after a Finalize of its own or not.
TEST(Md5, FinishGivesTheDigestOnceAndAgain) {
  Md5Context md5;
  md5.Update("abc", 3);
  EXPECT_EQ(DigestHex(md5.Finish()), "900150983cd24fb0d6963f7d28e17f72");
  md5.Update("more", 4);
  EXPECT_EQ(DigestHex(md5.Finish()), "900150983cd24fb0d6963f7d28e17f72");
  Md5Context empty;
  empty.Finalize();
  EXPECT_EQ(DigestHex(empty.Finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

// Every byte as two lower-case digits, high nibble first, zeros included.
TEST(Md5, DigestHexWritesEveryByte) {
  Digest d{};
  // Swapped nibbles would give "f00a" here instead of "0fa0", and dropped leading zeros would
  // shorten the text.
  d[0] = 0x0f;
  d[1] = 0xa0;
  d[15] = 0xff;
  EXPECT_EQ(DigestHex(d), "0fa000000000000000000000000000ff");
  EXPECT_EQ(DigestHex(Digest{}), std::string(32, '0'));
}

TEST(Md5, CopyDigestBeforeFinalizeLeavesOutputAlone) {
  Md5Context md5;
  md5.Update("abc", 3);
  unsigned char d[16];
  // A non-zero fill, so that a CopyDigest that cleared the buffer would be noticed too.
  std::fill(d, d + 16, 0xA5);
  md5.CopyDigest(d);
  for (unsigned char c : d) EXPECT_EQ(c, 0xA5);
}

}  // namespace
