#pragma once
// The generator's compiles that "Arrêter" may stop, and how long a caller waits for a compile.
//
//   auto token = compilation::page_compiles().enter();   // held for the compile's whole run
//   request.stop = token.flag();                         // LuaLaTeX's pass ends once it is set
//   compilation::page_compiles().stop_all();             // from the stop command
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/commands/compilation/pdf.hpp"
#include "core/latex/compiler.hpp"

namespace vz::compilation {

// The longest a compile of `passes` LuaLaTeX passes may run before it answers: each pass's ceiling,
// page 1's drawing after it, and a margin for writing the document and copying the PDF. The one rule
// for the time a caller gives a compile before it stops waiting: the page never gives up on a
// compile the back end is still running.
constexpr std::uint64_t compile_wait_ms(int passes) {
  constexpr std::uint64_t kMargin = 15'000;
  const auto pass = std::chrono::duration_cast<std::chrono::milliseconds>(latex::kDefaultCompileTimeout).count();
  return static_cast<std::uint64_t>(pass) * static_cast<std::uint64_t>(passes) +
         static_cast<std::uint64_t>(kPageTimeBudget.count()) + kMargin;
}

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
