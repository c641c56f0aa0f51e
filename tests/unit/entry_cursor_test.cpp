// The entry and block cursors: every list, well formed or broken, is read the same in memory and
// over a stream however the stream cuts its bytes, and a broken one yields its fault where it
// stands, with nothing read past the payload.
#include "engine/entry_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli/display.h"
#include "tools/format/package_writer.h"

namespace {

Digest Some(unsigned char v) {
  Digest d{};
  d.fill(v);
  return d;
}

EntrySpec InPlace(const std::string& path, uint32_t file_size, const std::vector<BlockSpec>& blocks) {
  return InPlaceEntry(path, file_size, blocks, Some(1), Some(2));
}

EntrySpec InPlaceData(const std::string& path, uint32_t file_size, const std::string& data) {
  EntrySpec e = InPlaceEntry(path, file_size, {}, Some(1), Some(2));
  e.data = data;
  return e;
}

EntrySpec Stated(EntrySpec e, uint32_t data_size) {
  e.data_size = data_size;
  return e;
}

std::string Payload(const std::vector<EntrySpec>& entries) { return EncodePayload(entries); }

// Every step of both cursors over an entry list, as text: each entry's place, kind, path and
// data, each block's place, bytes and where the writer stops, and how the list ends.
std::string Trace(EntryCursor* entries) {
  std::ostringstream out;
  for (;;) {
    const EntryStep step = entries->Next();
    if (step == EntryStep::kEnd) {
      out << "end " << entries->index() << "@" << entries->offset();
      return out.str();
    }
    if (step == EntryStep::kStreamFailed) {
      out << "stream failed " << entries->index() << "@" << entries->offset();
      return out.str();
    }
    const PatchEntry& e = entries->entry();
    if (step == EntryStep::kFault) {
      out << FaultId(entries->fault()) << " " << entries->index() << "@" << entries->offset();
      if (entries->fault() == PayloadFault::kEntryData) out << " " << e.path << " data_size " << e.data_size;
      return out.str();
    }
    out << KindName(KindOf(e)) << " " << entries->index() << "@" << entries->offset() << " " << e.path;
    if (KindOf(e) == EntryKind::kInPlace) {
      BlockCursor blocks(entries);
      out << (blocks.more() ? "" : " writer-done");
      while (blocks.Next()) {
        out << " [" << blocks.block().start << "+" << blocks.block().length << " ";
        std::string bytes;
        const unsigned char* p;
        for (size_t n; (n = blocks.TakeBytes(&p, 3)) != 0;) bytes.append(reinterpret_cast<const char*>(p), n);
        out << bytes << (blocks.more() ? "" : " writer-done") << "]";
      }
      if (blocks.fault() != PayloadFault::kNone) out << " " << FaultId(blocks.fault()) << "#" << blocks.index();
      if (blocks.stream_failed()) out << " stream failed";
    } else if (e.data_size != 0) {
      // Half the data taken, the rest left to the next step.
      std::string half(e.data_size / 2, '\0');
      if (entries->ReadData(reinterpret_cast<unsigned char*>(&half[0]), half.size())) out << " " << half << "...";
    }
    out << "; ";
  }
}

// A stream of `bytes` handed out `cut` bytes at most at a time, failing after `fail_after` bytes.
struct CutStream {
  std::string bytes;
  size_t cut;
  size_t fail_after = SIZE_MAX;
  size_t at = 0;

