// UnpackPayload on libbzip2's streaming interface.
#include "tools/cli/unpack.h"

#include <bzlib.h>

#include <climits>
#include <stdexcept>

namespace {

// Decompresses one bzip2 stream into a buffer that grows with the output and turns the outcome
// into ok or a failure text. UnpackPayload owns the stream from init to end; Decompress drives it
// and reports by a bzip2 code, using BZ_OUTBUFF_FULL for too much output and BZ_UNEXPECTED_EOF for
// input that runs out. UnpackPayload then weighs that code together with the byte count, since a
// stream that ends properly may still have the wrong length.
constexpr size_t kFirstChunk = 1 << 20;

std::string Describe(int rc) {
  switch (rc) {
    case BZ_DATA_ERROR:
      return "the bzip2 stream is damaged";
    case BZ_DATA_ERROR_MAGIC:
      return "the payload is not a bzip2 stream";
    case BZ_MEM_ERROR:
      return "out of memory while decompressing";
    default:
      return "bzip2 error " + std::to_string(rc);
  }
}

// Runs the stream to its end or to its first byte past `expected`.
int Decompress(bz_stream* stream, uint32_t expected, uint32_t max_held, std::vector<unsigned char>* out) {
  // Room for one byte more than expected shows a stream that yields too much.
  const uint64_t limit = static_cast<uint64_t>(expected < max_held ? expected : max_held) + 1;
  size_t produced = 0;
  for (;;) {
    if (produced == out->size()) {
      // With 3000000 expected, limit is 3000001 and the buffer goes 1048576, 2097152, 3000001. As
      // reaching the limit returns below, growing here always makes room.
      uint64_t grown = out->size() < kFirstChunk ? kFirstChunk : static_cast<uint64_t>(out->size()) * 2;
      if (grown > limit) grown = limit;
      if (grown > out->max_size()) throw std::length_error("payload");
      out->resize(static_cast<size_t>(grown));
    }
    size_t room = out->size() - produced;
    // Set again on each pass, because resize may have moved the buffer.
    stream->next_out = reinterpret_cast<char*>(out->data() + produced);
    stream->avail_out = static_cast<unsigned int>(room < UINT_MAX ? room : UINT_MAX);
    unsigned int before_in = stream->avail_in;
    int rc = BZ2_bzDecompress(stream);
    size_t step = (room < UINT_MAX ? room : UINT_MAX) - stream->avail_out;
    produced += step;
    // Also the normal way out, as BZ_STREAM_END is not BZ_OK. Checked before the limit, so a
    // stream that ends exactly one byte too long is reported with its true size.
    if (rc != BZ_OK) {
      out->resize(produced);
      return rc;
    }
    if (produced == limit) {
      out->resize(produced);
      return BZ_OUTBUFF_FULL;
    }
    // Neither input taken nor output made: the stream ends before its end marker.
    if (step == 0 && stream->avail_in == before_in) {
      out->resize(produced);
      return BZ_UNEXPECTED_EOF;
    }
  }
}

}  // namespace

Unpacked UnpackPayload(const unsigned char* stored, uint32_t stored_size, uint32_t expected, uint32_t max_held) {
  Unpacked result;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
    result.failure = "the bzip2 decompressor could not start";
    return result;
  }
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(stored));
  stream.avail_in = stored_size;
  int rc;
  try {
    rc = Decompress(&stream, expected, max_held, &result.payload);
  } catch (const std::exception&) {  // bad_alloc, or a length this process cannot hold
    rc = BZ_MEM_ERROR;
  }
  result.trailing = stream.avail_in;
  BZ2_bzDecompressEnd(&stream);

  if (rc == BZ_STREAM_END && result.payload.size() == expected) {
    result.ok = true;
  } else if (rc == BZ_STREAM_END) {
    result.failure = "the stream yields " + std::to_string(result.payload.size()) + " bytes, payload_size is " +
                     std::to_string(expected);
  } else if (rc == BZ_OUTBUFF_FULL && expected > max_held) {
    // Here the limit came from max_held, the smaller of the two, so the length that payload_size
    // claims is neither confirmed nor refuted.
    result.over_limit = true;
    result.failure = "the stream yields more than the " + std::to_string(max_held) + " bytes held";
  } else if (rc == BZ_OUTBUFF_FULL) {
    result.failure = "the stream yields more than payload_size (" + std::to_string(expected) + ") bytes";
  } else if (rc == BZ_UNEXPECTED_EOF) {
    result.failure = "the bzip2 stream ends early";
  } else {
    result.failure = Describe(rc);
  }
  // A failed result hands out no partial payload.
  if (!result.ok) result.payload.clear();
  return result;
}
