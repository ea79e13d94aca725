// The title, licence and release pages as a user meets them on a real terminal.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// PC colours: 0 black, 1 blue, 3 cyan, 7 light grey, 14 yellow.
const int kBlack = 0, kBlue = 1, kCyan = 3, kGrey = 7, kYellow = 14;
const int kAny = -9;

// The PC colour behind a colour the terminal reports. ANSI counts red, green,
// blue from bit 0 where the PC counts blue, green, red; an 8-colour terminal
// shows the bright half as bold, a 24-bit one gets the VGA palette.
int PcColour(int shown, bool bold) {
  if (shown < 0) return -1;
  if (shown & 0x1000000) {
    int r = (shown >> 16) & 255, g = (shown >> 8) & 255, b = shown & 255;
    if (r == 0xAA && g == 0x55 && b == 0) return 6;  // brown
    bool bright = r == 0x55 || r == 0xFF;
    return (b >= 0xAA) | (g >= 0xAA) << 1 | (r >= 0xAA) << 2 | (bright ? 8 : 0);
  }
  if (shown > 15) return -2;  // a 256-colour index: never sent
  int pc = (shown & 1) << 2 | (shown & 2) | (shown & 4) >> 2 | (shown & 8);
  return bold && pc < 8 ? pc + 8 : pc;
}
int Fg(const Cell& c) { return PcColour(c.fg, c.bold); }
int Bg(const Cell& c) { return PcColour(c.bg, false); }

// The characters of `len` cells from the last snapshot.
std::string Text(TmuxSession& t, int row, int col, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) s += t.At(row, col + i).ch;
  return s;
}

// The first of `len` cells whose colours differ; empty when all match.
std::string OffColour(TmuxSession& t, int row, int col, int len, int fg, int bg) {
  for (int i = 0; i < len; ++i) {
    Cell c = t.At(row, col + i);
    if ((fg != kAny && Fg(c) != fg) || (bg != kAny && Bg(c) != bg))
      return "cell " + std::to_string(row) + "," + std::to_string(col + i) + " '" + c.ch +
             "' in " + std::to_string(Fg(c)) + " on " + std::to_string(Bg(c));
  }
  return "";
}

std::string Pad(std::string s, int width) {
  s.resize(width, ' ');
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Polls the snapshot until the cells hold `text`.
bool WaitForCells(TmuxSession& t, int row, int col, const std::string& text, int timeout_ms = 3000) {
  return Eventually(
      [&] {
        t.Snapshot();
        std::string shown;
        for (int i = 0; shown.size() < text.size() && i < 80; ++i) shown += t.At(row, col + i).ch;
        return shown == text;
      },
      timeout_ms);
}

bool WaitForCursor(TmuxSession& t, int row, int col, int timeout_ms = 3000) {
  return Eventually(
      [&] {
        int r = -1, c = -1;
        bool visible = false;
        t.Cursor(&r, &c, &visible);
        return r == row && c == col && visible;
      },
      timeout_ms);
}

bool Shows(TmuxSession& t, const std::string& text) { return t.WaitFor(text, 0); }

// A directory of its own holding copies of the demo release.
struct Release {
  TempDir dir{"pages"};
  Release() {
    Shell("cp " + BuildDir() + "/demo/KV-1070Z.EXE " + BuildDir() + "/demo/KV-1070Z.ZIP " +
          ShellQuote(dir.path()));
  }
  std::string Archive() const { return dir / "KV-1070Z.ZIP"; }
  // The directory as DOS names it: C:, the host path with backslashes, upper case.
  std::string DosName() const {
    char buf[PATH_MAX];
    std::string dos = "C:" + std::string(realpath(dir.path().c_str(), buf) ? buf : dir.path());
    std::replace(dos.begin(), dos.end(), '/', '\\');
    for (char& c : dos) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return dos;
  }
};

// The title page with its splash box; the prompt alone shows earlier while
// typed-ahead keys are being dropped.
bool WaitForTitle(TmuxSession& t) { return t.WaitFor("Calverine Edition"); }

bool ToReleasePage(TmuxSession& t) {
  if (!WaitForTitle(t)) return false;
  t.Type("x");
  if (!t.WaitFor("if you understand and accept")) return false;
  t.Type("agree");
  t.Key("Enter");
  return t.WaitFor("DIRECTORY CONTAINING RELEASE");
}

// The field editor overwrites from its cursor: blank all 56 cells first.
void ReplaceDirectoryField(TmuxSession& t, const std::string& text) {
  t.Key("Home");
  t.Type(std::string(56, ' '));
  t.Key("Home");
  t.Type(text);
}

bool InSplashArea(int row, int col) { return row >= 3 && row <= 19 && col >= 4 && col <= 74; }

// Every cell of the screen: character and PC colours.
std::vector<std::string> Picture(TmuxSession& t) {
  std::vector<std::string> cells;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      Cell cell = t.At(r, c);
      cells.push_back(cell.ch + "/" + std::to_string(Fg(cell)) + "/" + std::to_string(Bg(cell)));
    }
  return cells;
}

