// Another local user renames the folders around a running installation: in
// the middle of the extraction, between two payload files, a folder of the
// install directory's path is exchanged for a link to a folder that user
// cannot write. The installation must go on in the directory it accepted,
// and the folder behind the link must not change at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/race_tools.h"
#include "tests/e2e/tmux_harness.h"

namespace kvtest {
namespace {

// The payload file whose creation the exchange comes before: eight are
// written, nine to go.
constexpr int kHeldAtFile = 9;

std::vector<std::string> PayloadAndRecord() {
  std::vector<std::string> names = PayloadNames();
  names.push_back("KVARREL.INS");
  std::sort(names.begin(), names.end());
  return names;
}

// Each payload file is written under one temporary name, then renamed
// over its own.
bool CreatesPayloadFile(const CallSeen& call) { return CreatesFile(call) && Leaf(call.path) == "KV-1070Z.$$$"; }

struct RaceCase {
  const char* what;
  uid_t installer;      // root, or an ordinary user installing for themselves
  const char* install;  // the install directory, in the shared folder
  const char* swapped;  // the folder of its path that is exchanged
};
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

// The scratch folder, reachable by every identity of the case, holds:
//   shared/   where the install directory is made; the other user may
//             write it (root's group-writable folder, or the ordinary
//             user's home shared with a group)
//   victim/   a folder the other user cannot write (root's only, or the
//             ordinary user's private one): a file, and a KV folder with
//             a file, so that a link to it stands for either level
class Race : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the cases run the installer and the other user under ids of their own";
    const RaceCase& c = GetParam();
    Shell("chmod 755 " + ShellQuote(scratch_.path()));
    Shell("mkdir -p " + ShellQuote(shared()) + " " + ShellQuote(victim() + "/KV"));
    Shell("echo queued > " + ShellQuote(victim() + "/KVQUEUE.DAT") + " && echo data > " +
          ShellQuote(victim() + "/KV/DATABASE.DAT") + " && touch -d '2001-02-03 04:05:06' " +
          ShellQuote(victim() + "/KVQUEUE.DAT") + " " + ShellQuote(victim() + "/KV/DATABASE.DAT"));
    Shell("chmod 700 " + ShellQuote(victim()));
    Shell("mkdir -p " + ShellQuote(shared() + "/" + c.install));
    const std::string owner = std::to_string(c.installer) + ":" + std::to_string(kOtherUser);
    Shell("chown -R " + owner + " " + ShellQuote(shared()) + " " + ShellQuote(victim()) + " && chmod 775 " +
          ShellQuote(shared()));
    PutRelease(shared());
  }

  std::string shared() const { return scratch_ / "shared"; }
  std::string victim() const { return scratch_ / "victim"; }

  TempDir scratch_{"race"};
};

TEST_P(Race, ExchangedFolderMidwayMovesNoFile) {
  const RaceCase& c = GetParam();
  const std::string typed = shared() + "/" + c.install;
  const std::string exchanged = shared() + "/" + c.swapped, aside = shared() + "/.aside";
  // Where the accepted directory stands once the exchange is made.
  const std::string accepted = aside + std::string(c.install).substr(std::string(c.swapped).size());
  const std::string victim_before = TreeState(victim());

  TmuxSession tmux(shared(), (c.installer ? RunAs(c.installer) : "") + "./KV-1070Z.EXE");
  ASSERT_TRUE(WalkToInstallPage(tmux, false)) << tmux.Row(0);
  tmux.Type(typed);
  ASSERT_TRUE(tmux.WaitFor(typed)) << tmux.Row(17);
  const int pid = tmux.ProgramPid();
  ASSERT_NE(0, pid);
  bool exchange_made = false;
  std::string why;
  const bool held = HoldAtCall(
      pid, CreatesPayloadFile, kHeldAtFile, false, [&] { tmux.Key("F10"); },
      [&] {
        exchange_made = AsIdentity(kOtherUser, kOtherUser, [&] {
          return symlink(victim().c_str(), aside.c_str()) == 0 && Exchange(exchanged, aside);
        });
      },
      20000, &why);
  ASSERT_TRUE(held) << why;
  ASSERT_TRUE(exchange_made) << "the other user could not exchange " << exchanged;

  EXPECT_EQ(0, tmux.WaitExit(20000)) << tmux.Row(21);
  EXPECT_EQ(PayloadAndRecord(), ListDir(accepted));
  ExpectPayloadIn(accepted);
  EXPECT_FALSE(FileBytes(accepted + "/KVARREL.INS").empty());
  EXPECT_EQ(FileBytes(shared() + "/KVARREL.INS"), FileBytes(accepted + "/KVARREL.INS"));
  EXPECT_EQ(victim_before, TreeState(victim()));
}

INSTANTIATE_TEST_SUITE_P(
    , Race,
    ::testing::Values(RaceCase{"RootTheInstallDirectory", 0, "KV", "KV"},
                      RaceCase{"RootAParentOfIt", 0, "P/KV", "P"},
                      RaceCase{"UserTheirOwnKv", kOrdinaryUser, "kv", "kv"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kvtest
