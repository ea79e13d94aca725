// kvpagecells OUT_DIR: the 4000 bytes of every page of the road, characters
// and attributes, as the virtual PC draws them for the pictures in
// docs/pages: OUT_DIR/NAME.cells. The DOSBox cases hold the DOS program's
// text buffer to them.
#include <stdio.h>

#include <string>

#include "tools/page_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kvpagecells OUT_DIR\n");
    return 2;
  }
  for (const kv::PagePicture& page : kv::DrawPagePictures()) {
    std::string path = std::string(argv[1]) + "/" + page.name + ".cells";
    FILE* out = fopen(path.c_str(), "wb");
    if (!out || fwrite(page.screen.cells.data(), 1, page.screen.cells.size(), out) != page.screen.cells.size() ||
        fclose(out) != 0) {
      fprintf(stderr, "kvpagecells: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
