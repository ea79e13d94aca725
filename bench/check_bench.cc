// kv_bench_check ARCHIVE [RUNS]: the integrity test as the release directory
// page runs it, CheckReleaseArchive over a stamped archive on the host, RUNS
// times (default 50). Prints the best seconds of one test, the archive's size
// and the verdict (1 pass, 0 fail).
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include "bench/null_screen.h"
#include "hosts/posix/host_dos.h"
#include "hosts/posix/host_paths.h"
#include "integrity/check_sums.h"
#include "textui/screen_kit.h"

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: kv_bench_check ARCHIVE [RUNS]\n");
    return 2;
  }
  int runs = argc == 3 ? atoi(argv[2]) : 50;
  struct stat st;
  char* full = realpath(argv[1], nullptr);
  if (!full || stat(full, &st) != 0 || runs < 1) {
    fprintf(stderr, "kv_bench_check: cannot read %s\n", argv[1]);
    return 1;
  }
  kv::HostDos dos(argc, argv);
  kv::InstallHostDos(&dos);
  kvbench::NullScreen screen;
  screen.Install();
  kv::KitInit();
  kv::PStr path = kv::FromHost(full);
  free(full);
  double best = 1e9;
  bool pass = true;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    pass = kv::CheckReleaseArchive(path, static_cast<int32_t>(st.st_size)) && pass;
    double seconds = Now() - start;
    if (seconds < best) best = seconds;
  }
  printf("%.6f %ld %d\n", best, static_cast<long>(st.st_size), pass ? 1 : 0);
  return 0;
}
