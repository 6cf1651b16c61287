// The feedback and official-bank operations: page commands and remote methods, each declared once.
#include <cstdlib>
#include <mutex>

#include "app/commands/feedback/feedback.hpp"
#include "app/commands/shared/startup_tasks.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

namespace {

using namespace vz;
using namespace vz::feedback;

bool zrgen_root_set() { return std::getenv(std::string(shared::kRootEnvVar).c_str()) != nullptr; }

Result<ContentSyncResult> sync(bool force, bool allow_dev) {
  return sync_official_inputs(maker_service(), {.root = shared::workspace_root(),
                                                .force = force,
                                                .allow_dev = allow_dev,
                                                .dev_machine = zrgen_root_set()});
}

ContentCheckResult check() { return check_official_inputs(maker_service(), shared::workspace_root()); }

std::uint32_t revision() { return read_content_revision(shared::workspace_root() / "config"); }

}  // namespace

void vz_register_feedback(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  ops.add({"submit_feedback", Run::Waiting},
          [](auto& p) { return submit_feedback(maker_service(), p.template req<FeedbackEnvelope>("envelope")); });
  ops.add({"flush_feedback_outbox", Run::Waiting}, [](auto&) { return flush_feedback_outbox(maker_service()); });
  ops.add({"get_feedback_config", Run::Waiting, ChangesNothing}, [](auto&) { return fetch_feedback_config(maker_service()); });
  ops.add({"check_official_inputs", Run::Waiting, Offered::Both, ChangesNothing}, [](auto&) { return dispatch::later([] { return check(); }); });
  ops.add({"get_content_revision", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return revision(); });
  // The page always says both flags; a remote client may leave them out (false).
  // Above the service's own bounds: manifest (15 s) + archive download (180 s) + unpacking.
  ops.add({"sync_official_inputs", Run::Waiting, Offered::Both, dispatch::Timeout{300000}}, [](auto& p) {
    bool force = p.remote() ? p.opt_flag("force").value_or(false) : p.flag("force");
    bool allow_dev = p.remote() ? p.opt_flag("allow_dev").value_or(false) : p.flag("allow_dev");
    return dispatch::later([force, allow_dev] { return sync(force, allow_dev); });
  });
  // A bank swap cut short by a crash is repaired as soon as the workspace root is known, on the app's
  // pool (it waits while another instance of the program is installing a bank).
  static std::once_flag once;
  std::call_once(once, [] { shared::add_root_task([](const std::filesystem::path& root) { recover_official_bank(root); }); });
}
