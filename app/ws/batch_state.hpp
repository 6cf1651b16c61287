#pragma once
// Process-wide state of the progression batch compilation that the remote control reads and sets:
// the cancel flag and the slot of a compilation report (its JSON form). The batch module reads the
// cancel flag and reports only through its events, so the slot stays empty and
// `get_compilation_report` answers null; the router's `cancel_batch_compilation` sets the flag.
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace vz::ws {

std::atomic<bool>& batch_cancel_flag();

class CompilationReportHolder {
 public:
  std::optional<nlohmann::json> get() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  void set(nlohmann::json report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    report_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<nlohmann::json> report_;
};

CompilationReportHolder& compilation_report();

}  // namespace vz::ws
