/*
 * Parses fault settings into counters and limits, then decides at each system call's entry whether
 * it fails, is skipped, is cut short or passes. A zero or empty field means that its rule is off.
 * Counters advance as calls are judged, so the outcome depends on the order of the calls, and the
 * settings belong before the first one.
 */
#include "tests/support/syscall_faults.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

namespace kvtest {

namespace {

struct ErrorName {
  const char* name;
  int number;
};
// No entry is zero, so a stored error cannot be mistaken for the zero that means off in raw_.
const ErrorName kErrors[] = {{"EINTR", EINTR}, {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EIO", EIO},
                             {"ENOSPC", ENOSPC}, {"EPERM", EPERM}, {"ENOTTY", ENOTTY}, {"EBADF", EBADF}};

bool ErrorNumber(const std::string& name, int* number, std::string* err) {
  for (const ErrorName& e : kErrors)
    if (name == e.name) return *number = e.number, true;
  *err = "unknown error name \"" + name + "\"";
  return false;
}

bool Count(const std::string& text, int* n, std::string* err) {
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  // The lower bound keeps zero, which means off, from being set as a count. The upper bound makes
  // the cast to int lossless and also refuses the LONG_MAX that strtol returns on overflow.
  if (text.empty() || *end || v <= 0 || v > 1000000) {
    *err = "not a count: \"" + text + "\"";
    return false;
  }
  *n = static_cast<int>(v);
  return true;
}

// "A:B" split at its last colon (a path may hold colons).
bool Pair(const std::string& value, std::string* a, std::string* b, std::string* err) {
  size_t colon = value.rfind(':');
  if (colon == std::string::npos) {
    *err = "\"" + value + "\" is not of the form A:B";
    return false;
  }
  *a = value.substr(0, colon);
  *b = value.substr(colon + 1);
  return true;
}

// The number stays positive here; kv_faults negates it when it fills in the call's result.
Strike Fail(int error) { return {Strike::kFail, error}; }

}  // namespace

const char* const SyscallFaults::kNames[] = {"KVF_RAW", "KVF_COOKED", "KVF_READ", "KVF_WRITE",
                                             "KVF_POLL", "KV_SHORT_IO", nullptr};

bool SyscallFaults::Set(const std::string& name, const std::string& value, std::string* err) {
  std::string a, b;
  int n = 0;
  if (name == "KVF_RAW") {
    if (value == "NOOP") return raw_ = -1, true;
    return ErrorNumber(value, &raw_, err);
  }
  // The count is stored last: a bad error name or count leaves cooked_times_ untouched, so on a
  // fresh object the rule stays off.
  if (name == "KVF_COOKED")
    return Pair(value, &a, &b, err) && ErrorNumber(a, &cooked_error_, err) && Count(b, &cooked_times_, err);
  if (name == "KVF_READ") return Count(value, &read_every_, err);
  if (name == "KVF_WRITE") return Count(value, &write_most_, err);
  if (name == "KVF_POLL") {
    if (!Pair(value, &poll_path_, &b, err)) return false;
    return ErrorNumber(b, &poll_error_, err);
  }
  if (name == "KV_SHORT_IO") {
    if (!Count(value, &n, err)) return false;
    short_cut_ = n;
    return true;
  }
  *err = "unknown setting " + name;
  return false;
}

bool SyscallFaults::Any() const {
  return raw_ || cooked_times_ || read_every_ || write_most_ || !poll_path_.empty() || short_cut_;
}

Strike SyscallFaults::SetModes(unsigned long modes, CallFacts* facts) {
  if (!raw_ && !cooked_times_) return {};
  bool editing = facts->LineEditing(modes);
  // A skipped call reports 0, so the process believes that raw mode is set while the terminal
  // keeps its old modes.
  if (!editing && raw_) return raw_ < 0 ? Strike{Strike::kSkip, 0} : Fail(raw_);
  if (editing && cooked_failed_ < cooked_times_) {
    ++cooked_failed_;
    return Fail(cooked_error_);
  }
  return {};
}

long SyscallFaults::Shorten(long asked) {
  // A request of 0 or 1 bytes passes uncounted. With K = 3, larger ones get limits of 1, 2, 3, 1
  // and so on, never 0, since a read of 0 bytes would look like the end of the file.
  if (short_cut_ <= 0 || asked <= 1) return asked;
  long most = 1 + static_cast<long>(transfers_++ % static_cast<unsigned long>(short_cut_));
  return asked < most ? asked : most;
}

Strike SyscallFaults::AtEntry(long number, const unsigned long args[6], CallFacts* facts) {
  const int fd = static_cast<int>(args[0]);
  switch (number) {
    case SYS_ioctl:
      if (args[1] == TCSETS || args[1] == TCSETSW || args[1] == TCSETSF) return SetModes(args[2], facts);
      return {};
    case SYS_read:
      // The order of the tests matters: reads_ grows only for terminal reads, and only while the
      // rule is on.
      if (read_every_ && facts->IsTerminal(fd) && ++reads_ % read_every_ == 0) return Fail(EAGAIN);
      break;
    case SYS_write:
      if (write_most_ && fd > 2 && facts->IsTerminal(fd)) {
        // The refusal comes before the cut, so a third write fails whatever its size.
        if (++writes_ % 3 == 0) return Fail(EAGAIN);
        if (static_cast<long>(args[2]) > write_most_) return {Strike::kShorten, write_most_};
      }
      break;
    case SYS_pread64:
    case SYS_pwrite64:
      break;
    case SYS_poll:
    case SYS_ppoll:
      // args[1] is the number of descriptors; a poll without any is a plain sleep and passes.
      if (!poll_path_.empty() && args[1] > 0 && facts->PathExists(poll_path_)) return Fail(poll_error_);
      return {};
    default:
      return {};
  }
  // A read or a write that no other fault struck may still be cut short.
  long count = Shorten(static_cast<long>(args[2]));
  if (count != static_cast<long>(args[2])) return {Strike::kShorten, count};
  return {};
}

}  // namespace kvtest
