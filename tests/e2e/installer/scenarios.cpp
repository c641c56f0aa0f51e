// The installer scenarios, one row each in kScenarios; CMakeLists.txt names every row as a test.
#include "tests/e2e/installer/scenarios.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/texts.h"
#include "tests/e2e/installer/checks.h"
#include "tests/e2e/installer/game_fixture.h"
#include "tests/e2e/installer/session.h"
#include "tests/support/large_package.h"
#include "tools/pe/installer_stamp.h"
#include "ui/ids.h"

namespace {

const char kDefaultDir[] = "D:\\Kelvaro\\Tarnis";
const char kLogAfterVersionCheck[] = "ver=7178, newver=7178\r\n";

// A game folder name with a blank and double-byte characters, as players have them.
std::string GameName() { return Cp936("Kelvaro 天空"); }

std::string Format(const char* text, const std::string& path) {
  char out[2048];
  std::snprintf(out, sizeof out, text, path.c_str());
  return out;
}

std::string Log(const Context& c) { return ReadFileBytes(c.work + "\\update.log"); }

// A copy of the demo game at 0.7.178 in the work directory; `ini` replaces its update.ini,
// and a null `ini` removes it.
std::string MakeGame(const Context& c, const char* ini = "", const std::string& name = GameName()) {
  const std::string dir = c.work + "\\" + name;
  Check(CopyTree(c.demo + "\\old", dir), "game directory made");
  if (ini == nullptr)
    DeleteFileA((dir + "\\update.ini").c_str());
  else if (*ini != '\0')
    WriteFileBytes(dir + "\\update.ini", ini);
  return dir;
}

bool SameTree(const Tree& actual, const Tree& expected, const std::string& what) {
  bool same = actual == expected;
  Check(same, what);
  if (!same) {
    for (const auto& [rel, content] : expected)
      if (!actual.count(rel) || actual.at(rel) != content) Note("differs or missing: " + rel);
    for (const auto& [rel, content] : actual)
      if (!expected.count(rel)) Note("unexpected: " + rel);
  }
  return same;
}

void ExpectUpdated(const Context& c, const std::string& game) {
  SameTree(Snapshot(game), Snapshot(c.demo + "\\new"), "game directory is exactly the new version");
}

// Install on `game`, already in the path box, which must be accepted, through to the success box
// and the end.
void InstallFromPathBoxSucceeds(const Context& c, const Session& s, const std::string& game) {
  Screenshot(c, "dialog");
  s.Press(IDOK);
  HWND box = s.ExpectBox(kTextSuccess, kTextSuccessCaption, "success");
  if (box != nullptr) Screenshot(c, "box");
  if (box != nullptr) Check(ProgressPosition(s.item(IDC_PROGRESS)) == 100, "bar at 100 under the success box");
  s.ExpectEnd(box);
  ExpectUpdated(c, game);
  CheckText(Log(c), kLogAfterVersionCheck, "update.log holds the version line");
}

// Install on `game`, typed into the path box, which must be accepted, through to the end.
void InstallSucceeds(const Context& c, const Session& s, const std::string& game) {
  s.TypePath(game);
  InstallFromPathBoxSucceeds(c, s, game);
}

// --- First display and closing ---------------------------------------------------------------

void CodePage(const Context&) { Check(GetACP() == 936, "ANSI code page is 936 (" + std::to_string(GetACP()) + ")"); }

void FirstDisplay(const Context& c) {
  Session s(c);
  if (!s.started()) return;
  CheckText(CaptionText(s.dialog()), kTextTitle, "title");
  CheckText(ControlText(s.item(IDC_HINT)), kTextHint, "hint line");
  CheckText(ControlText(s.item(IDC_PATH)), kDefaultDir, "path box");
  CheckText(ControlText(s.item(IDC_BROWSE)), kTextChoosePath, "choose-path button");
  CheckText(ControlText(s.item(IDOK)), kTextInstall, "Install button, simplified script");
  CheckText(ControlText(s.item(IDCANCEL)), kTextClose, "Close button");

  HWND bar = s.item(IDC_PROGRESS);
  DWORD_PTR low = 1, high = 0;
  SendMessageTimeoutA(bar, PBM_GETRANGE, TRUE, 0, SMTO_NORMAL, 5000, &low);
  SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 5000, &high);
  Check(low == 0 && high == 100, "bar range 0..100");
  Check(ProgressPosition(bar) == 0, "bar at 0");

  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  Check(GetGUIThreadInfo(s.process().info.dwThreadId, &gui) && gui.hwndFocus == s.item(IDOK), "Install has the focus");
  Check(IsWindowEnabled(s.item(IDC_PATH)) && IsWindowEnabled(s.item(IDOK)), "path box and Install enabled");

