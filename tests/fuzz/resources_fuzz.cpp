// Fuzz target: any byte string as the content of a stub's resource section, put into a
// built-in image (code, resources, base relocations) and read and stamped under the promises
// of StampAndCheck, so that every input reaches the resource directory reader. Seeds: the
// installer's resources, with and without a package, and with named types and names.
#include <cstdint>

#include "tests/fuzz/fuzz_seeds.h"
#include "tests/fuzz/stub_common.h"
#include "tests/support/pe_fixture.h"
#include "tools/pe/installer_stamp.h"

namespace {

constexpr uint32_t kResourceRva = 0x2000;  // where MakePeFixtureWithSection puts the section

std::string SectionOf(const ResourceList& resources) {
  const Bytes content = WriteResources(resources, kResourceRva);
  return std::string(content.begin(), content.end());
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  ResourceList with_package = InstallerLikeResources(u"D:\\游戏\\天空之城", u"天空");
  Resource slot;
  slot.type = ResourceKey::Number(kRtRcData);
  slot.name = ResourceKey::Name(kPackageName);
  slot.data = Bytes(40, 7);
  with_package.push_back(slot);
  ResourceList named = InstallerLikeResources();
  slot.type = ResourceKey::Name(u"TYPE");
  slot.name = ResourceKey::Name(u"A");
  slot.language = 1033;
  named.push_back(slot);
  return {SectionOf(InstallerLikeResources()), SectionOf(SortedResources(with_package)),
          SectionOf(SortedResources(named))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StampAndCheck(MakePeFixtureWithSection(Bytes(data, data + size)));
  return 0;
}
