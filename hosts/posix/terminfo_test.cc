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

namespace kv {
namespace {

using kvtest::TempDir;

// The capabilities the host asks for.
const char* const kHostFlags[] = {"am", "xenl", "gn", "hc"};
const char* const kHostStrings[] = {
    "cup",   "smkx", "rmkx", "clear", "enacs", "sgr0",  "civis", "smacs", "rmacs", "acsc",  "cnorm",
    "ich1",  "ich",  "smir", "rmir",  "kcbt",  "khome", "kend",  "kich1", "kdch1", "kpp",   "knp",
    "kcuu1", "kcud1", "kcub1", "kcuf1", "ka1",  "ka3",   "kc1",   "kc3",   "kbs",   "Ss"};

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

}  // namespace
}  // namespace kv