  static size_t Next(void* self, const unsigned char** data, uint64_t max) {
    auto* s = static_cast<CutStream*>(self);
    const size_t end = std::min(s->bytes.size(), s->fail_after);
    const size_t n = static_cast<size_t>(std::min<uint64_t>({max, s->cut, end - std::min(end, s->at)}));
    *data = reinterpret_cast<const unsigned char*>(s->bytes.data()) + s->at;
    s->at += n;
    return n;
  }
  ByteSource source() { return {&CutStream::Next, this}; }
};

struct ListCase {
  const char* name;
  std::string payload;
  uint32_t payload_size;  // of the bytes above, the first so many are the payload
  const char* trace;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

ListCase Case(const char* name, const std::string& payload, const char* trace) {
  return {name, payload, static_cast<uint32_t>(payload.size()), trace};
}

const std::string kTwoBlocks = EncodeBlocks({BlockSpec(2, "ab"), BlockSpec(0, "cd")});

const ListCase kLists[] = {
    Case("Empty", "", "end 0@0"),
    Case("OneOfEachKind",
         Payload({SkipEntry("s", "xyz1"), WholeFileEntry("w", "whole"),
                  InPlace("p", 10, {BlockSpec(2, "ab"), BlockSpec(3, "cdef")})}),
         "skip 0@0 s xy...; whole 1@304 w wh...; in-place 2@609 p [2+2 ab] [7+4 cdef writer-done]; end 3@931"),
    Case("InPlaceWithoutData", Payload({InPlace("p", 10, {}), SkipEntry("s")}),
         "in-place 0@0 p writer-done; skip 1@300 s; end 2@600"),
    Case("HeadCutShort", Payload({SkipEntry("s")}).substr(0, 299), "entry-head 0@0"),
    Case("SecondHeadCutShort", Payload({SkipEntry("s")}) + std::string(10, 'x'), "skip 0@0 s; entry-head 1@300"),
    Case("DataPastTheEnd", Payload({SkipEntry("s"), Stated(WholeFileEntry("w", "abc"), 4)}),
         "skip 0@0 s; entry-data 1@300 w data_size 4"),
    Case("DataSizeWrapsTheOffset", Payload({Stated(SkipEntry("s", "abc"), 0xFFFFFFFF)}),
         "entry-data 0@0 s data_size 4294967295"),
    {"BytesPastThePayloadSizeNotRead", Payload({SkipEntry("s", "ab"), SkipEntry("t")}), 302,
     "skip 0@0 s a...; end 1@302"},
    {"HeadPastThePayloadSize", Payload({SkipEntry("s", "ab"), SkipEntry("t")}), 601,
     "skip 0@0 s a...; entry-head 1@302"},
    Case("BlockHeadCutShort", Payload({InPlaceData("p", 10, kTwoBlocks + "abcde"), SkipEntry("s")}),
         "in-place 0@0 p [2+2 ab] [4+2 cd] blocks#2; skip 1@325 s; end 2@625"),
    Case("BlockLengthPastTheData", Payload({InPlace("p", 10, {BlockSpec(0, "ab"), BlockSpec(0, "cd", 3)})}),
         "in-place 0@0 p [0+2 ab] blocks#1; end 1@320"),
    Case("BlockLengthWraps", Payload({InPlace("p", 10, {BlockSpec(0, "ab", 0xFFFFFFFF)})}),
         "in-place 0@0 p blocks#0; end 1@310"),
    Case("ZeroFileSize", Payload({InPlace("p", 0, {BlockSpec(0, "ab")})}),
         "in-place 0@0 p writer-done [0+2 ab writer-done]; end 1@310"),
    Case("RecordsAfterTheWriterStops", Payload({InPlace("p", 4, {BlockSpec(2, "ab"), BlockSpec(0, "cd")})}),
         "in-place 0@0 p [2+2 ab writer-done] [4+2 cd writer-done]; end 1@320"),
    // The writer's running position is 32 bits: past 4 GiB it starts again from its low bits.
    Case("RunningPositionWraps",
         Payload({InPlace("p", 10, {BlockSpec(0xFFFFFFF0u, "ab"), BlockSpec(0x10, "cd"), BlockSpec(0, "ef")})}),
         "in-place 0@0 p [4294967280+2 ab writer-done] [4294967298+2 cd] [4294967300+2 ef writer-done]; end 1@330"),
};

class EntryLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(EntryLists, ReadTheSameInMemoryAndOverAStream) {
  const ListCase& c = GetParam();
  // The payload in a buffer of its own, so that a read past it shows under the sanitizers.
  std::vector<unsigned char> bytes(c.payload.begin(), c.payload.begin() + c.payload_size);
  EntryCursor memory(bytes.data(), c.payload_size);
  EXPECT_EQ(Trace(&memory), c.trace) << "in memory";
  EXPECT_EQ(memory.Next(), memory.Next()) << "the end is final";
  for (const size_t cut : {1, 7, 300, 1 << 20}) {
    CutStream stream{c.payload, cut};
    EntryCursor streamed(stream.source(), c.payload_size);
    EXPECT_EQ(Trace(&streamed), c.trace) << "over a stream cut every " << cut << " bytes";
    // What a step leaves of the payload is only what lay past the fault.
    if (streamed.fault() == PayloadFault::kNone) {
      EXPECT_EQ(stream.at, c.payload_size) << "cut " << cut;
    }
    EXPECT_LE(stream.at, c.payload_size);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EntryLists, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

// A stream that ends before the payload does: the cursor says so where it stands, whichever read
// met the end (a head, a block head, or the data stepped over).
TEST(EntryCursorStream, EndingEarlyIsAStreamFailure) {
  const std::string payload = Payload({SkipEntry("s", "abcd"), InPlace("p", 10, {BlockSpec(1, "xy")})});
  const struct {
    size_t fail_after;
    const char* trace;
  } cases[] = {
      {0, "stream failed 0@0"},
      {299, "stream failed 0@0"},
      {303, "skip 0@0 s ab...; stream failed 0@0"},
      {304, "skip 0@0 s ab...; stream failed 1@304"},
      {608, "skip 0@0 s ab...; in-place 1@304 p stream failed; stream failed 1@304"},
      {613, "skip 0@0 s ab...; in-place 1@304 p [1+2 x writer-done] stream failed; stream failed 1@304"},
  };
  for (const auto& c : cases) {
    CutStream stream{payload, 5, c.fail_after};
    EntryCursor entries(stream.source(), static_cast<uint32_t>(payload.size()));
    EXPECT_EQ(Trace(&entries), c.trace) << "failing after " << c.fail_after;
  }
}

// The block cursor over bytes alone, as the block writer holds them.
TEST(BlockCursorMemory, StepsAsTheWriterOverItsData) {
  const std::string data = kTwoBlocks;
  BlockCursor blocks(6, reinterpret_cast<const unsigned char*>(data.data()), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(blocks.more());
  ASSERT_TRUE(blocks.Next());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks.block().bytes), 2), "ab");
  EXPECT_EQ(blocks.position(), 4u);
  EXPECT_TRUE(blocks.more());
  ASSERT_TRUE(blocks.Next());
  EXPECT_EQ(blocks.block().start, 4u);
  EXPECT_EQ(blocks.position(), 6u);
  EXPECT_TRUE(blocks.reached());
  EXPECT_FALSE(blocks.more());
  EXPECT_FALSE(blocks.Next());
  EXPECT_EQ(blocks.fault(), PayloadFault::kNone);
}

// Where the writer's seek lands: never by a skip that is negative as a signed 32-bit offset,
// never past what the stream's seek (a long) reaches.
TEST(BlockCursorMemory, SeekableAsTheWritersSeek) {
  const struct {
    std::vector<BlockSpec> blocks;
    bool seekable;
  } cases[] = {
      {{BlockSpec(0x7FFFFFFF, "a")}, true},
      {{BlockSpec(0x80000000u, "a")}, false},
      {{BlockSpec(0x7FFFFFFF, "a"), BlockSpec(0, "b")}, sizeof(long) > 4},
      {{BlockSpec(0x7FFFFFFF, "a"), BlockSpec(0x7FFFFFFF, "b")}, sizeof(long) > 4},
  };
  for (const auto& c : cases) {
    const std::string data = EncodeBlocks(c.blocks);
    BlockCursor blocks(0xFFFFFFFF, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<uint32_t>(data.size()));
    while (blocks.Next() && blocks.left() > 0) {
    }
    EXPECT_EQ(blocks.seekable(), c.seekable) << "last block at " << blocks.block().start;
  }
}

}  // namespace
