#include "tools/page_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kv {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The pictures kept in docs/pages and shown in the README are the program's
// own screens: regenerate them with `kvpictures docs/pages README.md`.
TEST(PagePictures, KeptPicturesAreTheProgramsScreens) {
  std::vector<PagePicture> pictures = DrawPagePictures();
  ASSERT_EQ(10u, pictures.size());
  for (const PagePicture& p : pictures) {
    EXPECT_EQ(p.text, ReadFile(std::string(KV_SOURCE_DIR) + "/docs/pages/" + p.name + ".txt"))
        << p.name << " drifted; run kvpictures docs/pages README.md";
  }
  std::string readme = ReadFile(std::string(KV_SOURCE_DIR) + "/README.md");
  EXPECT_EQ(readme, WithPictures(readme, pictures)) << "the README's pictures drifted";
  for (const PagePicture& p : pictures) {
    EXPECT_NE(std::string::npos, readme.find("<!-- picture " + p.name + " -->")) << p.name;
  }
}

TEST(PagePictures, EachPictureShowsItsPage) {
  std::vector<PagePicture> pictures = DrawPagePictures();
  const char* marks[] = {"Press any key", "SOFTWARE LICENSE AGREEMENT", "DIRECTORY CONTAINING",
                         "INTEGRITY TEST", "WARNING!", "DIRECTORY TO INSTALL",
                         "The software is being installed.", "└───",
                         "The software is being upgraded", "Upgrade to ß1070 is complete."};
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_NE(std::string::npos, pictures[i].text.find(marks[i])) << pictures[i].name;
  }
}

}  // namespace
}  // namespace kv
