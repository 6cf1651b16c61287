// The publication operations of the page: settings, the publish queue and history, publishing.
#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/sharing/sharing.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

// Binds each operation name the page can call to a function of sharing_commands. A handler takes
// its parameters from p, fetches the SharingCache as state when the queue or history is involved,
// and returns the function's result as its answer. Operations that only read carry ChangesNothing,
// and a new one that writes must not carry it. The rules of publishing stay in the called
// functions; handlers only pick parameters and defaults.
void vz_register_sharing(vz::dispatch::Registry& r) {
  using namespace vz;
  using namespace vz::sharing_commands;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);

  ops.add({"get_sharing_settings", ChangesNothing}, [](auto& p) { return get_sharing_settings(p.text("config_root")); });
  ops.add({"save_sharing_settings"}, [](auto& p) {
    // Taken through write_folder, unlike the plain text of the reading operation, because this
    // folder is written to.
    auto root = p.write_folder("config_root");
    auto settings = p.template req<SharingSettings>("settings");
    return save_sharing_settings(root, settings);
  });
  ops.add({"validate_publish_dir", ChangesNothing}, [](auto& p) { return validate_publish_dir(p.text("path")); });

  ops.add({"get_publish_queue", ChangesNothing}, [](auto& p) { return get_publish_queue(p.template state<SharingCache>()); });
  ops.add({"get_publish_history", ChangesNothing}, [](auto& p) {
    // Both parameters may be absent: the limit is passed on as an empty optional, and without a
    // base the answer carries no pdfOutdated marks.
    auto limit = p.template opt<std::uint64_t>("limit");
    auto base = p.opt_text("generated_base");
    return history_answer(get_publish_history(p.template state<SharingCache>(), limit), base);
  });

  ops.add({"queue_for_publish"}, [](auto& p) {
    // Parameters go into locals one by one because C++ leaves the evaluation order of call
    // arguments open; this way they are read in a fixed order.
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto mode = p.text("publish_mode");
    auto time = p.text("publish_time");
    return queue_for_publish(p.template state<SharingCache>(), classe, date, mode, time);
  });
  ops.add({"queue_period_for_publish"}, [](auto& p) {
    auto base = p.text("generated_base");
    auto root = p.text("config_root");
    auto class_id = p.text("class_id");
    // Required and unsigned, as it picks the period inside the class's planning.
    auto period = p.template req<std::uint64_t>("period_index");
    return queue_period_for_publish(p.template state<SharingCache>(), base, root, class_id, period);
  });

  ops.add({"cancel_publish"}, [](auto& p) { return cancel_publish(p.template state<SharingCache>(), p.text("id")); });
  ops.add({"reschedule_pending_publishes"}, [](auto& p) {
    return reschedule_pending_publishes(p.template state<SharingCache>(), p.text("config_root"));
  });
  ops.add({"unpublish"}, [](auto& p) {
    auto id = p.text("id");
    // The publish folder is the one of the settings; the workspace's config folder unless given.
    auto root = p.opt_text("config_root").value_or((shared::workspace_root() / "config").string());
    return unpublish(p.template state<SharingCache>(), id, root);
  });
  ops.add({"get_sharing_stats", ChangesNothing}, [](auto& p) { return get_sharing_stats(p.template state<SharingCache>()); });

  // Publications copy and compress files for seconds: they run on the pool, not the serial worker.
  ops.add({"publish_now", Run::Pool}, [](auto& p) {
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto root = p.text("config_root");
    auto base = p.text("generated_base");
    return publish_now(p.template state<SharingCache>(), classe, date, root, base);
  });
  // Shares the cache with operations on the serial worker, so the queue can change while a run is
  // under way; the run reads the queue file again before each item.
  ops.add({"process_pending_publishes", Run::Pool}, [](auto& p) {
    auto root = p.text("config_root");
    auto base = p.text("generated_base");
    return process_pending_publishes(p.template state<SharingCache>(), root, base);
  });
}
