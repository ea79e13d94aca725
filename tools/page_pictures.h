// Text pictures of the installer's pages, drawn by the installer's own code
// on the virtual PC: what the README shows, and what the tests hold the
// program to.
#pragma once
#include <string>
#include <vector>

namespace kv {

struct PagePicture {
  std::string name;     // file name stem: "title", "licence", ...
  std::string caption;  // what the page is
  std::string text;     // 25 rows in UTF-8, trailing blanks dropped
};

// Every page of the road, in order, fresh installation and upgrade.
std::vector<PagePicture> DrawPagePictures();

// The README's picture blocks: each stands between "<!-- picture NAME -->"
// and the closing fence of the text block after it.
std::string WithPictures(const std::string& readme, const std::vector<PagePicture>& pictures);

}  // namespace kv
