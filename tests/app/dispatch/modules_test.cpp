// Every command that the program's modules register is one of the known commands, of its kind,
// registered once (the registry refuses anything else, so registering them all must succeed).
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>

namespace vz::dispatch {
namespace {

TEST(Modules, RegisterOnlyKnownCommandsOfTheirKind) {
  Registry r;
  ASSERT_NO_THROW(vz::modules::register_all(r));
  for (const auto& [name, spec] : r.commands()) {
    SCOPED_TRACE(name);
    const KnownCommand* known = find_known_command(name);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->kind, spec.kind);
  }
}

}  // namespace
}  // namespace vz::dispatch
