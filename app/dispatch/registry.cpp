#include "app/dispatch/registry.hpp"

#include "app/shell/app_handle.hpp"

#include <stdexcept>

namespace vz::dispatch {

void Registry::add_command(CommandSpec spec) {
  auto name = spec.name;
  if (!commands_.emplace(name, std::move(spec)).second)
    throw std::logic_error("command registered twice: " + name);
}

const CommandSpec* Registry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

Registry& global_registry() {
  static Registry r;
  return r;
}

bool invoke_handler(Call call, shell::AppHandle& app) {
  const CommandSpec* spec = global_registry().find(call.name);
  if (!spec) return false;
  auto run = [spec, &app, c = std::make_shared<Call>(std::move(call))]() mutable { spec->adapter(*c, app); };
  if (spec->kind == Kind::Sync) app.run_serial(std::move(run));
  else app.spawn(std::move(run));
  return true;
}

}  // namespace vz::dispatch
