#pragma once
// The generator's compiles that "Arrêter" may stop (how long the page waits for one:
// shared::compile_wait_ms, app/commands/shared/compile_wait.hpp).
//
//   auto token = compilation::page_compiles().enter();   // held for the compile's whole run
//   request.stop = token.flag();                         // LuaLaTeX's pass ends once it is set
//   compilation::page_compiles().stop_all();             // from the stop command
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vz::compilation {

// The compiles running for the page: each holds a flag that the stop command sets.
class RunningCompiles {
 public:
  class Token {
   public:
    Token(RunningCompiles& owner, std::shared_ptr<std::atomic<bool>> flag) : owner_(&owner), flag_(std::move(flag)) {}
    Token(Token&& o) noexcept : owner_(o.owner_), flag_(std::move(o.flag_)) { o.owner_ = nullptr; }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    Token& operator=(Token&&) = delete;
    ~Token();
    const std::atomic<bool>* flag() const { return flag_.get(); }

   private:
    RunningCompiles* owner_;
    std::shared_ptr<std::atomic<bool>> flag_;
  };

  // A compile starts: its flag is set by a later stop_all, until the token goes.
  Token enter();
  // Every compile running now is stopped (its LuaLaTeX killed); one started later runs. Answers how
  // many were running.
  std::size_t stop_all();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<std::atomic<bool>>> running_;
};

// The generator's compiles (the page's compile_question_set).
RunningCompiles& page_compiles();

}  // namespace vz::compilation
