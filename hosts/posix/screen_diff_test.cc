/*
 * Render's bytes are checked by playing them into a model terminal and comparing its grid with the
 * text buffer they came from. A Screen holds the buffer, ScreenDiff turns it into bytes,
 * TerminalModel applies them, and Expected works out on its own how a cell should look. In the
 * parameterised tests the renderer and the model live side by side through several sends, so the
 * model has to receive each byte in order, and a new model goes together with Invalidate. The
 * later tests set up a renderer of their own for ASCII looks, the scrolling corner and plain
 * lines, and the last one checks the choice of colours without a terminal.
 */
#include "hosts/posix/screen_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace kv {
namespace {

// A strict model of the terminal: it applies what the renderer sends to a
// 25 x 80 grid and records anything it does not expect as an error.
struct ModelCell {
  // A new model is full of bold X in odd colours, so a cell that a first paint leaves out differs
  // from what the page wants there.
  uint32_t ch = 'X';
  int fg = 1, bg = 2;  // ANSI index, 0x1000000 | rgb for 24-bit, -1 default
  bool bold = true, reverse = false;
  bool line_drawing = false;  // ch is then the VT100 letter
};

// Pen, character set, insert mode and cursor carry over from one Feed to the next, as on a real
// terminal. Errors are collected rather than thrown, and a test has to look at `errors` itself.
class TerminalModel {
 public:
  // `acsc` gives the terminal's bytes of the line-drawing letters.
  explicit TerminalModel(const char* acsc = "") {
    // The pairs are letter first, then the terminal's byte, and the table turns them round: "qZ"
    // stores 'q' under 'Z'. A zero entry means that the byte is not in the set.
    for (const char* a = acsc; a[0] && a[1]; a += 2) letter_of_[static_cast<uint8_t>(a[1])] = a[0];
  }
  // Automatic margins without the delayed wrap: the cursor wraps as soon as
  // the last column is written, and the screen scrolls at the last cell.
  void WrapAtOnce() { wrap_at_once_ = true; }

  // Step returns the index after what it consumed, at least one further on, so bad input cannot
  // hold up the loop. Nothing half read is kept between calls: a sequence split over two Feeds
  // counts as an error.
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }

  ModelCell cells[kScreenRows][kScreenCols];
  int row = 7, col = 7;
  int scrolled = 0;
  bool cursor_visible = true;
  std::string cursor_shape;
  std::vector<std::string> errors;

 private:
  size_t Step(const std::string& b, size_t i) {
    uint8_t c = b[i];
    if (c == 0x1b) return Escape(b, i);
    // SO and SI are the second way into and out of the line-drawing set, tracked apart from ESC (
    // 0.
    if (c == 0x0e || c == 0x0f) {
      shifted_ = c == 0x0e;
      return i + 1;
    }
    if (c < 32 || c == 127) {
      errors.push_back("control byte " + std::to_string(c));
      return i + 1;
    }
    uint32_t cp;
    // An undecodable byte is recorded and skipped alone, and reading resumes at the one after it.
    int n = DecodeUtf8(b.data() + i, static_cast<int>(b.size() - i), &cp);
    if (n <= 0) {
      errors.push_back("not UTF-8");
      return i + 1;
    }
    Print(cp);
    return i + n;
  }

