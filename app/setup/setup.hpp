#pragma once
// The setup step: runs once when the event loop is ready (workspace root, scaffolding,
// WebSocket server, managed state). Never fails.
#include "app/base/app_handle.hpp"

namespace vz::setup {
void setup_app(base::AppHandle& app);
}
