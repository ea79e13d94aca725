// The faults that kv_faults injects into one process's system calls, and the
// rules that say which call each strikes. Each is switched on by a setting
// (an environment variable or a NAME=VALUE argument of kv_faults):
//   KVF_RAW=ERRNO|NOOP     setting raw modes (TCSETS* without ICANON) fails,
//                          or succeeds doing nothing
//   KVF_COOKED=ERRNO:N     the first N settings of line-editing modes fail
//   KVF_READ=N             every Nth read of a terminal fails with EAGAIN
//   KVF_WRITE=N            writes to a terminal other than 0-2 take at most
//                          N bytes, and every third fails with EAGAIN
//   KVF_POLL=PATH:ERRNO    while PATH exists, every wait on descriptors fails
//   KV_SHORT_IO=K          every read and write (pread, pwrite too) moves at
//                          most 1 + (k mod K) bytes, k counting them
#ifndef KV_TESTS_SUPPORT_SYSCALL_FAULTS_H_
#define KV_TESTS_SUPPORT_SYSCALL_FAULTS_H_

#include <string>

namespace kvtest {

// What a rule may need to know of the traced process, asked only then.
class CallFacts {
 public:
  virtual ~CallFacts() = default;
  virtual bool IsTerminal(int fd) = 0;
  // The modes at `address` (the kernel's termios) keep line editing on.
  virtual bool LineEditing(unsigned long address) = 0;
  virtual bool PathExists(const std::string& path) = 0;
};

// What a call's entry turns into.
struct Strike {
  enum Kind { kNone, kFail, kSkip, kShorten } kind = kNone;
  // kFail: the error number; kSkip: the result; kShorten: the new count.
  long value = 0;
};

class SyscallFaults {
 public:
  // The names of the settings, a null pointer after the last.
  static const char* const kNames[];

  // Takes setting `name` (one of kNames) with `value`.
  bool Set(const std::string& name, const std::string& value, std::string* err);
  bool Any() const;

  // The fault, if any, for the x86-64 call `number` with `args` at its
  // entry. Counts the calls that the rules count.
  Strike AtEntry(long number, const unsigned long args[6], CallFacts* facts);

 private:
  Strike SetModes(unsigned long modes, CallFacts* facts);
  long Shorten(long asked);

  // KVF_RAW: 0 off, -1 NOOP, or the error.
  int raw_ = 0;
  int cooked_error_ = 0, cooked_times_ = 0, cooked_failed_ = 0;
  int read_every_ = 0, reads_ = 0;
  int write_most_ = 0, writes_ = 0;
  std::string poll_path_;
  int poll_error_ = 0;
  long short_cut_ = 0;
  unsigned long transfers_ = 0;
};

}  // namespace kvtest

#endif  // KV_TESTS_SUPPORT_SYSCALL_FAULTS_H_
