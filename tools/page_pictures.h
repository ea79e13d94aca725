// Pictures of the installer's pages, drawn by the installer's own code on
// the virtual PC: what the README shows, and what the tests hold the program
// to. Each page as text and in colour (SVG), and the whole fresh
// installation as a recording that a terminal player replays (asciicast v2).
#pragma once
#include <string>
#include <vector>

namespace kv {

// One screen as the virtual PC shows it.
struct ShownScreen {
  std::string cells;  // 25 x 80 cells: character byte, then attribute byte
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_shown = false;
};

struct PagePicture {
  std::string name;     // file name stem: "title", "licence", ...
  std::string caption;  // what the page is
  ShownScreen screen;
  std::string text;  // 25 rows in UTF-8, trailing blanks dropped
  std::string svg;   // SvgPicture of the screen
};

// Every page of the road, in order, fresh installation and upgrade.
std::vector<PagePicture> DrawPagePictures();

// The screen in colour: 9 x 16 pixels a cell, the sixteen VGA colours, each
// run of cells of one attribute a background rectangle and a text element
// of the code page 437 glyphs in a monospace font, the cursor an underline
// in its cell's colour when it is shown. The blink bit is not shown and
// gives no bright background: the background keeps its three bits, as on
// the installer's terminal display.
std::string SvgPicture(const ShownScreen& screen, const std::string& title);

// The whole fresh road with a release archive that passes the test, from
// the title page to the end of the installation, one event for each screen
// update: a header line, then [seconds, "o", text] lines whose text repaints
// what changed, in cursor moves, 24-bit SGR colours and UTF-8 glyphs. The
// clock is made up: a reading pause before each page's keys, a typing pace
// for each key, a working pace for every other update.
std::string FreshRoadRecording();

// The README's picture blocks: each stands between "<!-- picture NAME -->"
// and the closing fence of the text block after it.
std::string WithPictures(const std::string& readme, const std::vector<PagePicture>& pictures);

}  // namespace kv