  size_t Escape(const std::string& b, size_t i) {
    // ESC ( 0 selects line drawing; another final byte, such as the B of `rmacs`, leaves it.
    if (i + 2 < b.size() && b[i + 1] == '(') {
      dec_ = b[i + 2] == '0';
      return i + 3;
    }
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      errors.push_back("unknown escape");
      return i + 1;
    }
    size_t j = i + 2;
    // The blank is collected with the parameters because the cursor shape needs it: ESC [ 4 blank
    // q gives "4 " and the final q.
    std::string params;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '?') || b[j] == ' ')) params += b[j++];
    if (j >= b.size()) {
      errors.push_back("cut sequence");
      return j;
    }
    Control(params, b[j]);
    return j + 1;
  }

  // There is always at least one number, and one left out counts as 0: "" gives {0}, "38;2;170"
  // gives {38, 2, 170}. The callers read that 0 as a reset or raise it to 1.
  static std::vector<int> Numbers(const std::string& params) {
    std::vector<int> numbers(1, 0);
    for (char c : params) {
      if (c == ';') numbers.push_back(0);
      else numbers.back() = numbers.back() * 10 + (c - '0');
    }
    return numbers;
  }

  void Control(const std::string& params, char final) {
    if (params == "4" && (final == 'h' || final == 'l')) {
      insert_ = final == 'h';
      return;
    }
    bool mode = final == 'h' || final == 'l';
    // The modes ?12 and 34 are accepted without effect. A mode not listed here falls through to
    // the switch and ends as an unknown control.
    if (mode && (params == "?25" || params == "?12" || params == "34")) {
      if (params == "?25") cursor_visible = final == 'h';
      return;
    }
    // This has to come before Numbers, which would count the blank as a digit.
    if (!params.empty() && params.back() == ' ' && final == 'q') {
      cursor_shape = params.substr(0, params.size() - 1);
      return;
    }
    std::vector<int> p = Numbers(params);
    switch (final) {
      case 'H':
        // Positions count from 1 on the wire, and 0 or a missing one means the first: ESC [ H
        // gives row 0, column 0, and ESC [ 16;13H gives row 15, column 12.
        row = std::max(p[0], 1) - 1;
        col = p.size() > 1 ? std::max(p[1], 1) - 1 : 0;
        if (row >= kScreenRows || col >= kScreenCols) errors.push_back("cursor off the page");
        return;
      case 'C':
        // A missing count moves by one, which is what MoveTo sends for a distance of 1. The move
        // stops at the last column.
        col = std::min(col + std::max(p[0], 1), kScreenCols - 1);
        return;
      case '@':  // insert blanks at the cursor, the row's end falls off
        for (int n = std::max(p[0], 1); n > 0; --n) {
          // Copied from the right end, so each cell is read before it is overwritten. The cursor
          // stays, and the character printed next fills the gap.
          for (int c = kScreenCols - 1; c > col; --c) cells[row][c] = cells[row][c - 1];
          cells[row][col] = Blank();
        }
        return;
      case 'J':
        if (p[0] != 2) errors.push_back("partial clear");
        for (auto& r : cells)
          for (auto& cell : r) cell = Blank();
        return;
      case 'm':
        // An empty ESC [ m arrives as {0} and resets the pen, which is the `sgr0` of Look.
        Sgr(p);
        return;
    }
    errors.push_back(std::string("unknown control ") + final);
  }

  // The colours are the terminal's defaults, -1, which no PC colour maps to. In the colour looks a
  // cell that was cleared but not painted is therefore told apart from a painted blank.
  ModelCell Blank() const {
    ModelCell cell;
    cell.ch = ' ';
    cell.fg = cell.bg = -1;
    cell.bold = false;
    return cell;
  }

  // Bright backgrounds (100 to 107) end as errors: the renderer keeps three bits of background, so
  // it has no reason to send them.
  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      int v = p[i];
      if (v == 0) pen_ = Blank();
      else if (v == 1) pen_.bold = true;
      else if (v == 22) pen_.bold = false;
      else if (v == 7) pen_.reverse = true;
      else if (v == 27) pen_.reverse = false;
      else if (v >= 30 && v <= 37) pen_.fg = v - 30;
      else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
      else if (v >= 40 && v <= 47) pen_.bg = v - 40;
      else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? pen_.fg : pen_.bg) = 0x1000000 | p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        // The colour took four more numbers, and the loop adds the fifth step: 38;2;170;85;0 is
        // stored as 0x1AA5500 and reading goes on after the 0.
        i += 4;
      } else {
        errors.push_back("unknown SGR " + std::to_string(v));
      }
    }
  }

  void Print(uint32_t cp) {
    // After column 80 terminals differ in when they wrap, so a character sent there without a new
    // address is an error and is dropped.
    if (col >= kScreenCols) {
      errors.push_back("relies on wrapping");
      return;
    }
    ModelCell cell = pen_;
    cell.ch = cp;
    cell.line_drawing = dec_ || shifted_;
    if (cell.line_drawing) {
      // A model built without `acsc` has an empty table, so a renderer that enters the
      // line-drawing set there is caught at the first character. Otherwise the letter is stored
      // instead of the byte, and the same expectations serve terminals with different bytes.
      if (!letter_of_[cp & 0xFF]) errors.push_back("not a line-drawing byte");
      cell.ch = letter_of_[cp & 0xFF];
    }
    // In insert mode the rest of the row moves right before the character is written, and what
    // stood in the last column is lost.
    if (insert_)
      for (int c = kScreenCols - 1; c > col; --c) cells[row][c] = cells[row][c - 1];
    cells[row][col] = cell;
    ++col;  // at 80 the terminal waits to wrap
    if (wrap_at_once_ && col == kScreenCols) {
      col = 0;
      if (++row == kScreenRows) Scroll();
    }
  }

  // The top row is lost and the cursor stays on the last row. The count lets a test demand that
  // this did not happen.
  void Scroll() {
    ++scrolled;
    row = kScreenRows - 1;
    for (int r = 0; r < kScreenRows - 1; ++r)
      for (int c = 0; c < kScreenCols; ++c) cells[r][c] = cells[r + 1][c];
    for (auto& cell : cells[kScreenRows - 1]) cell = Blank();
  }

  ModelCell pen_ = Blank();
  bool dec_ = false, shifted_ = false, wrap_at_once_ = false, insert_ = false;
  char letter_of_[256] = {};
};

