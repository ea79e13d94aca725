// The four check sums over 1 MiB: the sums alone over the bytes in memory,
// and ComputeCheckSums reading them from the virtual PC and from a real
// file. KV_BENCH_SUMS_FILE names the bytes (scripts/bench.sh times Python's
// CRC over the same file); without it they are made up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "hosts/posix/host_dos.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "integrity/check_sums.h"
#include "package/handles.h"
#include "tests/support/temp_dir.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

// 1,048,576 bytes. BM_Memory steps through them in whole blocks, so this must stay a multiple of
// kCheckBlockBytes or its last block would read past the end.
const int32_t kBytes = 1 << 20;

// Returns exactly kBytes bytes: a longer file is cut, a shorter one is filled up with generated
// bytes, and one that cannot be opened counts as empty.
std::string BenchBytes() {
  const char* file = getenv("KV_BENCH_SUMS_FILE");
  std::string bytes;
  if (file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
  }
  // The fixed seed gives the same filler on each run, so timings stay comparable.
  std::mt19937 gen(1070);
  while (bytes.size() < static_cast<size_t>(kBytes)) bytes += static_cast<char>(gen());
  bytes.resize(kBytes);
  return bytes;
}

void BM_Memory(benchmark::State& state) {
  std::string bytes = BenchBytes();
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  CheckSums sums;
  for (auto _ : state) {
    // Each pass starts from the initial sums again rather than carrying on from the last pass.
    memcpy(sums.sum, kCheckStart, sizeof sums.sum);
    for (int32_t at = 0; at < kBytes; at += kCheckBlockBytes)
      SumBlockInTurn(data + at, kCheckBlockBytes, &sums);
    benchmark::DoNotOptimize(sums);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// Works through whatever services os holds, so the caller sets those up first. Opening and closing
// the handle fall inside the timed loop; KitInit does not.
void SumFile(benchmark::State& state, const PStr& path) {
  KitInit();
  CheckSums sums;
  for (auto _ : state) {
    int16_t handle = OpenHandle(path);
    ComputeCheckSums(handle, kBytes, &sums);
    CloseHandle(handle);
    benchmark::DoNotOptimize(sums);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_VirtualFile(benchmark::State& state) {
  VirtualPc pc;
  pc.PutFile("C:\\KV-1070Z.ZIP", BenchBytes());
  SumFile(state, Str("C:\\KV-1070Z.ZIP"));
}

void BM_HostFile(benchmark::State& state) {
  kvtest::TempDir dir("bench-checksums");
  std::string path = dir / "KV-1070Z.ZIP";
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  const char* name = path.c_str();
  std::string bytes = BenchBytes();
  // A short write counts as a failure too, since SumFile asks for the full kBytes.
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != kBytes) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  // Put back after the timing, as dos lives only until this function returns.
  Platform saved = os;
  HostDos dos(0, nullptr);
  InstallHostDos(&dos);
  SumFile(state, Str(name));
  os = saved;
  unlink(name);
}

BENCHMARK(BM_Memory);
BENCHMARK(BM_VirtualFile);
BENCHMARK(BM_HostFile);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
