// The demo game's files.
#include "tools/demo/demo_game.h"

#include <cstdint>

namespace {

// Deterministic filler that compresses like game data does: poorly.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// `text` written over `content` at `offset`, growing it when needed.
std::string Overwrite(std::string content, size_t offset, const std::string& text) {
  if (content.size() < offset + text.size()) content.resize(offset + text.size(), '\0');
  content.replace(offset, text.size(), text);
  return content;
}

std::string UpdateIni(const char* version) {
  return std::string("[Setting]\r\nGame=kv\r\nVersion=") + version + "\r\n";
}

std::string Readme(const char* version, const char* news) {
  return std::string("Kelvaro: Tarnis\r\nVersion ") + version + "\r\n\r\n" + news + "\r\n";
}

}  // namespace

std::vector<DemoFile> DemoFiles() {
  const std::string exe = Overwrite(Noise(48 * 1024, 1), 0, "MZ");
  std::string exe_new = Overwrite(exe, 0x400, "Tarnis 0.7.179");
  exe_new = Overwrite(exe_new, 0x2A10, Noise(300, 2));
  exe_new = Overwrite(exe_new, 0x9000, Noise(40, 3));
  const std::string world = Noise(20 * 1024, 4);
  std::string world_new = Overwrite(world, 0x1200, Noise(512, 5));
  world_new = Overwrite(world_new, world.size() - 16, Noise(2048, 6));  // the last block grows it
  const std::string sound = Noise(8 * 1024, 7);
  const std::string font = Noise(4 * 1024, 8);
  // "maps\新区域.map": a new file in a new folder, its name in code page 936.
  const std::string new_map = "maps\\\xD0\xC2\xC7\xF8\xD3\xF2.map";

  return {
      {"bin\\game.exe", exe, exe_new},
      {"data\\world.dat", world, world_new},
      {"data\\sound.dat", sound, sound},
      {"data\\font.dat", font, font},
      {"readme.txt", Readme("0.7.178", "First public test: the southern valleys."),
       Readme("0.7.179", "New area in the north.")},
      {new_map, std::nullopt, Noise(6 * 1024, 9)},
      {"update.ini", UpdateIni("0.7.178"), UpdateIni("0.7.179")},
  };
}
