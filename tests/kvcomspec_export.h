// The product's configuration export as the test command interpreters of
// both hosts play it: "KV EXPORT FILE" writes FILE (KVARREL.AUT by default)
// where a KV.EXE stands, and says so; without one, DOS's answer. The file
// appears whole or not at all: it is written under a name of its own and
// renamed when every byte went out, as a careful program does, so that
// only the installer's handling can leave less of it on the disk.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// What the export writes.
inline const char kExportText[] = "; K'Varrel configuration export\r\nNODE 1:100/200\r\n";

inline int ExportConfiguration(const std::vector<std::string>& args, bool kv_exe_here) {
  if (!kv_exe_here) {
    printf("Bad command or file name\n");
    return 1;
  }
  std::string file = args.size() > 2 ? args[2] : "KVARREL.AUT";
  const char partial[] = "KVEXPORT.TMP";
  bool written;
  {
    std::ofstream out(partial, std::ios::binary);
    out << kExportText;
    out.close();
    written = !out.fail();
  }
  // Windows renames only to a free name.
  if (written && std::rename(partial, file.c_str()) != 0)
    written = std::remove(file.c_str()) == 0 && std::rename(partial, file.c_str()) == 0;
  if (!written) {
    std::remove(partial);
    printf("Configuration not exported\n");
    return 1;
  }
  printf("Configuration exported to %s\n", file.c_str());
  return 0;
}
