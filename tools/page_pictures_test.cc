/*
 * Checks the drawn pages and the recording by reading them back with small parsers of its own,
 * instead of trusting the code that wrote them. ReadSvg turns a picture into a Board, and Terminal
 * builds a Board by playing the recording's events one after another. ExpectShows then compares a
 * Board, cell by cell, with the look that Expected works out from the screen's raw bytes. Other
 * tests hold the pictures to the copies kept under docs/pages and to the README. The readers
 * report malformed input as test failures themselves, so a failure may come from a helper before
 * any screens are compared.
 */
#include "tools/page_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace kv {
namespace {

// A file that cannot be opened reads as empty, so a missing kept picture shows up as a difference.
// Binary mode keeps line ends as they are, since the comparisons are byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string PagesFile(const std::string& name) {
  return ReadFile(std::string(KV_SOURCE_DIR) + "/docs/pages/" + name);
}

// The VGA's sixteen colours, as the test knows them.
const char* const kVga[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                              "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                              "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// What one cell shows: its glyph and its two colours.
struct Look {
  uint32_t glyph = ' ';
  std::string fg = "#AAAAAA", bg = "#000000";
  bool operator==(const Look& o) const { return glyph == o.glyph && fg == o.fg && bg == o.bg; }
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << "U+" << std::hex << look.glyph << std::dec << " " << look.fg << " on " << look.bg;
}

// A blank shows no foreground: only its background is compared.
bool Blank(uint32_t glyph) { return glyph == ' '; }

// What the screen must look like: the blink bit shows nothing.
Look Expected(const ShownScreen& screen, int row, int col) {
  // Two bytes a cell, row after row: row 1, column 2 is cell 82, with its character at 164 and its
  // attribute at 165.
  int at = (row * kScreenCols + col) * 2;
  // Through uint8_t, because a plain char may be signed and codes from 128 up would turn negative.
  uint8_t code = static_cast<uint8_t>(screen.cells[at]);
  uint8_t attr = static_cast<uint8_t>(screen.cells[at + 1]);
  Look look;
  look.glyph = code == 0 ? ' ' : Cp437ToUnicode(code);
  // Cleared so that two blanks on the same background compare equal whatever their attribute's
  // foreground.
  look.fg = Blank(look.glyph) ? "" : kVga[attr & 15];
  // Three bits only, which drops the blink bit: attribute 0x9F gives foreground 15 on background
  // 1, white on #0000AA.
  look.bg = kVga[(attr >> 4) & 7];
  return look;
}

std::vector<uint32_t> CodePoints(const std::string& utf8) {
  std::vector<uint32_t> points;
  for (size_t at = 0; at < utf8.size();) {
    uint32_t point;
    int taken = DecodeUtf8(utf8.data() + at, static_cast<int>(utf8.size() - at), &point);
    // One bad sequence discards the whole text. ReadSvg then sees no glyphs and reports the
    // element.
    if (taken <= 0) return {};
    points.push_back(point);
    at += taken;
  }
  return points;
}

// --- The SVG read back: every cell's look and the cursor.

struct Board {
  Look cells[kScreenRows][kScreenCols];
  int cursor_row = -1, cursor_col = -1;  // -1: no cursor drawn
};

std::string Unescaped(std::string text) {
  // The ampersand comes last: undone first, the escaped text "&amp;lt;" would become "&lt;" and
  // then wrongly "<".
  const char* entities[][2] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (auto& e : entities)
    for (size_t at; (at = text.find(e[0])) != std::string::npos;)
      text.replace(at, strlen(e[0]), e[1]);
  return text;
}

// Rectangles are read first for the backgrounds and the cursor, then text elements for glyphs and
// foregrounds. The patterns fix the order and spelling of the attributes, so an element written in
// another way is not matched, and its cells keep the blank on black they start with.
Board ReadSvg(const std::string& svg) {
  Board board;
  for (auto& row : board.cells)
    for (Look& cell : row) cell = Look{' ', "", "#000000"};
  std::regex rect(
      "<rect x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\" height=\"(\\d+)\" "
      "fill=\"(#[0-9A-F]{6})\"/>");
  for (std::sregex_iterator m(svg.begin(), svg.end(), rect), end; m != end; ++m) {
    int x = std::stoi((*m)[1]), y = std::stoi((*m)[2]), w = std::stoi((*m)[3]),
        h = std::stoi((*m)[4]);
    // Backgrounds are whole cells, at least 16 high, so a height of 2 can only be the cursor.
    // Integer division finds its row: y = 397 is 24 * 16 + 13, row 24.
    if (h == 2) {  // the cursor: the bottom of one cell
      EXPECT_EQ(-1, board.cursor_row) << "two cursors";
      EXPECT_EQ(9, w);
      EXPECT_EQ(13, y % 16);
      board.cursor_row = y / 16;
      board.cursor_col = x / 9;
      continue;
    }
    EXPECT_TRUE(x % 9 == 0 && y % 16 == 0 && w % 9 == 0 && h % 16 == 0) << m->str();
    // A rectangle at 18,16 that is 27 wide and 16 high covers columns 2 to 4 of row 1. A later one
    // overwrites an earlier one, as SVG paints in document order.
    for (int row = y / 16; row < (y + h) / 16; ++row)
      for (int col = x / 9; col < (x + w) / 9; ++col) board.cells[row][col].bg = (*m)[5];
  }
  std::regex text(
      "<text x=\"(\\d+)\" y=\"(\\d+)\" textLength=\"(\\d+)\" lengthAdjust=\"spacingAndGlyphs\" "
      "fill=\"(#[0-9A-F]{6})\">([^<]*)</text>");
  for (std::sregex_iterator m(svg.begin(), svg.end(), text), end; m != end; ++m) {
    int x = std::stoi((*m)[1]), y = std::stoi((*m)[2]), length = std::stoi((*m)[3]);
    // Unescaped before decoding, so that an entity counts as the one glyph it stands for in the
    // length check below.
    std::vector<uint32_t> glyphs = CodePoints(Unescaped((*m)[5]));
    EXPECT_EQ(0, x % 9);
    EXPECT_EQ(13, y % 16);
    // The stated length keeps a run on the grid whatever the font's own width: five glyphs must
    // claim 45 pixels.
    EXPECT_EQ(glyphs.size() * 9, static_cast<size_t>(length)) << m->str();
    // Blanks that a reader might fold stand nowhere in an element.
    EXPECT_FALSE(glyphs.empty() || Blank(glyphs.front()) || Blank(glyphs.back())) << m->str();
    for (size_t i = 0; i < glyphs.size(); ++i) {
      Look& cell = board.cells[y / 16][x / 9 + i];
      // An empty foreground doubles as the sign that no visible glyph was placed here yet, which
      // is why the board starts with empty foregrounds.
      EXPECT_EQ("", cell.fg) << "two glyphs in one cell: " << m->str();
      cell.glyph = glyphs[i];
      cell.fg = Blank(glyphs[i]) ? "" : std::string((*m)[4]);
    }
  }
  return board;
}

void ExpectShows(const Board& board, const ShownScreen& screen, const std::string& name) {
  // Cell reports stop after five, so one shifted row does not flood the output. The cursor is
  // compared in any case.
  int wrong = 0;
  for (int row = 0; row < kScreenRows; ++row)
    for (int col = 0; col < kScreenCols && wrong < 5; ++col)
      if (!(board.cells[row][col] == Expected(screen, row, col))) {
        ++wrong;
        ADD_FAILURE() << name << " cell " << row << "," << col << ": " << board.cells[row][col]
                      << ", the screen " << Expected(screen, row, col);
      }
  EXPECT_EQ(screen.cursor_shown ? screen.cursor_row : -1, board.cursor_row) << name;
  EXPECT_EQ(screen.cursor_shown ? screen.cursor_col : -1, board.cursor_col) << name;
}

// Every code, every attribute (blink bit too), code 0 and the characters
// that XML escapes, in a made-up screen.
ShownScreen AllCodes(bool cursor_shown) {
  ShownScreen screen;
  screen.cells.resize(kScreenBytes);
  for (int cell = 0; cell < kScreenRows * kScreenCols; ++cell) {
    // The first 256 cells hold each code once. The rest cycle through six characters, with a space
    // among them so that blanks also fall between visible glyphs.
    screen.cells[cell * 2] = static_cast<char>(cell < 256 ? cell : "<&> ab"[cell % 6]);
    // The attribute changes every seven cells, so all 256 values are used up by cell 1791 and then
    // start again from 0. As 80 is no multiple of 7, runs also cross row ends: cells 77 to 83
    // share attribute 11.
    screen.cells[cell * 2 + 1] = static_cast<char>(cell / 7);
  }
  // The last cell of the screen, where an error in the cursor's row or column would fall off the
  // edge.
  screen.cursor_row = 24;
  screen.cursor_col = 79;
  screen.cursor_shown = cursor_shown;
  return screen;
}

// --- The recording replayed on a small terminal of its own.

struct Event {
  double time;
  std::string text;
};

std::string JsonText(const std::string& json, size_t* at) {
  std::string text;
  EXPECT_EQ('"', json[*at]);
  for (++*at; *at < json.size() && json[*at] != '"'; ++*at) {
    if (json[*at] != '\\') {
      text += json[*at];
    } else if (json[++*at] == 'u') {
      // Here *at stands on the 'u', and the digits follow: 001b gives the escape character. Adding
      // 4 afterwards reaches the last digit, and the loop's own step moves beyond it.
      uint32_t point = std::stoul(json.substr(*at + 1, 4), nullptr, 16);
      char utf8[4];
      text.append(utf8, EncodeUtf8(point, utf8));
      *at += 4;
    } else {
      EXPECT_NE(std::string::npos, std::string("\"\\").find(json[*at])) << json;
      text += json[*at];
    }
  }
  ++*at;
  return text;
}

std::vector<Event> ReadCast(const std::string& cast) {
  std::vector<Event> events;
  std::istringstream lines(cast);
  std::string line;
  std::getline(lines, line);
  for (const char* field : {"\"version\": 2", "\"width\": 80", "\"height\": 25"})
    EXPECT_NE(std::string::npos, line.find(field)) << line;
  while (std::getline(lines, line)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, std::regex("^\\[(\\d+\\.\\d+), \"o\", ")) &&
                line.back() == ']')
        << line;
    // Without a match there is no time to convert, so reading ends here with the events gathered
    // so far.
    if (m.empty()) break;
    // The pattern is anchored at the line's start, so its length is also the index of the text's
    // opening quote.
    size_t at = m.length(0);
    std::string text = JsonText(line, &at);
    // Nothing but the closing bracket may follow the text.
    EXPECT_EQ(line.size() - 1, at) << line;
    events.push_back({std::stod(m[1]), text});
  }
  return events;
}

