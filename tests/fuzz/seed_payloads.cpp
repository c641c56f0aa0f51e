// The seed payloads.
#include "tests/fuzz/seed_payloads.h"

#include "tests/fuzz/fuzz_sandbox.h"
#include "tests/support/engine_run.h"
#include "tools/format/package_writer.h"

std::vector<std::string> SeedPayloads() {
  const Digest d1 = SomeDigest(1), d2 = SomeDigest(2);
  const std::string a_bin = kSandboxFiles[0][1];
  const std::string chinese_dir = "\xD7\xCA\xD4\xB4";  // the sandbox's directory, in code page 936
  std::vector<std::vector<EntrySpec>> lists = {
      // Every kind, all succeeding, with the version file last as in a real package.
      {
          WholeFileEntry("new.txt", "fresh"),
          WholeFileEntry("sub\\b.txt", "replaced"),
          WholeFileEntry("n1\\n2\\made.txt", "in new directories"),
          InPlaceFor("a.bin", a_bin, {{2, "xy"}, {10, "zzz"}, {0, "w"}}),
          InPlaceFor("ro.dat", "read-only bytes.", {{0, "RO"}}),
          InPlaceEntry("sub\\deep\\c.txt", 4, {}, Md5Of("deep"), Md5Of("deep")),
          SkipEntry("skipped", "data"),
          WholeFileEntry(chinese_dir + "\\\xCE\xC4.txt", "cp936 names"),
          WholeFileEntry("update.ini", UpdateIni("0.7.179", "fuzz")),
      },
      // In place past the end of the file, and blocks that stop at file_size.
      {
          InPlaceFor("a.bin", a_bin, {{60, "0123456789abcdefghijklmnopqrstuvwxyz"}}),
          InPlaceEntry("sub\\b.txt", 6, {{4, "ab"}, {0, "never"}}, Md5Of("hello\n"), Md5Of("hellab")),
      },
      // Targets refused before the first write: modded outside the blocks, a result that is
      // not file_size bytes long.
      {WholeFileEntry("first.txt", "1"), InPlaceEntry("a.bin", 64, {{0, "A"}}, Md5Of(a_bin), d2)},
      {InPlaceEntry("sub\\b.txt", 3, {{0, "H"}}, Md5Of("hello\n"), Md5Of("Hello\n"))},
      // A name whose second byte is a backslash, and separators doubled and in front.
      {
          WholeFileEntry("\x95\x5C\\f.txt", "trail byte"),
          WholeFileEntry("\\lead.txt", "lead"),
          WholeFileEntry("sub\\\\double.txt", "double"),
          WholeFileEntry("", "the game directory itself"),
      },
      // Failures of the entry phase, one per list: a missing in-place target; a whole file
      // whose target is a directory (every copy fails); a temporary file below a file; blocks
      // whose seek fails.
      {WholeFileEntry("first.txt", "1"), InPlaceEntry("missing.bin", 0, {}, d1, d1), WholeFileEntry("never.txt", "")},
      {WholeFileEntry("sub", "over a directory")},
      {WholeFileEntry("a.bin\\x.txt", "below a file")},
      {InPlaceEntry("a.bin", 64, {{1, "ok"}, {0x80000000u, "back"}}, Md5Of(a_bin), d2)},
      // Refusals of the whole-payload check.
      {WholeFileEntry("ok.txt", "1"), WholeFileEntry("..\\sentinel\\a.bin", "escape")},
      {WholeFileEntry("c:\\drive.txt", "drive")},
      {WholeFileEntry(std::string(250, 'p'), "too long")},
      {InPlaceEntry("a.bin", 64, {{0, "x", 100u}}, d1, d2)},
      // No entries at all.
      {},
  };
  std::vector<std::string> payloads;
  for (const auto& entries : lists) payloads.push_back(EncodePayload(entries));
  return payloads;
}

std::vector<std::string> SeedPackages(bool compressed_first) {
  std::vector<std::string> packages;
  for (const std::string& payload : SeedPayloads()) {
    PackageParts layout;
    layout.base_version = kSandboxBaseVersion;
    layout.payload = payload;
    layout.compressed = (packages.size() % 2 == 0) == compressed_first;
    packages.push_back(EncodePackage(layout));
  }
  return packages;
}
