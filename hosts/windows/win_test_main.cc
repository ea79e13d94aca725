// Runs every registered case; the exit code is the number of failed ones,
// or 1 more when the run fell short of its plan: every case of the folder's
// test files (KV_PLANNED_CASES, counted by the build), all of them when no
// argument picks some, and at least one when an argument does. A file left
// out of the runner, or cases that never register, so fail the run.
#include <stdio.h>
#include <string.h>

#include "hosts/windows/win_test.h"

namespace kvwin {
namespace {

TestCase* first;
TestCase** last = &first;  // cases run in the order of their files
int failures;  // of the case that runs

}  // namespace

Registration::Registration(TestCase* test) {
  *last = test;
  last = &test->next;
}

void Fail(const char* file, int line, const char* what, long long got, long long want) {
  printf("%s:%d: %s is %lld, expected %lld\n", file, line, what, got, want);
  ++failures;
}

}  // namespace kvwin

// An argument picks the cases whose names start with it.
int main(int argc, char** argv) {
  int failed = 0, ran = 0;
  for (kvwin::TestCase* t = kvwin::first; t; t = t->next) {
    if (argc > 1 && strncmp(t->name, argv[1], strlen(argv[1])) != 0) continue;
    kvwin::failures = 0;
    t->run();
    ++ran;
    printf("%s %s\n", kvwin::failures ? "FAILED" : "ok    ", t->name);
    if (kvwin::failures) ++failed;
  }
  printf("%d of %d cases failed\n", failed, ran);
  const int planned = KV_PLANNED_CASES;
  if (argc > 1 ? ran == 0 : ran != planned) {
    printf("ran %d of the %d planned cases%s\n", ran, planned, argc > 1 ? " (none picked)" : "");
    return failed + 1;
  }
  return failed;
}
