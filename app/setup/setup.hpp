#pragma once
// The setup step: runs once when the event loop is ready (workspace root, scaffolding,
// WebSocket server, managed state). Never fails.
#include "app/shell/app_handle.hpp"

namespace vz::setup {
void setup_app(shell::AppHandle& app);
}
