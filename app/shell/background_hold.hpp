#pragma once
// Background work held back while the window's first screen is drawn.
//
// The set-up starts jobs that the first screen does not need (the font warm-up and its LuaLaTeX,
// the recovery of the official bank), which would take processor time from the window's own
// processes during the second the teacher waits for it. In the window they are held until the
// page's first screen is drawn (`release()`), or until `ceiling` has gone by, whichever comes
// first; a job given after that starts at once. `drop()` (the window closed before it let them
// go) forgets the held jobs and every later one: the next start does them.
//
//   BackgroundHold hold([&app](auto job) { app.spawn(std::move(job)); }, std::chrono::seconds(3));
//   setup_app(app, {.start_background = hold.starter()});   // on the set-up's thread
//   ...the page's first screen is drawn: hold.release();
//   ...the window closed: hold.drop();
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vz::shell {

class BackgroundHold {
 public:
  using Job = std::function<void()>;
  using Spawn = std::function<void(Job)>;

  BackgroundHold(Spawn spawn, std::chrono::milliseconds ceiling);
  ~BackgroundHold();  // drops what is still held
  BackgroundHold(const BackgroundHold&) = delete;
  BackgroundHold& operator=(const BackgroundHold&) = delete;

  // Gives a job to the hold: kept while it holds, spawned at once once released, forgotten once
  // dropped. Any thread; the hold must outlive the function.
  Spawn starter();
  // The held jobs are spawned, in the order given, and later ones go straight through. Once.
  void release();
  // The held jobs and every later one are forgotten; a release after it does nothing.
  void drop();

 private:
  enum class State { holding, released, dropped };
  void give(Job job);

  Spawn spawn_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  State state_ = State::holding;
  std::vector<Job> held_;
  std::jthread ceiling_;  // last member: its thread sees every other one built
};

}  // namespace vz::shell