// Checks the title page in the last snapshot; returns its picture.
std::vector<std::string> ExpectTitlePage(TmuxSession& t) {
  const std::string word = "*INSTALLATION*";
  std::vector<int> colours = WordColours(139);
  // The words fill rows 0 to 23 and run on under the prompt: the 138th ends
  // row 23 with its first two characters, the 139th lies wholly in row 24.
  int last_word_seen = -1;
  std::string wrong;
  for (int r = 0; r < 24 && wrong.empty(); ++r)
    for (int c = 0; c < 80 && wrong.empty(); ++c) {
      if (InSplashArea(r, c)) continue;
      int i = r * 80 + c;
      Cell cell = t.At(r, c);
      if (cell.ch != std::string(1, word[i % 14]) || Fg(cell) != colours[i / 14] || Bg(cell) != kBlack)
        wrong = "cell " + std::to_string(r) + "," + std::to_string(c) + " '" + cell.ch + "' in " +
                std::to_string(Fg(cell)) + " on " + std::to_string(Bg(cell));
      last_word_seen = i / 14;
    }
  EXPECT_EQ("", wrong);
  EXPECT_EQ(137, last_word_seen);
  const int first_five[] = {13, 12, 14, 1, 5};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(word, Text(t, 0, 14 * k, 14)) << "word " << k;
    EXPECT_EQ("", OffColour(t, 0, 14 * k, 14, first_five[k], kBlack)) << "word " << k;
  }

  EXPECT_EQ(Pad(std::string(18, ' ') + "Press any key to begin installation procedure", 80),
            Text(t, 24, 0, 80));
  EXPECT_EQ("", OffColour(t, 24, 0, 80, kBlack, kGrey));

  for (int r = 3; r <= 19; ++r) EXPECT_EQ("", OffColour(t, r, 4, 71, kAny, kGrey)) << "row " << r;
  EXPECT_EQ("╒" + Repeat("═", 67) + "╕", Text(t, 3, 5, 69));
  EXPECT_EQ("╘" + Repeat("═", 67) + "╛", Text(t, 19, 5, 69));
  for (int r = 4; r <= 18; ++r) {
    EXPECT_EQ("│", Text(t, r, 5, 1)) << "row " << r;
    EXPECT_EQ("│", Text(t, r, 73, 1)) << "row " << r;
    EXPECT_EQ(" ", Text(t, r, 4, 1)) << "row " << r;
    EXPECT_EQ(" ", Text(t, r, 74, 1)) << "row " << r;
  }
  EXPECT_EQ("", OffColour(t, 3, 5, 69, kBlack, kGrey));
  EXPECT_EQ("", OffColour(t, 19, 5, 69, kBlack, kGrey));
  // The logo's colour: blue on grey.
  EXPECT_EQ("Calverine Edition", Text(t, 12, 32, 17));
  EXPECT_EQ("", OffColour(t, 12, 32, 17, kBlue, kGrey));
  return Picture(t);
}

