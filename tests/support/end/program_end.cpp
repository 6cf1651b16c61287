// Every test program ends the libraries' background work (a font warm-up a compile started) after
// its last test, as the program does before it exits.
#include <gtest/gtest.h>

#include "core/util/program_end.hpp"

namespace {

class EndProgramWork : public ::testing::Environment {
 public:
  void TearDown() override { vz::util::end_program_work(); }
};

[[maybe_unused]] ::testing::Environment* const kEnd = ::testing::AddGlobalTestEnvironment(new EndProgramWork);

}  // namespace
