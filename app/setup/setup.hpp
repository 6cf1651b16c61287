#pragma once
// The setup step: runs once when the event loop is ready (workspace root, scaffolding,
// WebSocket server, managed state). Never fails.
#include "app/base/app_handle.hpp"

#include <functional>

namespace vz::setup {

struct SetupOptions {
  // Starts the background jobs of the workspace (the font warm-up, the recovery of the official
  // bank); empty: on the application's pool, at once. The window holds them back until its first
  // screen is shown (app/shell/background_hold.hpp).
  std::function<void(std::function<void()>)> start_background;
};

void setup_app(base::AppHandle& app, const SetupOptions& options = {});

}  // namespace vz::setup