  s.Press(IDCANCEL);
  s.ExpectEndWithoutBox();
  CheckText(Log(c), "", "update.log empty");
}

// Every way of closing an idle dialog ends the program at once, exit code 0, with an emptied
// update.log left behind.
void CloseWith(const Context& c, void (*close)(const Session&)) {
  WriteFileBytes(c.work + "\\update.log", "from an earlier run\r\n");
  Session s(c);
  if (!s.started()) return;
  close(s);
  s.ExpectEndWithoutBox();
  bool found = false;
  CheckText(ReadFileBytes(c.work + "\\update.log", &found), "", "update.log emptied");
  Check(found, "update.log left in the current directory");
}

void CloseWithButton(const Context& c) {
  CloseWith(c, [](const Session& s) { s.Press(IDCANCEL); });
}

void CloseWithEscape(const Context& c) {
  CloseWith(c, [](const Session& s) { PostMessageA(s.item(IDC_PATH), WM_KEYDOWN, VK_ESCAPE, 0); });
}

// The title bar's close box, Alt+F4 and the system menu all send this.
void CloseWithCloseBox(const Context& c) {
  CloseWith(c, [](const Session& s) { PostMessageA(s.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0); });
}

// --- The directory check ---------------------------------------------------------------------

// `typed` is rejected; the dialog stays usable and a following good directory installs.
void RejectThenAccept(const Context& c, const std::string& typed) {
  Session s(c);
  if (!s.started()) return;
  s.TypePath(typed);
  s.Press(IDOK);
  HWND rejection = s.ExpectBox(kTextNotGameDir, kTextErrorCaption, "rejection");
  if (rejection != nullptr) Screenshot(c, "box");
  if (!s.DismissBox(rejection)) return;
  s.ExpectIdle(typed);
  CheckText(Log(c), "", "no run, no version line");
  InstallSucceeds(c, s, MakeGame(c, "", "accepted"));
}

void RejectNoUpdateIni(const Context& c) { RejectThenAccept(c, MakeGame(c, nullptr)); }

void RejectWrongGame(const Context& c) {
  RejectThenAccept(c, MakeGame(c, "[Setting]\r\nGame=tarnis\r\nVersion=0.7.178\r\n"));
}

void RejectLongerGame(const Context& c) {
  RejectThenAccept(c, MakeGame(c, "[Setting]\r\nGame=kvx\r\nVersion=0.7.178\r\n"));
}

// A real game directory spelled so long that "<dir>\update.ini" cannot fit 259 bytes.
void RejectLongPath(const Context& c) {
  std::string typed = MakeGame(c);
  while (typed.size() < 252) typed += "\\.";
  Check(typed.size() + sizeof "\\update.ini" - 1 > 259 && typed.size() <= 259,
        "typed path of " + std::to_string(typed.size()) + " bytes");
  RejectThenAccept(c, typed);
}

// An empty box tests "\update.ini" at the root of the current drive, which has none.
void RejectEmptyPath(const Context& c) { RejectThenAccept(c, ""); }

void Accept(const Context& c, const char* ini) {
  Session s(c);
  if (!s.started()) return;
  InstallSucceeds(c, s, MakeGame(c, ini));
}

void AcceptGameUpper(const Context& c) { Accept(c, "[Setting]\r\nGame=KV\r\nVersion=0.7.178\r\n"); }
void AcceptGameEmpty(const Context& c) { Accept(c, "[Setting]\r\nGame=\r\nVersion=0.7.178\r\n"); }
void AcceptNoGameKey(const Context& c) { Accept(c, "[Setting]\r\nVersion=0.7.178\r\n"); }