TEST(Pages, TitlePageIsTheSameOnEveryRunAndAKeyEndsIt) {
  std::vector<std::string> pictures[2];
  for (auto& picture : pictures) {
    Release release;
    TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
    ASSERT_TRUE(WaitForTitle(tmux));
    tmux.Snapshot();
    picture = ExpectTitlePage(tmux);
    tmux.Type("q");
    EXPECT_TRUE(tmux.WaitFor("SOFTWARE LICENSE AGREEMENT"));
  }
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST(Pages, KeysTypedBeforeTheSplashBoxAreDropped) {
  Release release;
  // The keys reach the terminal (its echo shows them) before the program
  // starts: it waits for the file `go`.
  TmuxSession tmux(release.dir.path(), "while [ ! -e go ]; do sleep 0.02; done; ./KV-1070Z.EXE");
  tmux.Type("x");
  tmux.Type("agree");
  tmux.Key("Enter");
  tmux.Key("F10");
  ASSERT_TRUE(tmux.WaitFor("^[[21~"));
  Shell("touch " + ShellQuote(release.dir / "go"));
  ASSERT_TRUE(WaitForTitle(tmux));
  ASSERT_TRUE(InputTaken(tmux, "Press any key to begin installation procedure"));
  EXPECT_FALSE(Shows(tmux, "SOFTWARE LICENSE AGREEMENT"));
  EXPECT_NE(0, tmux.ProgramPid());

  // Several keys at once end the page together; none reaches the licence field.
  tmux.Type("qagree");
  ASSERT_TRUE(tmux.WaitFor("if you understand and accept"));
  // Keys act in turn: once an x typed now shows alone, "agree" is gone.
  tmux.Type("x");
  EXPECT_TRUE(WaitForCursor(tmux, 21, 63));
  tmux.Snapshot();
  EXPECT_EQ("x    ", Text(tmux, 21, 62, 5));
  EXPECT_FALSE(Shows(tmux, "DIRECTORY CONTAINING RELEASE"));
}

TEST(Pages, CtrlCStopsNothingAndTheTerminalComesBack) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WaitForTitle(tmux));
  tmux.Key("C-c");  // a key like any other here
  ASSERT_TRUE(tmux.WaitFor("if you understand and accept"));
  EXPECT_NE(0, tmux.ProgramPid());

  tmux.Type("ag");
  ASSERT_TRUE(WaitForCursor(tmux, 21, 64));
  tmux.Key("C-c");  // ignored by the field editor: editing goes on where it was
  tmux.Type("r");  // acted on after it
  EXPECT_TRUE(WaitForCursor(tmux, 21, 65));
  EXPECT_NE(0, tmux.ProgramPid());
  tmux.Snapshot();
  EXPECT_EQ("agr  ", Text(tmux, 21, 62, 5));

  tmux.Key("Escape");
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ("K'Varrel installation cancelled.", tmux.Row(0));
  std::vector<std::string> lines = tmux.Lines();
  for (size_t r = 1; r < lines.size(); ++r) EXPECT_EQ("", lines[r]) << "row " << r;
  EXPECT_EQ(tmux.ModesBefore(), tmux.ModesAfter());
  EXPECT_NE("", tmux.ModesBefore());
  int row = 0, col = 0;
  bool visible = false;
  tmux.Cursor(&row, &col, &visible);
  EXPECT_TRUE(visible);
}

TEST(Pages, SmallTerminalShowsTheNoticeUntilEnlarged) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE", 80, 24);
  ASSERT_TRUE(tmux.WaitFor("Please enlarge the terminal to 80 x 25"));
  EXPECT_TRUE(Eventually([&] { return RowsBlank(tmux, 1, 23); }));
  std::vector<std::string> lines = tmux.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Please enlarge the terminal to 80 x 25", lines[0]);
  for (size_t r = 1; r < lines.size(); ++r) EXPECT_EQ("", lines[r]) << "row " << r;
  EXPECT_NE(0, tmux.ProgramPid());

  tmux.Resize(80, 25);
  ASSERT_TRUE(WaitForTitle(tmux));
  tmux.Snapshot();
  ExpectTitlePage(tmux);
  EXPECT_FALSE(Shows(tmux, "Please enlarge"));
}

