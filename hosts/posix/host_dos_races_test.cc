// The protections that only a race shows: each case holds the host's own
// call at its entry (a traced child) and does there what another process
// could do at that moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_dos_fixture.h"
#include "tests/support/held_call.h"

namespace kv {
namespace {

using namespace testing_host;
using kvtest::HeldCall;
using kvtest::Named;
using kvtest::RunHeld;

// The DOS error of a failed open or create, else what `then` makes of the
// handle.
template <typename F>
int ErrorOr(int16_t handle, F then) {
  return handle < 0 ? -handle : then(handle);
}

const int kReadTheSecret = 100, kReadTheRecord = 101;

TEST_F(HostDosTest, TheRecordIsNotOpenedThroughALinkPutThereAfterItWasExamined) {
  WriteFile(At("secret"), "root only");
  ASSERT_EQ(chmod(At("secret").c_str(), 0600), 0);
  WriteFile(At("KVARREL.INS"), "C:\\MINE\r\n");
  int result = RunHeld(
      {SYS_openat, Named("KVARREL.INS", 1)},
      [&] {
        return ErrorOr(dos_.Open(P("KVARREL.INS"), kOpenReadNoLink), [&](int16_t h) {
          uint8_t bytes[16] = {};
          dos_.Read(h, sizeof bytes - 1, bytes);
          return std::string(reinterpret_cast<char*>(bytes)) == "root only" ? kReadTheSecret : kReadTheRecord;
        });
      },
      [&] {
        unlink(At("KVARREL.INS").c_str());
        symlink(At("secret").c_str(), At("KVARREL.INS").c_str());
      });
  EXPECT_GT(result, 0) << "the open went through";
  EXPECT_LT(result, kReadTheSecret) << "the open went through";
}

// A name that appears between the check and the rename is never replaced.
TEST_F(HostDosTest, RenameNeverReplacesANameThatAppearedMeanwhile) {
  WriteFile(At("OLD"), "ours");
  int result = RunHeld({SYS_renameat2, Named("NEW", 3)}, [&] { return static_cast<int>(dos_.Rename(P("OLD"), P("NEW"))); },
                       [&] { WriteFile(At("NEW"), "theirs"); });
  EXPECT_EQ(result, kErrAccessDenied);
  EXPECT_EQ(ReadFile(At("NEW")), "theirs");
  EXPECT_EQ(ReadFile(At("OLD")), "ours");
}

// Another process puts a file back under the name between our removal and
// our exclusive create: the create takes the name again and makes our file.
TEST_F(HostDosTest, CreateWinsTheNameBackAfterALostRace) {
  WriteFile(At("NEW"), "old");
  auto creating = [](pid_t child, const unsigned long* args) {
    return (args[2] & O_CREAT) && kvtest::ChildString(child, args[1]) == "NEW";
  };
  int result = RunHeld({SYS_openat, creating},
                       [&] {
                         return ErrorOr(dos_.Create(P("NEW")), [&](int16_t h) {
                           dos_.Write(h, 4, reinterpret_cast<const uint8_t*>("ours"));
                           dos_.Close(h);
                           return 0;
                         });
                       },
                       [&] { WriteFile(At("NEW"), "put back"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(At("NEW")), "ours");
}

// A file that goes between the look-up and the call is a missing file, not
// one we may not use.
TEST_F(HostDosTest, AFileThatVanishesMeanwhileIsNotFound) {
  struct Case {
    const char* what;
    long call;
    std::function<int(HostDos&)> operation;
  } cases[] = {
      {"open", SYS_openat, [](HostDos& dos) { return ErrorOr(dos.Open(P("GONE"), kOpenRead), [](int16_t) { return 0; }); }},
      {"delete", SYS_unlinkat, [](HostDos& dos) { return static_cast<int>(dos.Delete(P("GONE"))); }},
      {"rename", SYS_renameat2, [](HostDos& dos) { return static_cast<int>(dos.Rename(P("GONE"), P("NEW"))); }},
  };
  for (const Case& c : cases) {
    WriteFile(At("GONE"), "x");
    int result = RunHeld({c.call, Named("GONE", 1)}, [&] { return c.operation(dos_); },
                         [&] { unlink(At("GONE").c_str()); });
    EXPECT_EQ(result, kErrFileNotFound) << c.what;
  }
}

}  // namespace
}  // namespace kv
