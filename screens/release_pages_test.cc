/*
 * Runs AskReleaseDir on a virtual PC with scripted keys and checks the directory page, the
 * integrity test and the warning page it leads to. Keys are queued before the run, which ends when
 * the function returns, when the program exits with a code, or when a key is wanted and none is
 * left; that last result shows that a page is still waiting. Afterwards the tests read the screen
 * cells, the global ReleaseDir and the PC's log of searches and opens. Loops over cases call SetUp
 * again and use a local PC, so that each case has its own keys, files and log.
 */
#include "screens/release_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/check_sums.h"
#include "integrity/stamped_archive.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

// Flips one bit and keeps the length, so that only the content can make the check fail. The
// archive must be longer than 1000 bytes.
std::string Modified(std::string archive) {
  archive[1000] ^= 1;
  return archive;
}

// The search's error, or -1 when the path was not searched.
int SearchError(const VirtualPc& pc, const std::string& path) {
  // The log line holds the path exactly as it was searched, capitals included, and the attribute
  // 0020 (archive) in hex. The number after the arrow is the error, 0 when the file was found.
  std::string head = "find " + path + " 0020 -> ";
  // The first matching line decides; a later search of the same path is not looked at.
  for (const std::string& line : pc.log())
    if (line.rfind(head, 0) == 0) return std::stoi(line.substr(head.size()));
  return -1;
}

// Looks at the characters of all 25 rows in the cells, not at their attributes and not at what the
// terminal last showed.
bool ScreenBlank() {
  for (int row = 0; row < 25; ++row)
    if (CellText(row, 0, 80) != std::string(80, ' ')) return false;
  return true;
}

class ReleasePages : public OnePcTest {
 protected:
  // ReleaseDir is global and the editor changes it, so it is set anew here for each test and for
  // each case that calls SetUp itself. C:\DL exists but holds no archive until a test puts one
  // there.
  void SetUp() override {
    OnePcTest::SetUp();
    ReleaseDir = Str("C:\\DL");
    pc.MakeDirs("C:\\DL");
  }
  // The release page takes the keys that are waiting: it throws none away.
  int Ask(const Keys& keys) {
    PushKeys(pc, keys);
    return pc.Run([] { AskReleaseDir(); });
  }
};

TEST_F(ReleasePages, DirectoryPageLayout) {
  // Without keys the run stops as soon as the editor asks for one, which leaves the page as it was
  // first drawn.
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({}));
  // Each entry is row, column, attribute and text. The status line is split where its attribute
  // changes: "INTEGRITY TEST: F10" takes columns 0 to 18, so "-Perform test, " starts at 19 and
  // "ESC" at 34.
  const ShownText lines[] = {
      {2, 1, 3, "SOFTWARE INSTALLATION"},
      {15, 11, 3, "DIRECTORY CONTAINING RELEASE \"ZIP\" FILE"},
      {6, 5, 3, "The integrity test verifies that the release file that you are about"},
      {7, 5, 3, "to install is unmodified and in its original form.  This ensures that"},
      {8, 5, 3, "the software is distributed exactly as the author intended.  If this"},
      {9, 5, 3, "test fails, you may continue with the installation, but it will not"},
      {10, 5, 3, "certified as an official release and we ask that you not distribute"},
      {11, 5, 3, "KV-1070Z.ZIP further."},
      {0, 0, 14, "INTEGRITY TEST: F10"},
      {0, 19, 3, "-Perform test, "},
      {0, 34, 14, "ESC"},
      {0, 37, 3, "-Skip test"},
      {0, 72, 7, "K'Varrel"},
      {1, 67, 7, "\xE1" "1070/Install"},
      {17, 12, 112, "C:\\DL"},  // the field, being edited
  };
  ExpectShown(lines);
  EXPECT_EQ('\xDA', GetCell(15, 10));
  EXPECT_EQ('\xD9', GetCell(19, 69));
  EXPECT_EQ('\xD9', GetCell(23, 79));
  EXPECT_EQ(Padded("C:\\DL", 56), DirectoryField());
  // The field has attribute 112 while it is edited and 14 when it is only shown, so 112 tells that
  // the editor is active.
  EXPECT_TRUE(AllAttr(17, 12, 56, 112));
  EXPECT_EQ(std::string(72, ' '), MessageLine());
}

