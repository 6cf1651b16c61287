#pragma once
// Work a library leaves running in the background (threads that outlive the call that started them)
// is ended through one call before the program exits, while every static it may touch still lives:
// the exit handlers run too late for that (statics made after a handler was registered are gone
// when it runs). `main` calls end_program_work() once its host has stopped; the test programs call it
// after their last test.
//
//   vz::util::on_program_end([] { stop_my_threads(); });   // once, when the first thread starts
//   vz::util::end_program_work();                           // main, at the end: newest first
#include <functional>

namespace vz::util {

// Registers `end`, called by end_program_work (the last registered first). Thread-safe.
void on_program_end(std::function<void()> end);
// Calls every registered end once; later calls do nothing but call what was registered since.
void end_program_work();

}  // namespace vz::util