// --- Runs ------------------------------------------------------------------------------------

void Success(const Context& c) { Accept(c, ""); }

// A run that fails: exactly one box with the worker's text, then the end.
void FailingRun(const Context& c, const std::string& game, const std::string& text, const std::string& log) {
  Session s(c);
  if (!s.started()) return;
  s.TypePath(game);
  s.Press(IDOK);
  HWND box = s.ExpectBox(text, kTextErrorCaption, "failure");
  if (box != nullptr) Screenshot(c, "box");
  s.ExpectEnd(box);
  CheckText(Log(c), log, "update.log");
}

void FailVersionMismatch(const Context& c) {
  const std::string game = MakeGame(c, "[Setting]\r\nGame=kv\r\nVersion=0.7.177\r\n");
  const Tree before = Snapshot(game);
  FailingRun(c, game, kTextVersion, "ver=7177, newver=7178\r\n");
  SameTree(Snapshot(game), before, "game directory untouched");
}

// Refused before the first write: the files in front of it in the package stay as they are.
void FailMissingInPlaceTarget(const Context& c) {
  const std::string game = MakeGame(c);
  DeleteFileA((game + "\\data\\world.dat").c_str());
  const Tree before = Snapshot(game);
  FailingRun(c, game, Format(kTextOpenFile, game + "\\data\\world.dat"), kLogAfterVersionCheck);
  SameTree(Snapshot(game), before, "game directory untouched");
}

// A player's mod outside the patch's blocks: the installer refuses the file before it writes
// anything, instead of laying the blocks into bytes that are not the release's.
void FailModdedInPlaceTarget(const Context& c) {
  const std::string game = MakeGame(c);
  const std::string target = game + "\\bin\\game.exe";
  std::string exe = ReadFileBytes(target);
  if (!Check(!exe.empty(), "bin\\game.exe read")) return;
  exe[0] = static_cast<char>(exe[0] ^ 0x20);  // the blocks start at 0x400
  WriteFileBytes(target, exe);
  const Tree before = Snapshot(game);
  FailingRun(c, game, Format(kTextUpdateFile, target), kLogAfterVersionCheck);
  SameTree(Snapshot(game), before, "game directory byte-identical");
}

