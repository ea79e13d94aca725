#include "tools/page_pictures.h"

#include <stdio.h>

#include "driver/run_installer.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/stamped_archive.h"
#include "platform/cp437.h"
#include "platform/pc_display.h"
#include "screens/title_page.h"
#include "tests/support/test_package.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

const char kInstaller[] = "C:\\DL\\KV-1070Z.EXE";
const char kArchive[] = "C:\\DL\\KV-1070Z.ZIP";

// --- The screen's cells.

uint8_t CharAt(const ShownScreen& screen, int row, int col) {
  return static_cast<uint8_t>(screen.cells[(row * kScreenCols + col) * 2]);
}

// The blink bit is not shown.
uint8_t AttrAt(const ShownScreen& screen, int row, int col) {
  return static_cast<uint8_t>(screen.cells[(row * kScreenCols + col) * 2 + 1]) & 0x7F;
}

bool SameCell(const ShownScreen& a, const ShownScreen& b, int row, int col) {
  int at = (row * kScreenCols + col) * 2;
  return a.cells.compare(at, 2, b.cells, at, 2) == 0;
}

std::string Glyph(uint8_t code) {
  char utf8[4];
  return std::string(utf8, EncodeUtf8(code == 0 ? ' ' : Cp437ToUnicode(code), utf8));
}

bool Blank(uint8_t code) { return code == 0 || code == ' '; }

uint32_t Foreground(uint8_t attr) { return VgaRgb(attr & 15); }
uint32_t Background(uint8_t attr) { return VgaRgb((attr >> 4) & 7); }

// Cells first to last - 1 of a row that share one attribute.
struct Run {
  int first, last;
  uint8_t attr;
};

std::vector<Run> Runs(const ShownScreen& screen, int row) {
  std::vector<Run> runs;
  for (int col = 0; col < kScreenCols; ++col) {
    uint8_t attr = AttrAt(screen, row, col);
    if (runs.empty() || runs.back().attr != attr) runs.push_back({col, col, attr});
    runs.back().last = col + 1;
  }
  return runs;
}

std::string Text(const ShownScreen& screen) {
  std::string text;
  for (int row = 0; row < kScreenRows; ++row) {
    std::string line;
    for (int col = 0; col < kScreenCols; ++col) line += Glyph(CharAt(screen, row, col));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// --- SVG.

// A VGA text cell, and a monospace font whose glyphs fill its height; each
// text element is stretched to its cells, whatever the reader's font.
enum { kCellWidth = 9, kCellHeight = 16, kBaseline = 13, kFontPixels = 15 };
// The cursor is the cell's thirteenth and fourteenth scan line.
enum { kCursorTop = 13, kCursorLines = 2 };

template <class... Numbers>
std::string Format(const char* format, Numbers... numbers) {
  char text[160];
  snprintf(text, sizeof text, format, numbers...);
  return text;
}

std::string Colour(uint32_t rgb) {
  char text[8];
  snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
  return text;
}

std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Rect(int x, int y, int width, int height, uint32_t rgb) {
  return Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"", x, y, width, height) +
         " fill=\"" + Colour(rgb) + "\"/>\n";
}

// A rectangle for each span of cells of one background but black.
std::string Backgrounds(const ShownScreen& screen, int row) {
  std::string out;
  for (int first = 0, last; first < kScreenCols; first = last) {
    uint32_t rgb = Background(AttrAt(screen, row, first));
    for (last = first + 1; last < kScreenCols && Background(AttrAt(screen, row, last)) == rgb;)
      ++last;
    if (rgb != VgaRgb(0))
      out += Rect(first * kCellWidth, row * kCellHeight, (last - first) * kCellWidth, kCellHeight,
                  rgb);
  }
  return out;
}

// A text element for each piece of a run that two blanks in a row or the
// run's ends part, so that no element starts, ends or is spaced with blanks
// that a reader might fold: each piece is stretched to its cells.
std::string TextElements(const ShownScreen& screen, int row, const Run& run) {
  std::string out;
  auto blank = [&](int col) { return Blank(CharAt(screen, row, col)); };
  for (int first = run.first; first < run.last;) {
    if (blank(first)) {
      ++first;
      continue;
    }
    int last = first + 1;
    while (last < run.last && !(blank(last) && (last + 1 == run.last || blank(last + 1)))) ++last;
    std::string glyphs;
    for (int col = first; col < last; ++col) glyphs += Glyph(CharAt(screen, row, col));
    out += Format("<text x=\"%d\" y=\"%d\" textLength=\"%d\" lengthAdjust=\"spacingAndGlyphs\"",
                  first * kCellWidth, row * kCellHeight + kBaseline, (last - first) * kCellWidth) +
           " fill=\"" + Colour(Foreground(run.attr)) + "\">" + Xml(glyphs) + "</text>\n";
    first = last;
  }
  return out;
}

}  // namespace

