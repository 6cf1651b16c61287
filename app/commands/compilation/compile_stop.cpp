/*
 * Keeps one shared flag per compile in progress, which stop_all() sets and the compile's Token
 * removes on destruction.
 */
#include "app/commands/compilation/compile_stop.hpp"

#include <algorithm>

namespace vz::compilation {

RunningCompiles::Token::~Token() {
  if (!owner_ || !flag_) return;
  std::lock_guard lock(owner_->mutex_);
  std::erase(owner_->running_, flag_);
}

RunningCompiles::Token RunningCompiles::enter() {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  running_.push_back(flag);
  return Token(*this, std::move(flag));
}

std::size_t RunningCompiles::stop_all() {
  std::lock_guard lock(mutex_);
  // Reaches only compiles already entered; one entering later gets a fresh false flag and runs on.
  for (auto& f : running_) f->store(true);
  return running_.size();
}

RunningCompiles& page_compiles() {
  static RunningCompiles compiles;
  return compiles;
}

}  // namespace vz::compilation
