#pragma once
// The program's commands as main declares them (once per process), in a table of the test's own:
// a host's Plugins then adds the shell's calls to it, as main does to the program's table.
#include "app/dispatch/registry.hpp"

namespace vz::test {

inline dispatch::Registry program_commands() {
  static const bool declared = (vz::modules::register_all(dispatch::global_registry()), true);
  (void)declared;
  return dispatch::global_registry();
}

}  // namespace vz::test
