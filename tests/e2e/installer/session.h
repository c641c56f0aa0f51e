// One installer run seen from outside: started, its dialog found, and the common steps and
// expectations of the scenarios (type a path, press a button, the outcome box, the end).
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "tests/support/pilot.h"

// What every scenario gets from the command line.
struct Context {
  std::string work;  // the scenario's own directory (Windows form); the installer's current directory
  std::string demo;  // the demo game: old\ and new\ (Windows form)
  std::map<std::string, std::string> installers;  // "demo", "no_package", "chinese" -> .exe
};

// When the run was asked for screenshots (run-scenario.sh with SELFPATCH_SCREENSHOTS set), asks
// it for one of the screen as it is now, named `name`, and waits until it is taken; otherwise
// does nothing. For the user guide's pictures, made by the tests' own runs.
void Screenshot(const Context& context, const std::string& name);

class Session {
 public:
  // Starts the named installer in `context.work` and waits for its dialog.
  explicit Session(const Context& context, const std::string& installer = "demo");
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return dialog_ != nullptr; }
  HWND dialog() const { return dialog_; }
  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  const InstallerProcess& process() const { return process_; }

  void TypePath(const std::string& text) const;
  void Press(int id) const;

  // Waits for a box owned by the dialog and checks its caption and text; the box or null.
  HWND ExpectBox(const std::string& text, const std::string& caption, const std::string& what,
                 DWORD timeout_ms = 20000) const;
  // Dismisses `box` (null: nothing) and waits until it is gone; false when it stays.
  bool DismissBox(HWND box) const;
  // Dismisses `box` and expects the program to end with exit code 0 and no further box.
  void ExpectEnd(HWND box) const;
  // Expects the program to end with exit code 0 without showing any box.
  void ExpectEndWithoutBox() const;
  // Expects the dialog up, its three buttons enabled and the path box holding `path`.
  void ExpectIdle(const std::string& path) const;

 private:
  InstallerProcess process_;
  HWND dialog_ = nullptr;
};
