// selfpatch-demo OUTDIR: writes the demo game before (OUTDIR/old) and after (OUTDIR/new) the
// patch, and the package between them (OUTDIR/package.bin), made by the package builder from
// the two trees as `selfpatch build --keep-unchanged` makes it.
#include <cstdio>
#include <string>

#include "engine/file_helpers.h"
#include "platform/platform.h"
#include "tools/demo/demo_game.h"
#include "tools/os/os.h"
#include "tools/packager/build_package.h"

namespace {

bool WriteFile(const std::string& path, const std::string& content) {
  FILE* file = PlatformOpenFile(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

// One version of the game below `root` (backslash separated, created here).
bool WriteTree(const std::string& root, bool after) {
  PlatformMakeDir(root.c_str());
  for (const DemoFile& f : DemoFiles()) {
    const std::string* content = after ? &f.new_content : (f.old_content ? &*f.old_content : nullptr);
    if (content == nullptr) continue;
    MakeDirs(root.c_str(), f.path.c_str());
    if (!WriteFile(root + "\\" + f.path, *content)) {
      std::fprintf(stderr, "selfpatch-demo: cannot write %s\\%s\n", root.c_str(), f.path.c_str());
      return false;
    }
  }
  return true;
}

// The package from OUTDIR/old to OUTDIR/new. The two unchanged files stay listed, so that the
// demo shows entries that only check a file.
bool BuildDemoPackage(const std::string& out) {
  BuildOptions options;
  options.keep_unchanged = true;
  const BuildResult result =
      BuildPackage(JoinNative(out, "old"), JoinNative(out, "new"), JoinNative(out, "package.bin"), options);
  for (const BuildNote& note : result.notes) std::fprintf(stderr, "selfpatch-demo: %s\n", note.message.c_str());
  if (result.status == kBuildOk) return true;
  std::fprintf(stderr, "selfpatch-demo: cannot build the package: %s\n", result.error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: selfpatch-demo OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  PlatformMakeDir(out.c_str());
  if (!WriteTree(out + "\\old", false) || !WriteTree(out + "\\new", true)) return 1;
  return BuildDemoPackage(out) ? 0 : 1;
}