TEST(Pages, LicenceAcceptsOnlyAgree) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WaitForTitle(tmux));
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor("if you understand and accept"));
  tmux.Snapshot();
  struct Line {
    int row, col, fg;
    const char* text;
  } lines[] = {
      {0, 0, kYellow, "AGREEMENT: ESC"},
      {0, 14, kCyan, "-Cancel"},
      {0, 72, kGrey, "K'Varrel"},
      {1, 67, kGrey, "ß1070/Install"},
      {2, 0, kCyan, "┌SOFTWARE LICENSE AGREEMENT─"},
      {2, 79, kCyan, "┐"},
      {23, 0, kCyan, "└─"},
      {23, 79, kCyan, "┘"},
      {5, 2, kYellow, "TERMS and CONDITIONS:"},
      {5, 25, kCyan, "Haldrenne will assume ABSOLUTELY NO LIABILITY"},
      {6, 25, kCyan, "for loss of data or accidental telephone charges"},
      {7, 25, kCyan, "caused by K'Varrel whether directly or indirectly."},
      {9, 25, kYellow, "USE THIS SOFTWARE AT YOUR OWN RISK ONLY!"},
      {11, 25, kCyan, "With K'Varrel, we have tried to create a package with"},
      {12, 25, kCyan, "excellent reliability and security, but there may be"},
      {13, 25, kCyan, "\"bugs\" yet undetected that could (in theory) cause"},
      {14, 25, kCyan, "DATA LOSS or ACCIDENTAL PHONE CHARGES.  WE CANNOT BE"},
      {15, 25, kCyan, "RESPONSIBLE FOR THESE PROBLEMS.  However, we will"},
      {16, 25, kCyan, "gladly work with you to resolve any real \"bugs.\""},
      {18, 25, kYellow, "TO USE THIS SOFTWARE, YOU MUST AGREE TO THESE TERMS"},
      {19, 25, kYellow, "UNCONDITIONALLY."},
      {21, 2, kCyan, "Type \""},
      {21, 8, kYellow, "AGREE"},
      {21, 13, kCyan, "\" if you understand and accept ALL these terms: "},
  };
  for (const Line& l : lines) {
    int cells = 0;
    for (const char* p = l.text; *p; ++p) cells += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    EXPECT_EQ(l.text, Text(tmux, l.row, l.col, cells)) << l.row << "," << l.col;
    EXPECT_EQ("", OffColour(tmux, l.row, l.col, cells, l.fg, kBlack)) << l.text;
  }
  // The empty answer field, being edited: black on grey.
  EXPECT_EQ("     ", Text(tmux, 21, 62, 5));
  EXPECT_EQ("", OffColour(tmux, 21, 62, 5, kAny, kGrey));
  EXPECT_TRUE(WaitForCursor(tmux, 21, 62));

  // AGRE is refused without a word: the editor starts again on it.
  tmux.Type("AGRE");
  ASSERT_TRUE(WaitForCursor(tmux, 21, 66));
  tmux.Key("Enter");
  EXPECT_TRUE(WaitForCursor(tmux, 21, 62));
  tmux.Snapshot();
  EXPECT_EQ("AGRE ", Text(tmux, 21, 62, 5));

  // Typed over from the first cell, in lower case, ended by F10. Typed on
  // the same page: Enter left it where it was.
  tmux.Type("agree");
  EXPECT_TRUE(Eventually([&] {
    tmux.Snapshot();
    return Text(tmux, 21, 62, 5) == "agree";
  }));
  EXPECT_TRUE(Shows(tmux, "SOFTWARE LICENSE AGREEMENT"));
  EXPECT_FALSE(Shows(tmux, "DIRECTORY CONTAINING RELEASE"));
  tmux.Key("F10");
  EXPECT_TRUE(tmux.WaitFor("DIRECTORY CONTAINING RELEASE"));
}

TEST(Pages, EscapeOnTheLicenceCancels) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(WaitForTitle(tmux));
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitFor("if you understand and accept"));
  tmux.Type("AGREE");
  ASSERT_TRUE(WaitForCursor(tmux, 21, 67));
  tmux.Key("Escape");
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ("K'Varrel installation cancelled.", tmux.Row(0));
}

// The bar of the integrity gauge in the last snapshot: its characters are
// right and the filled cells (black on grey) come first, the rest yellow.
// The number of filled cells, or -1 when the bar is wrong.
int GaugeFill(TmuxSession& t) {
  const std::string bar = "■" + Repeat(Repeat("∙", 13) + "■", 4);
  if (Text(t, 15, 12, 57) != bar) return -1;
  int filled = 0;
  while (filled < 57 && Fg(t.At(15, 12 + filled)) == kBlack && Bg(t.At(15, 12 + filled)) == kGrey) ++filled;
  return OffColour(t, 15, 12 + filled, 57 - filled, kYellow, kBlack).empty() ? filled : -1;
}

