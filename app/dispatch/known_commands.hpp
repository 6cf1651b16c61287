#pragma once
// The closed set of front-end command names, fixed when the program is built, with the kind of
// each. A module may register only these names, each with its kind (see Registry::add_command).
#include <span>
#include <string_view>

namespace vz::dispatch {

enum class Kind { Sync, Async };

struct KnownCommand {
  std::string_view name;
  Kind kind;
};

// Every command name, sorted by name (byte order).
std::span<const KnownCommand> known_commands();
// The entry of exactly that name (byte for byte), or nullptr.
const KnownCommand* find_known_command(std::string_view name);

}  // namespace vz::dispatch