// A whole-file target held open without sharing keeps the worker in its copy retries for
// about three seconds: the dialog must refuse every way of closing until the outcome arrives.
void RunningLockedTarget(const Context& c) {
  const std::string game = MakeGame(c);
  const std::string target = game + "\\readme.txt";
  HANDLE lock = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!Check(lock != INVALID_HANDLE_VALUE, "readme.txt held open without sharing")) return;
  Session s(c);
  if (s.started()) {
    s.TypePath(game);
    s.Press(IDOK);
    Check(WaitUntil([&] { return !IsWindowEnabled(s.item(IDCANCEL)); }, 10000), "Close disabled while running");
    Check(!IsWindowEnabled(s.item(IDOK)) && !IsWindowEnabled(s.item(IDC_BROWSE)), "Install, choose-path disabled");
    Check(IsWindowEnabled(s.item(IDC_PATH)), "path box stays enabled");

    PostMessageA(s.dialog(), WM_CLOSE, 0, 0);
    PostMessageA(s.item(IDC_PATH), WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(s.dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
    s.Press(IDCANCEL);
    Dismiss(s.dialog(), IDCANCEL);
    s.TypePath(c.work);  // changes nothing: the worker has its directory
    Sleep(500);
    Check(IsWindow(s.dialog()) && FindMessageBox(s.process(), s.dialog()) == nullptr,
          "dialog stays, no box yet, after WM_CLOSE, Esc, Alt+F4, Close");

    HWND box = s.ExpectBox(Format(kTextReplaceFile, target), kTextErrorCaption, "locked target");
    CloseHandle(lock);
    lock = INVALID_HANDLE_VALUE;
    s.ExpectEnd(box);
  }
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
}

void NoPackage(const Context& c) {
  const std::string game = MakeGame(c);
  const Tree before = Snapshot(game);
  Session s(c, "no_package");
  if (!s.started()) return;
  s.TypePath(game);
  s.Press(IDOK);
  s.ExpectEnd(s.ExpectBox(kTextResource, kTextErrorCaption, "no package"));
  CheckText(Log(c), "", "no version line: the run stopped before the version check");
  SameTree(Snapshot(game), before, "game directory untouched");
}

// Fills the process's free address space with 1 MiB reservations, then frees every eighth:
// its heap can still grow into those holes, but no thread stack (2 MiB reserved) fits.
void StarveAddressSpace(HANDLE process) {
  constexpr SIZE_T kChunk = 1 << 20;
  std::vector<char*> chunks;
  for (DWORD flags : {DWORD{MEM_RESERVE | MEM_TOP_DOWN}, DWORD{MEM_RESERVE}}) {
    while (void* chunk = VirtualAllocEx(process, nullptr, kChunk, flags, PAGE_NOACCESS))
      chunks.push_back(static_cast<char*>(chunk));
  }
  std::sort(chunks.begin(), chunks.end());
  for (size_t i = 0; i < chunks.size(); i += 8) VirtualFreeEx(process, chunks[i], 0, MEM_RELEASE);
  Note(std::to_string(chunks.size()) + " MiB of the installer's address space reserved");
}

// The worker thread cannot be created: the user is told, and the dialog is usable again.
void WorkerNotStarted(const Context& c) {
  const std::string game = MakeGame(c);
  const Tree before = Snapshot(game);
  Session s(c);
  if (!s.started()) return;
  StarveAddressSpace(s.process().info.hProcess);
  s.TypePath(game);
  s.Press(IDOK);
  if (!s.DismissBox(s.ExpectBox(kTextNoWorker, kTextErrorCaption, "no worker thread"))) return;
  s.ExpectIdle(game);
  SameTree(Snapshot(game), before, "game directory untouched");
  CheckText(Log(c), "", "no run, no version line");
  s.Press(IDCANCEL);
  s.ExpectEndWithoutBox();
}

// --- Browse, strings -------------------------------------------------------------------------

bool ShowsText(HWND window, const std::string& text) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (ControlText(child) == text) return true;
  return false;
}

void BrowseCancelled(const Context& c) {
  Session s(c);
  if (!s.started()) return;
  s.Press(IDC_BROWSE);
  HWND browser = WaitForFolderBrowser(s.process(), s.dialog(), 20000);
  if (!Check(browser != nullptr, "folder browser shown")) return;
  Check(ShowsText(browser, kTextBrowseTitle), "folder browser shows its title line");
  Dismiss(browser, IDCANCEL);
  Check(WaitUntil([&] { return !IsWindow(browser); }, 5000), "folder browser cancelled");
  s.ExpectIdle(kDefaultDir);
  s.Press(IDCANCEL);
  s.ExpectEndWithoutBox();
}

// An installer built with a double-byte default directory and identifier (see CMakeLists.txt):
// both reach the dialog as code page 936, and the identifier decides.
void ChineseStrings(const Context& c) {
  Session s(c, "chinese");
  if (!s.started()) return;
  CheckText(ControlText(s.item(IDC_PATH)), Cp936("D:\\游戏\\天空之城"), "path box from string 0");
  const std::string kv = MakeGame(c, "", "kv");
  s.TypePath(kv);
  s.Press(IDOK);
  if (!s.DismissBox(s.ExpectBox(kTextNotGameDir, kTextErrorCaption, "Game=kv is another game here"))) return;
  const std::string ini = "[Setting]\r\nGame=" + Cp936("天空") + "\r\nVersion=0.7.178\r\n";
  InstallSucceeds(c, s, MakeGame(c, ini.c_str()));
}

// --- An installer made by selfpatch make-installer --------------------------------------------

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs `command_line` in `dir`; its exit code, or -1 when it did not start or end in a minute.
int RunProgram(const std::string& command_line, const std::string& dir) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string line = command_line;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup, &info)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