TEST(Pages, ReleaseDirectoryIsNormalisedSearchedAndTested) {
  Release release;
  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(ToReleasePage(tmux));
  const std::string start = release.DosName();
  ASSERT_TRUE(WaitForCells(tmux, 17, 12, Pad(start, 56)));
  EXPECT_EQ("", OffColour(tmux, 17, 12, 56, kBlack, kGrey));  // being edited
  EXPECT_EQ("INTEGRITY TEST: F10", Text(tmux, 0, 0, 19));
  EXPECT_EQ("", OffColour(tmux, 0, 0, 19, kYellow, kBlack));
  EXPECT_EQ("┌DIRECTORY CONTAINING RELEASE \"ZIP\" FILE─", Text(tmux, 15, 10, 41));
  EXPECT_EQ("KV-1070Z.ZIP further.", Text(tmux, 11, 5, 21));

  // Upper case, the trailing backslash gone; editing goes on.
  ReplaceDirectoryField(tmux, "c:\\release\\");
  tmux.Key("Enter");
  EXPECT_TRUE(WaitForCells(tmux, 17, 12, Pad("C:\\RELEASE", 56)));
  EXPECT_TRUE(WaitForCursor(tmux, 17, 12));

  if (access("/release/KV-1070Z.ZIP", F_OK) != 0) {
    tmux.Key("F10");
    const std::string error = Pad("ERROR: \"C:\\RELEASE\\KV-1070Z.ZIP\" not found!", 72);
    EXPECT_TRUE(WaitForCells(tmux, 21, 5, error));
    EXPECT_EQ("", OffColour(tmux, 21, 5, 72, kYellow, kBlack));
    EXPECT_EQ("", OffColour(tmux, 21, 77, 2, kAny, kBlack));
    EXPECT_EQ("│", Text(tmux, 21, 79, 1));
    EXPECT_TRUE(WaitForCursor(tmux, 17, 12));
  } else {
    ADD_FAILURE() << "/release/KV-1070Z.ZIP exists on this machine: the not-found line was not tried";
  }

  // Fixed (in lower case), found: the test runs and passes without a word.
  std::string lower = start;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  ReplaceDirectoryField(tmux, lower);
  tmux.Key("F10");
  bool test_seen = false, warned = false, install_page = false;
  for (int waited = 0; waited < 5000 && !install_page; waited += 2) {
    tmux.Snapshot();
    std::string status = Text(tmux, 0, 0, 28);
    if (status == "INTEGRITY TEST: Please wait!") {
      test_seen = true;
      EXPECT_NE(-1, GaugeFill(tmux));
    }
    warned = warned || Text(tmux, 5, 5, 8) == "WARNING!";
    install_page = Text(tmux, 15, 11, 28) == "DIRECTORY TO INSTALL K'VARRE";
    SleepMs(2);
  }
  printf("the test page of the %ld-byte demo archive was %s\n",
         static_cast<long>(FileBytes(release.Archive()).size()), test_seen ? "seen" : "too quick to see");
  ASSERT_TRUE(install_page);
  EXPECT_FALSE(warned);
  EXPECT_EQ(std::string(72, ' '), Text(tmux, 21, 5, 72));
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit());
}

// Rows 5 to 11 of the warning page, with the words that stand out.
void ExpectWarningPage(TmuxSession& t) {
  t.Snapshot();
  struct Line {
    int row, col, fg;
    std::string text;
  } lines[] = {
      {0, 0, kYellow, "RELEASE FILE CORRUPT: F10"},
      {0, 25, kCyan, "-Install anyway, "},
      {0, 42, kYellow, "ESC"},
      {0, 45, kCyan, "-Cancel"},
      {2, 0, kCyan, "┌SOFTWARE INSTALLATION─"},
      {5, 5, kYellow, "WARNING!"},
      {7, 5, kCyan, "The release has "},
      {7, 21, kYellow, "FAILED"},
      {7, 27, kCyan, " the integrity test.  This means that it has"},
      {8, 5, kCyan, "been modified by someone and is not the original release that left"},
      {9, 5, kCyan, "the author's system.  This could indicate any number of things,"},
      {10, 5, kCyan, "including the possibility that a "},
      {10, 38, kYellow, "VIRUS"},
      {10, 43, kCyan, " has been introduced to this"},
      {11, 5, kCyan, "copy."},
      {16, 10, kCyan, "┌" + Repeat("─", 55) + "┐"},
      {17, 10, kCyan, "│ "},
      {17, 12, kYellow, "Do you wish to continue with the installation anyway?"},
      {17, 65, kCyan, " │"},
      {18, 10, kCyan, "└" + Repeat("─", 55) + "┘"},
  };
  for (const Line& l : lines) {
    int cells = 0;
    for (char ch : l.text) cells += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_EQ(l.text, Text(t, l.row, l.col, cells)) << l.row << "," << l.col;
    EXPECT_EQ("", OffColour(t, l.row, l.col, cells, l.fg, kBlack)) << l.text;
  }
}

