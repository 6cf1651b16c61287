// The publication commands of the front end.
#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "app/dispatch/registry.hpp"

namespace {

using namespace vz;
using namespace vz::sharing_commands;
using vz::dispatch::Args;

void register_commands(dispatch::Registry& r) {
  r.sync("get_sharing_settings", [](Args& a) { return get_sharing_settings(a.text("configRoot")); });
  r.sync("save_sharing_settings", [](Args& a) {
    auto root = a.text("configRoot");
    auto settings = a.req<SharingSettings>("settings");
    return save_sharing_settings(root, settings);
  });
  r.sync("validate_publish_dir", [](Args& a) { return validate_publish_dir(a.text("path")); });

  r.sync("get_publish_queue", [](Args& a) { return get_publish_queue(a.state<SharingCache>()); });
  r.sync("get_publish_history", [](Args& a) {
    auto limit = a.opt<std::uint64_t>("limit");
    return get_publish_history(a.state<SharingCache>(), limit);
  });

  r.sync("queue_for_publish", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto mode = a.text("publishMode");
    auto time = a.text("publishTime");
    return queue_for_publish(a.state<SharingCache>(), classe, date, mode, time);
  });
  r.sync("queue_period_for_publish", [](Args& a) {
    auto base = a.text("generatedBase");
    auto root = a.text("configRoot");
    auto class_id = a.text("classId");
    auto period = a.req<std::uint64_t>("periodIndex");
    return queue_period_for_publish(a.state<SharingCache>(), base, root, class_id, period);
  });

  r.sync("cancel_publish", [](Args& a) { return cancel_publish(a.state<SharingCache>(), a.text("id")); });
  r.sync("reschedule_pending_publishes", [](Args& a) {
    return reschedule_pending_publishes(a.state<SharingCache>(), a.text("configRoot"));
  });
  r.sync("unpublish", [](Args& a) {
    auto id = a.text("id");
    // The publish folder is the one of the settings; the workspace's config folder unless given.
    auto root = a.opt_text("configRoot").value_or((shared::workspace_root() / "config").string());
    return unpublish(a.state<SharingCache>(), id, root);
  });
  r.sync("get_sharing_stats", [](Args& a) { return get_sharing_stats(a.state<SharingCache>()); });

  // Publications copy and compress files for seconds: they run on the pool, not the serial worker.
  r.async("publish_now", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto root = a.text("configRoot");
    auto base = a.text("generatedBase");
    return publish_now(a.state<SharingCache>(), classe, date, root, base);
  });
  r.async("process_pending_publishes", [](Args& a) {
    auto root = a.text("configRoot");
    auto base = a.text("generatedBase");
    return process_pending_publishes(a.state<SharingCache>(), root, base);
  });
}

}  // namespace

void vz_register_sharing(vz::dispatch::Registry& r) { register_commands(r); }
