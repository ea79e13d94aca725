// The whole run under every fault that the virtual PC can inject, in the
// manner of a fault-path sweep: for each road and each operation, the nth
// call of that operation fails (once, and from then on), for n = 1, 2, ...
// until the run no longer makes an nth call. Every run must end in one of
// the ways that the installer allows for, and never harm what lies outside
// the install and start directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/fresh_start.h"
#include "driver/run_installer.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/stamped_archive.h"
#include "run/run_state.h"
#include "tests/support/page_probe.h"
#include "tests/support/test_package.h"
#include "textui/cells.h"

namespace kv {
namespace {

const char kStartDir[] = "C:\\DL";
const char kInstaller[] = "C:\\DL\\KV-1070Z.EXE";
const char kInstallDir[] = "C:\\KV";
const char kComspec[] = "C:\\DOS\\COMMAND.COM";
const uint16_t kClock = 0x2B21;  // new and written files get this date

const char* const kOperations[] = {"open",   "create", "read",    "write",     "mkdir",   "chdir",
                                   "delete", "rename", "settime", "find",      "execute", "reserve",
                                   "commit", "diskreset", "durable", "clear", "replace"};

// An empty entry, one of two blocks, the rest small: every shape of the
// block loop at little cost.
std::vector<int32_t> EntrySizes() {
  std::vector<int32_t> sizes(kEntryCount, 50);
  sizes[1] = 0;
  sizes[3] = 16385;
  return sizes;
}

const std::vector<Bytes>& Payloads() {
  static const std::vector<Bytes> payloads = TestPayloads(EntrySizes());
  return payloads;
}

const std::string& Package() {
  static const std::string package = AsText(AssemblePackage(TestStub(), Payloads()));
  return package;
}

// The files of the previous release in the install directory; the node list
// and the configuration are the user's.
const char* const kOldFiles[] = {"KV.EXE",   "KVUTIL.EXE",  "KV02\xFF.131", "DATABASE.DAT",
                                 "NODELIST.AUT", "KVARREL.DSI", "OLD-CFG.ZIP"};

std::string InDir(const std::string& dir, const std::string& name) { return dir + "\\" + name; }

struct Road {
  const char* name;
  bool upgrade;
  bool interpreter;  // COMSPEC names one; else it is unset, as usual on Linux
};

const Road kRoads[] = {
    {"fresh", false, true},
    {"upgrade", true, true},
    {"upgrade without an interpreter", true, false},
};

// A PC on which the installer waits in C:\DL beside other people's files,
// the release archive in C:\REL, a command interpreter in C:\DOS; on an
// upgrade road with the previous release in C:\KV and a record that names
// both directories. The children play the export and the backup.
void SetUpRoad(VirtualPc& pc, const Road& road) {
  pc.SetNow(kClock, 0x5C60);
  pc.PutFile(kInstaller, Package());
  pc.SetCurrent(kStartDir);
  pc.SetProgram(kInstaller, 0);
  pc.PutFile("C:\\DL\\README.TXT", "the user's download");
  pc.PutFile("C:\\REL\\KV-1070Z.ZIP", StampedArchive(3000));
  pc.PutFile(kComspec, "interpreter");
  if (road.interpreter) pc.SetEnv("COMSPEC", kComspec);
  pc.PutFile("C:\\AUTOEXEC.BAT", "PATH C:\\DOS");
  pc.PutFile("C:\\DATA\\LEDGER.DAT", "somebody else's", kAttrArchive | kAttrReadOnly, 0x1234, 0x5678);
  pc.MakeDirs("C:\\EMPTY");
  if (!road.upgrade) return;
  for (const char* name : kOldFiles)
    pc.PutFile(InDir(kInstallDir, name), std::string("old ") + name, kAttrArchive, 0x1000, 0);
  pc.PutFile("C:\\DL\\KVARREL.INS", "C:\\REL\r\nC:\\KV\r\n");
  pc.SetChildHook([](VirtualPc& p, const std::string&, const std::string& tail) {
    std::string here = p.Current();
    if (tail.find(" EXPORT ") != std::string::npos) p.PutFile(InDir(here, "KVARREL.AUT"), "exported");
    if (tail.find(" PKZIP ") == std::string::npos) return;
    std::string packed = "backup of";
    for (const std::string& name : p.List(here)) {
      std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (ext == ".AUT" || ext == ".DSI") packed += " " + name + "=" + p.FileBytes(InDir(here, name));
    }
    p.PutFile(InDir(here, "OLD-CFG.ZIP"), packed);
  });
}

// Everything outside the install and start directories: each path with its
// bytes, attribute, date and time.
void ListOutside(const VirtualPc& pc, const std::string& dir, std::string* out) {
  for (const std::string& name : pc.List(dir + "\\")) {
    std::string path = InDir(dir, name);
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == kInstallDir || upper == kStartDir) continue;
    *out += path + " " + std::to_string(pc.Attr(path)) + " " + std::to_string(pc.Date(path)) + " " +
            std::to_string(pc.Time(path)) + " [" + pc.FileBytes(path) + "]\n";
    if (pc.IsDir(path)) ListOutside(pc, path, out);
  }
}

std::string Outside(const VirtualPc& pc) {
  std::string out;
  ListOutside(pc, "C:", &out);
  return out;
}

// A user who reads the page that waits and answers it; asked once more
// than it has answers for, it gives none, and the run ends as kKeyboardEmpty.
// A page asks again only after a failure that it shows: a retry is answered
// the same way, then the user gives up with Escape. A directory is typed
// over the whole of what the field held, and what the field offered first
// is kept.
struct Page {
  int row;
  const char* shows;
  std::vector<Keys> answers;
};

enum PageIndex { kTitle, kLicence, kRelease, kWarning, kInstall, kPages };

class User {
 public:
  User()
      : pages_{
            {24, "Press any key to begin", {"x"}},
            {2, "SOFTWARE LICENSE AGREEMENT", {{"agree", kEnter}}},
            {15, "DIRECTORY CONTAINING RELEASE", {Typed("C:\\REL"), Typed("C:\\REL"), {kEsc}}},
            {5, "WARNING!", {{kF10}}},
            {15, "DIRECTORY TO INSTALL K'VARREL", {Typed("C:\\KV"), Typed("C:\\KV"), {kEsc}}},
        },
        visits_(kPages, 0),
        offered_(kPages) {}

