// `selfpatch make-installer`: a stub installer with a package and, where given, a default
// directory and a game identifier put into its resources, written as a new installer.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dir_check.h"
#include "engine/installer_limit.h"
#include "engine/path_limits.h"
#include "platform/platform.h"
#include "tools/cli/command.h"
#include "tools/cli/display.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_vocabulary.h"
#include "tools/cli/output_check.h"
#include "tools/cli/verify_output.h"
#include "tools/cli/whole_file.h"
#include "tools/os/os.h"
#include "tools/pe/elevation.h"
#include "tools/pe/installer_stamp.h"
#include "tools/pe/utf16.h"
#include "tools/verify/game_identity.h"
#include "tools/verify/verify_package.h"

namespace {

// Turns a stub, a package and a few strings into a new installer, building it wholly in memory
// before the output path is touched. CLI11 validates the values while parsing; RunMakeInstaller
// then verifies the package, collects the replacements in a StampValues, has StampInstaller
// produce the image, checks its size, writes it and reports. The options keep the arguments as
// typed, so each use converts them to the encoding it needs. An unset optional means "not given",
// and that decides whether the stub's own string, the package's game or the stub's manifest
// applies. The reports describe the strings read back from the finished image, not the ones
// requested.
struct MakeInstallerOptions {
  std::string stub;
  std::string package;
  std::string output;
  std::optional<std::string> default_dir;
  std::optional<std::string> game_id;
  std::optional<std::string> execution_level;
  bool json = false;
  bool allow_large = false;
};

// A value for one of the installer's strings: the installer loads it in code page 936 into a
// buffer of `buffer` bytes, so it must have that form and leave room for the NUL.
CLI::Validator InstallerString(size_t buffer) {
  // CLI11 takes an empty result as acceptance and any other text as the error message. The lambda
  // copies `buffer` because it runs during parsing, long after this function has returned.
  return CLI::Validator(
      // CLI11 hands validators a mutable value; this one only reads it.
      // cppcheck-suppress constParameter
      [buffer](std::string& value) -> std::string {
        std::string cp936;
        // An empty value would pass the length test below, so it is refused on its own.
        if (value.empty()) return "is empty; the installer needs the string";
        // The conversion comes before the length test because the limit counts code page 936
        // bytes, not the bytes of the argument: a Chinese character of three bytes in UTF-8
        // usually takes two there.
        if (!ArgumentToCp936(value, &cp936)) return "has no code page 936 form, which the installer reads it in";
        // One byte is kept for the NUL: with a buffer of 260, a value of 259 bytes passes and one
        // of 260 is refused. `buffer` must be at least 1, as the subtraction is unsigned.
        if (cp936.size() > buffer - 1)
          return "takes " + std::to_string(cp936.size()) + " bytes in code page 936; the installer holds at most " +
                 std::to_string(buffer - 1);
        return "";
      },
      "");
}

// The value as the resource stores it: UTF-16 of its code page 936 form (validated already).
std::optional<std::u16string> ResourceText(const std::optional<std::string>& argument) {
  // An unset option stays unset in StampValues, which is how the stub's own string is kept.
  if (!argument) return std::nullopt;
  std::string cp936;
  std::u16string text;
  // Both conversions go unchecked because InstallerString has accepted the same argument; a new
  // caller must validate first. The detour through code page 936 yields the characters the
  // installer will get when it loads the string, even where the argument had another encoding.
  ArgumentToCp936(*argument, &cp936);
  Utf8ToUtf16(PlatformCp936ToUtf8(cp936.c_str()), &text);
  return text;
}

// Where the installer's game id came from.
enum class IdSource { kGiven, kPackage, kStub };

// The text is printed straight after the id, hence the leading space, and nothing at all for an id
// the user gave.
const char* IdSourceText(IdSource source) {
  switch (source) {
    case IdSource::kGiven:
      return "";
    case IdSource::kPackage:
      return " (from the package's update.ini)";
    case IdSource::kStub:
      return " (the stub's)";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when a new source is added without its text.
  return "";
}

// The JSON form of the source: a bare word for programs to compare, so rewording IdSourceText does
// not change it.
const char* IdSourceId(IdSource source) {
  switch (source) {
    case IdSource::kGiven:
      return "given";
    case IdSource::kPackage:
      return "package";
    case IdSource::kStub:
      return "stub";
  }
  return "";
}

// `installer` is the view read back from the finished image, so the directory and the id shown are
// those it really holds. `id_source` only chooses the remark behind the id.
void PrintText(const MakeInstallerOptions& o, const PackageVerdict& v, const InstallerView& installer,
               uint64_t installer_size, IdSource id_source) {
  const PackageHeader& h = v.header;
  std::printf("installer       %s (%" PRIu64 " bytes)\n", o.output.c_str(), installer_size);
  std::printf("stub            %s\n", o.stub.c_str());
  std::printf("package         %s (%" PRIu64 " bytes)\n", o.package.c_str(), v.package_size);
  std::printf("base version    %s\n", VersionText(h.base_version).c_str());
  std::printf("entries         %" PRIu32 ": %" PRIu32 " whole, %" PRIu32 " in-place, %" PRIu32 " skip\n", v.entry_count,
              v.whole_entries, v.in_place_entries, v.skip_entries);
  // payload_size comes from the header, while stored_size is what the payload takes in the
  // package; the header's flag chooses the word between them.
  std::printf("payload         %" PRIu32 " bytes, %s in %" PRIu32 " bytes\n", h.payload_size,
              (h.flags & kFlagCompressed) ? "compressed" : "stored", v.stored_size);
  // The resource strings may come from the stub, so DisplayUtf8 escapes control characters before
  // they reach the terminal. The option alone settles the remark, since a package never supplies a
  // default directory.
  std::printf("default dir     %s%s\n", DisplayUtf8(Utf16ToUtf8(installer.default_dir)).c_str(),
              o.default_dir ? "" : " (the stub's)");
  std::printf("game id         %s%s\n", DisplayUtf8(Utf16ToUtf8(installer.game_id)).c_str(), IdSourceText(id_source));
  // The keyword is looked up in any case but counts only without a requested level: the manifest
  // is tested first, then the name.
  const std::string keyword = ElevationKeyword(o.output);
  if (o.execution_level)
    std::printf("elevation       %s, requested by the manifest\n", o.execution_level->c_str());
  else if (keyword.empty())
    std::printf("elevation       none: Windows runs it with the player's rights\n");
  else
    std::printf("elevation       administrator: the name holds \"%s\"\n", keyword.c_str());
}

// Windows elevates by the file name alone; a studio should know when it will not.
void WarnIfNotElevated(const std::string& output) {
  // A warning only: the installer is already written by now and the exit status does not change.
  if (!ElevationKeyword(output).empty()) return;
  // Called only when no execution level is requested: the name alone decides.
  std::fprintf(stderr,
               "selfpatch make-installer: warning: %s will run without administrator rights: its name holds none of\n"
               "  instal, setup, update, patch, upgrad. For a game under Program Files, Windows then writes the\n"
               "  patched data files and update.ini to the player's VirtualStore (the patch looks installed for\n"
               "  that player only, and the next installer fails the version check) and refuses to replace .exe\n"
               "  and .dll files. Name it like game-patch-1.2.exe when players install under Program Files.\n",
               output.c_str());
}

// How Windows will run the installer: as its manifest asks when a level is given, else by name.
std::string Elevation(const MakeInstallerOptions& o) {
  // A requested level overrides the name. With asInvoker and an output called setup.exe the result
  // is "none", although the JSON still lists the keyword found in the name.
  if (o.execution_level) {
    if (*o.execution_level == "requireAdministrator") return "administrator";
    if (*o.execution_level == "highestAvailable") return "highest-available";
    // The parser admits only the members of kExecutionLevels, so what is left here is the level
    // that asks for no extra rights. A level added to that list needs its own case above.
    return "none";
  }
  return ElevationKeyword(o.output).empty() ? "none" : "administrator";
}

void PrintJson(const MakeInstallerOptions& o, const PackageVerdict& v, const InstallerView& installer,
               uint64_t installer_size, IdSource id_source) {
  const PackageHeader& h = v.header;
  // ordered_json prints the fields in the order written here. Braced lists whose elements are all
  // pairs starting with a string become objects, which gives "entries" its nested form. Both
  // branches of execution_level are wrapped in the same type so that the conditional compiles, and
  // a level not given appears as null.
  nlohmann::ordered_json doc = {{"installer", o.output},
                                {"installer_size", installer_size},
                                {"stub", o.stub},
                                {"package", o.package},
                                {"package_size", v.package_size},
                                {"base_version", h.base_version},
                                {"base_version_text", VersionText(h.base_version)},
                                {"entries",
                                 {{"total", v.entry_count},
                                  {"whole", v.whole_entries},
                                  {"in_place", v.in_place_entries},
                                  {"skip", v.skip_entries}}},
                                {"entry_counts", EntryCounts(v.whole_entries, v.in_place_entries, v.skip_entries)},
                                {"payload_size", h.payload_size},
                                {"compressed", (h.flags & kFlagCompressed) != 0},
                                {"stored_size", v.stored_size},
                                {"default_dir", Utf16ToUtf8(installer.default_dir)},
                                {"default_dir_from_stub", !o.default_dir},
                                {"game_id", Utf16ToUtf8(installer.game_id)},
                                {"game_id_from_stub", id_source == IdSource::kStub},
                                {"game_id_source", IdSourceId(id_source)},
                                {"elevation", Elevation(o)},
                                {"elevation_keyword", ElevationKeyword(o.output)},
                                {"execution_level", o.execution_level ? nlohmann::ordered_json(*o.execution_level)
                                                                      : nlohmann::ordered_json(nullptr)}};
  // The paths are the raw arguments and may not be valid UTF-8. With the `replace` handler such
  // bytes become U+FFFD; the default handler would throw after the installer has been written.
  std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// The game id the installer checks folders against. Without --game-id it is the [Setting] Game
// of the update.ini the package writes (its last entry), so that the players' folders of that
// game are accepted: put in over the stock stub's "kv", kept when the stub already carries it,
// and an error when the stub carries another game's id. A package that names no game keeps the
// stub's. With --game-id, a package naming another game gets a warning.
int GameIdFromPackage(const MakeInstallerOptions& o, const std::vector<unsigned char>& package,
                      const std::vector<unsigned char>& stub, StampValues* values, IdSource* source) {
  // The caller has already found the package well formed. A result of 0 means go on, and `values`
  // and `source` change only on the last path, where the package's game is taken over.
  const PackageGame game = GameOfPackage(package.data(), static_cast<uint32_t>(package.size()));
  if (!game.has_ini || game.game.empty()) return 0;
  const std::string package_id = PlatformCp936ToUtf8(game.game.c_str());
  // A given id always wins. It is already in `values`, so this branch only compares and perhaps
  // warns.
  if (o.game_id) {
    std::string given;
    ArgumentToCp936(*o.game_id, &given);  // validated while parsing
    // Both sides are in code page 936 and compared without regard to case, so --game-id KV against
    // Game=kv gives no warning.
    if (PlatformCompareNoCase(given.c_str(), game.game.c_str()) != 0)
      std::fprintf(stderr,
                   "selfpatch make-installer: warning: --game-id %s differs from the package's update.ini Game=%s:\n"
                   "  the installer refuses the folders of %s\n",
                   DisplayUtf8(ArgumentToUtf8(*o.game_id)).c_str(), DisplayUtf8(package_id).c_str(),
                   DisplayUtf8(package_id).c_str());
    return 0;
  }
  InstallerView view;
  std::string why, stub_id;
  if (ReadInstaller(stub, &view, &why) != 0) return 0;  // StampInstaller says why
  // The stub stores its id in UTF-16; it is brought to code page 936 so that it can be compared
  // with the package's.
  Utf8ToCp936(Utf16ToUtf8(view.game_id), &stub_id);
  // Equality is tested before the stock id, so a stub that already carries the game is left alone
  // and its id is reported as the stub's.
  if (PlatformCompareNoCase(stub_id.c_str(), game.game.c_str()) == 0) return 0;
  // With Game=abc in the package, a stub holding kv passes this test and gets abc below, while a
  // stub holding xyz ends here. Overwriting xyz silently would turn an installer made for one game
  // into one for another.
  if (PlatformCompareNoCase(stub_id.c_str(), kDefaultGameId) != 0) {
    std::fprintf(stderr,
                 "selfpatch make-installer: the stub's game id %s differs from the package's update.ini Game=%s;\n"
                 "  give --game-id to choose one; no installer written\n",
                 DisplayUtf8(Utf16ToUtf8(view.game_id)).c_str(), DisplayUtf8(package_id).c_str());
    return kExitOtherGame;
  }
  std::u16string text;
  Utf8ToUtf16(package_id, &text);
  // The value and its source are set together; otherwise the reports would credit the stub with an
  // id that came from the package.
  values->game_id = text;
  *source = IdSource::kPackage;
  return 0;
}

// Over the largest installer the stub can run: without --allow-large the refusal (its exit status
// returned), with it a warning (0 returned, the run goes on). `size` is what the installer takes
// at least.
int CheckInstallerSize(uint64_t size, bool allow_large) {
  // A size equal to the limit still passes. The messages print the limit in MiB by shifting right
  // 20 bits, so 1 GiB shows as 1024.
  if (size <= kMostInstallerBytes) return 0;
  const char* why =
      "a 32-bit program, its image, the package inside it, is mapped whole into the 2 GiB of address space it "
      "has, beside the system's DLLs and the run's own memory";
  // The same excess is either a warning or a refusal, and the caller needs only the result:
  // anything but 0 ends the run.
  if (allow_large) {
    std::fprintf(stderr,
                 "selfpatch make-installer: warning: the installer takes %" PRIu64 " bytes or more, over the %" PRIu64
                 " (%" PRIu64
                 " MiB) the installer can run (%s); written anyway (--allow-large): Windows may not "
                 "start it\n",
                 size, kMostInstallerBytes, kMostInstallerBytes >> 20, why);
    return 0;
  }
  std::fprintf(stderr,
               "selfpatch make-installer: the installer would take %" PRIu64 " bytes or more, over the %" PRIu64
               " (%" PRIu64
               " MiB) the installer can run: %s; no installer written (--allow-large writes it "
               "anyway)\n",
               size, kMostInstallerBytes, kMostInstallerBytes >> 20, why);
  return kExitTooLarge;
}

// Returns the exit status of the process. The first failure ends the run, so the order of the
// steps decides what is reported: with a broken package and an unreadable stub, the user hears
// about the package.
int RunMakeInstaller(const MakeInstallerOptions& o) {
  // Comes before any output exists, so an interrupt at whatever later moment finds the clean-up in
  // place.
  RemoveUnfinishedOutputOnInterrupt();
  std::vector<unsigned char> package, stub, installer;
  // A package past what an installer can hold is refused before it is read.
  {
    // The block ends the life of this InputFile before the package is opened again for reading. A
    // path that cannot be resolved or opened is passed over here, since ReadWholeFile below meets
    // it again and reports it.
    std::string path;
    InputFile file;
    NodeInfo info;
    // Open fills `info`, so the size may be tested only after it has succeeded. The package's size
    // is a lower bound for the installer's, which is why the message says "or more". The call
    // passes false because this branch excludes --allow-large, so the result is never 0 here.
    if (AbsoluteFromArgument(o.package, &path) && file.Open(path, &info) && info.size > kMostInstallerBytes &&
        !o.allow_large)
      return CheckInstallerSize(info.size, false);
  }
  if (!ReadWholeFile(o.package, &package)) {
    std::fprintf(stderr, "selfpatch make-installer: cannot read %s\n", o.package.c_str());
    return kExitUnreadable;
  }
  // The check verify makes: every rule of the format and every refusal of the engine.
  const PackageVerdict verdict = VerifyPackage(package.data(), package.size());
  if (!verdict.well_formed()) {
    std::fprintf(stderr, "selfpatch make-installer: %s breaks a rule; no installer written\n", o.package.c_str());
    // Prints the broken rule together with what the installer itself would make of such a package.
    PrintFinding("error", verdict.fault, verdict.installer_fault, stderr);
    return kExitMalformed;
  }
  if (!ReadWholeFile(o.stub, &stub)) {
    std::fprintf(stderr, "selfpatch make-installer: cannot read %s\n", o.stub.c_str());
    return kExitUnreadable;
  }

  StampValues values;
  // Only a pointer is stored: `package` must stay alive and unchanged until StampInstaller has
  // returned.
  values.package = &package;
  values.default_dir = ResourceText(o.default_dir);
  values.game_id = ResourceText(o.game_id);
  // Without a level the manifest field is left as it was constructed, and the stub's manifest
  // remains.
  if (o.execution_level) {
    const std::string manifest = ManifestRequesting(*o.execution_level);
    values.manifest = Bytes(manifest.begin(), manifest.end());
  }
  std::string why;
  // This is the answer unless GameIdFromPackage replaces it, which it does only when it puts in
  // the package's id.
  IdSource id_source = o.game_id ? IdSource::kGiven : IdSource::kStub;
  // Must follow the assignment of values.game_id, which this call may fill in, and precede the
  // stamping, which uses it.
  if (const int status = GameIdFromPackage(o, package, stub, &values, &id_source); status != 0) return status;
  // On success `installer` holds the complete image; on failure `why` holds the reason that goes
  // into the message.
  if (StampInstaller(stub, values, &installer, &why) != 0) {
    std::fprintf(stderr, "selfpatch make-installer: %s cannot be used as a stub: %s\n", o.stub.c_str(), why.c_str());
    return kExitStubRefused;
  }
  // The exact size is known only now. A package just under the limit passes the early check and
  // can still exceed it once the stub is added. With --allow-large this is where the warning
  // appears.
  if (const int status = CheckInstallerSize(installer.size(), o.allow_large); status != 0) return status;
  InstallerView carried;
  ReadInstaller(installer, &carried, &why);  // read back by StampInstaller already
  std::string output;
  // Messages keep the path as the user typed it; the file itself is opened by its absolute form.
  if (!AbsoluteFromArgument(o.output, &output)) {
    std::fprintf(stderr, "selfpatch make-installer: %s is not a usable path\n", o.output.c_str());
    return kExitUnreadable;
  }
  OutputFile file;
  // The order matters: the bytes are written, read back and compared, and only then does Commit
  // give the file its final name. The chain stops at the first step that fails, and error() then
  // describes that step.
  if (!file.Create(output) || !file.Write(installer.data(), installer.size()) ||
      !file.Holds(installer.data(), installer.size()) || !file.Commit()) {
    std::fprintf(stderr, "selfpatch make-installer: %s\n", file.error().c_str());
    return kExitUnreadable;
  }
  // A requested level makes the name irrelevant, so the warning would be wrong there.
  if (!o.execution_level) WarnIfNotElevated(o.output);
  if (o.json)
    PrintJson(o, verdict, carried, installer.size(), id_source);
  else
    PrintText(o, verdict, carried, installer.size(), id_source);
  // The installer stays in place even if the summary cannot be written; FinishOutput turns that
  // case into an exit status of its own.
  return FinishOutput(0);
}

}  // namespace

// CLI11 stores references to the option fields and writes to them while parsing, after this
// function has returned. They therefore live on the heap under a shared pointer, not on this stack
// frame.
Command AddMakeInstallerCommand(CLI::App* parent) {
  auto o = std::make_shared<MakeInstallerOptions>();
  CLI::App* app = parent->add_subcommand("make-installer", "Put a package into a stub installer, with no compiler.");
  app->add_option("--stub", o->stub, "The stub: selfpatch-installer.exe, with or without a package")
      ->required()
      ->type_name("STUB.exe");
  app->add_option("--package", o->package, "The package the installer carries")->required()->type_name("PACKAGE");
  app->add_option("-o,--output", o->output, "The installer to write")->required()->type_name("OUT.exe");
  // The validator runs while parsing, so a bad value ends as a usage error before any file is
  // opened. RunMakeInstaller relies on that when it converts the value unchecked.
  app->add_option("--default-dir", o->default_dir, "Default game directory shown in the dialog")
      ->type_name("DIR")
      ->check(InstallerString(kPathSize));
  // No default is set in CLI11: the optional must stay empty so that GameIdFromPackage can tell a
  // missing option from a given id.
  app->add_option("--game-id", o->game_id,
                  "Game identifier compared with update.ini's [Setting] Game (default: the Game of the update.ini "
                  "the package writes)")
      ->type_name("ID")
      ->check(InstallerString(kGameIdSize));
  app->add_flag("--allow-large", o->allow_large,
                "Write an installer over the 1 GiB limit anyway, with a warning (the limit is reasoned from the "
                "address space, not measured)");
  // IsMember compares the exact spelling, and Elevation relies on that when it compares the level
  // with fixed strings.
  app->add_option("--execution-level", o->execution_level,
                  "Execution level the installer's manifest requests, instead of the stub's manifest")
      ->type_name("LEVEL")
      ->check(CLI::IsMember({kExecutionLevels[0], kExecutionLevels[1], kExecutionLevels[2]}));
  app->add_flag("--json", o->json, "Print one JSON document instead of text");
  // The limits and exit statuses are written out as plain text here, so a change to a buffer size,
  // the size limit or an exit code has to be repeated in this footer.
  app->footer(
      "The game id: --game-id; else the [Setting] Game of the update.ini the package writes (its last\n"
      "entry), put in over the stock stub's kv; a stub carrying another game's id is refused (exit 5);\n"
      "a package naming no game keeps the stub's id.\n"
      "The package is checked as verify checks it and refused when it breaks a rule. Every resource\n"
      "of the stub other than PATCH_DATA and the two strings stays byte for byte as it was. DIR may\n"
      "take at most 259 bytes and ID at most 31 in code page 936, the form the installer reads them\n"
      "in. OUT.exe is written beside itself (unnamed on Linux, else OUT.exe.tmp) and renamed only when\n"
      "complete and read back; an interrupted run leaves nothing, a killed one at most OUT.exe.tmp.\n"
      "Without --execution-level the stub's manifest requests no level and Windows elevates by the\n"
      "file name alone (a name holding instal, setup, update, patch or upgrad). With it, the\n"
      "manifest asks, and for a game under Program Files: asInvoker runs with the player's rights\n"
      "and, no longer virtualised, its writes there are refused; requireAdministrator shows the\n"
      "consent prompt and writes there; highestAvailable prompts an administrator and runs a\n"
      "standard user as asInvoker.\n"
      "\n"
      "Exit status:\n"
      "  0   OUT.exe written\n"
      "  1   PACKAGE or STUB cannot be read, or OUT.exe cannot be written\n"
      "  2   PACKAGE breaks a rule; the message names it\n"
      "  3   STUB is not a PE32 i386 image whose resources this tool can rewrite\n"
      "  5   without --game-id: the stub's game id is neither kv nor the package's; both are named\n"
      "  6   without --allow-large: the installer would be larger than the 1 GiB a 32-bit installer\n"
      "      can run (its image, the package inside it, is mapped whole into the 2 GiB of address\n"
      "      space it has; a conservative reasoning, not a measurement: --allow-large writes it anyway)\n"
      "  64  usage error (a value too long, or without a code page 936 form, included)\n"
      "  74  OUT.exe was written, but the summary could not be written to standard output");
  // The captured pointer keeps the options alive until the command has run.
  return {app, [o] { return RunMakeInstaller(*o); }};
}