// Here each letter is its own byte, as in xterm's description.
const char kXtermAcsc[] = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// The common look, which tests alter field by field. SetLook decides whether `acsc` can be used,
// so changes to `acsc`, `smacs` and `rmacs` have to be made before it is called.
TerminalLook Look(TerminalLook::Colours colours, bool utf8 = true) {
  return {colours, utf8, "\x1b[H\x1b[2J", "\x1b[m", "\x1b[?25h\x1b[4 q", "\x1b[?25l",
          kXtermAcsc, "\x1b(0", "\x1b(B", false, nullptr, nullptr};
}

// Bits 0 and 2 change places: PC blue, 1, is ANSI 4, and PC cyan, 3, is ANSI 6. The table is
// written out rather than taken from the renderer, so a slip in the renderer's own conversion
// shows.
const int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
const uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                           0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                           0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// How a cell of the buffer must look on the terminal.
ModelCell Expected(const TerminalLook& look, uint8_t ch, uint8_t attr) {
  // This holds for looks with Unicode only: it knows neither line-drawing letters nor the full
  // block as a reversed blank. The ASCII tests name their cells by hand.
  ModelCell cell;
  cell.ch = ch ? Cp437ToUnicode(ch) : ' ';
  cell.fg = cell.bg = -1;
  cell.bold = false;
  // Bit 7, blink, is dropped: attribute 9Fh is white (15) on blue (1), the same as 1Fh.
  int fg = attr & 15, bg = (attr >> 4) & 7;
  switch (look.colours) {
    case TerminalLook::kMono:
      // Without colours just two things survive: a bright foreground is bold, and a background
      // other than black is reverse video.
      cell.bold = fg & 8;
      cell.reverse = bg != 0;
      break;
    case TerminalLook::kAnsi8:
      // Eight colours show brightness as bold: attribute 14 is bold with ANSI colour 3.
      cell.bold = fg & 8;
      cell.fg = kAnsiOfPc[fg & 7];
      cell.bg = kAnsiOfPc[bg];
      break;
    case TerminalLook::kAnsi16:
      // Sixteen colours have bright ones of their own: attribute 14 becomes 3 + 8 = 11, which the
      // model reads from SGR 93.
      cell.fg = kAnsiOfPc[fg & 7] + (fg & 8);
      cell.bg = kAnsiOfPc[bg];
      break;
    case TerminalLook::kTrueColour:
      cell.fg = 0x1000000 | kVga[fg];
      cell.bg = 0x1000000 | kVga[bg];
      break;
  }
  return cell;
}

// A buffer of two bytes per cell, code then attribute, that starts as grey blanks on black with
// the cursor hidden.
struct Screen {
  uint8_t cells[kScreenBytes];
  uint8_t row = 0, col = 0;
  bool cursor = false;

  Screen() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 7;
    }
  }
  // Text that passes column 79 runs on into the next row, and there is no check at the end of the
  // buffer: r * 80 + c plus the length must stay within the 2000 cells. The bytes are code page
  // 437 codes.
  void Put(int r, int c, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[(r * kScreenCols + c + i) * 2] = static_cast<uint8_t>(text[i]);
      cells[(r * kScreenCols + c + i) * 2 + 1] = attr;
    }
  }
  void Attr(int r, int c, int count, uint8_t attr) {
    for (int i = 0; i < count; ++i) cells[(r * kScreenCols + c + i) * 2 + 1] = attr;
  }
  ScreenState State() const { return {cells, row, col}; }
};