TEST(Pages, ChangedArchiveWarnsAndEscapeCancels) {
  Release release;
  std::string bytes = FileBytes(release.Archive());
  ASSERT_GT(bytes.size(), 2000u);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 0x20);  // well inside the covered part
  std::ofstream(release.Archive(), std::ios::binary | std::ios::trunc) << bytes;

  TmuxSession tmux(release.dir.path(), "./KV-1070Z.EXE");
  ASSERT_TRUE(ToReleasePage(tmux));
  tmux.Key("F10");
  ASSERT_TRUE(tmux.WaitFor("WARNING!"));
  ExpectWarningPage(tmux);
  tmux.Key("Enter");
  tmux.Type("y");
  EXPECT_TRUE(InputTaken(tmux, "has FAILED the integrity test"));
  EXPECT_NE(0, tmux.ProgramPid());
  tmux.Key("Escape");
  ASSERT_EQ(0, tmux.WaitExit());
  EXPECT_EQ("K'Varrel installation cancelled.", tmux.Row(0));
}

TEST(Pages, KeysTypedDuringTheTestAreDroppedAndF10GoesOn) {
  Release release;
  // An archive with no record in its last bytes is covered whole, and
  // fails. Its third read is held for three seconds (strace delays it):
  // the test page can be read meanwhile, and keys arrive while it runs,
  // however fast the machine sums the rest.
  const long size = 4000000;
  Shell("rm " + ShellQuote(release.Archive()) + " && truncate -s " + std::to_string(size) + " " +
        ShellQuote(release.Archive()));
  TmuxSession tmux(release.dir.path(), "strace -qq -o /dev/null -P " + ShellQuote(release.Archive()) +
                                           " -e trace=read -e inject=read:delay_enter=3000000:when=3 ./KV-1070Z.EXE");
  ASSERT_TRUE(ToReleasePage(tmux));
  tmux.Key("F10");
  ASSERT_TRUE(tmux.WaitFor("Please wait!", 5000));
  tmux.Snapshot();
  bool held_in_test = Text(tmux, 0, 0, 28) == "INTEGRITY TEST: Please wait!";
  if (held_in_test) {
    EXPECT_EQ("The release is now being tested for modifications.  K'Varrel should", Text(tmux, 5, 5, 67));
    EXPECT_EQ("to discourage modifications or additions to KV-1070Z.ZIP.", Text(tmux, 7, 5, 57));
    EXPECT_EQ("┌INTEGRITY TEST" + Repeat("─", 45) + "┐", Text(tmux, 12, 10, 61));
    EXPECT_EQ("0%           25%           50%           75%         100%", Text(tmux, 14, 12, 57));
    EXPECT_EQ("└" + Repeat("─", 59) + "┘", Text(tmux, 17, 10, 61));
    int filled = GaugeFill(tmux);
    printf("gauge held at %d of 57 cells\n", filled);
    EXPECT_NE(-1, filled);
  }
  tmux.Key("F10");
  tmux.Key("Enter");
  tmux.Type("x");
  ASSERT_TRUE(held_in_test) << "the test ended before it could be held";

  ASSERT_TRUE(tmux.WaitFor("WARNING!", 10000));
  ASSERT_TRUE(InputTaken(tmux, "WARNING!"));
  ExpectWarningPage(tmux);
  tmux.Key("Enter");
  EXPECT_TRUE(InputTaken(tmux, "has FAILED the integrity test"));
  tmux.Key("F10");
  EXPECT_TRUE(tmux.WaitFor("DIRECTORY TO INSTALL K'VARREL"));
  tmux.Key("Escape");
  EXPECT_EQ(0, tmux.WaitExit());
}

}  // namespace
}  // namespace kvtest
