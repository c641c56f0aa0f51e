// MD5 (RFC 1321). The 64 steps are unrolled; words are read little-endian from the block.
#include "engine/md5.h"

#include <cstring>

namespace {

// Valid for s from 1 to 31 only, since a shift by 0 would make the right shift 32, which is
// undefined for a 32-bit value. The steps below pass 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The bytes 01 02 03 04 load as 0x04030201 on either branch. The memcpy makes the direct load
// legal at an address that is not aligned, which matters because Update hands over blocks where
// they lie in the caller's input.
inline uint32_t LoadLe32(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
#else
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
#endif
}

inline void StoreLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The round functions; F and G in the forms that need one operation less.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an unbraced if or loop. The new word
// lands in `a`; the calls then name the variables in the order d, a, b, c, so that each result is
// the next step's `b` without any moves.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = Rotl((a), (s)) + (b)
// G split in two disjoint halves, so that the half that does not wait for b is added first.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  (a) += (x) + (t) + ((c) & ~(d));      \
  (a) += (b) & (d);                     \
  (a) = Rotl((a), (s)) + (b)

}  // namespace

// buffer and digest are left as they are: nothing reads them before Update or Finalize fills them.
// cppcheck-suppress uninitMemberVar
Md5Context::Md5Context() : state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, count{0, 0}, finalized(false) {}

// The parameter `count` is a number of blocks and hides the member of that name, which counts
// bits. The bit count is therefore not touched here; Update keeps it.
void Md5Context::Transform(const unsigned char* block, uint32_t count) {
  // The state stays in registers from block to block: storing and reloading it between two
  // blocks would put a store-to-load round trip on the chain every step waits for.
  uint32_t sa = state[0], sb = state[1], sc = state[2], sd = state[3];
  for (; count > 0; --count, block += 64) {
    uint32_t x[16];
    // All 16 words are decoded before the first step because the four rounds each read every one
    // of them, in different orders.
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = sa, b = sb, c = sc, d = sd;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

    // The second round takes word (5i + 1) mod 16 at its step i, counted from 0: 1, 6, 11, 0 and
    // so on.
    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20);

    // The third round takes word (3i + 5) mod 16: 5, 8, 11, 14 and so on.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

    // The block's starting state is added to the result of its steps, modulo 2^32. Without this
    // sum the steps could be run backwards from the result.
    sa += a;
    sb += b;
    sc += c;
    sd += d;
  }
  state[0] = sa;
  state[1] = sb;
  state[2] = sc;
  state[3] = sd;
}

void Md5Context::Update(const void* input, uint32_t length) {
  if (finalized) return;
  const unsigned char* in = static_cast<const unsigned char*>(input);
  // The buffer's fill level is not stored but derived from the bit count, so it must be read
  // before the count moves on. After 100 bytes the count is 800, and 800 >> 3 is 100, of which the
  // low six bits give 36 bytes waiting.
  uint32_t used = (count[0] >> 3) & 63;

  // The shift drops the top three bits of `length`; `length >> 29` puts them into the high word
  // below. For 2^29 bytes `bits` is 0 and the high word grows by 1.
  uint32_t bits = length << 3;
  count[0] += bits;
  // An unsigned sum smaller than one of its addends has wrapped, which is the carry into the high
  // word.
  if (count[0] < bits) ++count[1];
  count[1] += length >> 29;

  // A partial block left by an earlier call is completed first; every whole block after it
  // is transformed where it lies.
  uint32_t i = 0;
  uint32_t room = 64 - used;
  // With nothing waiting this is skipped, and the input goes to Transform without a copy. When the
  // input is shorter than `room`, `i` stays 0, no whole block is found below and the bytes are
  // appended behind those waiting.
  if (used > 0 && length >= room) {
    std::memcpy(buffer + used, in, room);
    Transform(buffer, 1);
    i = room;
    used = 0;
  }
  uint32_t blocks = (length - i) / 64;
  if (blocks > 0) Transform(in + i, blocks);
  i += blocks * 64;
  // With 36 bytes waiting and 100 coming in, 28 complete the buffer, 64 are transformed in place
  // and the last 8 land at the buffer's start. A length of 0 copies nothing.
  if (i < length) std::memcpy(buffer + used, in + i, length - i);
}

void Md5Context::Finalize() {
  if (finalized) return;
  unsigned char bits[8];
  // The length is saved before padding, because the Update calls below add the padding to the
  // count as well, and the digest must cover the message's own length.
  StoreLe32(bits, count[0]);
  StoreLe32(bits + 4, count[1]);

  static const unsigned char kPadding[64] = {0x80};
  uint32_t used = (count[0] >> 3) & 63;
  // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes, and adds at least one
  // byte, the 0x80. With 55 bytes waiting it adds 1; with 56 the length no longer fits, so it adds
  // 64 and runs into another block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  // These 8 bytes complete the block, so Update transforms it at once and `state` is final when
  // the digest is stored.
  Update(bits, 8);

  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, state[i]);
  // Set last, since Update ignores its input once this is true and the padding above goes through
  // Update.
  finalized = true;
}

void Md5Context::CopyDigest(unsigned char* out) const {
  if (finalized) std::memcpy(out, digest, 16);
}

// May be called again: Finalize then does nothing and the stored digest is copied once more. The
// copy needs 16 bytes at `d.data()`.
Digest Md5Context::Finish() {
  Finalize();
  Digest d{};
  CopyDigest(d.data());
  return d;
}

Digest Md5Digest(const void* data, uint32_t length) {
  Md5Context md5;
  md5.Update(data, length);
  return md5.Finish();
}
