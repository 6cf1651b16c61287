// The entry of the window library (libvizaravu-window.so): WindowHost behind NativeWindow.
#include "app/shell/window_module.hpp"

namespace vz::shell {
namespace {

// Adapts WindowHost to the NativeWindow interface, so that a caller holding only the C entry point
// can open and drive a window. The caller gets the entry table from vz_window_entry(), opens a
// window through it and then works through virtual calls, each passed straight to the host held by
// value, which is destroyed with this object.
class LoadedWindow final : public NativeWindow {
 public:
  LoadedWindow(base::AppHandle& app, Bridge& bridge, WindowOptions options) : host_(app, bridge, std::move(options)) {}
  std::expected<void, std::string> create() override { return host_.create(); }
  void run(std::function<void()> on_ready) override { host_.run(std::move(on_ready)); }
  void send(std::string text) override { host_.send(std::move(text)); }
  void dialog(const std::string& kind, const nlohmann::json& args, dispatch::Resolver resolve) override {
    host_.dialog(kind, args, std::move(resolve));
  }
  void set_close_guard(bool enabled) override { host_.set_close_guard(enabled); }
  void close() override { host_.close(); }
  void show() override { host_.show(); }

 private:
  WindowHost host_;
};

std::unique_ptr<NativeWindow> open_window(base::AppHandle& app, Bridge& bridge, WindowOptions options) {
  return std::make_unique<LoadedWindow>(app, bridge, std::move(options));
}

// Filled by position: the toolkit check, then the factory. Static storage keeps the returned
// pointer valid while the library stays loaded.
const WindowEntry kEntry{&window_toolkit_available, &open_window};

}  // namespace
}  // namespace vz::shell

// C linkage keeps the symbol name unmangled for lookup by name; default visibility exports it even
// under -fvisibility=hidden.
extern "C" __attribute__((visibility("default"))) const vz::shell::WindowEntry* vz_window_entry() {
  return &vz::shell::kEntry;
}
