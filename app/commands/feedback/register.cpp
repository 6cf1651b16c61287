// The feedback and official-bank commands of the front end and their WebSocket methods.
#include <cstdlib>
#include <mutex>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/shared/startup_tasks.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using namespace vz::feedback;
using vz::dispatch::Args;

bool zrgen_root_set() { return std::getenv(std::string(shared::kRootEnvVar).c_str()) != nullptr; }

Result<ContentSyncResult> sync(bool force, bool allow_dev) {
  return sync_official_inputs(maker_service(), {.root = shared::workspace_root(),
                                                .force = force,
                                                .allow_dev = allow_dev,
                                                .dev_machine = zrgen_root_set()});
}

// Runs `f` on the waiting threads (it talks to the maker's service) and answers exactly once, also
// when it throws.
template <class F>
void answer_later(const std::shared_ptr<ws::MethodCall>& call, ws::Done done, F f) {
  call->app().spawn_waiting([f = std::move(f), done = std::move(done)] {
    ws::Outcome outcome;
    try {
      outcome = f();
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    done(std::move(outcome));
  });
}

ContentCheckResult check() { return check_official_inputs(maker_service(), shared::workspace_root()); }

std::uint32_t revision() { return read_content_revision(shared::workspace_root() / "config"); }

void register_commands(dispatch::Registry& r) {
  r.waiting("submit_feedback", [](Args& a) { return submit_feedback(maker_service(), a.req<FeedbackEnvelope>("envelope")); });
  r.waiting("flush_feedback_outbox", [](Args&) { return flush_feedback_outbox(maker_service()); });
  r.waiting("get_feedback_config", [](Args&) { return fetch_feedback_config(maker_service()); });
  r.waiting("check_official_inputs", [](Args&) { return check(); });
  r.sync("get_content_revision", [](Args&) { return revision(); });
  r.waiting("sync_official_inputs", [](Args& a) {
    auto force = a.flag("force");
    auto allow_dev = a.flag("allowDev");
    return sync(force, allow_dev);
  });
}

// WebSocket methods: the same operations; answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  if (t.find("get_content_revision")) return;
  t.add("get_content_revision", [](ws::MethodCall&) { return revision(); });
  t.add_async("check_official_inputs", [](std::shared_ptr<ws::MethodCall> call, ws::Done done) {
    answer_later(call, std::move(done), [] { return ws::to_outcome(to_json(check())); });
  });
  t.add_async("sync_official_inputs", [](std::shared_ptr<ws::MethodCall> call, ws::Done done) {
    bool force = call->opt_flag("force").value_or(false);
    bool allow_dev = call->opt_flag("allow_dev").value_or(false);
    answer_later(call, std::move(done), [force, allow_dev]() -> ws::Outcome {
      auto r = sync(force, allow_dev);
      if (!r) return std::unexpected(r.error());
      return ws::to_outcome(to_json(*r));
    });
  });
}

}  // namespace

void vz_register_feedback(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
  // A bank swap cut short by a crash is repaired as soon as the workspace root is known, on the app's
  // pool (it waits while another instance of the program is installing a bank).
  static std::once_flag once;
  std::call_once(once, [] { shared::add_root_task([](const std::filesystem::path& root) { recover_official_bank(root); }); });
}
