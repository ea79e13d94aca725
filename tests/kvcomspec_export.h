// The product's configuration export as the test command interpreters of
// both hosts play it: "KV EXPORT FILE" writes FILE (KVARREL.AUT by default)
// where a KV.EXE stands, and says so; without one, DOS's answer.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

inline int ExportConfiguration(const std::vector<std::string>& args, bool kv_exe_here) {
  if (!kv_exe_here) {
    printf("Bad command or file name\n");
    return 1;
  }
  std::string file = args.size() > 2 ? args[2] : "KVARREL.AUT";
  std::ofstream(file, std::ios::binary) << "; K'Varrel configuration export\r\nNODE 1:100/200\r\n";
  printf("Configuration exported to %s\n", file.c_str());
  return 0;
}
