// The system calls of a clean traced run, as strace -y wrote them: those
// of the installer's own, and those of a child program and its children,
// to inject faults at.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace kvsweep {

struct Call {
  std::string name;
  int nth;  // among the process's calls of that name, from 1 (strace's count)
  std::string line;
};

// The installer's own calls (the program is static: it has no loader's
// calls before them), not on the system's files, and none that the kernel
// never fails.
std::vector<Call> OwnCalls(const std::string& trace);
// A child's calls from a trace of strace -f: each name with each n that
// some process of the child reached (strace counts per process, so a
// fault at n hits every process that makes n calls of that name).
std::vector<Call> ChildCalls(const std::string& trace);

// The calls on files, which may fail with EIO; those that may find the
// disk full.
const std::set<std::string>& FileCalls();
const std::set<std::string>& SpaceCalls();

// The n of each call name to inject at: the first 30, every 10th, the last
// 10, the middle; with `sample`, the first, the middle and the last.
std::vector<Call> Chosen(const std::vector<Call>& calls, bool sample);

}  // namespace kvsweep
