#pragma once
// The native window lives in a library of its own (libvizaravu-window.so, beside the program),
// loaded only when a window is shown: without a display the program never maps GTK, WebKitGTK
// or their libraries. The library resolves the shell's symbols against the program itself.
#include "app/dispatch/call.hpp"
#include "app/shell/window_host.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace vz::shell {

// What the program asks of its window (WindowHost, seen through the loaded library).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual std::expected<void, std::string> create() = 0;
  virtual void run(std::function<void()> on_ready) = 0;
  virtual void send(std::string text) = 0;
  virtual void dialog(const std::string& kind, const nlohmann::json& args, dispatch::Resolver resolve) = 0;
  virtual void set_close_guard(bool enabled) = 0;
  virtual void close() = 0;
  virtual void show() = 0;
};

// The library's entry points, found under the C name kWindowEntryName.
struct WindowEntry {
  bool (*toolkit_available)();
  std::unique_ptr<NativeWindow> (*open)(base::AppHandle& app, Bridge& bridge, WindowOptions options);
};
inline constexpr const char* kWindowEntryName = "vz_window_entry";
inline constexpr const char* kWindowLibraryName = "libvizaravu-window.so";

// True when a display is named in the environment (DISPLAY or WAYLAND_DISPLAY): nothing is loaded.
bool display_named();

// Loads the window library once (beside `executable`, else in ../lib/vizaravu/ from it) and
// returns its entry points; an English diagnostic when it cannot be loaded.
std::expected<const WindowEntry*, std::string> load_window_library(const std::filesystem::path& executable);

}  // namespace vz::shell
