// The content copy under PlatformCopyFile on Linux: the kernel's copy between files, the buffer
// copy where the kernel refuses the source, and sizes around the buffer's.
#include "platform/posix_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return s;
}

struct CopyCase {
  const char* name;
  size_t size;
  bool from_pipe;  // a pipe, which copy_file_range refuses: the buffer copy
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTable, CopiesEveryByteOverTheOldContent) {
  const CopyCase& c = GetParam();
  TempDir dir;
  const std::string content = Pattern(c.size);
  dir.Write("to.bin", std::string(c.size + 100, 'x'));
  // Truncated at the open, as PlatformCopyFile opens it.
  int to = ::open((dir.native() + "/to.bin").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(to, 0);
  bool ok = false;
  if (c.from_pipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (size_t done = 0; done < content.size();) {
        ssize_t w = ::write(fds[1], content.data() + done, content.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      ::close(fds[1]);
    });
    ok = CopyFileData(fds[0], to);
    writer.join();
    ::close(fds[0]);
  } else {
    dir.Write("from.bin", content);
    int from = ::open((dir.native() + "/from.bin").c_str(), O_RDONLY);
    ASSERT_GE(from, 0);
    ok = CopyFileData(from, to);
    ::close(from);
  }
  EXPECT_EQ(::close(to), 0);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(dir.Read("to.bin") == content) << "content differs";
}

// The buffer holds 4 MiB.
constexpr size_t kBuffer = size_t{4} << 20;

INSTANTIATE_TEST_SUITE_P(Table, CopyTable,
                         ::testing::Values(CopyCase{"EmptyFile", 0, false}, CopyCase{"OneByteFile", 1, false},
                                           CopyCase{"LargeFile", 3 * kBuffer + 17, false},
                                           CopyCase{"EmptyPipe", 0, true}, CopyCase{"OneBytePipe", 1, true},
                                           CopyCase{"BufferSizedPipe", kBuffer, true},
                                           CopyCase{"LargePipe", 2 * kBuffer + 5, true}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A file of /proc reports size 0 and still has content: the copy reads it to its end.
TEST(CopyFileData, FileWithoutAStatedSizeIsReadToItsEnd) {
  TempDir dir;
  int from = ::open("/proc/self/status", O_RDONLY);
  ASSERT_GE(from, 0);
  int to = ::open((dir.native() + "/status.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(to, 0);
  EXPECT_TRUE(CopyFileData(from, to));
  ::close(from);
  ::close(to);
  EXPECT_NE(dir.Read("status.txt").find("Name:"), std::string::npos);
}

TEST(CopyFileData, WriteFailureIsReported) {
  TempDir dir;
  dir.Write("from.bin", Pattern(1000));
  int from = ::open((dir.native() + "/from.bin").c_str(), O_RDONLY);
  int to = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  EXPECT_FALSE(CopyFileData(from, to));
  ::close(from);
  ::close(to);
}

}  // namespace
