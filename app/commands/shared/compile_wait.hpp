#pragma once
// How long the page waits for a compile command: never less than the back end may run it.
//
//   ops.add({"compile_evaluation_pdf", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kSheetPasses)}}, ...);
//   ops.add({"compile_question_set", ..., dispatch::Timeout{shared::compile_wait_ms(1, kPageTimeBudget)}}, ...);
//
// Each road says here how many LuaLaTeX passes it may run, and uses that number both for its
// compile and for its declared wait, so the two cannot drift apart.
#include <chrono>
#include <cstdint>

#include "core/latex/compiler.hpp"

namespace vz::shared {

// The LuaLaTeX passes each road may run (the template previews: two when a two-pass environment
// shows in the document).
inline constexpr int kSeriesPasses = 1;    // the generator's series
inline constexpr int kPreviewPasses = 2;   // a template preview, alone or in a batch of previews
inline constexpr int kSheetPasses = 2;     // the class-test sheet
inline constexpr int kWorkshopPasses = 2;  // the workshop and the resource studio

// Writing the document before LuaLaTeX, reading its log and copying its PDF after it.
inline constexpr std::chrono::milliseconds kCompileWaitMargin{15'000};

// The longest a compile of `passes` LuaLaTeX passes may run before it answers: each pass's ceiling
// (latex::kDefaultCompileTimeout), what the road does once LuaLaTeX has ended (`after`: the
// generator's drawing of page 1) and a margin. The one rule for the time a caller gives a compile
// before it stops waiting: the page never gives up on a compile the back end is still running.
constexpr std::uint64_t compile_wait_ms(int passes, std::chrono::milliseconds after = std::chrono::milliseconds{0}) {
  const auto pass = std::chrono::duration_cast<std::chrono::milliseconds>(latex::kDefaultCompileTimeout).count();
  return static_cast<std::uint64_t>(pass) * static_cast<std::uint64_t>(passes < 1 ? 1 : passes) +
         static_cast<std::uint64_t>(after.count()) + static_cast<std::uint64_t>(kCompileWaitMargin.count());
}

}  // namespace vz::shared
