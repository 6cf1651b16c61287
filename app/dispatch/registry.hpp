#pragma once
// What a command module registers: its front-end commands (and, later, WebSocket methods).
// Each module defines `void vz_register_<module>(vz::dispatch::Registry&)`; the generated module
// list calls every one at start-up.
#include "app/dispatch/call.hpp"

#include <map>
#include <string>

namespace vz::dispatch {

enum class Kind { Sync, Async };

// Runs one call: reads its arguments, calls the operation, answers through call.resolve.
using Adapter = std::function<void(Call& call, shell::AppHandle& app)>;

struct CommandSpec {
  std::string name;
  Kind kind = Kind::Sync;
  Adapter adapter;
};

class Registry {
 public:
  // Throws std::logic_error on a duplicate name.
  void add_command(CommandSpec spec);
  const CommandSpec* find(const std::string& name) const;
  const std::map<std::string, CommandSpec>& commands() const { return commands_; }

 private:
  std::map<std::string, CommandSpec> commands_;
};

// The process-wide table, filled once at start-up by the generated module list.
Registry& global_registry();

}  // namespace vz::dispatch

namespace vz::modules {
void register_all(vz::dispatch::Registry& r);
}