// A page as the installer draws it: header, status line, frame, a gauge.
Screen Page() {
  Screen s;
  s.Put(0, 0, "INSTALLATION: ", 3);
  s.Put(0, 14, "F10", 14);
  s.Put(0, 72, "K'Varrel", 7);
  // The literal is in two parts because a hex escape takes every hex digit that follows: written
  // as one, the digits of 1070 would join E1h.
  s.Put(1, 67, "\xe1" "1070/Install", 7);
  s.Put(2, 0, "\xda" + std::string(78, '\xc4') + "\xbf", 3);
  for (int r = 3; r < 23; ++r) {
    s.Put(r, 0, "\xb3", 3);
    s.Put(r, 79, "\xb3", 3);
  }
  s.Put(23, 0, "\xc0" + std::string(78, '\xc4') + "\xd9", 3);
  // Put after the frame, since it overwrites columns 1 to 21 of the top line. Column 40 is still a
  // line, and the ASCII tests rely on that.
  s.Put(2, 1, "SOFTWARE INSTALLATION", 3);
  s.Put(15, 12, std::string(57, '\xf9'), 14);
  // One cell for each kind of code from column 12 on: three shades, the full block in column 15,
  // double lines and corners, and a small square in column 22. The ASCII tests look these columns
  // up by number.
  s.Put(17, 12, "\xb0\xb1\xb2\xdb\xcd\xba\xc9\xbb\xc8\xbc\xfe", 0x1F);
  s.row = 15;
  s.col = 12;
  return s;
}

class ScreenDiffTest : public ::testing::TestWithParam<TerminalLook::Colours> {
 protected:
  void SetUp() override {
    // The renderer keeps the pointer, so the look is a member that lives as long as it does.
    look_ = Look(GetParam());
    diff_.SetLook(&look_);
  }

  // Renders until in step (`room` may force several calls); feeds the model.
  std::string Send(const Screen& s, int room = 1 << 16) {
    std::string sent;
    std::vector<char> out(room);
    // Render runs at least once, so an empty result means that it had nothing to send. With
    // kMinRoom, 512, the cells stop once 512 - 3 * 128 = 128 bytes are passed; the clear fits
    // below that, so each call gets at least one cell further and the loop ends.
    do {
      int n = diff_.Render(s.State(), s.cursor, out.data(), room);
      sent.append(out.data(), n);
    } while (!diff_.InSync());
    // Fed in one piece after the loop, as the model does not join sequences across calls.
    model_.Feed(sent);
    return sent;
  }

  void ExpectShown(const Screen& s, const std::string& when) {
    // A failed ASSERT leaves this helper only, not the test that called it; a test that must stop
    // asks HasFailure.
    ASSERT_EQ(model_.errors, std::vector<std::string>{}) << when;
    int wrong = 0;
    for (int r = 0; r < kScreenRows; ++r) {
      // At most five wrong cells are reported; after that the remaining rows are passed over. A
      // broken repaint would otherwise print up to 2000 messages.
      for (int c = 0; c < kScreenCols && wrong < 5; ++c) {
        const uint8_t* cell = s.cells + (r * kScreenCols + c) * 2;
        ModelCell want = Expected(look_, cell[0], cell[1]);
        const ModelCell& got = model_.cells[r][c];
        bool same = got.ch == want.ch && got.fg == want.fg && got.bg == want.bg &&
                    got.bold == want.bold && got.reverse == want.reverse;
        if (!same) ++wrong;
        EXPECT_TRUE(same) << when << ": cell " << r << "," << c << " shows U+" << std::hex << got.ch
                          << " fg " << got.fg << " bg " << got.bg << " wanted U+" << want.ch << " fg "
                          << want.fg << " bg " << want.bg;
      }
    }
    if (s.cursor) {  // a hidden cursor may stand anywhere
      EXPECT_EQ(model_.row, s.row) << when;
      EXPECT_EQ(model_.col, s.col) << when;
    }
    EXPECT_EQ(model_.cursor_visible, s.cursor) << when;
  }

  TerminalLook look_;
  ScreenDiff diff_;
  TerminalModel model_;
};

TEST_P(ScreenDiffTest, FirstPaintShowsEveryCell) {
  Screen page = Page();
  std::string sent = Send(page);
  // Three bytes of `sgr0`, then seven of `clear`. The reset goes first because many terminals
  // clear with the background colour in force.
  EXPECT_EQ(sent.substr(0, 10), "\x1b[m\x1b[H\x1b[2J") << "clears first";
  ExpectShown(page, "first paint");
}

TEST_P(ScreenDiffTest, NothingChangedSendsNothing) {
  Screen page = Page();
  Send(page);
  EXPECT_EQ(Send(page), "");
}

