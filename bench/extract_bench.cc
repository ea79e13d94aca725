// kv_bench_extract [--durable] PACKAGE DIR: the installer's own extraction
// on the host.
// Opens PACKAGE as the installer opens its own file, loads its directory and
// writes the seventeen entries into DIR with ExtractEntry, the gauge filled
// into the text buffer as on the progress page. Prints the seconds that the
// seventeen entries took and the payload bytes written; the caller times the
// whole process beside a plain copy of the same file. With --durable the
// files are then put on the disk as the installer does before it reports
// success (DiskReset), inside the time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "bench/null_screen.h"
#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_paths.h"
#include "package/extract.h"
#include "package/handles.h"
#include "package/package_dir.h"
#include "run/run_state.h"
#include "textui/screen_kit.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int Fail(const char* what, const char* name) {
  fprintf(stderr, "kv_bench_extract: %s: %s\n", what, name);
  return 1;
}

// The package opened and its directory loaded, as at the installer's start:
// by a path that the host itself reported, as the installer's own path is,
// so that only the last name is looked up. `full` is a host path without
// links; the package's folder becomes the current one.
bool OpenPackage(char* full) {
  char* name = strrchr(full, '/');
  *name++ = 0;
  struct stat st;
  if (chdir(*full ? full : "/") != 0 || stat(name, &st) != 0) return false;
  kv::PStr dos = kv::os.dirs->CurrentDir();
  kv::AppendChar(&dos, '\\');
  kv::Append(&dos, kv::FromHost(name));
  kv::OwnHandle = kv::OpenHandle(dos);
  if (kv::OwnHandle < 0) return false;
  int32_t size = static_cast<int32_t>(st.st_size);
  if (kv::LoadPackageDirectory(kv::OwnHandle, size) != kv::kPackageValid) return false;
  kv::TotalBytes = size;
  kv::RemainingBytes = size - kv::EntryOffset(1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool durable = argc == 4 && !strcmp(argv[1], "--durable");
  if (durable) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: kv_bench_extract [--durable] PACKAGE DIR\n");
    return 2;
  }
  kv::HostDos dos(argc, argv);
  kv::InstallHostDos(&dos);
  kvbench::NullScreen screen;
  screen.Install();
  kv::KitInit();
  char* package = realpath(argv[1], nullptr);
  char* dir = realpath(argv[2], nullptr);
  if (!package || !OpenPackage(package)) return Fail("not a valid package", argv[1]);
  // Through the host, which holds its current directory from its first use.
  if (!dir || kv::os.dirs->ChangeDir(kv::ToDosPath(dir)) != kv::kErrNone) return Fail("cannot enter", argv[2]);
  free(package);
  free(dir);
  int32_t payload = kv::RemainingBytes;
  double start = Now();
  bool whole = true;
  for (int n = 1; n <= kv::kEntryCount; ++n) whole = kv::ExtractEntry(n) && whole;
  if (durable && kv::os.dirs->DiskReset() != kv::kErrNone) return Fail("the files could not be put on the disk", argv[2]);
  double seconds = Now() - start;
  kv::CloseHandle(kv::OwnHandle);
  if (!whole || kv::RemainingBytes != 0) return Fail("an entry was not written in full", argv[2]);
  printf("%.6f %ld\n", seconds, static_cast<long>(payload));
  return 0;
}
