// The command interpreter of the upgrade tests, built for Windows: it takes
// the command lines that the installer hands to COMSPEC whole
// ("/c KV EXPORT KVARREL.AUT >NUL", "/c PKZIP OLD-CFG.ZIP *.AUT *.DSI >NUL"),
// honours ">NUL", plays the product's export and packs the backup as a real
// zip archive (stored entries) of its own making, since no zip command runs
// under wine.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kvcomspec_export.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Entries() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("*", &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// DOS masks match without regard to case.
bool Matches(const char* mask, const char* name) {
  if (!*mask) return !*name;
  if (*mask == '*') return Matches(mask + 1, name) || (*name && Matches(mask, name + 1));
  if (!*name) return false;
  return (*mask == '?' || toupper(static_cast<unsigned char>(*mask)) == toupper(static_cast<unsigned char>(*name))) &&
         Matches(mask + 1, name + 1);
}

std::vector<std::string> Expand(const std::vector<std::string>& masks) {
  std::vector<std::string> files;
  for (const std::string& e : Entries()) {
    for (const std::string& m : masks) {
      if (Matches(m.c_str(), e.c_str())) {
        files.push_back(e);
        break;
      }
    }
  }
  return files;
}

bool KvExeHere() {
  std::vector<std::string> names = Entries();
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return Upper(n) == "KV.EXE"; });
}

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A zip archive of stored entries: local headers with the data, the central
// directory, its end record.
std::string ZipOf(const std::vector<std::string>& files) {
  std::string archive, central;
  for (const std::string& name : files) {
    std::string data = Contents(name);
    uint32_t crc = Crc32(data), offset = static_cast<uint32_t>(archive.size());
    const uint32_t dos_time = 0, dos_date = (12 << 9) | (5 << 5) | 29;
    std::string common;
    Put(&common, 10, 2);  // version needed
    Put(&common, 0, 2);   // flags
    Put(&common, 0, 2);   // stored
    Put(&common, dos_time, 2);
    Put(&common, dos_date, 2);
    Put(&common, crc, 4);
    Put(&common, static_cast<uint32_t>(data.size()), 4);
    Put(&common, static_cast<uint32_t>(data.size()), 4);
    Put(&common, static_cast<uint32_t>(name.size()), 2);
    Put(&common, 0, 2);  // extra field
    Put(&archive, 0x04034b50, 4);
    archive += common + name + data;
    Put(&central, 0x02014b50, 4);
    Put(&central, 10, 2);  // made by
    central += common;
    Put(&central, 0, 2);  // comment
    Put(&central, 0, 2);  // disk
    Put(&central, 0, 2);  // internal attributes
    Put(&central, 0, 4);  // external attributes
    Put(&central, offset, 4);
    central += name;
  }
  uint32_t central_at = static_cast<uint32_t>(archive.size());
  archive += central;
  Put(&archive, 0x06054b50, 4);
  Put(&archive, 0, 4);
  Put(&archive, static_cast<uint32_t>(files.size()), 2);
  Put(&archive, static_cast<uint32_t>(files.size()), 2);
  Put(&archive, static_cast<uint32_t>(central.size()), 4);
  Put(&archive, central_at, 4);
  Put(&archive, 0, 2);
  return archive;
}

int Pkzip(const std::vector<std::string>& args) {
  if (args.size() < 3) return 1;
  std::vector<std::string> files = Expand(std::vector<std::string>(args.begin() + 2, args.end()));
  if (files.empty()) return 12;  // nothing to do, as the archiver says
  std::ofstream(args[1], std::ios::binary) << ZipOf(files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || Upper(args[0]) != "/C") return 1;
  args.erase(args.begin());
  if (!args.empty() && Upper(args.back()) == ">NUL") {
    args.pop_back();
    freopen("NUL", "w", stdout);
  }
  if (args.empty()) return 0;
  if (Upper(args[0]) == "KV" && args.size() > 1 && Upper(args[1]) == "EXPORT") return ExportConfiguration(args, KvExeHere());
  if (Upper(args[0]) == "PKZIP") return Pkzip(args);
  printf("Bad command or file name\n");
  return 1;
}
