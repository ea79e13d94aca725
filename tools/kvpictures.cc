// kvpictures DIR [README]: writes the pictures of the installer's pages into
// DIR (NAME.txt and NAME.svg each) with the recording of a fresh
// installation (fresh-install.cast), and puts the text pictures into the
// README's picture blocks.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/page_pictures.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (out) return true;
  std::cerr << "kvpictures: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kvpictures DIR [README]\n";
    return 2;
  }
  std::string dir = argv[1];
  std::vector<kv::PagePicture> pictures = kv::DrawPagePictures();
  for (const kv::PagePicture& p : pictures) {
    if (!Write(dir + "/" + p.name + ".txt", p.text) || !Write(dir + "/" + p.name + ".svg", p.svg))
      return 1;
  }
  if (!Write(dir + "/fresh-install.cast", kv::FreshRoadRecording())) return 1;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream readme;
    readme << in.rdbuf();
    if (!in || !Write(argv[2], kv::WithPictures(readme.str(), pictures))) return 1;
  }
  return 0;
}
