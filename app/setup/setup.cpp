#include "app/setup/setup.hpp"

namespace vz::setup {
void setup_app(shell::AppHandle&) {}
}  // namespace vz::setup