// The stub without a package stamped with the demo package, a default directory (a code page
// 936 path: the game's) and a game identifier by the Windows build of `selfpatch
// make-installer`, which writes the same bytes as the native one. The dialog opens on that
// directory, and Install, with nothing typed, updates the game there, whose update.ini names the
// stamped game (the stub's own identifier, "kv", would reject it).
void Stamped(const Context& c) {
  const std::string id = Cp936("天空之城");
  const std::string ini = "[Setting]\r\nGame=" + id + "\r\nVersion=0.7.178\r\n";
  const std::string game = MakeGame(c, ini.c_str(), Cp936("游戏 天空之城"));
  const std::string out = c.work + "\\stamped.exe";
  const int code =
      RunProgram(Quoted(c.installers.at("selfpatch")) + " make-installer --stub " +
                     Quoted(c.installers.at("no_package")) + " --package " + Quoted(c.demo + "\\package.bin") + " -o " +
                     Quoted(out) + " --default-dir " + Quoted(game) + " --game-id " + Quoted(id),
                 c.work);
  if (!Check(code == 0, "make-installer exits 0 (" + std::to_string(code) + ")")) return;
  Context stamped = c;
  stamped.installers["stamped"] = out;
  Session s(stamped, "stamped");
  if (!s.started()) return;
  CheckText(ControlText(s.item(IDC_PATH)), game, "path box from the stamped string 0");
  InstallFromPathBoxSucceeds(c, s, game);
}

// A payload of `size` bytes: a whole file of zeros with bytes of its own near its end, in a
// package of a few KB stamped into the stub. The installer decodes it twice, never holding it
// whole, and the file comes out byte for byte through the dialog's success path.
void InstallsLargePayload(const Context& c, uint64_t size) {
  LargeFile f;
  f.path = "data\\large.bin";
  f.size = size;
  f.tail = "bytes of its own near the end";
  f.tail_at = f.size - 4096;
  const std::string game = MakeGame(c, "[Setting]\r\nVersion=0.7.178\r\n");
  // Stamped here rather than by make-installer, whose check of the package would decode the
  // payload twice more: the stamping itself is make-installer's own (tools/pe).
  const std::string package = LargeFilePackage(f);
  const std::string stub_bytes = ReadFileBytes(c.installers.at("no_package"));
  const Bytes stub(stub_bytes.begin(), stub_bytes.end());
  const Bytes carried(package.begin(), package.end());
  StampValues values;
  values.package = &carried;
  std::wstring wide(game.size() + 1, L'\0');
  wide.resize(
      static_cast<size_t>(MultiByteToWideChar(936, 0, game.c_str(), -1, &wide[0], static_cast<int>(wide.size())) - 1));
  values.default_dir = std::u16string(wide.begin(), wide.end());
  Bytes installer;
  std::string why;
  if (!Check(StampInstaller(stub, values, &installer, &why) == 0, "stamped: " + why)) return;
  const std::string out = c.work + "\\large.exe";
  if (!Check(WriteFileBytes(out, std::string(installer.begin(), installer.end())), "installer written")) return;
  Context large = c;
  large.installers["large"] = out;
  Session s(large, "large");
  if (!s.started()) return;
  s.Press(IDOK);
  // Two passes over 3 GiB, the file written and copied over its target: minutes on a loaded machine.
  HWND box = s.ExpectBox(kTextSuccess, kTextSuccessCaption, "success", 170000);
  s.ExpectEnd(box);
  Check(HoldsLargeFile(game + "\\data\\large.bin", f), "the " + std::to_string(size >> 20) + " MiB file byte for byte");
  Check(!FileExists(game + "\\data\\large.bin.tmp"), "no temporary file left");
  DeleteFileA((game + "\\data\\large.bin").c_str());
}

// 3 GiB, past what a 32-bit process could hold at all.
void LargePayload(const Context& c) { InstallsLargePayload(c, uint64_t{3} << 30); }

// 1 GiB: over what the installer holds whole, so decoded twice as well.
void LargePayload1Gib(const Context& c) { InstallsLargePayload(c, uint64_t{1} << 30); }

// The demo installer signed with osslsigncode (see CMakeLists.txt): the signature behind the
// image changes nothing the installer reads.
void Signed(const Context& c) {
  Session s(c, "signed");
  if (!s.started()) return;
  InstallSucceeds(c, s, MakeGame(c));
}

// --- DLLs planted beside the installer --------------------------------------------------------