  void Answer(VirtualPc& pc) {
    for (int i = 0; i < kPages; ++i) {
      const Page& page = pages_[i];
      if (pc.ScreenLine(page.row).find(page.shows) == std::string::npos) continue;
      int visit = visits_[i]++;
      if (visit == 0) offered_[i] = Trimmed(pc.ScreenLine(17).substr(12, 56));
      if (visit < static_cast<int>(page.answers.size())) PushKeys(pc, page.answers[visit]);
      return;
    }
  }
  // Escape on the install directory page, which cancels the run.
  bool gave_up() const { return visits_[kInstall] >= 3; }
  bool visited(PageIndex page) const { return visits_[page] > 0; }
  // The directory field as the page first showed it.
  const std::string& offered(PageIndex page) const { return offered_[page]; }

 private:
  static Keys Typed(const char* dir) { return {Padded(dir, 20).c_str(), kF10}; }
  static std::string Trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

  std::vector<Page> pages_;
  std::vector<int> visits_;
  std::vector<std::string> offered_;
};

enum { kHung = -3 };  // the run went on drawing without end

struct Outcome {
  int code;
  User user;
  bool gauge_spilt;  // a fill attribute outside the bar
};

// No gauge fill may stand outside the 57 cells of the bar while a gauge
// page is shown.
bool FillOutsideTheBar(const VirtualPc& pc) {
  if (!pc.screen_shown()) return false;
  std::string label = pc.ScreenLine(12).substr(11, 21);
  if (label != "INSTALLATION PROGRESS" && label.substr(0, 14) != "INTEGRITY TEST") return false;
  for (int row = 12; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      bool in_bar = row == 15 && col >= 12 && col < 12 + 57;
      if (!in_bar && pc.ScreenAttr(row, col) == MapAttr(kAttrEdit)) return true;
    }
  }
  return false;
}

