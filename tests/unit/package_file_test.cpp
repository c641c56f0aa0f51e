// PackageFile: a regular file held as a read-only view of it on every target, what cannot be
// viewed read whole, and what is no package file refused; the identity of the file held.
#include "tools/os/package_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

struct OpenCase {
  const char* name;
  const char* content;  // null: a directory; "": an empty file
  bool missing;
  bool ok;
  bool mapped;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase kCases[] = {
    {"RegularFileIsAView", "MXUD package bytes", false, true, true},
    {"OneByte", "x", false, true, true},
    {"EmptyFileIsReadNotViewed", "", false, true, false},
    {"Directory", nullptr, false, false, false},
    {"Missing", "", true, false, false},
};

class PackageFileOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PackageFileOpen, HoldsTheBytesAsTheyAre) {
  const OpenCase& c = GetParam();
  TempDir dir;
  if (c.content == nullptr)
    dir.MakeDir("p");
  else if (!c.missing)
    dir.Write("p", c.content);
  PackageFile file;
  ASSERT_EQ(file.Open(dir.native() + "/p"), c.ok) << file.failure();
  EXPECT_EQ(file.mapped(), c.mapped);
  EXPECT_EQ(file.failure().empty(), c.ok);
  if (c.ok) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), c.content);
    EXPECT_TRUE(file.identity().known);
  } else {
    EXPECT_EQ(file.size(), 0u);
    EXPECT_FALSE(file.identity().known);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PackageFileOpen, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The identity names the file, not the name: the same file opened twice is equal to itself,
// another file with the same bytes is not.
TEST(PackageFileIdentity, IsTheFileNotItsContent) {
  TempDir dir;
  dir.Write("a", "same");
  dir.Write("b", "same");
  PackageFile a, again, b;
  ASSERT_TRUE(a.Open(dir.native() + "/a"));
  ASSERT_TRUE(again.Open(dir.native() + "/a"));
  ASSERT_TRUE(b.Open(dir.native() + "/b"));
  EXPECT_TRUE(a.identity() == again.identity());
  EXPECT_FALSE(a.identity() == b.identity());
  FILE* stream = std::fopen((dir.native() + "/a").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(IdentityOf(stream) == a.identity());
  std::fclose(stream);
}

}  // namespace
