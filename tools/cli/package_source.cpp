// PackageSource: a package file, or the package of an installer.
#include "tools/cli/package_source.h"

#include "engine/dir_check.h"
#include "tools/cli/inspect_executable.h"
#include "tools/os/os.h"
#include "tools/pe/utf16.h"

// Opens a package from either a plain file or an installer executable and serves both through one
// pointer and size. Open makes the choice: it sets installer_ only after the executable's
// resources were read and a package was found among them, and data(), size() and GameIdFor branch
// on whether it is set. Use those only after Open has returned true.
bool PackageSource::Open(const std::string& path) {
  if (!file_.Open(path)) {
    failure_ = file_.failure();
    unreadable_ = true;
    return false;
  }
  if (!LooksLikeExecutable(file_.data(), file_.size())) return true;
  InstallerView view;
  std::string why;
  if (ReadInstaller(Bytes(file_.data(), file_.data() + file_.size()), &view, &why) != 0) {
    failure_ = "an executable whose resources cannot be read: " + why;
    return false;
  }
  if (view.package_index < 0) {
    failure_ = "an executable that carries no package (no RCDATA \"PATCH_DATA\" in language 0)";
    return false;
  }
  // The dialog compares update.ini's Game with its string in the ANSI code page.
  if (!Utf8ToCp936(Utf16ToUtf8(view.game_id), &installer_game_id_)) installer_game_id_.clear();
  // Set last, since a filled installer_ is what turns data() and size() away from the file. A game
  // identifier that cannot be converted has become empty by now and is no failure.
  installer_ = std::move(view);
  return true;
}

const unsigned char* PackageSource::data() const {
  if (installer_) return installer_->resources[installer_->package_index].data.data();
  return file_.data();
}

uint32_t PackageSource::size() const {
  if (installer_) return static_cast<uint32_t>(installer_->resources[installer_->package_index].data.size());
  return file_.size();
}

ChosenGameId GameIdFor(const std::optional<std::string>& given, const PackageSource& source, const HeldPayload* held) {
  if (given) {
    std::string id;
    ArgumentToCp936(*given, &id);
    return {id, ChosenGameId::Source::kGiven};
  }
  if (source.is_installer()) return {source.installer_game_id(), ChosenGameId::Source::kFallback};
  return ChooseGameId(nullptr, GameOfPackage(source.data(), source.size(), held), kDefaultGameId);
}
