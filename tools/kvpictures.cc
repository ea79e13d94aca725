// kvpictures DIR [README]: writes the text pictures of the installer's pages
// into DIR (one NAME.txt each) and puts them into the README's picture blocks.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/page_pictures.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kvpictures DIR [README]\n";
    return 2;
  }
  std::vector<kv::PagePicture> pictures = kv::DrawPagePictures();
  for (const kv::PagePicture& p : pictures) {
    std::ofstream out(std::string(argv[1]) + "/" + p.name + ".txt", std::ios::binary);
    out << p.text;
    if (!out) {
      std::cerr << "kvpictures: cannot write " << argv[1] << "/" << p.name << ".txt\n";
      return 1;
    }
  }
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream readme;
    readme << in.rdbuf();
    std::ofstream(argv[2], std::ios::binary) << kv::WithPictures(readme.str(), pictures);
  }
  return 0;
}