// Cursor moves, 24-bit SGR colours, the cursor shown and hidden, and UTF-8
// glyphs: all a recording may send.
class Terminal {
 public:
  Terminal() {
    for (auto& row : board_.cells)
      for (Look& cell : row) cell = Look{' ', "", "#000000"};
  }
  // Control and Print each take one item and return the index after it, or the text's end when
  // they cannot read it. Position, colours and cursor state carry over to the next call, so an
  // event may build on earlier ones.
  void Play(const std::string& text) {
    for (size_t at = 0; at < text.size();)
      at = text[at] == '\x1b' ? Control(text, at) : Print(text, at);
  }
  // The board as the screens are compared: blanks show no foreground.
  const Board& board() {
    board_.cursor_row = shown_ ? row_ : -1;
    board_.cursor_col = shown_ ? col_ : -1;
    return board_;
  }
  std::string Row(int row) const {
    std::string line;
    char utf8[4];
    for (const Look& cell : board_.cells[row]) line.append(utf8, EncodeUtf8(cell.glyph, utf8));
    return line;
  }

 private:
  size_t Control(const std::string& text, size_t at) {
    std::smatch m;
    // The longest sequence known here, the colour one with three-digit numbers, takes 38 bytes, so
    // 64 are enough and the whole remaining text is not copied each time.
    std::string rest = text.substr(at, 64);
    if (std::regex_search(rest, m, std::regex("^\x1b\\[(\\d+);(\\d+)H"))) {
      // Terminals count rows and columns from 1, the board from 0.
      row_ = std::stoi(m[1]) - 1;
      col_ = std::stoi(m[2]) - 1;
      EXPECT_TRUE(row_ >= 0 && row_ < kScreenRows && col_ >= 0 && col_ < kScreenCols) << rest;
    } else if (std::regex_search(
                   rest, m,
                   std::regex("^\x1b\\[0;38;2;(\\d+);(\\d+);(\\d+);48;2;(\\d+);(\\d+);(\\d+)m"))) {
      fg_ = Hex(m, 1);
      bg_ = Hex(m, 4);
    } else if (std::regex_search(rest, m, std::regex("^\x1b\\[\\?25([hl])"))) {
      shown_ = m[1] == "h";
    } else {
      ADD_FAILURE() << "unknown control " << rest.substr(1, 12);
      // The length of an unknown sequence cannot be told, so the rest of this event is dropped
      // instead of being printed as glyphs.
      return text.size();
    }
    return at + m.length(0);
  }
  static std::string Hex(const std::smatch& m, int first) {
    char text[8];
    // Upper-case digits in the same form as kVga, because colours are compared as strings: 0, 170,
    // 0 becomes #00AA00.
    snprintf(text, sizeof text, "#%02X%02X%02X", std::stoi(m[first]), std::stoi(m[first + 1]),
             std::stoi(m[first + 2]));
    return text;
  }
  size_t Print(const std::string& text, size_t at) {
    uint32_t point = 0;
    int taken = DecodeUtf8(text.data() + at, static_cast<int>(text.size() - at), &point);
    EXPECT_GT(taken, 0) << "not UTF-8";
    // There is no wrapping: after column 79 the recording must move the cursor before it prints
    // again. The row starts at -1, so a glyph sent before the first move fails too.
    EXPECT_TRUE(row_ >= 0 && col_ < kScreenCols) << "a glyph past the row's end";
    if (taken <= 0 || row_ < 0 || col_ >= kScreenCols) return text.size();
    board_.cells[row_][col_++] = Look{point, Blank(point) ? "" : fg_, bg_};
    return at + taken;
  }

