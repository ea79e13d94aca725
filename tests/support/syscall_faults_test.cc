/*
 * Feeds made-up call sequences to the fault rules and compares the outcomes, written as short
 * strings, with the expected list. No process is traced: a fake supplies the facts about
 * terminals, modes and paths, so the results depend only on the settings and the order of the
 * calls. Error numbers appear as Linux values, such as 11 for EAGAIN.
 */
#include "tests/support/syscall_faults.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <set>
#include <string>
#include <vector>

namespace kvtest {
namespace {

// Descriptors 0 and 5 are terminals; modes at address 1 edit lines, at 2
// they are raw; the only path that exists is "/on".
class FakeFacts : public CallFacts {
 public:
  bool IsTerminal(int fd) override { return fd == 0 || fd == 5; }
  bool LineEditing(unsigned long address) override { return address == 1; }
  bool PathExists(const std::string& path) override { return path == "/on"; }
};

struct Call {
  long number;
  unsigned long a0, a1, a2;
};

// The strikes of `calls` one after the other, as "fail N", "skip N",
// "cut N" or "-".
std::vector<std::string> Strikes(const std::vector<std::pair<std::string, std::string>>& settings,
                                 const std::vector<Call>& calls) {
  // One object judges the whole list, so its counters carry over from call to call; each use of
  // this helper starts again from zero.
  SyscallFaults faults;
  std::string err;
  for (const auto& s : settings) EXPECT_TRUE(faults.Set(s.first, s.second, &err)) << s.first << ": " << err;
  FakeFacts facts;
  std::vector<std::string> out;
  for (const Call& c : calls) {
    unsigned long args[6] = {c.a0, c.a1, c.a2, 0, 0, 0};
    Strike s = faults.AtEntry(c.number, args, &facts);
    out.push_back(s.kind == Strike::kFail    ? "fail " + std::to_string(s.value)
                  : s.kind == Strike::kSkip  ? "skip " + std::to_string(s.value)
                  : s.kind == Strike::kShorten ? "cut " + std::to_string(s.value)
                                               : "-");
  }
  return out;
}

// The two constants use different set requests, and the first test adds TCSETS, so the three forms
// that the rule matches are covered.
const Call kRaw = {SYS_ioctl, 0, TCSETSW, 2}, kCooked = {SYS_ioctl, 0, TCSETSF, 1};

TEST(SyscallFaults, RawModesFailOrAreSkipped) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"fail 5", "-", "fail 5"}), Strikes({{"KVF_RAW", "EIO"}}, {kRaw, kCooked, {SYS_ioctl, 0, TCSETS, 2}}));
  // The last call only reads the modes. It passes although address 2 holds raw ones, because
  // TCGETS is not a set request.
  EXPECT_EQ((V{"skip 0", "-", "-"}), Strikes({{"KVF_RAW", "NOOP"}}, {kRaw, kCooked, {SYS_ioctl, 0, TCGETS, 2}}));
}

TEST(SyscallFaults, LineEditingModesFailTheFirstTimes) {
  using V = std::vector<std::string>;
  // The raw setting in front passes without using up one of the two failures, so they fall on the
  // first two line-editing calls.
  EXPECT_EQ((V{"-", "fail 4", "fail 4", "-", "-"}),
            Strikes({{"KVF_COOKED", "EINTR:2"}}, {kRaw, kCooked, kCooked, kCooked, kCooked}));
}

// The terminal reads are calls 1, 3, 4 and 5, counted 1 to 4; counts 2 and 4 fail, which are calls
// 3 and 5.
TEST(SyscallFaults, EveryNthTerminalReadIsRefused) {
  using V = std::vector<std::string>;
  // Reads of descriptor 3 (a file) neither count nor fail.
  EXPECT_EQ((V{"-", "-", "fail 11", "-", "fail 11"}),
            Strikes({{"KVF_READ", "2"}}, {{SYS_read, 0, 0, 64}, {SYS_read, 3, 0, 64}, {SYS_read, 0, 0, 64},
                                          {SYS_read, 0, 0, 64}, {SYS_read, 0, 0, 64}}));
}

// Writes to descriptor 5 count 1, 2, 3 and, in the last call, 4. The second is under the limit,
// the third is refused instead of cut, and the fourth asks for exactly 7 bytes, so nothing is cut.
TEST(SyscallFaults, TerminalWritesAreCutAndEveryThirdRefused) {
  using V = std::vector<std::string>;
  // Descriptor 0 is below 3, 4 no terminal: both untouched.
  EXPECT_EQ((V{"cut 7", "-", "fail 11", "-", "-", "-"}),
            Strikes({{"KVF_WRITE", "7"}}, {{SYS_write, 5, 0, 100}, {SYS_write, 5, 0, 3}, {SYS_write, 5, 0, 100},
                                           {SYS_write, 0, 0, 100}, {SYS_write, 4, 0, 100}, {SYS_write, 5, 0, 7}}));
}

TEST(SyscallFaults, WaitsFailWhileThePathExists) {
  using V = std::vector<std::string>;
  // The third call waits on no descriptors and the fourth is a read, so neither is struck although
  // the path exists.
  EXPECT_EQ((V{"fail 12", "fail 12", "-", "-"}),
            Strikes({{"KVF_POLL", "/on:ENOMEM"}},
                    {{SYS_ppoll, 0, 1, 0}, {SYS_poll, 0, 2, 0}, {SYS_ppoll, 0, 0, 0}, {SYS_read, 0, 0, 9}}));
  EXPECT_EQ((V{"-"}), Strikes({{"KVF_POLL", "/off:EINTR"}}, {{SYS_ppoll, 0, 1, 0}}));
}

// The pread is transfer k = 2 with a limit of 3, so its 2 bytes pass whole. The one-byte pwrite is
// not counted, so the next read is k = 3 and is cut to 1 again.
TEST(SyscallFaults, ShortTransfersCycleThroughTheirSizes) {
  using V = std::vector<std::string>;
  // 1 + (k mod 3) for the k-th transfer of more than one byte; one that
  // asks for less than its share is left whole.
  EXPECT_EQ((V{"cut 1", "cut 2", "-", "-", "cut 1", "cut 2"}),
            Strikes({{"KV_SHORT_IO", "3"}}, {{SYS_read, 3, 0, 100}, {SYS_write, 3, 0, 100}, {SYS_pread64, 3, 0, 2},
                                             {SYS_pwrite64, 3, 0, 1}, {SYS_read, 3, 0, 100}, {SYS_write, 3, 0, 100}}));
}

TEST(SyscallFaults, BadSettingsAreRefused) {
  const std::pair<const char*, const char*> bad[] = {{"KVF_RAW", "EWHAT"}, {"KVF_COOKED", "EINTR"},
                                                     {"KVF_COOKED", "EINTR:x"}, {"KVF_READ", "0"},
                                                     {"KVF_WRITE", "-3"}, {"KVF_POLL", "/on"},
                                                     {"KV_SHORT_IO", ""}, {"KVF_OTHER", "1"}};
  for (const auto& b : bad) {
    // A new object for each pair keeps one refused setting from affecting the check of the next.
    SyscallFaults faults;
    std::string err;
    EXPECT_FALSE(faults.Set(b.first, b.second, &err)) << b.first << "=" << b.second;
    EXPECT_FALSE(err.empty()) << b.first << "=" << b.second;
    // A refused setting must leave its rule off: "EINTR:x" has stored its error by the time the
    // count fails, but the count stays 0.
    EXPECT_FALSE(faults.Any()) << b.first << "=" << b.second;
  }
}

}  // namespace
}  // namespace kvtest
