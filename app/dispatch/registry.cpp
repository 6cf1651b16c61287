/*
 * Keeps one lock-guarded map from operation names to entries and starts the page's calls from it.
 * A row can hold a command, a method or both, and duplicates are refused for each half separately.
 * Lookups return shared pointers to const entries, which stay valid after the lock is released and
 * even after the row is erased. invoke_handler relies on this: it runs or queues the adapter
 * without holding the lock, behind a resolver that drops later answers.
 */
#include "app/dispatch/registry.hpp"

#include "app/base/app_handle.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vz::dispatch {

Registry::Registry(const Registry& other) {
  std::shared_lock lock(other.mutex_);
  rows_ = other.rows_;
}

Registry& Registry::operator=(const Registry& other) {
  if (this == &other) return *this;
  std::map<std::string, Row, std::less<>> rows;
  {
    std::shared_lock lock(other.mutex_);
    rows = other.rows_;
  }
  // The source's lock is already released here. Holding both would let a = b and b = a on two
  // threads wait for each other.
  std::unique_lock lock(mutex_);
  rows_ = std::move(rows);
  return *this;
}

void Registry::add_command(CommandSpec spec) {
  if (spec.name.empty()) throw std::logic_error("command declared without a name");
  if (!spec.adapter) throw std::logic_error("command " + spec.name + " declared without an adapter");
  auto name = spec.name;
  std::unique_lock lock(mutex_);
  // Finds the row a method may have made earlier, or creates one. The duplicate check below throws
  // only for a row that already held a command, so it leaves no empty row behind.
  auto& row = rows_[name];
  if (row.command) throw std::logic_error("command declared twice: " + name);
  row.command = std::make_shared<const CommandSpec>(std::move(spec));
}

std::shared_ptr<const CommandSpec> Registry::find(const std::string& name) const {
  std::shared_lock lock(mutex_);
  auto it = rows_.find(name);
  // A row that holds only a method gives null too.
  return it == rows_.end() ? nullptr : it->second.command;
}

std::map<std::string, CommandSpec> Registry::commands() const {
  std::map<std::string, CommandSpec> out;
  std::shared_lock lock(mutex_);
  for (const auto& [name, row] : rows_)
    if (row.command) out.emplace(name, *row.command);
  return out;
}

void Registry::add_method_entry(std::string_view name, MethodEntry e) {
  if (name.empty()) throw std::logic_error("WebSocket method declared without a name");
  if (!e.sync && !e.async) throw std::logic_error("WebSocket method declared without a handler: " + std::string(name));
  std::unique_lock lock(mutex_);
  auto it = rows_.find(name);
  if (it == rows_.end()) it = rows_.emplace(std::string(name), Row{}).first;
  if (it->second.method) throw std::logic_error("WebSocket method declared twice: " + std::string(name));
  it->second.method = std::make_shared<const MethodEntry>(std::move(e));
}

std::shared_ptr<const MethodEntry> Registry::find_method(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : it->second.method;
}

void Registry::remove_method(std::string_view name) {
  std::unique_lock lock(mutex_);
  auto it = rows_.find(name);
  if (it == rows_.end()) return;
  it->second.method.reset();
  // The row stays while a page command still uses the name.
  if (!it->second.command) rows_.erase(it);
}

std::vector<std::string> Registry::method_names() const {
  std::vector<std::string> out;
  std::shared_lock lock(mutex_);
  for (const auto& [name, row] : rows_)
    if (row.method) out.push_back(name);
  return out;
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
    // exchange returns the old value, so only the first of several racing threads sees false and
    // answers.
    if (!done_.exchange(true) && resolve_) resolve_(std::move(a));
  }

 private:
  std::string name_;
  Resolver resolve_;
  std::atomic<bool> done_{false};
};

}  // namespace

bool invoke_handler(Call call, base::AppHandle& app, const Registry& registry) {
  std::shared_ptr<const CommandSpec> spec = registry.find(call.name);
  if (!spec) return false;  // the call (and its resolver) is released unanswered
  auto once = std::make_shared<OnceResolver>(call.name, std::move(call.resolve));
  call.resolve = [once](Answer a) { once->answer(std::move(a)); };
  // The task may run after this function has returned, so it owns the spec and the call; app is
  // held by reference and must outlive it. Copies of the task share one call through the
  // shared_ptr.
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
  // Facts left at their default mean Effect::Changes, so such a synchronous command is queued as
  // Writes. The lane counts only for asynchronous commands; on Lane::Caller the answer can arrive
  // before this function returns.
  if (spec->kind == Kind::Sync)
    app.run_serial(std::move(run),
                   spec->facts.effect == Effect::ChangesNothing ? base::Access::Reads : base::Access::Writes);
  else if (spec->lane == Lane::Waiting) app.spawn_waiting(std::move(run));
  else if (spec->lane == Lane::Caller) run();
  else app.spawn(std::move(run));
  return true;
}

}  // namespace vz::dispatch