// The DLLs to plant: the names that WINEDLLOVERRIDES gives the order "n,b" (CMakeLists.txt sets
// it for this scenario). Wine reads the variable from the environment its process started with,
// so the driver cannot set it for the installer alone.
std::vector<std::string> NativeFirstDlls() {
  char overrides[4096] = "";
  GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
  std::vector<std::string> names;
  std::string rest = overrides;
  while (!rest.empty()) {
    const std::string item = rest.substr(0, rest.find(';'));
    rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : "";
    const size_t eq = item.find('=');
    if (eq == std::string::npos || item.substr(eq + 1) != "n,b") continue;
    for (size_t at = 0; at <= eq;) {
      size_t comma = std::min(item.find(',', at), eq);
      if (comma > at) names.push_back(item.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return names;
}

// The installer downloaded into a folder with a DLL of each name beside it, and the same DLLs
// in its current directory, Wine preferring such a file to its own copy as Windows, which has
// no built-in copies, always does. Browse and an installation run as usual, and no planted
// DLL's DllMain runs (each would leave "<name>.dll.ran").
void PlantedDlls(const Context& c) {
  const std::string downloads = c.work + "\\Downloads";
  CreateDirectoryA(downloads.c_str(), nullptr);
  const std::string exe = downloads + "\\game-1.2.exe";
  if (!Check(CopyFileA(c.installers.at("demo").c_str(), exe.c_str(), FALSE) != 0, "installer put into Downloads"))
    return;
  const std::vector<std::string> planted = NativeFirstDlls();
  if (!Check(!planted.empty(), "DLL names given (WINEDLLOVERRIDES: names=n,b)")) return;
  for (const std::string& name : planted)
    for (const std::string& dir : {downloads, c.work})
      Check(CopyFileA(c.installers.at("planted_dll").c_str(), (dir + "\\" + name + ".dll").c_str(), FALSE) != 0,
            name + ".dll planted in " + dir);

  Context downloaded = c;
  downloaded.installers["downloaded"] = exe;
  {
    Session s(downloaded, "downloaded");
    if (!s.started()) return;
    s.Press(IDC_BROWSE);
    HWND browser = WaitForFolderBrowser(s.process(), s.dialog(), 20000);
    if (Check(browser != nullptr, "folder browser shown")) {
      Dismiss(browser, IDCANCEL);
      Check(WaitUntil([&] { return !IsWindow(browser); }, 5000), "folder browser cancelled");
    }
    InstallSucceeds(c, s, MakeGame(c));
  }
  for (const std::string& name : planted)
    for (const std::string& dir : {downloads, c.work})
      Check(!FileExists(dir + "\\" + name + ".dll.ran"), name + ".dll in " + dir + " did not run");
}

}  // namespace

// The rows are read by CMakeLists.txt: keep one `{"name", ...}` per line.
const Scenario kScenarios[] = {
    {"code_page", CodePage},
    {"first_display", FirstDisplay},
    {"close.button", CloseWithButton},
    {"close.escape", CloseWithEscape},
    {"close.close_box", CloseWithCloseBox},
    {"reject.no_update_ini", RejectNoUpdateIni},
    {"reject.wrong_game", RejectWrongGame},
    {"reject.longer_game", RejectLongerGame},
    {"reject.long_path", RejectLongPath},
    {"reject.empty_path", RejectEmptyPath},
    {"accept.game_upper", AcceptGameUpper},
    {"accept.game_empty", AcceptGameEmpty},
    {"accept.no_game_key", AcceptNoGameKey},
    {"success", Success},
    {"fail.version_mismatch", FailVersionMismatch},
    {"fail.missing_in_place_target", FailMissingInPlaceTarget},
    {"fail.modded_in_place_target", FailModdedInPlaceTarget},
    {"running.locked_target", RunningLockedTarget},
    {"no_package", NoPackage},
    {"worker_not_started", WorkerNotStarted},
    {"browse.cancelled", BrowseCancelled},
    {"strings.chinese", ChineseStrings},
    {"stamped", Stamped},
    {"planted_dlls", PlantedDlls},
    {"signed", Signed},
    {"large_payload", LargePayload},
    {"large_payload.1gib", LargePayload1Gib},
};

const size_t kScenarioCount = sizeof kScenarios / sizeof kScenarios[0];