std::string SvgPicture(const ShownScreen& screen, const std::string& title) {
  int width = kScreenCols * kCellWidth, height = kScreenRows * kCellHeight;
  std::string svg = Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-size=\"",
      width, height, width, height);
  svg += std::to_string(kFontPixels) +
         "\" font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, monospace\" "
         "shape-rendering=\"crispEdges\" xml:space=\"preserve\" style=\"white-space: pre\">\n";
  svg += "<title>" + Xml(title) + "</title>\n" + Rect(0, 0, width, height, VgaRgb(0));
  for (int row = 0; row < kScreenRows; ++row) svg += Backgrounds(screen, row);
  for (int row = 0; row < kScreenRows; ++row)
    for (const Run& run : Runs(screen, row)) svg += TextElements(screen, row, run);
  if (screen.cursor_shown)
    svg += Rect(screen.cursor_col * kCellWidth, screen.cursor_row * kCellHeight + kCursorTop,
                kCellWidth, kCursorLines,
                Foreground(AttrAt(screen, screen.cursor_row, screen.cursor_col)));
  return svg + "</svg>\n";
}

namespace {

// --- The virtual PC's road.

ShownScreen Shown(const VirtualPc& pc) {
  ShownScreen screen;
  screen.cells.assign(reinterpret_cast<const char*>(TextBuffer), kScreenBytes);
  screen.cursor_row = pc.cursor_row();
  screen.cursor_col = pc.cursor_col();
  screen.cursor_shown = CursorShapeShown(pc.cursor_start(), pc.cursor_end());
  return screen;
}

bool RowHas(const uint8_t* cells, int row, const std::string& what) {
  std::string line;
  for (int c = 0; c < kScreenCols; ++c)
    line += static_cast<char>(cells[(row * kScreenCols + c) * 2]);
  return line.find(what) != std::string::npos;
}

// A PC with the installer in C:\DL and a release archive beside it that
// does not pass the test, so that the warning page can be seen too.
void Prepare(VirtualPc& pc) {
  Bytes package =
      AssemblePackage(TestStub(), TestPayloads(std::vector<int32_t>(kEntryCount, 4000)));
  pc.PutFile(kInstaller, AsText(package));
  pc.PutFile(kArchive, std::string(50000, 'z'));
  pc.SetCurrent("C:\\DL");
  pc.SetProgram(kInstaller, 0);
}

void PrepareUpgrade(VirtualPc& pc) {
  Prepare(pc);
  pc.PutFile("C:\\KV\\KV.EXE", "the previous release");
  pc.PutFile("C:\\KV\\NODELIST.AUT", "the old node list");
  pc.PutFile("C:\\DOS\\COMMAND.COM", "the command interpreter");
  pc.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  // The previous release exports its configuration, as on DOS.
  pc.SetChildHook([](VirtualPc& p, const std::string&, const std::string& tail) {
    if (tail.find(" EXPORT ") != std::string::npos) p.PutFile("C:\\KV\\KVARREL.AUT", "the configuration");
  });
}

// The keys of the road up to step `steps`: the title page's key, the
// agreement, F10 for the test, F10 to install anyway, the install directory.
void TypeSteps(VirtualPc& pc, int steps) {
  const char* texts[] = {"x", "agree\r", "", "", "C:\\KV"};
  for (int i = 0; i < steps; ++i) {
    pc.PushPause();
    pc.PushText(texts[i]);
    if (i >= 2) pc.PushExtended(kScanF10);
  }
}

// Runs the installer with those keys; the screen where it stops.
ShownScreen RunTo(int steps, bool upgrade = false) {
  VirtualPc pc;
  upgrade ? PrepareUpgrade(pc) : Prepare(pc);
  TypeSteps(pc, steps);
  RandomSeed = 0;
  pc.Run([] { RunInstaller(); });
  return Shown(pc);
}

// The last screen shown that `is` recognises, on the whole road.
template <class Is>
ShownScreen LastShown(bool upgrade, Is is) {
  VirtualPc pc;
  upgrade ? PrepareUpgrade(pc) : Prepare(pc);
  TypeSteps(pc, 5);
  ShownScreen picture;
  pc.SetUpdateHook([&](VirtualPc& pc) {
    if (is(TextBuffer)) picture = Shown(pc);
  });
  RandomSeed = 0;
  pc.Run([] { RunInstaller(); });
  return picture;
}

bool TestPage(const uint8_t* cells) { return RowHas(cells, 12, "INTEGRITY TEST"); }
bool ProgressPage(const uint8_t* cells) {
  return RowHas(cells, 12, "INSTALLATION PROGRESS") && cells[23 * 160] == 0xC0;
}

PagePicture Page(const char* name, const char* caption, const ShownScreen& screen) {
  return {name, caption, screen, Text(screen), SvgPicture(screen, caption)};
}

// --- The recording.

// Milliseconds: reading a page before its keys, each key typed, and every
// update that no key caused (a gauge step, a file written).
enum { kReadingMs = 2500, kKeyMs = 150, kWorkMs = 120 };

std::string Sgr(uint8_t attr) {
  uint32_t fg = Foreground(attr), bg = Background(attr);
  char text[64];
  snprintf(text, sizeof text, "\x1b[0;38;2;%u;%u;%u;48;2;%u;%u;%um", unsigned(fg >> 16),
           unsigned(fg >> 8 & 0xFF), unsigned(fg & 0xFF), unsigned(bg >> 16),
           unsigned(bg >> 8 & 0xFF), unsigned(bg & 0xFF));
  return text;
}

std::string MoveTo(int row, int col) { return Format("\x1b[%d;%dH", row + 1, col + 1); }

// The cells of `now` from the first to the last that differ from `before`
// in each row (every cell when there is no `before`), then the cursor.
std::string Repaint(const ShownScreen* before, const ShownScreen& now) {
  std::string out;
  int pen = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    int first = 0, last = kScreenCols;
    if (before) {
      while (first < last && SameCell(*before, now, row, first)) ++first;
      while (last > first && SameCell(*before, now, row, last - 1)) --last;
    }
    if (first == last) continue;
    out += MoveTo(row, first);
    for (int col = first; col < last; ++col) {
      uint8_t attr = AttrAt(now, row, col);
      if (attr != pen) out += Sgr(attr);
      pen = attr;
      out += Glyph(CharAt(now, row, col));
    }
  }
  if (now.cursor_shown) return out + MoveTo(now.cursor_row, now.cursor_col) + "\x1b[?25h";
  return out + "\x1b[?25l";
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      out += Format("\\u%04x", static_cast<uint8_t>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Event(int ms, const std::string& text) {
  return Format("[%d.%03d, \"o\", ", ms / 1000, ms % 1000) + Json(text) + "]\n";
}

// The road of a user with a sound release: any key, the agreement, F10 for
// the test, the install directory and F10.
struct Step {
  const char* text;
  bool f10;
};
const Step kFreshSteps[] = {{"x", false}, {"agree\r", false}, {"", true}, {"C:\\KV", true}};

}  // namespace

std::vector<PagePicture> DrawPagePictures() {
  return {
      Page("title", "The title page and its splash box", RunTo(0)),
      Page("licence", "The licence agreement", RunTo(1)),
      Page("release", "The release directory page", RunTo(2)),
      Page("test", "The integrity test page, its gauge full", LastShown(false, TestPage)),
      Page("warning", "The warning page of a failed test", RunTo(3)),
      Page("install", "The install directory page", RunTo(4)),
      Page("progress", "The progress page of a fresh installation", LastShown(false, ProgressPage)),
      Page("fresh-end", "The last screen of a fresh installation", RunTo(5)),
      Page("upgrade", "The progress page of an upgrade", LastShown(true, ProgressPage)),
      Page("upgrade-end", "The last screen of an upgrade", RunTo(5, true)),
  };
}

std::string FreshRoadRecording() {
  VirtualPc pc;
  Prepare(pc);
  pc.PutFile(kArchive, StampedArchive(50000));
  std::string cast =
      "{\"version\": 2, \"width\": 80, \"height\": 25, "
      "\"title\": \"K'Varrel ß1070: a fresh installation\", "
      "\"env\": {\"TERM\": \"xterm-256color\"}}\n";
  int ms = 0;
  size_t step = 0, keys_left = 0;
  pc.SetKeyHook([&](VirtualPc& pc) {
    if (step == sizeof kFreshSteps / sizeof kFreshSteps[0]) return;
    ms += kReadingMs;
    pc.PushText(kFreshSteps[step].text);
    if (kFreshSteps[step++].f10) pc.PushExtended(kScanF10);
    keys_left = pc.keys_left();
  });
  ShownScreen last;
  pc.SetUpdateHook([&](VirtualPc& pc) {
    int typed = static_cast<int>(keys_left - pc.keys_left());
    keys_left = pc.keys_left();
    ms += typed ? typed * kKeyMs : kWorkMs;
    ShownScreen now = Shown(pc);
    cast += Event(ms, Repaint(last.cells.empty() ? nullptr : &last, now));
    last = now;
  });
  RandomSeed = 0;
  pc.Run([] { RunInstaller(); });
  return cast;
}

std::string WithPictures(const std::string& readme, const std::vector<PagePicture>& pictures) {
  std::string out = readme;
  for (const PagePicture& p : pictures) {
    std::string marker = "<!-- picture " + p.name + " -->\n";
    size_t at = out.find(marker);
    if (at == std::string::npos) continue;
    size_t open = out.find("```text\n", at);
    size_t close = out.find("```\n", open + 8);
    if (open == std::string::npos || close == std::string::npos) continue;
    out.replace(open + 8, close - (open + 8), p.text);
  }
  return out;
}

}  // namespace kv