Outcome RunTheRoad(VirtualPc& pc) {
  Outcome outcome = {0, User(), false};
  pc.SetKeyHook([&](VirtualPc& p) { outcome.user.Answer(p); });
  pc.SetUpdateHook([&](VirtualPc& p) {
    if (FillOutsideTheBar(p)) outcome.gauge_spilt = true;
    if (p.updates() > 5000) p.Exit(kHung);  // a whole road takes a few hundred
  });
  outcome.code = pc.Run([] { RunInstaller(); });
  pc.SetKeyHook(nullptr);
  pc.SetUpdateHook(nullptr);
  return outcome;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char kTempName[] = "KV-1070Z.$$$";  // what each entry is written as

// Whether the stamp of a written file failed: the setting of the date on
// the handle that created the temporary which last took the file's name.
bool StampFailed(const VirtualPc& pc, const std::string& name) {
  const std::string create = std::string("create ") + kTempName + " -> ";
  const std::string took = std::string("replace ") + kTempName + " " + name + " -> 0";
  const std::vector<std::string>& log = pc.log();
  bool failed = false, temp_failed = false;
  std::string handle;
  for (const std::string& line : log) {
    if (line.rfind(create, 0) == 0) {
      handle = line.substr(create.size());
      temp_failed = false;
    } else if (!handle.empty() && line.rfind("settime " + handle + " ", 0) == 0) {
      temp_failed = !EndsWith(line, " -> 0");
    } else if (line == "close " + handle) {
      handle.clear();
    } else if (line == took) {
      failed = temp_failed;
    }
  }
  return failed;
}

bool Whole(const VirtualPc& pc, const std::string& dir, int n) {
  std::string path = InDir(dir, PayloadFileName(n));
  return pc.Exists(path) && pc.FileBytes(path) == AsText(Payloads()[n - 1]);
}

std::string ScreenText(const VirtualPc& pc) {
  std::string text = pc.line_text();
  for (int row = 0; row < kScreenRows; ++row) text += pc.ScreenLine(row) + "\n";
  return text;
}

bool Shows(const VirtualPc& pc, const std::string& text) {
  return ScreenText(pc).find(text) != std::string::npos;
}

const char kCompletion[] = "Upgrade to \xE1" "1070 is complete.";

// Exit 0 after the whole road. The seventeen files stand whole in the
// directory the run made current (DOS keeps it for the user), dated as the
// release unless their stamp failed: the extraction neither tests nor
// reports the stamp, and a file whose stamp failed keeps the date of its
// writing. That directory is always the install directory: a change of
// directory that fails keeps the page up, and nothing goes elsewhere.
void ExpectCompleted(const VirtualPc& pc, const std::string& operation, bool upgrade_road_taken) {
  std::string dir = pc.Current();
  EXPECT_EQ(kInstallDir, dir);
  for (int n = 1; n <= kEntryCount; ++n) {
    std::string path = InDir(dir, PayloadFileName(n));
    EXPECT_TRUE(Whole(pc, dir, n)) << path;
    if (StampFailed(pc, PayloadFileName(n))) {
      EXPECT_EQ(kClock, pc.Date(path)) << path;
    } else {
      EXPECT_EQ(0x18BD, pc.Date(path)) << path;
      EXPECT_EQ(0x8800, pc.Time(path)) << path;
    }
  }
  if (upgrade_road_taken) {
    EXPECT_TRUE(Shows(pc, kCompletion));
  } else {
    EXPECT_EQ("KV\r", pc.stuffed());
  }
}

// Exit 200 after a message. A broken install names exactly its broken files
// and looks unfinished: no start command, no completion line, nothing
// tidied away.
void ExpectStopped(const VirtualPc& pc, bool upgrade) {
  const char* const kStops[] = {"Unable to open release file", "Release file empty", "Release file invalid",
                                "Insufficient disk space, an additional ",
                                "--- ERROR: the installation could not be saved to the disk",
                                "--- ERROR: KVARREL.AUT could not be removed", "--- ERROR: OLD-CFG.ZIP could not be removed"};
  bool stop_shown = false;
  for (const char* stop : kStops) stop_shown = stop_shown || Shows(pc, stop);
  std::string dir = pc.Current();
  std::set<std::string> named, broken;
  for (int n = 1; n <= kEntryCount; ++n) {
    std::string name = PayloadFileName(n);
    if (Shows(pc, "--- ERROR: " + name + " could not be written")) named.insert(name);
    if (!Whole(pc, dir, n)) broken.insert(name);
  }
  EXPECT_TRUE(stop_shown || !named.empty()) << ScreenText(pc);
  for (const std::string& name : broken) {
    std::string path = InDir(dir, name);
    if (pc.Exists(path)) {
      EXPECT_NE(0x18BD, pc.Date(path)) << path << " passes for a release file";
    }
  }
  if (!named.empty()) {
    // Every broken file is named; a named one that is whole can only be the
    // empty entry, whose failed commit lost nothing, or one that could not
    // be dated, which then keeps the date of its writing.
    for (const std::string& name : broken) EXPECT_EQ(1u, named.count(name)) << name;
    for (const std::string& name : named) {
      std::string path = InDir(dir, name);
      if (!broken.count(name)) {
        EXPECT_TRUE(pc.FileBytes(path).empty() || pc.Date(path) != 0x18BD) << name;
      }
    }
    if (upgrade) {
      EXPECT_TRUE(pc.Exists("C:\\KV\\DATABASE.DAT"));
      EXPECT_TRUE(pc.Exists("C:\\KV\\NODELIST.AUT"));
      // Nothing of the previous release is lost: a broken file left the
      // old one under its name, and the old names that nothing replaces
      // stay.
      for (const char* name : {"KV.EXE", "KVUTIL.EXE", "KV02\xFF.131"}) {
        std::string path = InDir(dir, name);
        EXPECT_TRUE(named.count(name) ? pc.FileBytes(path) == std::string("old ") + name : pc.Exists(path))
            << path << ": [" << pc.FileBytes(path) << "]";
      }
    }
  }
  EXPECT_EQ("", pc.stuffed());
  EXPECT_FALSE(Shows(pc, kCompletion));
}

// The name that a log line of the operation gives, or "".
std::string NameIn(const std::string& line, const std::string& operation) {
  if (line.rfind(operation + " ", 0) != 0) return "";
  size_t end = line.find(" -> ");
  return line.substr(operation.size() + 1, end - operation.size() - 1);
}

// On the upgrade road no file of the previous release is deleted, cut or
// renamed over before the backup has been made; the old backup itself is never deleted
// under its name: it stands aside while the new one is made and goes only
// after that.
void ExpectBackupFirst(const VirtualPc& pc) {
  const std::vector<std::string>& log = pc.log();
  auto is_backup = [](const std::string& line) {
    return line.rfind(std::string("exec ") + kComspec + "|/c PKZIP ", 0) == 0;
  };
  size_t backup = std::find_if(log.begin(), log.end(), is_backup) - log.begin();
  for (size_t i = 0; i < log.size(); ++i) {
    for (const char* operation : {"delete", "create", "replace"}) {
      std::string name = NameIn(log[i], operation);
      if (name.empty()) continue;
      // A rename over a file of the previous release is judged by the name
      // it takes (putting the old backup back is judged by its own rule).
      if (std::string(operation) == "replace") name = name.substr(name.find(' ') + 1);
      bool old_file = std::find(std::begin(kOldFiles), std::end(kOldFiles), name) != std::end(kOldFiles);
      if (std::string(operation) == "replace" && (!old_file || name == "OLD-CFG.ZIP")) continue;
      if (name == "OLD-CFG.ZIP") {
        EXPECT_EQ("create", std::string(operation)) << log[i];
        EXPECT_GT(i, backup) << log[i];
      } else if (name == "OLD-CFG.$$$") {
        EXPECT_GT(i, backup) << log[i];
      } else if (old_file) {
        EXPECT_GT(i, backup) << log[i];
      }
    }
  }
}

struct InjectedFault {
  std::string operation;
  int n;
  bool from_then_on;
};

std::string Describe(const Road& road, const InjectedFault& f) {
  return std::string(road.name) + ": " + f.operation + " #" + std::to_string(f.n) +
         (f.from_then_on ? " and on" : "");
}

// One run with one fault; false when the fault was never injected, as the
// run made no nth call.
bool RunWithFault(const Road& road, const InjectedFault& fault) {
  ResetGlobals();  // each run is a program start
  VirtualPc pc;
  SetUpRoad(pc, road);
  const std::string outside = Outside(pc);
  pc.FailNth(fault.operation, fault.n, fault.from_then_on);
  Outcome outcome = RunTheRoad(pc);
  if (pc.faults_injected() == 0) return false;
  SCOPED_TRACE(Describe(road, fault));
  EXPECT_TRUE(outcome.code == 0 || outcome.code == 200) << outcome.code << "\n" << ScreenText(pc);
  EXPECT_EQ(outside, Outside(pc));
  EXPECT_FALSE(outcome.gauge_spilt);
  // The pages offer the record's directories, or when it cannot be read
  // the start directory and nothing: never a mixture.
  if (outcome.user.visited(kRelease) && outcome.user.visited(kInstall)) {
    std::string offered = outcome.user.offered(kRelease) + "|" + outcome.user.offered(kInstall);
    EXPECT_TRUE(offered == "C:\\DL|" || (road.upgrade && offered == "C:\\REL|C:\\KV")) << offered;
  }
  bool upgrade_road_taken = InstallMode == '1';
  if (upgrade_road_taken && road.interpreter) ExpectBackupFirst(pc);
  if (road.upgrade && !road.interpreter) {
    EXPECT_EQ("old OLD-CFG.ZIP", pc.FileBytes("C:\\KV\\OLD-CFG.ZIP"));
  }
  if (road.upgrade) {
    // A backup is never lost: a new one, or the old one, under its name or
    // still aside when putting it back failed too.
    std::string backup = pc.FileBytes("C:\\KV\\OLD-CFG.ZIP");
    bool kept = backup == "old OLD-CFG.ZIP" || backup.rfind("backup of", 0) == 0 ||
                pc.FileBytes("C:\\KV\\OLD-CFG.$$$") == "old OLD-CFG.ZIP";
    EXPECT_TRUE(kept) << "OLD-CFG.ZIP: [" << backup << "]";
  }
  if (outcome.code == 0 && outcome.user.gave_up()) {
    // Only a fault that lasts can keep the install directory from taking a
    // file on the retry; Escape then cancels.
    EXPECT_TRUE(fault.from_then_on);
    EXPECT_EQ("K'Varrel installation cancelled.", pc.ScreenLine(0).substr(0, 32));
  } else if (outcome.code == 0) {
    ExpectCompleted(pc, fault.operation, upgrade_road_taken);
  } else if (outcome.code == 200) {
    ExpectStopped(pc, road.upgrade);
  }
  return true;
}

TEST(FaultSweep, EveryFailingCallOfEveryRoadEndsSoundly) {
  for (const Road& road : kRoads) {
    for (const char* operation : kOperations) {
      for (bool from_then_on : {false, true}) {
        int n = 1;
        while (RunWithFault(road, {operation, n, from_then_on})) {
          ASSERT_LT(++n, 1000) << Describe(road, {operation, n, from_then_on}) << ": no end of calls";
        }
      }
    }
  }
}

// The sweep's own footing: without a fault every road ends completed.
TEST(FaultSweep, WithoutAFaultEveryRoadCompletes) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    ResetGlobals();
    VirtualPc pc;
    SetUpRoad(pc, road);
    const std::string outside = Outside(pc);
    Outcome outcome = RunTheRoad(pc);
    ASSERT_EQ(0, outcome.code) << ScreenText(pc);
    EXPECT_FALSE(outcome.user.gave_up());
    EXPECT_EQ(road.upgrade, InstallMode == '1');
    ExpectCompleted(pc, "", road.upgrade);
    EXPECT_EQ(outside, Outside(pc));
    const std::string opened = "open C:\\REL\\KV-1070Z.ZIP -> ";  // the integrity test ran
    EXPECT_TRUE(std::any_of(pc.log().begin(), pc.log().end(), [&](const std::string& line) {
      return line.rfind(opened, 0) == 0 && line[opened.size()] != '-';
    }));
    EXPECT_FALSE(Shows(pc, "WARNING!"));
    if (road.upgrade && road.interpreter) {
      ExpectBackupFirst(pc);
      EXPECT_EQ("backup of KVARREL.AUT=exported KVARREL.DSI=old KVARREL.DSI NODELIST.AUT=old NODELIST.AUT",
                pc.FileBytes("C:\\KV\\OLD-CFG.ZIP"));
    } else if (road.upgrade) {
      EXPECT_EQ("old OLD-CFG.ZIP", pc.FileBytes("C:\\KV\\OLD-CFG.ZIP"));
      EXPECT_TRUE(pc.children().empty());
    }
  }
}

