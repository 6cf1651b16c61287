#include "app/dispatch/registry.hpp"

#include "app/base/app_handle.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vz::dispatch {

void Registry::add_command(CommandSpec spec) {
  if (spec.name.empty()) throw std::logic_error("command declared without a name");
  if (!spec.adapter) throw std::logic_error("command " + spec.name + " declared without an adapter");
  auto name = spec.name;
  if (!commands_.emplace(name, std::move(spec)).second)
    throw std::logic_error("command declared twice: " + name);
}

const CommandSpec* Registry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

Registry& global_registry() {
  static Registry r;
  return r;
}

namespace {

// Answers the call at most once; answers a failure when the last holder lets go of an
// unanswered call (an adapter that dropped it, a task that never ran).
class OnceResolver {
 public:
  OnceResolver(std::string name, Resolver resolve) : name_(std::move(name)), resolve_(std::move(resolve)) {}
  ~OnceResolver() {
    if (!done_.exchange(true) && resolve_) {
      try {
        resolve_(Answer::error("command " + name_ + " ended without an answer"));
      } catch (...) {
      }
    }
  }
  void answer(Answer a) {
    if (!done_.exchange(true) && resolve_) resolve_(std::move(a));
  }

 private:
  std::string name_;
  Resolver resolve_;
  std::atomic<bool> done_{false};
};

}  // namespace

bool invoke_handler(Call call, base::AppHandle& app, const Registry& registry) {
  const CommandSpec* spec = registry.find(call.name);
  if (!spec) return false;  // the call (and its resolver) is released unanswered
  auto once = std::make_shared<OnceResolver>(call.name, std::move(call.resolve));
  call.resolve = [once](Answer a) { once->answer(std::move(a)); };
  auto run = [spec, &app, once, c = std::make_shared<Call>(std::move(call))]() mutable {
    try {
      spec->adapter(*c, app);
    } catch (const std::exception& e) {
      once->answer(Answer::error(e.what()));
    } catch (...) {
      once->answer(Answer::error("command " + c->name + " failed with an unknown error"));
    }
    // Dropping the task's hold: if the adapter kept no copy of the resolver and never answered,
    // the call is answered now.
    c.reset();
    once.reset();
  };
  if (spec->kind == Kind::Sync)
    app.run_serial(std::move(run),
                   spec->facts.effect == Effect::ChangesNothing ? base::Access::Reads : base::Access::Writes);
  else if (spec->lane == Lane::Waiting) app.spawn_waiting(std::move(run));
  else if (spec->lane == Lane::Caller) run();
  else app.spawn(std::move(run));
  return true;
}

}  // namespace vz::dispatch
