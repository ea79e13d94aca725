/*
 * Drives AskAgreement on a virtual PC with scripted keys and checks the cells, the attributes and
 * the cursor it leaves. Agree gives the run's outcome: kReturned when the page returns,
 * kKeyboardEmpty when it asks for a key and none is left, or the exit code, 0 for a cancel. The
 * last case goes through AskLicenceAndRelease to see the release directory page come next.
 */
#include "screens/licence_page.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "textui/cells.h"
#include "textui/screen_probe.h"

namespace kv {
namespace {

class LicencePage : public OnePcTest {
 protected:
  // Keys meant for the page come after a pause: those waiting when it is
  // drawn are thrown away.
  static int Agree(VirtualPc& on, const Keys& keys) {
    on.PushPause();
    PushKeys(on, keys);
    return on.Run([] { AskAgreement(); });
  }
  // Read from the screen, not from the answer, so a short entry comes back padded with blanks.
  std::string Field() const { return CellText(21, 62, 5); }
};

TEST_F(LicencePage, TermsTitleAndStatusLine) {
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Agree(pc, {}));
  const ShownText lines[] = {
      {5, 2, 14, "TERMS and CONDITIONS:"},
      {5, 25, 3, "Haldrenne will assume ABSOLUTELY NO LIABILITY"},
      {6, 25, 3, "for loss of data or accidental telephone charges"},
      {7, 25, 3, "caused by K'Varrel whether directly or indirectly."},
      {9, 25, 14, "USE THIS SOFTWARE AT YOUR OWN RISK ONLY!"},
      {11, 25, 3, "With K'Varrel, we have tried to create a package with"},
      {12, 25, 3, "excellent reliability and security, but there may be"},
      {13, 25, 3, "\"bugs\" yet undetected that could (in theory) cause"},
      {14, 25, 3, "DATA LOSS or ACCIDENTAL PHONE CHARGES.  WE CANNOT BE"},
      {15, 25, 3, "RESPONSIBLE FOR THESE PROBLEMS.  However, we will"},
      {16, 25, 3, "gladly work with you to resolve any real \"bugs.\""},
      {18, 25, 14, "TO USE THIS SOFTWARE, YOU MUST AGREE TO THESE TERMS"},
      {19, 25, 14, "UNCONDITIONALLY."},
      {21, 2, 3, "Type \""},
      {21, 8, 14, "AGREE"},
      {21, 13, 3, "\" if you understand and accept ALL these terms: "},
      {2, 1, 3, "SOFTWARE LICENSE AGREEMENT"},
      {0, 0, 14, "AGREEMENT: ESC"},
      {0, 14, 3, "-Cancel"},
      {0, 72, 7, "K'Varrel"},
      {1, 67, 7, "\xE1" "1070/Install"},
  };
  ExpectShown(lines);
  // The title's 21 characters start at column 2, so column 23 is the first cell after them.
  EXPECT_EQ(' ', GetCell(5, 23));
  EXPECT_EQ('\xDA', GetCell(2, 0));
  EXPECT_EQ('\xD9', GetCell(23, 79));
  // The answer field, blank and being edited, with the cursor in it.
  EXPECT_EQ("     ", Field());
  EXPECT_TRUE(AllAttr(21, 62, 5, 112));
  EXPECT_EQ(6, pc.cursor_start());
  EXPECT_EQ(21, pc.cursor_row());
  EXPECT_EQ(62, pc.cursor_col());
}

TEST_F(LicencePage, OnlyAgreeInAnyCaseIsAccepted) {
  // A leading blank counts, so " AGRE" is refused. After a refusal the cursor is back at the first
  // cell and typing overwrites: E turns AGRE into EGRE, while End first makes it AGREE.
  struct Case {
    Keys keys;
    bool accepted;
    const char* field;
  } cases[] = {
      {{"AGRE", kEnter}, false, "AGRE "},
      {{" AGRE", kEnter}, false, " AGRE"},
      {{"AGREEMENT", kEnter}, true, "AGREE"},  // a sixth character cannot be typed
      {{"agree", kEnter}, true, "agree"},
      {{"aGrEe", kEnter}, true, "aGrEe"},
      {{"AGREE", kF10}, true, "AGREE"},
      {{"AGREE", kUp}, true, "AGREE"},
      // The editor starts again on the text that is still in the field.
      {{"AGRE", kEnter, kEnd, "E", kEnter}, true, "AGREE"},
      {{"AGRE", kEnter, "E", kEnter}, false, "EGRE "},
  };
  for (const Case& c : cases) {
    SetUp();
    VirtualPc local;
    int result = Agree(local, c.keys);
    EXPECT_EQ(c.accepted ? VirtualPc::kReturned : VirtualPc::kKeyboardEmpty, result) << c.field;
    EXPECT_EQ(c.field, Field());
    if (!c.accepted) {
      EXPECT_TRUE(AllAttr(21, 62, 5, 112)) << c.field;  // editing again
    }
  }
}

TEST_F(LicencePage, EscapeCancelsWhateverTheFieldHolds) {
  // AGREE before Escape is the hard case: the answer alone would end the loop, yet the key
  // decides.
  for (const char* typed : {"", "AGREE", "no"}) {
    SetUp();
    VirtualPc local;
    EXPECT_EQ(0, Agree(local, {typed, kEsc})) << typed;
    EXPECT_EQ("K'Varrel installation cancelled.", CellText(0, 0, 32)) << typed;
    for (int row = 1; row < 25; ++row) EXPECT_EQ(std::string(80, ' '), CellText(row, 0, 80));
    EXPECT_EQ(6, local.cursor_start());
    // The cancel line stands in row 0 and its line end takes the cursor to row 1.
    EXPECT_EQ(1, local.cursor_row());
  }
}

TEST_F(LicencePage, KeysTypedBeforeThePageAreDiscarded) {
  // Either part would end the page if it got through: AGREE with Enter accepts, Escape cancels.
  pc.PushText("AGREE\r\x1b");
  ASSERT_EQ(VirtualPc::kKeyboardEmpty, Agree(pc, {}));
  EXPECT_EQ("     ", Field());
  EXPECT_EQ(0u, pc.keys_left());
}

TEST_F(LicencePage, ReleaseDirectoryPageFollowsTheAgreement) {
  ReleaseDir = Str("C:\\DL");
  pc.PushPause();
  // No key follows, so the run stops in the release directory's field.
  pc.PushText("agree\r");
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([] { AskLicenceAndRelease(); }));
  EXPECT_EQ("INTEGRITY TEST: F10-Perform test, ESC-Skip test", CellText(0, 0, 47));
  EXPECT_EQ("C:\\DL ", CellText(17, 12, 6));
  // The answer field began here; a blank shows that its text is gone.
  EXPECT_EQ(' ', GetCell(21, 62));
}

}  // namespace
}  // namespace kv
