// ReadPackageLayout: the first broken rule of the preamble and header under either header_size
// rule, and where the payload lies.
#include "engine/package_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/format/package_writer.h"

namespace {

// Runs ReadPackageLayout over packages that are cut short or altered in one field, and compares
// the fault and each part of the layout it fills in. Good supplies a valid package, With changes
// one of its parts before encoding, and truncated cases cut the encoded bytes. Each case is read
// under both header size rules, since the same bytes may pass one and fail the other.
PackageParts Good() {
  PackageParts s;
  s.base_version = 7179;
  s.payload = EncodePayload({WholeFileEntry("a.txt", "a")});
  return s;
}

std::string With(const std::function<void(PackageParts*)>& change) {
  PackageParts s = Good();
  change(&s);
  return EncodePackage(s);
}

struct LayoutCase {
  const char* name;
  std::function<std::string()> package;
  PayloadFault installer;   // under kAnyThatFits
  PayloadFault as_written;  // under kAsWritten
  // True once the 8 bytes are there, even if the magic or format version in them is then refused.
  bool has_preamble;
  // Needs 36 bytes, 8 of preamble and 28 of header. A bad header_size does not clear it, as the
  // header has been read by then.
  bool has_header;
  // Zero means not located, which is free for that use because the payload can start no earlier
  // than byte 8.
  uint32_t payload_offset;  // where the stored payload starts, when located
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

constexpr PayloadFault kNone = PayloadFault::kNone;

// The payload starts at 8 + header_size: 28 gives 36, 40 gives 48 and 0 gives 8. A header_size of
// 100 would need 108 bytes where only 68 are left.
const LayoutCase kCases[] = {
    {"Empty", [] { return std::string(); }, PayloadFault::kShortPackage, PayloadFault::kShortPackage, false, false, 0},
    {"SevenBytes", [] { return EncodePackage(Good()).substr(0, 7); }, PayloadFault::kShortPackage,
     PayloadFault::kShortPackage, false, false, 0},
    {"BadMagic", [] { return With([](PackageParts* s) { s->magic = 0x44555858; }); }, PayloadFault::kBadMagic,
     PayloadFault::kBadMagic, true, false, 0},
    {"FormatVersion2", [] { return With([](PackageParts* s) { s->format_version = 2; }); },
     PayloadFault::kFormatVersion, PayloadFault::kFormatVersion, true, false, 0},
    {"ThirtyFiveBytes", [] { return EncodePackage(Good()).substr(0, 35); }, PayloadFault::kShortHeader,
     PayloadFault::kShortHeader, true, false, 0},
    {"ThirtySixBytesNoPayload", [] { return EncodePackage(Good()).substr(0, 36); }, kNone, kNone, true, true, 36},
    {"HeaderSize100With60Bytes", [] { return With([](PackageParts* s) { s->header_size = 100; }).substr(0, 8 + 60); },
     PayloadFault::kHeaderSizePastEnd, PayloadFault::kHeaderSizePastEnd, true, true, 0},
    {"HeaderSize28", [] { return EncodePackage(Good()); }, kNone, kNone, true, true, 36},
    {"HeaderSize40", [] { return With([](PackageParts* s) { s->header_size = 40; }); }, kNone,
     PayloadFault::kHeaderSize, true, true, 48},
    {"HeaderSize0", [] { return With([](PackageParts* s) { s->header_size = 0; }); }, kNone, PayloadFault::kHeaderSize,
     true, true, 8},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, FindsTheFirstBrokenRuleAndLocatesThePayload) {
  const LayoutCase& c = GetParam();
  // Must stay alive while the layout is in use, because layout.stored points into these bytes.
  const std::string package = c.package();
  const auto* bytes = reinterpret_cast<const unsigned char*>(package.data());
  const auto size = static_cast<uint32_t>(package.size());
  for (HeaderSizeRule rule : {HeaderSizeRule::kAnyThatFits, HeaderSizeRule::kAsWritten}) {
    PackageLayout layout;
    layout.stored_size = 12345;  // whatever was there before is replaced
    const PayloadFault fault = ReadPackageLayout(bytes, size, rule, &layout);
    EXPECT_EQ(fault, rule == HeaderSizeRule::kAnyThatFits ? c.installer : c.as_written);
    EXPECT_EQ(layout.has_preamble, c.has_preamble);
    EXPECT_EQ(layout.has_header, c.has_header);
    if (c.has_header) {
      EXPECT_EQ(layout.header.base_version, 7179u);
      EXPECT_TRUE(layout.header.flags & kFlagCompressed);
    }
    // Location and fault are separate: header_size 40 under kAsWritten reports kHeaderSize and
    // still has its payload located.
    if (c.payload_offset != 0) {
      EXPECT_EQ(layout.stored, bytes + c.payload_offset);
      // With exactly 36 bytes this is 0 while the pointer is not null, so a located payload may be
      // empty.
      EXPECT_EQ(layout.stored_size, size - c.payload_offset);
      EXPECT_TRUE(layout.compressed);
    } else {
      EXPECT_EQ(layout.stored, nullptr);
      EXPECT_EQ(layout.stored_size, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
