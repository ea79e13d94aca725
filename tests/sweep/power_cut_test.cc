// kv_power_cut BUILD_DIR: power cuts during an upgrade, on an ext4 file
// system of its own (a loop device, journal commits 300 s apart, as a
// laptop's disk may have them).
//
// A cut keeps what the device holds at that moment and loses what the page
// cache held: the installer (and whatever child it runs) is killed at the
// entry of a chosen system call, then the loop device's backing file is
// copied while the file system is still mounted, unsynced; the copy is
// mounted (its journal replayed) and judged. Each point is cut twice: with
// no commit but the installer's own, and after another program's fsync
// has committed the journal (the metadata of every step so far, without
// the data of files that nobody synced). After the cut each of the user's
// files and of the release's program files is the old one or the new one,
// never neither (upgrade_judge.h); after the completion line a cut loses
// nothing.
//
// Root, losetup, mkfs.ext4, mount and strace are needed; without them, or
// without a free loop device, the cases are skipped with the reason.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_dir.h"
#include "tests/sweep/installer_calls.h"
#include "tests/sweep/installer_run.h"
#include "tests/sweep/upgrade_judge.h"

namespace kvsweep {
namespace {

// Why no loop-mounted file system can be had here; empty when it can.
std::string Unavailable() {
  if (geteuid() != 0) return "not root: a loop device cannot be attached";
  for (const char* tool : {"losetup", "mkfs.ext4", "mount", "umount", "strace", "zip", "unzip"})
    if (kvsweep::Run(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0) return std::string("no ") + tool;
  if (access("/dev/loop-control", F_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (access((BuildDir() + "/demo/KV-1070Z.EXE").c_str(), R_OK) != 0) return "no demo release in " + BuildDir();
  return "";
}

// An image file mounted through a loop device at `mount_point` while the
// object lives; an attach or mount that fails leaves it unmounted, with why.
class Mounted {
 public:
  Mounted(const std::string& image, const std::string& mount_point) : mount_point_(mount_point) {
    // The loop device goes with the unmount (autoclear).
    std::string command = "mkdir -p " + Quote(mount_point) + " && mount -t ext4 -o loop,commit=300 " + Quote(image) +
                          " " + Quote(mount_point) + " 2>&1";
    // The machine's few loop devices are shared: one may be free again soon.
    for (int tries = 0; !mounted_ && tries < 30; ++tries) {
      if (tries) usleep(200 * 1000);
      why_.clear();
      FILE* p = popen(command.c_str(), "r");
      char buf[512];
      while (p && fgets(buf, sizeof buf, p)) why_ += buf;
      mounted_ = p && pclose(p) == 0;
    }
    if (!mounted_ && why_.empty()) why_ = "mount failed";
  }
  ~Mounted() {
    if (mounted_) kvsweep::Run("umount " + Quote(mount_point_));
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string operator/(const std::string& name) const { return mount_point_ + "/" + name; }

 private:
  std::string mount_point_, why_;
  bool mounted_ = false;
};

// The device as it stands now, without a sync: what a cut keeps.
void CutTo(const std::string& image, const std::string& cut) {
  ASSERT_EQ(0, kvsweep::Run("cp --sparse=always " + Quote(image) + " " + Quote(cut)));
}

// Another program's fsync: the journal commits every step so far.
void CommitJournal(const Mounted& disk) {
  int fd = open((disk / "NEIGHBOUR").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(1, write(fd, "+", 1));
  ASSERT_EQ(0, fsync(fd));
  close(fd);
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(0, kvsweep::Run("truncate -s 96M " + Quote(image_) + " && mkfs.ext4 -q -F " + Quote(image_)));
    Mounted probe(image_, mount_point_);
    if (!probe.ok()) GTEST_SKIP() << "no loop-mounted ext4 here: " << probe.why();
    ASSERT_EQ(0, kvsweep::Run("echo > " + Quote(probe / "NEIGHBOUR")));
  }

  kvtest::TempDir dir_{"power-cut"};
  const std::string image_ = dir_ / "disk.img", cut_ = dir_ / "cut.img", mount_point_ = dir_ / "mnt";
};

std::string FileOr(const std::string& path, const std::string& none) {
  return access(path.c_str(), F_OK) == 0 ? ReadFile(path) : none;
}

// The method itself: a write that was synced survives the cut, one that
// was not is lost; after another program's commit, the file of an
// unsynced write is there, empty (its data was never allocated).
TEST_F(PowerCut, TheCutKeepsWhatWasSyncedAndLosesTheRest) {
  {
    Mounted disk(image_, mount_point_);
    ASSERT_TRUE(disk.ok()) << disk.why();
    ASSERT_EQ(0, kvsweep::Run("printf synced > " + Quote(disk / "SYNCED") + " && sync " + Quote(disk / "SYNCED")));
    ASSERT_EQ(0, kvsweep::Run("printf unsynced > " + Quote(disk / "UNSYNCED")));
    CutTo(image_, cut_);
    ASSERT_EQ(0, kvsweep::Run("printf committed > " + Quote(disk / "COMMITTED")));
    CommitJournal(disk);
    CutTo(image_, dir_ / "committed.img");
  }
  {
    Mounted cut(cut_, mount_point_);
    ASSERT_TRUE(cut.ok()) << cut.why();
    EXPECT_EQ("synced", FileOr(cut / "SYNCED", "absent"));
    EXPECT_EQ("absent", FileOr(cut / "UNSYNCED", "absent"));
  }
  Mounted committed(dir_ / "committed.img", mount_point_);
  ASSERT_TRUE(committed.ok()) << committed.why();
  EXPECT_EQ("", FileOr(committed / "COMMITTED", "absent"));
}

struct CutPoint {
  Call call;     // killed at its entry; no name: after the run's end
  bool commit;   // another program commits the journal before the cut
};

std::string Describe(const CutPoint& p) {
  std::string at = p.call.name.empty() ? "after the completion line"
                                       : "before " + p.call.name + " #" + std::to_string(p.call.nth) + " " +
                                             p.call.line.substr(0, 110);
  return at + (p.commit ? ", the journal committed by another program" : "");
}

// The calls before which a cut is judged: every step that removes,
// renames or syncs, and every wait for a child.
bool CutBefore(const Call& call) {
  for (const char* name : {"unlinkat", "renameat", "renameat2", "fsync", "fdatasync", "syncfs", "wait4"})
    if (call.name == name) return true;
  return false;
}

class UpgradeCut : public PowerCut, public ::testing::WithParamInterface<Road> {
 protected:
  // Copies the prepared disk, runs the upgrade on it, cuts at the point
  // and judges the cut; the breaks, one a line.
  std::string CutAndJudge(const CutPoint& point) {
    std::string breaks;
    const std::string live = dir_ / "live.img", trace = dir_ / "cut.trace";
    if (kvsweep::Run("cp --sparse=always " + Quote(image_) + " " + Quote(live)) != 0) return "the disk could not be copied";
    {
      Mounted disk(live, mount_point_);
      if (!disk.ok()) return "the disk could not be mounted: " + disk.why();
      RunSetUp run{GetParam(), disk / "case", {"strace", "-o", trace}, {}};
      run.prepared = true;
      if (!point.call.name.empty())
        run.prefix.insert(run.prefix.end(),
                          {"-e", "trace=" + point.call.name, "-e",
                           "inject=" + point.call.name + ":signal=SIGKILL:when=" + std::to_string(point.call.nth)});
      Outcome got = RunRoad(run);
      if (point.call.name.empty() && got.end != "exit 0") breaks += "\n  the clean run ended " + got.end;
      if (!point.call.name.empty() && got.end != "signal 9") breaks += "\n  not cut: the run ended " + got.end;
      if (point.commit) CommitJournal(disk);
      CutTo(live, cut_);
    }
    Mounted cut(cut_, mount_point_);
    if (!cut.ok()) return "the cut disk could not be mounted: " + cut.why();
    // The program files are judged at every point, and whole after the
    // completion line, with the rest.
    for (const std::string& b : JudgeUpgrade(GetParam(), cut / "case/start", point.call.name.empty()))
      breaks += "\n  " + b;
    return breaks;
  }
};

TEST_P(UpgradeCut, LeavesEachFileOldOrNew) {
  // The case's folder on the disk, made durable before any cut.
  {
    Mounted disk(image_, mount_point_);
    ASSERT_TRUE(disk.ok()) << disk.why();
    MakeCase(GetParam(), disk / "case");
  }
  // A clean run gives the calls; cut after its end, it must lose nothing.
  std::vector<CutPoint> points = {{Call{}, false}};
  ASSERT_EQ("", CutAndJudge(points[0]));
  for (const Call& call : OwnCalls(dir_ / "cut.trace"))
    if (CutBefore(call))
      for (bool commit : {false, true}) points.push_back({call, commit});
  ASSERT_GT(points.size(), 10u);
  int breaks = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    std::string found = CutAndJudge(points[i]);
    if (found.empty()) continue;
    ++breaks;
    ADD_FAILURE() << Describe(points[i]) << ":" << found;
  }
  printf("power cut, %s: %zu points, %d breaks\n", GetParam().name, points.size(), breaks);
}

INSTANTIATE_TEST_SUITE_P(Roads, UpgradeCut,
                         ::testing::Values(Road{"upgrade", true, true}, Road{"first-export", true, false}),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.old_export ? "WithAnEarlierExport" : "WithoutAnEarlierExport");
                         });

}  // namespace

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

}  // namespace kvsweep

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char real[4096];
  kvsweep::UseBuild(argc > 1 && realpath(argv[1], real) ? real : "build");
  // A child that a killed installer left behind comes to this process, to
  // be ended before the cut.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // losetup and mkfs.ext4 stand in the sbin folders, which the PATH of an
  // empty environment (a fresh machine's make) leaves out.
  const char* path = getenv("PATH");
  setenv("PATH", (std::string(path && *path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);
  return RUN_ALL_TESTS();
}
