// The host DOS services under test in a fresh temporary directory, and the
// helpers that their tests share.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/posix/host_dos.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace testing_host {

namespace fs = std::filesystem;

inline PStr P(const std::string& s) { return Str(s.c_str(), static_cast<int>(s.size())); }
inline std::string S(const PStr& s) { return std::string(s.s, s.len); }

inline std::string DosForm(std::string host) {
  for (char& c : host) c = c == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return "C:" + host;
}

inline void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a directory, sorted.
inline std::vector<std::string> ListDirNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in a fresh temporary directory and leaves the process's
// directory as it found it.
class HostDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override { fs::current_path(saved_cwd_); }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  kvtest::TempDir temp_{"hostdos"};
  const std::string dir_ = temp_.path();
  fs::path saved_cwd_;
  // It holds the current directory from its first use on: after SetUp.
  HostDos dos_{0, nullptr};
};

}  // namespace testing_host
}  // namespace kv
