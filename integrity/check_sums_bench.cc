// The check sums over 1 MiB: from the virtual PC's memory and from a real
// file, one pass per sum against the four sums side by side.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

#include "integrity/check_sums.h"
#include "package/handles.h"
#include "platform/host_dos.h"
#include "platform/virtual_pc.h"
#include "textui/screen_kit.h"

namespace kv {
namespace {

// Exactly 64 blocks of 16384 bytes, so no short last block enters the timing.
const int32_t kBytes = 1 << 20;

// The fixed seed gives the same bytes on every run; each is the low eight bits of one draw.
std::string RandomBytes(size_t count) {
  std::mt19937 gen(1070);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

// Times the whole path, not the summer alone: each iteration opens the file, makes 64 reads with a
// gauge fill after each, and closes it.
void SumFile(benchmark::State& state, const PStr& path, BlockSummer summer) {
  KitInit();
  CheckSums sums;
  for (auto _ : state) {
    int16_t handle = OpenHandle(path);
    ComputeCheckSumsWith(handle, kBytes, &sums, summer);
    CloseHandle(handle);
    benchmark::DoNotOptimize(sums);
  }
  // A file byte counts once, though SumBlockInTurn passes over it four times, so the rates of both
  // summers compare directly.
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void VirtualFile(benchmark::State& state, BlockSummer summer) {
  VirtualPc pc;
  pc.PutFile("C:\\KV-1070Z.ZIP", RandomBytes(kBytes));
  SumFile(state, Str("C:\\KV-1070Z.ZIP"), summer);
}

void HostFile(benchmark::State& state, BlockSummer summer) {
  // A writable array, because mkstemp puts the chosen name over the X's.
  char name[] = "/tmp/kv_bench_checksums.XXXXXX";
  int fd = mkstemp(name);
  std::string bytes = RandomBytes(kBytes);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != kBytes) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  // InstallHostDos gets the address of a local, so os is kept here and put back before dos goes
  // out of scope.
  Platform saved = os;
  HostDos dos(0, nullptr);
  InstallHostDos(&dos);
  SumFile(state, Str(name), summer);
  os = saved;
  unlink(name);
}

void BM_VirtualInTurn(benchmark::State& state) { VirtualFile(state, SumBlockInTurn); }
void BM_VirtualInterleaved(benchmark::State& state) { VirtualFile(state, SumBlockInterleaved); }
void BM_HostInTurn(benchmark::State& state) { HostFile(state, SumBlockInTurn); }
void BM_HostInterleaved(benchmark::State& state) { HostFile(state, SumBlockInterleaved); }

BENCHMARK(BM_VirtualInTurn);
BENCHMARK(BM_VirtualInterleaved);
BENCHMARK(BM_HostInTurn);
BENCHMARK(BM_HostInterleaved);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