TEST_P(ScreenDiffTest, GaugeStepSendsAFewDozenBytes) {
  Screen page = Page();
  Send(page);
  // Two runs change, so two cursor addresses and two colour changes go out. 24-bit colour costs
  // most: its two colour changes alone take 59 of the 100 bytes.
  page.Attr(15, 12, 3, 0x70);
  page.Put(16, 40, " 5%", 14);
  std::string sent = Send(page);
  EXPECT_LT(sent.size(), 100u) << sent;
  ExpectShown(page, "gauge step");
}

// The extraction's gauge, two cells a step; the cursor is hidden and
// stands elsewhere. The first step also sets the colours; the others are
// only the cells they fill.
TEST_P(ScreenDiffTest, GaugeStepSendsAtMostTwentyBytes) {
  Screen page = Page();
  page.row = 22;
  page.col = 10;
  Send(page);
  for (int filled = 2; filled <= 56; filled += 2) {
    // The whole gauge so far is set again, but cells already shown that way are skipped. At 4 just
    // columns 14 and 15 differ, and the cursor was left at column 14 by the step before, so
    // neither a move nor a colour is needed.
    page.Attr(15, 12, filled, 0x70);
    std::string sent = Send(page);
    if (filled > 2) {
      EXPECT_LE(sent.size(), 20u) << "cells " << filled << ": " << sent;
    }
  }
  ExpectShown(page, "gauge full");
}

TEST_P(ScreenDiffTest, RandomChangesKeepTheTerminalEqualToTheBuffer) {
  // The fixed seed gives the same changes in each run, so a failing round can be repeated.
  std::mt19937 random(1070);
  auto below = [&](int n) { return static_cast<int>(random() % n); };
  // The large room takes a frame in one call; the smallest allowed one cuts it into many, which
  // tests that a frame resumes where it stopped.
  for (int room : {1 << 16, int(ScreenDiff::kMinRoom)}) {
    Screen s = Page();
    TerminalModel fresh;
    model_ = fresh;
    // Goes with the new model: the renderer would otherwise take the last frame for shown and skip
    // cells that the model does not have.
    diff_.Invalidate();
    for (int round = 0; round < 150; ++round) {
      // About one round in four changes the page heavily; the others make 0 to 11 changes, so a
      // round without a change occurs too.
      int changes = below(4) == 0 ? 400 : below(12);
      for (int k = 0; k < changes; ++k) {
        // The length is 1 to 80 - c, so a run stays within its row.
        int r = below(kScreenRows), c = below(kScreenCols), len = 1 + below(kScreenCols - c);
        switch (below(3)) {
          case 0: s.Attr(r, c, len, static_cast<uint8_t>(random())); break;
          case 1: s.Put(r, c, std::string(1, static_cast<char>(random())), static_cast<uint8_t>(random())); break;
          case 2: s.Put(r, c, std::string(len, static_cast<char>(random())), s.cells[(r * 80 + c) * 2 + 1]); break;
        }
      }
      s.row = static_cast<uint8_t>(below(kScreenRows));
      s.col = static_cast<uint8_t>(below(kScreenCols));
      s.cursor = below(2);
      Send(s, room);
      ExpectShown(s, "round " + std::to_string(round) + " room " + std::to_string(room));
      // Once the two have parted, later rounds would only repeat the failure.
      if (HasFailure()) return;
    }
  }
}

TEST_P(ScreenDiffTest, InvalidatePaintsAllAgain) {
  Screen page = Page();
  Send(page);
  TerminalModel garbled;  // the terminal was resized or a child program wrote on it
  model_ = garbled;
  // This also forgets whether the cursor is shown. The new model starts with a visible one, so the
  // hide string has to go out again.
  diff_.Invalidate();
  Send(page);
  ExpectShown(page, "repaint");
}

TEST_P(ScreenDiffTest, CursorStringsOnlyOnChange) {
  Screen page = Page();
  page.cursor = true;
  EXPECT_NE(Send(page).find("\x1b[?25h"), std::string::npos);
  page.col = 20;
  // From column 12 to 20 in the same row is a move of 8, and the show string is not repeated.
  EXPECT_EQ(Send(page), "\x1b[8C");
  page.cursor = false;
  // Hiding sends no move, since a hidden cursor may stay where it is.
  EXPECT_EQ(Send(page), "\x1b[?25l");
  ExpectShown(page, "hidden");
}

INSTANTIATE_TEST_SUITE_P(Colours, ScreenDiffTest,
                         ::testing::Values(TerminalLook::kMono, TerminalLook::kAnsi8,
                                           TerminalLook::kAnsi16, TerminalLook::kTrueColour));

