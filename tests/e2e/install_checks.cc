/*
 * Helpers for the end-to-end cases that set up an older installation on disk and check what a run
 * left there, largely through shell commands whose output they parse. PutOldRelease prepares a
 * directory before the run; ExpectPayloadIn judges it afterwards, using MTime and ReleaseStamp.
 */
#include "tests/e2e/install_checks.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <stdint.h>

#include <algorithm>
#include <sstream>

#include "tests/e2e/tmux_harness.h"

namespace kvtest {

// Falls back to the path as given when realpath fails, for instance because nothing exists there.
std::string Absolute(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : path;
}

long MTime(const std::string& path) {
  return atol(Shell("stat -c %Y " + ShellQuote(path) + " 2>/dev/null").c_str());
}

long ReleaseStamp() { return atol(Shell("date -d '1992-05-29 17:00:00' +%s").c_str()); }

std::string Upper(std::string s) {
  // toupper is undefined for negative values, so bytes above 7Fh go through unsigned char first.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string DosName(const std::string& host_path) {
  std::string dos = "C:" + Upper(host_path);
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

std::vector<std::string> Comspec() { return {"COMSPEC=" + Absolute(BuildDir() + "/kvcomspec")}; }

const char kOldNodelist[] = "; node list of the previous release\r\n1:100/200\r\n";

void PutOldRelease(const std::string& dir) {
  Shell("mkdir -p " + ShellQuote(dir));
  for (const char* name : {"KV.EXE", "KVUTIL.EXE", "KV01\u00a0.131", "KV03\u00a0.131", "A.DSI",
                           "B.DSI", "DATABASE.DAT", "ORDER-KV.USA", "STALE.TXT"})
    Shell("printf 'old %s\\r\\n' " + ShellQuote(name) + " > " + ShellQuote(dir + "/" + name));
  Shell("printf '%s' " + ShellQuote(kOldNodelist) + " > " + ShellQuote(dir + "/NODELIST.AUT"));
  // STALE.TXT ends up only inside the archive, since the loose copy is removed after zipping.
  Shell("cd " + ShellQuote(dir) + " && zip -q -X OLD-CFG.ZIP STALE.TXT && rm STALE.TXT");
  Shell("cp " + ShellQuote(DemoPath("KV-1070Z.EXE")) + " " + ShellQuote(dir));
}

// Extra files in the directory do not fail the check.
void ExpectPayloadIn(const std::string& dir) {
  long stamp = ReleaseStamp();
  for (const std::string& name : PayloadNames()) {
    EXPECT_TRUE(SameBytes(DemoPath("payload/" + name), dir + "/" + name)) << name;
    EXPECT_EQ(stamp, MTime(dir + "/" + name)) << name;
  }
}

std::vector<std::string> ZipNames(const std::string& zip) {
  std::stringstream ss(Shell("unzip -Z1 " + ShellQuote(zip) + " 2>/dev/null"));
  std::vector<std::string> names;
  for (std::string name; std::getline(ss, name);) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int> WordColours(int words) {
  std::vector<int> colours;
  uint32_t seed = 0;
  while (static_cast<int>(colours.size()) < words) {
    // The product must wrap modulo 2^32, hence the unsigned type. Seeds 1 and 134775814 give 0 and
    // 8, both rejected; 3698175007 gives 13, the first colour kept.
    seed = seed * 134775813u + 1;
    int colour = static_cast<int>((seed >> 16) % 16);
    if (colour != 0 && colour != 8) colours.push_back(colour);
  }
  return colours;
}

}  // namespace kvtest