  Board board_;
  int row_ = -1, col_ = 0;
  bool shown_ = true;
  std::string fg_ = "#AAAAAA", bg_ = "#000000";
};

// The pictures kept in docs/pages, which the README shows, are the program's
// own screens: regenerate them with `kvpictures docs/pages`.
TEST(PagePictures, KeptPicturesAreTheProgramsScreens) {
  std::vector<PagePicture> pictures = DrawPagePictures();
  ASSERT_EQ(10u, pictures.size());
  for (const PagePicture& p : pictures) {
    EXPECT_EQ(p.text, PagesFile(p.name + ".txt"))
        << p.name << " drifted; run kvpictures docs/pages";
    // Compared inside EXPECT_TRUE so that a difference prints the short message and not two whole
    // SVG files.
    EXPECT_TRUE(p.svg == PagesFile(p.name + ".svg"))
        << p.name << ".svg drifted; run kvpictures docs/pages";
  }
  EXPECT_TRUE(FreshRoadRecording() == PagesFile("fresh-install.cast"))
      << "the recording drifted; run kvpictures docs/pages";
  std::string readme = ReadFile(std::string(KV_SOURCE_DIR) + "/README.md");
  // Filling in the pictures again must change nothing, which holds only while the README's blocks
  // are already current.
  EXPECT_EQ(readme, WithPictures(readme, pictures)) << "the README's pictures drifted";
  for (const PagePicture& p : pictures) {
    EXPECT_NE(std::string::npos, readme.find("(docs/pages/" + p.name + ".svg)")) << p.name;
  }
}

