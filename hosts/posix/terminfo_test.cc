#include "hosts/posix/terminfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/posix/terminfo_params.h"
#include "tests/support/temp_dir.h"

#include <term.h>  // last: it defines many short names

// libtinfo keeps the list of its folders for good, and a new copy when
// TERMINFO changes: its own, not the reader's, and not to be reported by
// the leak checker of the sanitized tests (in death tests' children too).
extern "C" const char* __lsan_default_suppressions() { return "leak:libtinfo.so\n"; }

namespace kv {
namespace {

using kvtest::TempDir;

// The capabilities the host asks for.
const char* const kHostFlags[] = {"am", "xenl", "gn", "hc", "RGB", "Tc"};
const char* const kHostStrings[] = {
    "cup",   "smkx", "rmkx", "clear", "enacs", "sgr0",  "civis", "smacs", "rmacs", "acsc",  "cnorm",
    "ich1",  "ich",  "smir", "rmir",  "kcbt",  "khome", "kend",  "kich1", "kdch1", "kpp",   "knp",
    "kcuu1", "kcud1", "kcub1", "kcuf1", "ka1",  "ka3",   "kc1",   "kc3",   "kbs",   "Ss",
    "setrgbf"};

std::vector<std::string> HostStringNames() {
  std::vector<std::string> names(std::begin(kHostStrings), std::end(kHostStrings));
  for (int n = 0; n <= 63; ++n) names.push_back("kf" + std::to_string(n));
  return names;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::unique_ptr<Terminfo> FromBytes(const std::string& bytes, bool* parsed = nullptr) {
  auto entry = std::make_unique<Terminfo>();
  bool ok = entry->Parse(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<long>(bytes.size()));
  if (parsed) *parsed = ok;
  return entry;
}

// Compiles terminfo source with tic into `dir` (its own layout, -x keeps
// the extended capabilities); the compiled file of `name`.
std::string Compile(const TempDir& dir, const std::string& source, const std::string& name, bool extended = true) {
  std::string src = dir / (name + ".src");
  std::ofstream(src) << source;
  std::string command = "tic " + std::string(extended ? "-x " : "") + "-o " + dir.path() + " " + src + " 2>&1";
  int status = system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return dir.path() + "/" + name.substr(0, 1) + "/" + name;
}

// What libtinfo's tigetstr gives, null for absent and cancelled alike.
const char* LibString(const char* name) {
  char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

std::string Visible(const char* s) {
  if (!s) return "(none)";
  std::string out;
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 32 || c >= 127) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

bool ReadsStatic(const char* s) {
  for (; *s; ++s)
    if (s[0] == '%' && s[1] == 'g' && s[2] >= 'A' && s[2] <= 'Z') return true;
  return false;
}

// Every entry of the machine's database, by name, read both ways: the
// reader's answers must be libtinfo's for every capability the host asks
// for, and every parameter string of every entry must format as tiparm
// formats it.
TEST(TerminfoTest, AnswersAsLibtinfoForEveryEntryOfTheMachine) {
  std::set<std::string> names;
  for (const char* root : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    DIR* top = opendir(root);
    if (!top) continue;
    while (dirent* leaf = readdir(top)) {
      if (leaf->d_name[0] == '.') continue;
      std::string folder = std::string(root) + "/" + leaf->d_name;
      if (DIR* inner = opendir(folder.c_str())) {
        while (dirent* e = readdir(inner))
          if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(inner);
      }
    }
    closedir(top);
  }
  ASSERT_GT(names.size(), 100u) << "the terminfo database (ncurses-base, ncurses-term)";
  TerminfoPlaces places = {getenv("TERMINFO"), getenv("HOME"), getenv("TERMINFO_DIRS")};
  std::vector<std::string> strings = HostStringNames();
  int fd = open("/dev/null", O_RDWR);
  auto entry = std::make_unique<Terminfo>();
  long compared = 0, formats = 0, entries = 0, restarts = 0;
  std::vector<std::string> differences;
  auto differ = [&](const std::string& what) {
    if (differences.size() < 40) differences.push_back(what);
    else differences.back() = "... and more";
  };
  const int params[9] = {5, 10, 3, 200, 1, 0, 7, 2, 1};
  for (const std::string& name : names) {
    int error = 0;
    bool lib_ok = setupterm(const_cast<char*>(name.c_str()), fd, &error) == 0;
    bool lib_loaded = cur_term != nullptr;
    bool loaded = entry->Load(name.c_str(), places);
    bool described = loaded && !entry->Flag("hc");
    ++entries;
    if (loaded != lib_loaded || described != lib_ok) {
      differ(name + ": found " + std::to_string(loaded) + " described " + std::to_string(described) +
             ", libtinfo " + std::to_string(lib_loaded) + " " + std::to_string(lib_ok));
      if (cur_term) del_curterm(cur_term);
      continue;
    }
    if (!lib_loaded) continue;
    for (const char* flag : kHostFlags) {
      ++compared;
      if (entry->Flag(flag) != (tigetflag(flag) > 0)) differ(name + " " + flag);
    }
    ++compared;
    if (entry->Number("colors") != tigetnum("colors"))
      differ(name + " colors " + std::to_string(entry->Number("colors")) + " libtinfo " +
             std::to_string(tigetnum("colors")));
    for (const std::string& cap : strings) {
      ++compared;
      const char* mine = entry->String(cap.c_str());
      const char* theirs = LibString(cap.c_str());
      if (!mine != !theirs || (mine && strcmp(mine, theirs)))
        differ(name + " " + cap + " " + Visible(mine) + " libtinfo " + Visible(theirs));
    }
    // The host formats Ss with 4 and 0 and ich with 1; the evaluator is
    // held to tiparm on every numbers-only string of the entry besides.
    for (int i = 0; strnames[i]; ++i) {
      const char* s = LibString(strnames[i]);
      if (!s || !strchr(s, '%') || !TakesNumbers(s, 9)) continue;
      // libtinfo keeps the static variables (%PA to %PZ) of the terminal
      // from one call to the next, the reader starts each string afresh:
      // such a string is compared on a terminal just set up.
      if (ReadsStatic(s)) {
        del_curterm(cur_term);
        setupterm(const_cast<char*>(name.c_str()), fd, &error);
        ++restarts;
        s = LibString(strnames[i]);
      }
      std::string lib = tiparm(s, params[0], params[1], params[2], params[3], params[4], params[5], params[6],
                               params[7], params[8]);
      char mine[512];
      FormatNumbers(s, params, 9, mine, sizeof mine);
      ++formats;
      if (lib != mine) differ(name + " " + strnames[i] + " " + Visible(s) + ": " + Visible(mine) + " tiparm " + Visible(lib.c_str()));
    }
    for (const char* cap : {"Ss", "ich"}) {
      const char* s = LibString(cap);
      if (!s || !TakesNumbers(s, 1)) continue;
      for (int n : {0, 1, 4}) {
        char mine[512];
        int one[1] = {n};
        FormatNumbers(s, one, 1, mine, sizeof mine);
        ++formats;
        std::string lib = tiparm(s, n);
        if (lib != mine) differ(name + " " + cap + "(" + std::to_string(n) + "): " + Visible(mine) + " tiparm " + Visible(lib.c_str()));
      }
    }
    del_curterm(cur_term);
  }
  close(fd);
  std::string all;
  for (const std::string& d : differences) all += "\n  " + d;
  printf("terminfo: %ld names, %ld answers and %ld formatted strings (%ld on a fresh terminal) compared with "
         "libtinfo, %zu differences\n", entries, compared, formats, restarts, differences.size());
  EXPECT_TRUE(differences.empty()) << all;
}


// A folder of compiled entries made at test time by tic.
class CompiledEntries {
 public:
  explicit CompiledEntries(const std::string& tag) : dir_(tag) {}
  const TempDir& dir() const { return dir_; }
  // The machine's own entry of `name`, through infocmp and tic again.
  std::string Machine(const std::string& name) {
    // Named first by the name asked for (rxvt's entry is rxvt-color's).
    std::string command = "infocmp -x " + name + " | sed '2s/^/" + name + "|/' > " + dir_ / (name + ".src") +
                          " && tic -x -o " + dir_.path() + " " + dir_ / (name + ".src") + " 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command << " (ncurses-bin, ncurses-base, ncurses-term)";
    return dir_.path() + "/" + name.substr(0, 1) + "/" + name;
  }
  std::string Source(const std::string& name, const std::string& body) { return Compile(dir_, body, name); }

 private:
  TempDir dir_;
};

// Variables set for the life of the object, as they were afterwards.
class EnvironmentFor {
 public:
  explicit EnvironmentFor(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& v : values) {
      const char* old = getenv(v.first.c_str());
      saved_.push_back({v.first, old ? std::string(old) : std::string(), old != nullptr});
      setenv(v.first.c_str(), v.second.c_str(), 1);
    }
  }
  ~EnvironmentFor() {
    for (const Saved& s : saved_) {
      if (s.was_set) setenv(s.name.c_str(), s.value.c_str(), 1);
      else unsetenv(s.name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool was_set;
  };
  std::vector<Saved> saved_;
};

std::unique_ptr<Terminfo> LoadFrom(const std::string& dir, const char* term) {
  auto entry = std::make_unique<Terminfo>();
  TerminfoPlaces places = {dir.c_str(), nullptr, nullptr, nullptr, nullptr};
  return entry->Load(term, places) ? std::move(entry) : nullptr;
}

// Real entries as tic writes them, with the values they are known by.
TEST(TerminfoTest, ReadsRealEntries) {
  CompiledEntries db("terminfo");
  const struct {
    const char* term;
    const char* cap;
    const char* value;
  } cases[] = {
      {"xterm", "cup", "\x1b[%i%p1%d;%p2%dH"}, {"xterm", "kf1", "\x1bOP"}, {"xterm", "Ss", "\x1b[%p1%d q"},
      {"xterm", "kf63", "\x1b[1;4R"},              {"screen", "kf1", "\x1bOP"}, {"screen", "Ss", nullptr},
      {"linux", "kf1", "\x1b[[A"},             {"linux", "kf20", "\x1b[34~"}, {"linux", "kf21", nullptr},
      {"rxvt", "kf1", "\x1b[11~"},             {"rxvt", "kf21", "\x1b[23$"}, {"rxvt", "kf10", "\x1b[21~"},
      {"xterm", "kf10", "\x1b[21~"},           {"xterm", "kf11", "\x1b[23~"}, {"xterm", "kf2", "\x1bOQ"},
  };
  for (const char* term : {"xterm", "screen", "linux", "rxvt"}) db.Machine(term);
  for (const auto& c : cases) {
    auto entry = LoadFrom(db.dir().path(), c.term);
    ASSERT_TRUE(entry) << c.term;
    EXPECT_EQ(Visible(entry->String(c.cap)), Visible(c.value)) << c.term << " " << c.cap;
    EXPECT_EQ(entry->Number("colors"), 8) << c.term;
    EXPECT_TRUE(entry->Flag("am")) << c.term;
    EXPECT_TRUE(entry->Flag("xenl")) << c.term;
    EXPECT_FALSE(entry->Flag("hc")) << c.term;
  }
}

// Numbers above 32767 make tic write 32-bit numbers (magic 01036); the
// same entry without them has 16-bit ones (0432). Extended capabilities
// of every kind are found by name, in both.
TEST(TerminfoTest, BothNumberFormatsWithExtendedCapabilities) {
  CompiledEntries db("terminfo");
  const struct {
    const char* term;
    int colors, big, magic;
  } cases[] = {
      {"kv-direct", 16777216, 70000, 01036},
      {"kv-small", 256, 32767, 0432},
  };
  for (const auto& c : cases) {
    std::string file = db.Source(c.term, std::string(c.term) + "|test entry,\n\tam, colors#" +
                                             std::to_string(c.colors) + ", cup=\\E[%i%p1%d;%p2%dH,\n\tXT, Ss=\\E[%p1%d q, "
                                             "Se=\\E[2 q, Big#" + std::to_string(c.big) + ", Tc, kf63=\\E[99~,\n");
    std::string bytes = Bytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ((uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8), c.magic) << c.term;
    auto entry = LoadFrom(db.dir().path(), c.term);
    ASSERT_TRUE(entry) << c.term;
    EXPECT_EQ(entry->Number("colors"), c.colors) << c.term;
    EXPECT_EQ(entry->Number("Big"), c.big) << c.term;
    EXPECT_TRUE(entry->Flag("XT") && entry->Flag("Tc") && entry->Flag("am")) << c.term;
    EXPECT_FALSE(entry->Flag("xenl") || entry->Flag("Ss") || entry->Flag("Big")) << c.term;
    EXPECT_EQ(Visible(entry->String("Ss")), "\\x1b[%p1%d q") << c.term;
    EXPECT_EQ(Visible(entry->String("Se")), "\\x1b[2 q") << c.term;
    EXPECT_EQ(Visible(entry->String("kf63")), "\\x1b[99~") << c.term;
    EXPECT_EQ(entry->String("XT"), nullptr) << c.term;
    EXPECT_EQ(entry->String("Sx"), nullptr) << c.term;
    EXPECT_EQ(entry->Number("Sx"), -1) << c.term;
  }
}

// Places in curses's order: TERMINFO, ~/.terminfo, each of TERMINFO_DIRS
// (an empty one the fallback), then the system's folders; in each the
// first-letter layout, else the hexadecimal one. Each place holds an entry
// of its own number of colours; taking the first away shows the next.
TEST(TerminfoTest, SearchedAsCursesSearches) {
  TempDir root("terminfo");
  const char* const folders[] = {"env", "home/.terminfo", "dir1", "fallback", "dir2", "sys1", "sys2"};
  int colours = 1;
  std::vector<std::string> files;
  for (const char* folder : folders) {
    TempDir scratch("terminfo-src");
    std::string file = Compile(scratch, "kvterm|kvterm test entry,\n\tcolors#" + std::to_string(colours++) + ",\n", "kvterm");
    std::string to = root / folder;
    std::string hex = std::string(folder) == "dir2" ? "6b" : "k";  // one place in the other layout
    ASSERT_EQ(system(("mkdir -p " + to + "/" + hex + " && cp " + file + " " + to + "/" + hex + "/").c_str()), 0);
    files.push_back(to + "/" + hex + "/kvterm");
  }
  std::string env = root / "env", home = root / "home", dirs = root / "dir1" + "::" + root / "dir2";
  std::string system_dirs = root / "sys1" + ":" + root / "nowhere" + ":" + root / "sys2";
  std::string fallback = root / "fallback";
  TerminfoPlaces places = {env.c_str(), home.c_str(), dirs.c_str(), system_dirs.c_str(), fallback.c_str()};
  // libtinfo, given the same variables, finds the same entry in the first
  // three places (the fallback and the system's folders are its own, and
  // Debian's reads the first-letter layout only).
  EnvironmentFor environment({{"TERMINFO", env}, {"HOME", home}, {"TERMINFO_DIRS", dirs}});
  int fd = open("/dev/null", O_RDWR);
  Terminfo entry;
  for (int expected = 1; expected <= 7; ++expected) {
    ASSERT_TRUE(entry.Load("kvterm", places)) << expected;
    EXPECT_EQ(entry.Number("colors"), expected);
    int error;
    if (expected <= 3 && setupterm(const_cast<char*>("kvterm"), fd, &error) == 0) {
      EXPECT_EQ(tigetnum("colors"), expected) << "libtinfo";
      del_curterm(cur_term);
    } else if (expected <= 3) {
      ADD_FAILURE() << "libtinfo found no kvterm at " << expected;
    }
    unlink(files[expected - 1].c_str());
  }
  close(fd);
  EXPECT_FALSE(entry.Load("kvterm", places));
  EXPECT_EQ(entry.Number("colors"), -1);  // nothing left of the last entry
}

// A name that could reach outside its folder is never looked for, also
// where a file stands under it; generic entries count as none, hard-copy
// ones are read.
TEST(TerminfoTest, RefusedNamesAndKinds) {
  CompiledEntries db("terminfo");
  db.Source("kvgeneric", "kvgeneric|kvgeneric test entry,\n\tgn, cup=\\E[%i%p1%d;%p2%dH,\n");
  db.Source("kvpaper", "kvpaper|kvpaper test entry,\n\thc, cr=\\r,\n");
  std::string entry_file = db.Source("kvplain", "kvplain|kvplain test entry,\n\tam,\n");
  const TempDir& dir = db.dir();
  // "a/b" would be a/a/b, ".x" would be ./.x, "../x" would be ./../x.
  ASSERT_EQ(system(("mkdir -p " + dir / "a/a" + " && cp " + entry_file + " " + dir / "a/a/b" + " && cp " + entry_file +
                    " " + dir / ".x").c_str()),
            0);
  for (const char* name : {"a/b", ".x", "../x", "", "kvnone"}) EXPECT_FALSE(LoadFrom(dir.path(), name)) << name;
  EXPECT_FALSE(Terminfo().Load(nullptr, {dir.path().c_str(), nullptr, nullptr, nullptr, nullptr}));
  EXPECT_TRUE(LoadFrom(dir.path(), "kvplain"));
  EXPECT_FALSE(LoadFrom(dir.path(), "kvgeneric"));
  auto paper = LoadFrom(dir.path(), "kvpaper");
  ASSERT_TRUE(paper);
  EXPECT_TRUE(paper->Flag("hc"));
  // A FIFO under the name is passed over without waiting, and the next
  // place is searched.
  TempDir other("terminfo");
  ASSERT_EQ(mkdir((other / "k").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((other / "k/kvplain").c_str(), 0644), 0);
  Terminfo entry;
  std::string system_dirs = dir.path();
  EXPECT_TRUE(entry.Load("kvplain", {other.path().c_str(), nullptr, nullptr, system_dirs.c_str(), nullptr}));
  EXPECT_TRUE(entry.Flag("am"));
}

// Hostile bytes: every cut of a real entry, and offsets and counts that
// point beyond it, give answers inside the bytes or none.
TEST(TerminfoTest, BoundedOnBrokenEntries) {
  CompiledEntries db("terminfo");
  std::string bytes = Bytes(db.Source("kv-direct", "kv-direct|kv-direct test entry,\n\tam, colors#16777216, cup=\\E[H, Ss=\\E[%p1%d q,\n"));
  ASSERT_GT(bytes.size(), 40u);
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    bool parsed;
    auto entry = FromBytes(bytes.substr(0, cut), &parsed);
    for (const char* name : {"cup", "Ss", "kf1", "smkx"}) {
      const char* s = entry->String(name);
      if (s) {
        EXPECT_LT(strlen(s), bytes.size()) << cut;
      }
    }
    EXPECT_EQ(entry->Number("colors"), parsed ? 16777216 : -1) << cut;
  }
  // The standard part cut short: no entry.
  EXPECT_FALSE(FromBytes(bytes.substr(0, 20))->Flag("am"));
  // Cancelled (-2) and absent (-1) values; offsets beyond the table; a
  // string with no NUL before the table ends.
  auto at = [&](int offset) -> char& { return bytes[offset]; };
  int names = uint8_t(at(2)) | uint8_t(at(3)) << 8, booleans = uint8_t(at(4));
  int numbers = 12 + names + booleans + ((names + booleans) & 1);
  int strings = numbers + 4 * (uint8_t(at(6)) | uint8_t(at(7)) << 8);
  int table = strings + 2 * (uint8_t(at(8)) | uint8_t(at(9)) << 8);
  int table_size = uint8_t(at(10)) | uint8_t(at(11)) << 8;
  std::string broken = bytes;
  auto put = [&](int offset, int value) {
    broken[offset] = char(value & 0xFF);
    broken[offset + 1] = char(value >> 8);
  };
  put(numbers + 4 * 13, 0xFFFE);
  put(numbers + 4 * 13 + 2, 0xFFFF);  // -2 as 32 bits: cancelled
  put(strings + 2 * 10, table_size);  // cup: just past the table
  EXPECT_EQ(FromBytes(broken)->Number("colors"), -1);
  EXPECT_EQ(FromBytes(broken)->String("cup"), nullptr);
  broken = bytes;
  broken[table + table_size - 1] = 'x';  // the last string runs off the table
  auto unterminated = FromBytes(broken);
  bool any_runs_off = false;
  for (const char* name : kHostStrings) {
    const char* s = unterminated->String(name);
    if (s) any_runs_off |= s[strlen(s) - 1] == 'x';
  }
  EXPECT_FALSE(any_runs_off);
  // A wrong magic number: none.
  broken = bytes;
  broken[0] = 0x1B;
  EXPECT_EQ(FromBytes(broken)->String("cup"), nullptr);
  EXPECT_NE(FromBytes(bytes)->String("cup"), nullptr);
}

}  // namespace
}  // namespace kv
