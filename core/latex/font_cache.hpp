#pragma once
// The shared font cache that every compile reads behind its own: filled once by our warm-up
// document, then by the fonts the compiles had to build, each time by a trusted document of ours
// run on a thread of its own under a lock shared with the other instances; its threads end at
// the program's exit (util::end_program_work).
//
//   vz::latex::warm_font_cache_in_background(vz::latex::make_compiler_config(path, resources));
//   ...
//   vz::latex::wait_for_font_warm_up();  // tests, benchmarks
#include <chrono>
#include <string>
#include <vector>

#include "core/latex/compiler.hpp"

namespace vz::latex {

// Fills the shared font cache with our warm-up document (every shape and size of our fonts, so that
// the shipped models and the built-in documents build no font of their own) when it has no font
// names database yet or was filled by another warm-up document (a mark beside the cache says which);
// once per program and cache folder in a process (a second caller waits for the first one's end),
// under a lock shared with other instances. A cache without a names database first gets the names
// and the fonts our own documents print with, at the compiles' priority (a few seconds: a new
// teacher's next compiles start from them). The whole document then runs at idle priority. Each
// runs in a run folder of its own, and what it built is published into the shared cache file by
// file, each replaced whole (core/latex/run_folder.hpp): a compile running meanwhile reads each
// file before or after, never half written. Our trusted documents (this one and add_fonts_to_shared_cache) are the only runs
// whose cache is published: every compile's child reads the shared cache behind its own writable
// cache, and nothing a compile's child wrote is copied into it. A failure is logged and compiles go on.
void warm_font_cache(const LatexCompilerConfig& config);
// The same on a thread of its own, returning at once: the program calls it at start-up, and
// compile_latex calls it before each compile (nothing to do once tried). A compile never waits for
// it: it goes on with the fonts the shared cache holds and builds the others in its own folder.
// A cache already warm starts no thread.
void warm_font_cache_in_background(const LatexCompilerConfig& config);
// Waits until no warm-up started by warm_font_cache_in_background is running, at most `ceiling`;
// false when one still runs (tests, benchmarks).
bool wait_for_font_warm_up(std::chrono::milliseconds ceiling = std::chrono::hours(1));
// Whether the shared cache holds a names database and the mark of our current warm-up document.
bool font_cache_ready(const LatexCompilerConfig& config);

// Loads the named fonts (names a run reported, RunFolder::built_fonts; any name that fails
// valid_font_name is dropped) with a trusted document of ours that writes the shared cache, under its
// lock. A font that cannot be found is logged and skipped.
void add_fonts_to_shared_cache(const LatexCompilerConfig& config, const std::vector<std::string>& fonts);
// The same on a thread of its own, after the compile that needed the fonts (each font once per
// process and program); wait_for_font_learning waits until none is left (tests, benchmarks).
void learn_fonts_later(const LatexCompilerConfig& config, const std::vector<std::string>& fonts);
void wait_for_font_learning();
// Stops the background font documents (their children killed) and waits for their threads: the
// first one started registers it with util::end_program_work, which the program calls before it exits.
void end_font_threads();

}  // namespace vz::latex