TEST(PagePictures, EachPictureShowsItsPage) {
  std::vector<PagePicture> pictures = DrawPagePictures();
  // Marks pair with pictures by position, so a page added to the road needs its mark at the same
  // index.
  const char* marks[] = {"Press any key", "SOFTWARE LICENSE AGREEMENT", "DIRECTORY CONTAINING",
                         "INTEGRITY TEST", "WARNING!", "DIRECTORY TO INSTALL",
                         "The software is being installed.", "└───",
                         "The software is being upgraded", "Upgrade to ß1070 is complete."};
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_NE(std::string::npos, pictures[i].text.find(marks[i])) << pictures[i].name;
  }
}

// Read back cell by cell, each colour picture shows its screen: glyph,
// foreground and background in every cell, the cursor where it stands.
TEST(PagePictures, ColourPicturesShowEveryCellOfTheirScreens) {
  for (const PagePicture& p : DrawPagePictures()) ExpectShows(ReadSvg(p.svg), p.screen, p.name);
  ExpectShows(ReadSvg(SvgPicture(AllCodes(true), "all")), AllCodes(true), "all codes");
  ExpectShows(ReadSvg(SvgPicture(AllCodes(false), "all")), AllCodes(false), "all codes");
}

// The blink bit neither blinks nor brightens the background, as on the
// installer's own display.
TEST(PagePictures, BlinkBitShowsNothing) {
  ShownScreen blinking = AllCodes(true), steady = AllCodes(true);
  // Odd offsets are the attribute bytes. One screen gets the blink bit in every cell and the other
  // in none, and their pictures must be identical.
  for (size_t at = 1; at < steady.cells.size(); at += 2) {
    blinking.cells[at] = static_cast<char>(blinking.cells[at] | 0x80);
    steady.cells[at] = static_cast<char>(steady.cells[at] & 0x7F);
  }
  EXPECT_EQ(SvgPicture(steady, "t"), SvgPicture(blinking, "t"));
  EXPECT_EQ(std::string::npos, SvgPicture(blinking, "t").find("animate"));
}