// A terminal that scrolls when its bottom-right cell is written: a full
// repaint never scrolls it, and puts the corner in by inserting before it
// where the terminal can insert.
TEST(ScreenDiffLastCellTest, FullRepaintLeavesTheScreenUnscrolled) {
  // The first two insert one blank and need nothing to end it; the third switches a mode on and
  // off. In the last the corner cannot be written.
  struct {
    const char* how;
    const char* insert_on;
    const char* insert_off;
  } cases[] = {
      {"ich1", "\x1b[@", nullptr},
      {"ich 1", "\x1b[1@", nullptr},
      {"insert mode", "\x1b[4h", "\x1b[4l"},
      {"no way to insert", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    TerminalLook look = Look(TerminalLook::kAnsi16);
    look.last_cell_scrolls = true;
    look.insert_on = c.insert_on;
    look.insert_off = c.insert_off;
    ScreenDiff diff;
    diff.SetLook(&look);
    Screen s = Page();
    s.Put(24, 0, std::string(79, '-') + "#", 0x70);  // a row reaching the corner
    TerminalModel model;
    model.WrapAtOnce();
    std::vector<char> out(1 << 16);
    // On the bottom row '#' goes into column 78 first; then '-' is inserted there and pushes it to
    // column 79. The cursor stops at column 79 without passing it, so the model has no cause to
    // scroll. One call is enough with this much room.
    model.Feed(std::string(out.data(), diff.Render(s.State(), false, out.data(), int(out.size()))));
    EXPECT_EQ(model.errors, std::vector<std::string>{}) << c.how;
    EXPECT_EQ(model.scrolled, 0) << c.how;
    EXPECT_EQ(model.cells[0][72].ch, uint32_t('K')) << c.how;
    EXPECT_EQ(model.cells[24][78].ch, uint32_t('-')) << c.how;
    EXPECT_EQ(model.cells[24][78].bg, 7) << c.how;
    // Without a way to insert, the corner keeps the blank and the default background that the
    // clear left.
    EXPECT_EQ(model.cells[24][79].ch, uint32_t(c.insert_on ? '#' : ' ')) << c.how;
    EXPECT_EQ(model.cells[24][79].bg, c.insert_on ? 7 : -1) << c.how;
  }
}

// Without a UTF-8 locale: ASCII as it is, lines through the terminal's own
// line-drawing set, the rest as plain ASCII.
TEST(ScreenDiffAsciiTest, LineDrawingThroughTheTerminalsSet) {
  const char kTmuxAcsc[] = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  // Pairs such as q drawn by Z: the line code C4h goes out as Z, and the model turns it back into
  // q. One table of expected letters therefore fits both terminals.
  const char kOddAcsc[] = "qZxYlXkWjVmUtTuSvRwQnPaO0N";  // a terminal with its own bytes
  for (const char* acsc : {kTmuxAcsc, kOddAcsc}) {
    TerminalLook look = Look(TerminalLook::kAnsi16, false);
    look.acsc = acsc;
    ScreenDiff diff;
    diff.SetLook(&look);
    Screen s = Page();
    std::vector<char> out(1 << 16);
    std::string sent(out.data(), diff.Render(s.State(), false, out.data(), int(out.size())));
    for (unsigned char c : sent) EXPECT_LT(c, 128) << "only ASCII goes out";
    TerminalModel model(acsc);
    model.Feed(sent);
    ASSERT_EQ(model.errors, std::vector<std::string>{});
    struct {
      int row, col;
      char shown;
      bool line_drawing;
    } cells[] = {
        {2, 0, 'l', true},   {2, 40, 'q', true},   {2, 79, 'k', true},  {10, 0, 'x', true},
        {23, 0, 'm', true},  {23, 79, 'j', true}, {17, 12, 'a', true}, {17, 14, 'a', true},
        {17, 15, ' ', false}, {17, 16, 'q', true}, {17, 17, 'x', true}, {17, 18, 'l', true},
        {17, 19, 'k', true}, {17, 20, 'm', true}, {17, 21, 'j', true}, {17, 22, '#', false},
        {1, 67, 'B', false}, {15, 12, '.', false}, {2, 1, 'S', false}, {0, 14, 'F', false},
    };
    for (const auto& c : cells) {
      EXPECT_EQ(model.cells[c.row][c.col].ch, uint32_t(c.shown)) << c.row << "," << c.col;
      EXPECT_EQ(model.cells[c.row][c.col].line_drawing, c.line_drawing) << c.row << "," << c.col;
    }
    EXPECT_EQ(model.cells[17][12].bg, 4) << "colours as ever";
  }
}

// The full block is never the set's: many sets name one that the terminal
// behind them lacks, and it shows as a digit 0. A blank in reverse video is
// the block on every terminal; the half blocks take their ASCII look.
TEST(ScreenDiffAsciiTest, BlocksWithoutUnicode) {
  const char kTmuxAcsc[] = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  for (TerminalLook::Colours colours : {TerminalLook::kAnsi16, TerminalLook::kMono}) {
    TerminalLook look = Look(colours, false);
    look.acsc = kTmuxAcsc;
    ScreenDiff diff;
    diff.SetLook(&look);
    Screen s = Page();
    s.Put(6, 10, "\xdb\xdb  \xdb\xdb", 0x71);  // a logo row: blue on grey
    // Half blocks lie above DAh, outside the line-drawing range, so they go out as plain
    // characters even with a usable set.
    s.Put(7, 10, "\xdf\xdf\xdc\xdc\xdd\xde", 0x71);
    std::vector<char> out(1 << 16);
    std::string sent(out.data(), diff.Render(s.State(), false, out.data(), int(out.size())));
    TerminalModel model(kTmuxAcsc);
    model.Feed(sent);
    ASSERT_EQ(model.errors, std::vector<std::string>{});
    bool mono = colours == TerminalLook::kMono;
    for (int col : {10, 11, 14, 15}) {
      const ModelCell& block = model.cells[6][col];
      EXPECT_EQ(block.ch, uint32_t(' ')) << col;
      EXPECT_FALSE(block.line_drawing) << col;
      // In colour the reverse blank shows blue; in monochrome the page's
      // reverse video turned back: a dark cell beside the light ones.
      EXPECT_EQ(block.reverse, !mono) << col;
      EXPECT_EQ(model.cells[6][12].reverse, mono) << "the blanks between";
    }
    EXPECT_EQ(model.cells[7][10].ch, uint32_t('~'));
    EXPECT_EQ(model.cells[7][12].ch, uint32_t('_'));
    EXPECT_EQ(model.cells[7][14].ch, uint32_t('|'));
    EXPECT_EQ(model.cells[7][12].reverse, mono) << "a half block is no block";
    EXPECT_FALSE(model.cells[6][16].reverse) << "reverse video ends with the block";
  }
}

// TERM=ansi maps its line drawing to code page 437 bytes, which a Latin-1
// or UTF-8 terminal mis-decodes: such a set is not used.
TEST(ScreenDiffAsciiTest, ASetOfEightBitBytesIsNotUsed) {
  const char kAnsiAcsc[] =
      "+\020,\021-\030.\0310\333`\004a\261f\370g\361h\260j\331k\277l\332m\300n\305o~p\304q\304"
      "r\304s_t\303u\264v\301w\302x\263y\363z\362{\343|\330}\234~\376";
  TerminalLook look = Look(TerminalLook::kAnsi8, false);
  look.acsc = kAnsiAcsc;
  // Not a form the model knows: if the renderer entered this set, SGR 11 would be recorded as an
  // error.
  look.smacs = "\x1b[11m";
  look.rmacs = "\x1b[10m";
  ScreenDiff diff;
  // SetLook refuses the set as a whole at its second byte, 10h, which is below the printable
  // range.
  diff.SetLook(&look);
  Screen s = Page();
  std::vector<char> out(1 << 16);
  std::string sent(out.data(), diff.Render(s.State(), false, out.data(), int(out.size())));
  for (unsigned char c : sent) ASSERT_LT(c, 128) << "only 7-bit bytes go out";
  TerminalModel model;
  model.Feed(sent);
  ASSERT_EQ(model.errors, std::vector<std::string>{});
  EXPECT_EQ(model.cells[2][0].ch, uint32_t('+'));
  EXPECT_EQ(model.cells[2][40].ch, uint32_t('-'));
  EXPECT_EQ(model.cells[5][79].ch, uint32_t('|'));
}

TEST(ScreenDiffAsciiTest, WithoutLineDrawingSetPlainAscii) {
  TerminalLook look = Look(TerminalLook::kMono, false);
  // `acsc` is still there, but without the strings that switch the set it cannot be used, and the
  // letters fall back to + - | and #.
  look.smacs = look.rmacs = nullptr;
  ScreenDiff diff;
  diff.SetLook(&look);
  Screen s = Page();
  std::vector<char> out(1 << 16);
  std::string sent(out.data(), diff.Render(s.State(), false, out.data(), int(out.size())));
  TerminalModel model;
  model.Feed(sent);
  ASSERT_EQ(model.errors, std::vector<std::string>{});
  EXPECT_EQ(model.cells[2][0].ch, uint32_t('+'));
  EXPECT_EQ(model.cells[2][1].ch, uint32_t('S'));
  EXPECT_EQ(model.cells[2][40].ch, uint32_t('-'));
  EXPECT_EQ(model.cells[5][79].ch, uint32_t('|'));
  EXPECT_EQ(model.cells[17][12].ch, uint32_t('#'));
  EXPECT_EQ(model.cells[17][15].ch, uint32_t(' '));
  for (unsigned char c : sent) EXPECT_LT(c, 128);
}

// For a terminal too small to show the page: the rows that hold text, top
// to bottom, without their trailing blanks.
TEST(ScreenDiffLinesTest, RowsWithTextAsPlainLines) {
  Screen s;
  s.Put(0, 0, "K'Varrel installation cancelled.", 7);
  // The two blanks at the end are cut even though they have a coloured background; the two before
  // the frame stay.
  s.Put(3, 2, "\xda\xc4\xc4\xbf ok  ", 0x1F);
  // Byte 5 * 160 is the first cell of row 5. The row holds nothing but this NUL and blanks, so it
  // gives no line.
  s.cells[5 * 160] = 0;  // a NUL shows as a blank
  s.Put(24, 79, "\xe1", 7);
  struct {
    bool utf8;
    std::string lines;
  } cases[] = {
      {true, "K'Varrel installation cancelled.\r\n  \u250c\u2500\u2500\u2510 ok\r\n" +
                 std::string(79, ' ') + "\u00df\r\n"},
      {false, "K'Varrel installation cancelled.\r\n  +--+ ok\r\n" + std::string(79, ' ') + "B\r\n"},
  };
  for (const auto& c : cases) {
    TerminalLook look = Look(TerminalLook::kAnsi16, c.utf8);
    ScreenDiff diff;
    diff.SetLook(&look);
    // 25 rows of 80 cells at up to three bytes of UTF-8, plus CR LF, make 6050 bytes.
    std::vector<char> out(ScreenDiff::kLinesRoom);
    EXPECT_EQ(std::string(out.data(), diff.Lines(s.State(), out.data())), c.lines) << c.utf8;
  }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// 24-bit colour only where the terminal can show it: its description says
// so, or COLORTERM does under a TERM that is not GNU screen's (which passes
// the variable on from the terminal around it and shows 38;2 as faint).
TEST(ChooseColoursTest, TrueColourOnlyWhereTheTerminalShowsIt) {
  // The cases sit at the edges of the rule. "screenplay" is not of the screen family, as only the
  // end, a dot or a dash may follow the name; a missing TERM contradicts nothing; the
  // description's own word wins even under screen; and fewer than 8 colours, -1 included, stay
  // monochrome whatever COLORTERM says.
  const struct {
    int colours;
    bool entry_rgb;
    const char* term;
    const char* colorterm;
    TerminalLook::Colours want;
  } cases[] = {
      {256, false, "xterm-256color", "truecolor", TerminalLook::kTrueColour},
      {256, false, "xterm-256color", "24bit", TerminalLook::kTrueColour},
      {8, false, "xterm", "truecolor", TerminalLook::kTrueColour},
      {256, false, "tmux-256color", "truecolor", TerminalLook::kTrueColour},
      {256, false, "screen-256color", "truecolor", TerminalLook::kAnsi16},
      {8, false, "screen", "truecolor", TerminalLook::kAnsi8},
      {256, false, "screen.xterm-256color", "24bit", TerminalLook::kAnsi16},
      {256, false, "screenplay", "truecolor", TerminalLook::kTrueColour},
      {256, true, "screen-256color", nullptr, TerminalLook::kTrueColour},
      {16777216, true, "xterm-direct", nullptr, TerminalLook::kTrueColour},
      {256, false, "xterm-256color", "rxvt-xpm", TerminalLook::kAnsi16},
      {256, false, "xterm-256color", nullptr, TerminalLook::kAnsi16},
      {256, false, nullptr, "truecolor", TerminalLook::kTrueColour},
      {2, false, "xterm-mono", "truecolor", TerminalLook::kMono},
      {-1, false, "dumb", nullptr, TerminalLook::kMono},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseColours(c.colours, c.entry_rgb, c.term, c.colorterm), c.want)
        << (c.term ? c.term : "(no TERM)") << " COLORTERM=" << (c.colorterm ? c.colorterm : "(unset)");
  }
}

}  // namespace
}  // namespace kv