// Keys other than F10 and Escape only normalise; editing goes on and
// nothing is searched.
TEST_F(ReleasePages, EditsAreNormalisedAndEditingGoesOn) {
  struct Case {
    Keys keys;
    const char* dir;
  } cases[] = {
      {{"c:\\release\\", kEnter}, "C:\\RELEASE"},
      {{"C:\\DL\\\\", kEnter}, "C:\\DL\\"},
      {{"c:\\dl _ _", kF1}, "C:\\DL"},
      {{"a\\b\\_", "\x0E"}, "A\\B"},  // Ctrl+N ends the editor too
  };
  for (const Case& c : cases) {
    SetUp();
    // The field starts empty because typing covers what stands there: rests of an older directory
    // would otherwise end up in the result.
    ReleaseDir = Str("");
    VirtualPc local;
    PushKeys(local, c.keys);
    EXPECT_EQ(VirtualPc::kKeyboardEmpty, local.Run([] { AskReleaseDir(); })) << c.dir;
    EXPECT_EQ(c.dir, AsString(ReleaseDir));
    EXPECT_EQ(Padded(c.dir, 56), DirectoryField());
    EXPECT_TRUE(AllAttr(17, 12, 56, 112)) << c.dir;  // being edited again
    for (const std::string& line : local.log()) EXPECT_NE(0u, line.rfind("find", 0)) << line;
  }
}

TEST_F(ReleasePages, MissingArchiveShowsTheErrorLine) {
  // The path is the normalised directory, a backslash and the name. "C:\" becomes "C:" and "\"
  // becomes "", so both give a path with one backslash before the name and not two.
  struct Case {
    const char* start;
    Keys keys;
    std::string sought;
  } cases[] = {
      {"C:\\DL", {kF10}, "C:\\DL\\KV-1070Z.ZIP"},
      {"", {"C:\\", kF10}, "C:\\KV-1070Z.ZIP"},
      {"", {"\\", kF10}, "\\KV-1070Z.ZIP"},
      {"", {"c:\\dl\\ ", kF10}, "C:\\DL\\KV-1070Z.ZIP"},
      {"C:\\HID", {kF10}, "C:\\HID\\KV-1070Z.ZIP"},  // a hidden archive is not found
      {"C:\\DL\\KV-1070Z.ZIP", {kF10}, "C:\\DL\\KV-1070Z.ZIP\\KV-1070Z.ZIP"},
  };
  for (const Case& c : cases) {
    SetUp();
    ReleaseDir = Str(c.start);
    VirtualPc local;
    local.MakeDirs("C:\\DL");
    local.PutFile("C:\\HID\\KV-1070Z.ZIP", StampedArchive(100), kAttrArchive | kAttrHidden);
    // An archive in another directory must not count: only the directory in the field is searched.
    local.PutFile("C:\\OTHER\\KV-1070Z.ZIP", StampedArchive(100));
    PushKeys(local, c.keys);
    EXPECT_EQ(VirtualPc::kKeyboardEmpty, local.Run([] { AskReleaseDir(); })) << c.sought;
    EXPECT_EQ(Padded("ERROR: \"" + c.sought + "\" not found!", 72), MessageLine());
    EXPECT_TRUE(AllAttr(21, 5, 72, 14));
    EXPECT_EQ('\xB3', GetCell(21, 79));
    EXPECT_TRUE(AllAttr(17, 12, 56, 112)) << c.sought;  // editing goes on
    // A positive error proves that this very path was searched and not found; -1 would mean no
    // search and 0 a hit.
    EXPECT_LT(0, SearchError(local, c.sought)) << c.sought;
  }
}

TEST_F(ReleasePages, LongDirectoryCutsTheErrorLineAt72) {
  std::string dir = "C:\\" + std::string(53, 'D');  // fills the 56 cells
  ReleaseDir = Str(dir.c_str());
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({kF10}));
  // The whole line would have 8 + 56 + 13 + 12 = 89 characters. The 72 that fit end after
  // "\KV-1070", so the closing words are lost.
  std::string line = "ERROR: \"" + dir + "\\KV-1070Z.ZIP\" not found!";
  EXPECT_EQ(line.substr(0, 72), MessageLine());
  EXPECT_EQ(' ', GetCell(21, 77));
}

// A directory longer than the field: the field shows 56 characters, and the
// first pass through the editor keeps only those.
TEST_F(ReleasePages, LongRecordDirectoryIsCutByTheField) {
  std::string dir = "C:\\" + std::string(60, 'R');
  ReleaseDir = Str(dir.c_str());
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({kEnter}));
  EXPECT_EQ(dir.substr(0, 56), AsString(ReleaseDir));
  EXPECT_EQ(dir.substr(0, 56), DirectoryField());
}

