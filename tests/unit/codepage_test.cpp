// The Windows tests run where the ANSI code page is 936, the one the installer's texts are written in.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Every CP936 row of the other tests means something only on this code page.
TEST(CodePage, AnsiCodePageIs936) {
#ifdef _WIN32
  EXPECT_EQ(GetACP(), 936u);
#else
  GTEST_SKIP() << "no ANSI code page outside Windows";
#endif
}

}  // namespace
