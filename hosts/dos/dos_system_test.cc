// The DOS calls at the level of their registers, through a recording
// int 21h (tests/support/fake_dos, its dos_machine.h): what goes into which register, and
// what each answer of DOS becomes.
#include "hosts/dos/dos_system.h"

#include <gtest/gtest.h>

#include "hosts/dos/dos_calls.h"

namespace kv {
namespace {

class DosCalls : public ::testing::Test {
 protected:
  void SetUp() override { fake_dos = FakeDos(); }
  const Regs& Only() {
    EXPECT_EQ(fake_dos.calls.size(), 1u);
    EXPECT_EQ(fake_dos.calls[0].number, 0x21);
    return fake_dos.calls[0].in;
  }
  DosSystem dos_;
};

// 5701h: the handle in BX, the time in CX, the date in DX, as DOS packs
// them (the date's year from 1980 in bits 15-9, month 8-5, day 4-0; the
// time's hour 15-11, minute 10-5, seconds / 2 in 4-0).
TEST_F(DosCalls, SetDateTimePutsTheTimeInCxAndTheDateInDx) {
  const uint16_t date = (12 << 9) | (5 << 5) | 29;  // 29 May 1992
  const uint16_t time = (17 << 11) | (0 << 5) | 0;  // 17:00:00
  EXPECT_EQ(dos_.SetDateTime(7, date, time), kErrNone);
  const Regs& r = Only();
  EXPECT_EQ(r.ax, 0x5701);
  EXPECT_EQ(r.bx, 7);
  EXPECT_EQ(r.cx, time);
  EXPECT_EQ(r.dx, date);
}

TEST_F(DosCalls, ARefusedDateIsTheFailureDosGave) {
  fake_dos.answers = {{kErrAccessDenied, true}};
  EXPECT_EQ(dos_.SetDateTime(7, 0x18BD, 0x8800), kErrAccessDenied);
  fake_dos.answers = {{kErrInvalidHandle, true}};
  EXPECT_EQ(dos_.SetDateTime(7, 0x18BD, 0x8800), kErrInvalidHandle);
}

// 68h: a refused commit is the file's failure; only a DOS without the call
// (before 3.3: invalid function) counts as done, its writes reaching the
// disk at the close.
TEST_F(DosCalls, ARefusedCommitIsAFailure) {
  struct Case {
    const char* what;
    bool carry;
    uint16_t ax;
    DosError result;
  } cases[] = {
      {"done", false, 0x6800, kErrNone},
      {"no such call (DOS before 3.3)", true, kErrInvalidFunction, kErrNone},
      {"access denied", true, kErrAccessDenied, kErrAccessDenied},
      {"invalid handle", true, kErrInvalidHandle, kErrInvalidHandle},
  };
  for (const Case& c : cases) {
    fake_dos = FakeDos();
    fake_dos.answers = {{c.ax, c.carry}};
    EXPECT_EQ(dos_.Commit(9), c.result) << c.what;
    const Regs& r = Only();
    EXPECT_EQ(r.ax, 0x6800) << c.what;
    EXPECT_EQ(r.bx, 9) << c.what;
  }
}

}  // namespace
}  // namespace kv
