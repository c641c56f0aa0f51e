// StampAndCheck.
#include "tests/fuzz/stub_common.h"

#include "tests/fuzz/fuzz_check.h"
#include "tools/pe/installer_stamp.h"

void StampAndCheck(const Bytes& stub) {
  InstallerView view;
  std::string why;
  // The result is ignored because a stub may be refused here; the call only has to return.
  ReadInstaller(stub, &view, &why);

  // The values hold a pointer to these bytes, so they must outlive both stamps.
  static const Bytes package(300, 0x5A);
  StampValues values;
  values.package = &package;
  values.default_dir = u"D:\\游戏";
  values.game_id = u"kv";
  Bytes out;
  if (StampInstaller(stub, values, &out, &why) != 0) {
    FuzzCheck(out.empty(), "a refused stamp gives no output");
    return;
  }
  // The index is tested before it is used, so a negative one never reaches resources.
  FuzzCheck(ReadInstaller(out, &view, &why) == 0 && view.package_index >= 0 &&
                view.resources[view.package_index].data == package,
            "a stamped installer reads back with its package");
  FuzzCheck(view.has_strings && view.default_dir == *values.default_dir && view.game_id == *values.game_id,
            "a stamped installer reads back with its strings");
  // With the same values, a package added twice instead of replaced would show as a difference.
  Bytes again;
  FuzzCheck(StampInstaller(out, values, &again, &why) == 0 && again == out,
            "stamping a stamped installer again gives its bytes");
}
