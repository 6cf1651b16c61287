#pragma once
// The native window host: GTK 3 + WebKitGTK 4.1. The embedded files are served from the
// scheme vizaravu://app/ with the security policy as a header; the page posts bridge
// messages through the script message handler "vizaravu"; replies and events go back through
// the GTK main loop, from any thread, by calling window.__vizaravu_receive(<JSON text>).
#include "app/dispatch/call.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _cairo_surface cairo_surface_t;

namespace vz::base {
class AppHandle;
}

namespace vz::shell {

class Bridge;

struct WindowOptions {
  std::string dev_url;                 // non-empty: load this (the Vite server) instead
  std::filesystem::path storage_dir;   // the web view's local storage and caches
  int show_after_ms = 1000;            // the window is shown then if the page has not asked
  int width = 1400, height = 850;      // wanted, within the monitor's work area
  int min_width = 1000, min_height = 600;
  std::filesystem::path geometry_file; // where the last size and position are kept (empty: not kept)
};

// True when a display is set and GTK initialises on it (call on the main thread, once). It also
// calls use_french_locale().
bool window_toolkit_available();

// The page is French whatever the system's locale, and so is what GTK and WebKit draw for it: the
// date fields' calendar takes its month and day names and its first weekday from LC_TIME; the
// folder chooser and the fields' context menus take their words from LC_MESSAGES (their message
// catalogues). So both become the first French locale the machine has, unless they are French
// already (a warning once when there is none). Numbers and character classes keep the system's
// locale (a French LC_NUMERIC would write "1,5" into files).
// GTK's calendar converts LC_TIME's month names from LC_CTYPE's character set: when LC_TIME is a
// UTF-8 French locale and LC_CTYPE is not UTF-8 (LANG=C), LC_CTYPE becomes C.UTF-8, so that
// "décembre" is drawn, not "(null)".
void use_french_locale();  // window_locale.cpp

// The French label of a stock item of WebKit's context menu (a WebKitContextMenuAction), or
// nullptr for an action left as WebKit labels it (a spelling guess is the word itself).
const char* french_menu_label(int action);

// Relabels, in French, the stock items of a context menu WebKit is about to show (submenus and
// their own labels too), each keeping its action and its place. The Unicode control characters'
// entries, which are no stock items, become French ones that type their character into the field
// of `view` that has the focus. The window does it for every context menu.
void frenchify_context_menu(WebKitContextMenu* menu, WebKitWebView* view = nullptr);  // window_menu.cpp

// Before WebKit starts: on a machine without a GPU render node under `dri`, WebKit rasterizes
// on the CPU and hands frames over in shared memory (environment values already set are kept).
void choose_rendering_paths(const std::filesystem::path& dri = "/dev/dri");

// Before GTK starts: the window's scrollbars are classic ones, not GTK's overlay scrollbars, whose
// fade WebKit repaints at every frame (GTK_OVERLAY_SCROLLING=0; a value already set is kept).
void use_classic_scrollbars();

class WindowHost {
 public:
  WindowHost(base::AppHandle& app, Bridge& bridge, WindowOptions options);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Builds the window `main` and starts loading index.html. Main thread.
  std::expected<void, std::string> create();
  // Runs the GTK main loop until the window closes; `on_ready` runs once inside the loop.
  void run(std::function<void()> on_ready = {});
  void quit();

  // Delivers one message text to the page. Any thread.
  void send(std::string text);
  // Shows a native dialog ("open", "save", "message", "confirm", "ask"; window_dialogs.hpp). Any thread.
  void dialog(const std::string& kind, const nlohmann::json& args, dispatch::Resolver resolve);

  // The close guard: while enabled, closing the window (its close button, the window manager)
  // does not close it but sends the page the event "window-close-requested" (payload {});
  // close() closes it for real, guard or not. Any thread.
  void set_close_guard(bool enabled);
  // Whether the guard is on now. Main thread.
  bool close_guarded() const;
  void close();
  // Shows the window: the page asks once its first screen is ready to be drawn (the window is
  // shown a second after create() anyway, or when the page fails to load). Any thread.
  void show();

  // The page's own address (vizaravu://app/index.html, or the development address).
  std::string start_url() const;
  GtkWindow* window() const;
  WebKitWebView* view() const;
  // A snapshot of the visible page, delivered on the main thread (nullptr on failure).
  void snapshot(std::function<void(cairo_surface_t*)> done);
  // Called on the main thread when a page load finishes.
  void on_load_finished(std::function<void()> f);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::shell
