// Test support: another local user at work in a folder that both may
// write. A thread swaps two names (a folder and a link to a folder elsewhere)
// with one atomic exchange, over and over, from its start until the swapper
// is stopped; the names stand as they stood before once it has stopped.
#pragma once
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

namespace kv {

class Swapper {
 public:
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      bool swapped = false;
      while (!stop_) {
        if (Exchange()) swapped = !swapped, swaps_.fetch_add(1);
      }
      if (swapped) Exchange();
    });
  }
  // Stopped and joined on every way out of a case, an assertion's too: a
  // thread still joinable at its end would end the whole run.
  ~Swapper() { Stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long swaps() const { return swaps_; }

 private:
  bool Exchange() {
    return renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
  }

  std::string a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

}  // namespace kv