// Played on a terminal, the recording runs the fresh road page by page and
// ends on the program's last screen.
TEST(PagePictures, RecordingPlaysTheFreshRoad) {
  std::vector<Event> events = ReadCast(FreshRoadRecording());
  ASSERT_FALSE(events.empty());
  const char* pages[] = {"Press any key",        "SOFTWARE LICENSE AGREEMENT",
                         "DIRECTORY CONTAINING", "INTEGRITY TEST: Please wait",
                         "DIRECTORY TO INSTALL", "The software is being installed."};
  std::vector<std::string> seen;
  Terminal terminal;
  double last = 0;
  for (const Event& e : events) {
    // Times must strictly rise, and the first must lie after 0.
    EXPECT_GT(e.time, last) << e.text;
    last = e.time;
    terminal.Play(e.text);
    std::string screen;
    for (int row = 0; row < kScreenRows; ++row) screen += terminal.Row(row) + "\n";
    EXPECT_EQ(std::string::npos, screen.find("WARNING!"));
    // A page is noted only when it differs from the last one noted, so repaints of one page count
    // once, while a return to an earlier page would add it again and fail the comparison below.
    for (const char* page : pages)
      if (screen.find(page) != std::string::npos && (seen.empty() || seen.back() != page))
        seen.push_back(page);
  }
  EXPECT_EQ(std::vector<std::string>(pages, pages + 6), seen);
  // Events repaint only what changed, so this last board is the sum of them all, and a cell left
  // stale along the way and never repainted shows here.
  for (const PagePicture& p : DrawPagePictures())
    if (p.name == "fresh-end") ExpectShows(terminal.board(), p.screen, "the recording's end");
}

}  // namespace
}  // namespace kv