TEST_F(ReleasePages, CorrectedDirectoryRunsTheTest) {
  pc.PutFile("C:\\DL2\\KV-1070Z.ZIP", StampedArchive(40000));
  // The first F10 finds no archive and editing goes on; End moves behind "C:\DL", the 2 makes it
  // "C:\DL2", and the second F10 finds the archive there.
  ASSERT_EQ(VirtualPc::kReturned, Ask({kF10, kEnd, "2", kF10}));
  EXPECT_EQ("C:\\DL2", AsString(ReleaseDir));
  // Error 2 is DOS's "file not found": the directory exists but is empty.
  EXPECT_EQ(2, SearchError(pc, "C:\\DL\\KV-1070Z.ZIP"));
  EXPECT_EQ(0, SearchError(pc, "C:\\DL2\\KV-1070Z.ZIP"));
  EXPECT_TRUE(Logged(pc, "open C:\\DL2\\KV-1070Z.ZIP -> 5"));
  EXPECT_TRUE(ScreenBlank());
}

TEST_F(ReleasePages, EscapeSkipsTheTestAndKeepsTheDirectory) {
  // The archive would fail the test, so a test run by mistake would stop at the warning page and
  // the run would not return.
  pc.PutFile("C:\\DL\\KV-1070Z.ZIP", Modified(StampedArchive(40000)));
  ReleaseDir = Str("");
  ASSERT_EQ(VirtualPc::kReturned, Ask({"c:\\dl\\ _", kEsc}));
  EXPECT_EQ("C:\\DL", AsString(ReleaseDir));
  for (const std::string& line : pc.log()) {
    EXPECT_NE(0u, line.rfind("find", 0)) << line;
    EXPECT_NE(0u, line.rfind("open", 0)) << line;
  }
  EXPECT_TRUE(ScreenBlank());
  EXPECT_EQ(9, pc.cursor_start());
}

TEST_F(ReleasePages, PassingTestFillsTheGaugeThenClearsTheScreen) {
  pc.PutFile("C:\\DL\\KV-1070Z.ZIP", StampedArchive(40000));
  ASSERT_EQ(VirtualPc::kReturned, Ask({kF10}));
  // The page is cleared in the cells only, while ScreenLine and ScreenAttr read the terminal,
  // which still has what was last sent to it.
  EXPECT_TRUE(ScreenBlank());
  EXPECT_EQ(9, pc.cursor_start());
  // Nothing is shown after the last step of the gauge: the terminal still
  // holds the test page with the gauge full.
  EXPECT_EQ("The release is now being tested for modifications.  K'Varrel should",
            pc.ScreenLine(5).substr(5, 67));
  EXPECT_EQ("always be distributed in its original form.  This test was designed",
            pc.ScreenLine(6).substr(5, 67));
  EXPECT_EQ("to discourage modifications or additions to KV-1070Z.ZIP.",
            pc.ScreenLine(7).substr(5, 57));
  EXPECT_EQ("INTEGRITY TEST: Please wait!", pc.ScreenLine(0).substr(0, 28));
  // The attribute changes after "INTEGRITY TEST: ", which is 16 cells long: column 14 is the
  // colon, column 16 the P of "Please".
  EXPECT_EQ(14, pc.ScreenAttr(0, 14));
  EXPECT_EQ(3, pc.ScreenAttr(0, 16));
  EXPECT_EQ("\xDA" "INTEGRITY TEST" "\xC4", pc.ScreenLine(12).substr(10, 16));
  EXPECT_EQ("0%           25%           50%           75%         100%",
            pc.ScreenLine(14).substr(12, 57));
  // All 57 cells of the gauge have turned from 14 to 112; column 69, just past it, keeps the
  // page's attribute.
  for (int col = 12; col <= 68; ++col) EXPECT_EQ(112, pc.ScreenAttr(15, col)) << col;
  EXPECT_EQ(3, pc.ScreenAttr(15, 69));
}

TEST_F(ReleasePages, FailingArchiveShowsTheWarningPage) {
  pc.PutFile("C:\\DL\\KV-1070Z.ZIP", Modified(StampedArchive(40000)));
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Ask({kF10}));
  // "FAILED" and "VIRUS" are put over their lines in attribute 14 by entries of their own, so each
  // of those lines is checked in three pieces.
  const ShownText lines[] = {
      {5, 5, 14, "WARNING!"},
      {7, 5, 3, "The release has "},
      {7, 21, 14, "FAILED"},
      {7, 27, 3, " the integrity test.  This means that it has"},
      {8, 5, 3, "been modified by someone and is not the original release that left"},
      {9, 5, 3, "the author's system.  This could indicate any number of things,"},
      {10, 5, 3, "including the possibility that a "},
      {10, 38, 14, "VIRUS"},
      {10, 43, 3, " has been introduced to this"},
      {11, 5, 3, "copy."},
      {17, 12, 14, "Do you wish to continue with the installation anyway?"},
      {0, 0, 14, "RELEASE FILE CORRUPT: F10"},
      {0, 25, 3, "-Install anyway, "},
      {0, 42, 14, "ESC"},
      {0, 45, 3, "-Cancel"},
      {2, 1, 3, "SOFTWARE INSTALLATION"},
  };
  ExpectShown(lines);
  // The prompt box: one inner row, the message two cells in.
  EXPECT_EQ('\xDA', GetCell(16, 10));
  // The message has 53 characters in columns 12 to 64; one blank cell follows, and the border
  // stands at 66.
  EXPECT_EQ('\xBF', GetCell(16, 66));
  EXPECT_EQ('\xB3', GetCell(17, 10));
  EXPECT_EQ(' ', GetCell(17, 11));
  EXPECT_EQ('\xD9', GetCell(18, 66));
  EXPECT_EQ(9, pc.cursor_start());
}

