// Every user-visible text is the CP936 encoding of its Chinese wording.
#include "engine/texts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "tests/unit/texts_utf8.h"

namespace {

class TextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTable, IsTheCp936EncodingOfItsWording) {
  EXPECT_EQ(PlatformCp936ToUtf8(GetParam().cp936), GetParam().utf8);
  for (const char* p = GetParam().cp936; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return;  // holds at least one double-byte character
  ADD_FAILURE() << "no CP936 bytes in " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(All, TextTable, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(Texts, FixedBytesOfTheSuccessText) {
  // "补丁安装完毕" spelled as bytes, independent of any converter.
  EXPECT_STREQ(kTextSuccess, "\xB2\xB9\xB6\xA1\xB0\xB2\xD7\xB0\xCD\xEA\xB1\xCF");
}

}  // namespace