// A power cut at any moment of any road, with or without a journal commit
// just before it, loses none of the user's things: the configuration is
// the data files or this run's export, the earlier export and the earlier
// backup stand under their names or aside or are replaced by new ones that
// are whole, and each record is the old one or the new one. Each file of
// the release's names is what it was before the run or the new file whole,
// never absent or cut; an old program file that no new file replaces is
// gone only when every new file is whole on the disk.
TEST(FaultSweep, APowerCutAtAnyMomentLosesNothing) {
  struct CutRoad {
    Road road;
    bool exports;  // the export child writes its file
  } roads[] = {
      {kRoads[0], false},
      {kRoads[1], true},
      {kRoads[2], false},
      {{"upgrade whose export makes nothing", true, true}, false},
  };
  const std::string kOldKvRecord = "C:\\OLD\r\nC:\\KV\r\n", kNewRecord = "C:\\REL\r\nC:\\KV\r\n";
  const std::string kUnreplaced = "C:\\KV\\KV02\xFF.131";
  std::vector<std::string> watched = {"C:\\KV\\DATABASE.DAT", "C:\\KV\\KVARREL.AUT", "C:\\KV\\KVARREL.$$$",
                                      "C:\\KV\\OLD-CFG.ZIP",  "C:\\KV\\OLD-CFG.$$$", "C:\\KV\\KVARREL.INS",
                                      "C:\\DL\\KVARREL.INS",  kUnreplaced};
  for (int n = 1; n <= kEntryCount; ++n) watched.push_back(InDir(kInstallDir, PayloadFileName(n)));
  auto state = [](const VirtualPc& p, const std::string& path) {
    return p.Exists(path) ? "[" + p.FileBytes(path) + "]" : std::string("none");
  };
  for (const CutRoad& r : roads) {
    for (bool journal_committed : {false, true}) {
      for (int cut = 1;; ++cut) {
        ResetGlobals();
        VirtualPc pc;
        SetUpRoad(pc, r.road);
        pc.PutFile("C:\\KV\\KVARREL.AUT", "old KVARREL.AUT");
        pc.PutFile("C:\\KV\\KVARREL.INS", kOldKvRecord);
        // Files of the release's names: one of two blocks, and on the fresh
        // road one that a fresh install also writes over.
        pc.PutFile("C:\\KV\\KV03.131", "old KV03.131");
        if (!r.road.upgrade) pc.PutFile("C:\\KV\\KV01.131", "old KV01.131");
        if (!r.exports) {
          pc.SetChildHook([](VirtualPc& p, const std::string&, const std::string& tail) {
            if (tail.find(" PKZIP ") != std::string::npos) p.PutFile("C:\\KV\\OLD-CFG.ZIP", "backup of some");
          });
        }
        std::map<std::string, std::string> before;
        for (const std::string& path : watched) before[path] = state(pc, path);
        // The disk as the cut leaves it, read at once; the run then goes on
        // over it to whatever end it finds (an exit from inside a service
        // call would skip the destructors of its own state).
        std::map<std::string, std::string> disk;
        std::string after;
        int calls = 0;
        pc.SetCallHook([&](VirtualPc& p) {
          if (++calls != cut) return;
          after = p.log().back();
          p.Crash(journal_committed);
          for (const std::string& path : watched) disk[path] = state(p, path);
        });
        Outcome outcome = RunTheRoad(pc);
        if (after.empty()) {
          ASSERT_EQ(0, outcome.code) << r.road.name << "\n" << ScreenText(pc);
          break;
        }
        SCOPED_TRACE(std::string(r.road.name) + (journal_committed ? ", journal committed" : "") +
                     ": cut after " + after);
        std::string exported = disk["C:\\KV\\KVARREL.AUT"];
        if (r.road.upgrade) {
          EXPECT_TRUE(disk["C:\\KV\\DATABASE.DAT"] == "[old DATABASE.DAT]" || exported == "[exported]")
              << "the configuration is lost";
        }
        EXPECT_TRUE(exported == "[old KVARREL.AUT]" || exported == "[exported]" ||
                    disk["C:\\KV\\KVARREL.$$$"] == "[old KVARREL.AUT]")
            << "KVARREL.AUT: " << exported;
        std::string backup = disk["C:\\KV\\OLD-CFG.ZIP"];
        if (r.road.upgrade) {
          EXPECT_TRUE(backup == "[old OLD-CFG.ZIP]" || backup.rfind("[backup of", 0) == 0 ||
                      disk["C:\\KV\\OLD-CFG.$$$"] == "[old OLD-CFG.ZIP]")
              << "OLD-CFG.ZIP: " << backup;
        }
        std::string start_record = disk["C:\\DL\\KVARREL.INS"];
        EXPECT_TRUE(start_record == before["C:\\DL\\KVARREL.INS"] || start_record == "[" + kNewRecord + "]")
            << "C:\\DL\\KVARREL.INS: " << start_record;
        std::string record = disk["C:\\KV\\KVARREL.INS"];
        EXPECT_TRUE(record == "[" + kOldKvRecord + "]" || record == "[" + kNewRecord + "]") << "KVARREL.INS: " << record;
        bool all_new = true;
        for (int n = 1; n <= kEntryCount; ++n) {
          std::string path = InDir(kInstallDir, PayloadFileName(n));
          bool whole = disk[path] == "[" + AsText(Payloads()[n - 1]) + "]";
          all_new = all_new && whole;
          EXPECT_TRUE(whole || disk[path] == before[path]) << path << ": " << disk[path] << ", was " << before[path];
        }
        if (r.road.upgrade) {
          EXPECT_TRUE(disk[kUnreplaced] == before[kUnreplaced] || (disk[kUnreplaced] == "none" && all_new))
              << kUnreplaced << ": " << disk[kUnreplaced];
        }
        ASSERT_LT(cut, 5000) << "no end of calls";
      }
    }
  }
}

}  // namespace
}  // namespace kv