TEST_F(ReleasePages, WarningPageKeys) {
  // Keys typed during the test must not answer the warning. In the third case a kept Escape would
  // cancel with 0, and in the fourth a kept F10 would let the run return; only F10 and Escape
  // pressed on the page itself count.
  struct Case {
    Keys during_test, on_page;
    int result;
  } cases[] = {
      {{}, {kEnter, "x", kF1, kF10}, VirtualPc::kReturned},
      {{}, {"\r", kEsc}, 0},
      {{kEsc, kF10, "y"}, {kEnter}, VirtualPc::kKeyboardEmpty},  // typed during the test: dropped
      {{kF10}, {kEsc}, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    VirtualPc local;
    local.PutFile("C:\\DL\\KV-1070Z.ZIP", Modified(StampedArchive(20000)));
    // This F10 is read by the directory editor and starts the test, so the keys queued behind it
    // are the ones waiting when the warning page appears.
    local.PushKey(kF10);
    PushKeys(local, c.during_test);
    local.PushPause();
    PushKeys(local, c.on_page);
    EXPECT_EQ(c.result, local.Run([] { AskReleaseDir(); }));
    // Every key was either dropped or read; none may be left for whatever asks next.
    EXPECT_EQ(0u, local.keys_left());
    if (c.result == VirtualPc::kReturned) {
      EXPECT_TRUE(ScreenBlank());
      EXPECT_EQ(9, local.cursor_start());
      EXPECT_EQ("C:\\DL", AsString(ReleaseDir));
    } else if (c.result == 0) {
      EXPECT_EQ("K'Varrel installation cancelled.", CellText(0, 0, 32));
      // Cancelling shows the cursor again, whereas going on with the installation leaves it hidden
      // (9).
      EXPECT_EQ(6, local.cursor_start());
    } else {
      EXPECT_EQ("WARNING!", CellText(5, 5, 8));
    }
  }
}

TEST_F(ReleasePages, ArchivesThatFail) {
  // A file that cannot be opened or read counts as a failed test and leads to the same warning
  // page as a changed one, so the user still decides whether to go on.
  struct Case {
    const char* what;
    std::string archive;
    const char* fault;
  } cases[] = {
      {"modified", Modified(StampedArchive(3000)), ""},
      {"shorter than a record", std::string(69, 'K'), ""},
      {"not openable", StampedArchive(3000), "open"},
      {"record not readable", StampedArchive(3000), "read"},
  };
  for (const Case& c : cases) {
    SetUp();
    VirtualPc local;
    local.PutFile("C:\\DL\\KV-1070Z.ZIP", c.archive);
    if (*c.fault) local.FailNth(c.fault, 1);
    local.PushKey(kF10);
    EXPECT_EQ(VirtualPc::kKeyboardEmpty, local.Run([] { AskReleaseDir(); })) << c.what;
    EXPECT_EQ("WARNING!", CellText(5, 5, 8)) << c.what;
  }
  // The same archive unmodified passes.
  VirtualPc local;
  local.PutFile("C:\\DL\\KV-1070Z.ZIP", StampedArchive(3000));
  local.PushKey(kF10);
  EXPECT_EQ(VirtualPc::kReturned, local.Run([] { AskReleaseDir(); }));
}

// The path of the test is the directory and the name that the search gave.
TEST_F(ReleasePages, TestOpensTheNameFoundInTheDirectory) {
  // The search asks for the name in capitals but finds the file under its stored lower-case name,
  // and that name must reach the open.
  pc.PutFile("C:\\kv-1070z.zip", StampedArchive(3000));
  ReleaseDir = Str("C:");
  ASSERT_EQ(VirtualPc::kReturned, Ask({kF10}));
  EXPECT_EQ(0, SearchError(pc, "C:\\KV-1070Z.ZIP"));
  EXPECT_TRUE(Logged(pc, "open C:\\kv-1070z.zip -> 5"));
}

}  // namespace
}  // namespace kv
