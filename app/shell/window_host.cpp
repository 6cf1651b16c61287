#include "app/shell/window_host.hpp"

#include "app/base/app_handle.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/build_config.hpp"
#include "app/shell/page_script.hpp"
#include "app/shell/startup_trace.hpp"
#include "app/shell/window_dialogs.hpp"
#include "app/shell/window_geometry.hpp"
#include "app/shell/paths.hpp"
#include "app/shell/plugins/opener.hpp"
#include "core/util/read_file.hpp"
#include "core/util/process.hpp"

#include <gtk/gtk.h>
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vz::shell {

namespace {

constexpr const char* kScheme = "vizaravu";
constexpr const char* kOrigin = "vizaravu://app";

// A main-loop source's callback that runs a heap-held function once (with `drop_once` as its
// destroy notify).
gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void drop_once(gpointer data) { delete static_cast<std::function<void()>*>(data); }
gpointer hold_once(std::function<void()> f) { return new std::function<void()>(std::move(f)); }

// Runs `f` on the GTK main loop (at once when called there).
void on_main(std::function<void()> f) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_once, hold_once(std::move(f)), &drop_once);
}

// True when the machine has a GPU render node (/dev/dri/renderD*).
bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

// The work area (the monitor without its panels) of the monitor holding the middle of `kept`,
// else of the primary monitor.
Rect work_area(const std::optional<KeptGeometry>& kept) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (kept) monitor = gdk_display_get_monitor_at_point(display, kept->rect.x + kept->rect.width / 2, kept->rect.y + kept->rect.height / 2);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {0, 0, 1400, 850};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

}  // namespace

void choose_rendering_paths(const std::filesystem::path& dri) {
  if (has_render_node(dri)) return;
  // No GPU: WebKit's GL paths would run on Mesa's software rasterizer, which costs a GL start-up
  // in the window and in the web process (the LLVM-based driver) before the first frame, and
  // rasterizes the page more slowly than Skia's own CPU rasterizer. The web process inherits
  // these; a value already set by the user is kept.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

void use_classic_scrollbars() {
  // GTK's overlay scrollbars fade in and out; WebKit drew that fade for a scrolled page at every
  // frame, idle or not, and a key typed meanwhile was painted with the scrollbar in one update
  // as wide as the page. Classic scrollbars are drawn once, as in the browser host. A value
  // already set by the user is kept.
  ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
}

bool window_toolkit_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(w && *w)) return false;
  choose_rendering_paths();
  use_classic_scrollbars();
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // GTK has taken the system's locale (LANG=C included); the calendar, the folder chooser and the
  // fields' context menus must still speak French.
  use_french_locale();
  return true;
}

struct WindowHost::Impl {
  base::AppHandle& app;
  Bridge& bridge;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::function<void()> load_finished;
  // While on, closing the window asks the page first; `closing` lets the page's own close through.
  bool close_guard = false;
  bool closing = false;
  // The size and position to keep for the next run: the last ones the window had unmaximized.
  KeptGeometry geometry;
  bool geometry_known = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  Impl(base::AppHandle& a, Bridge& b, WindowOptions o) : app(a), bridge(b), options(std::move(o)) {}

  static void serve(WebKitURISchemeRequest* request, gpointer data);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  // Hands one message text to the page while `alive` holds. The script is written on the calling
  // thread (a reply can be megabytes long); only its evaluation runs on the main thread.
  static void deliver(Impl* self, std::weak_ptr<bool> alive, std::string text);
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data);

  // `f`, run only while the host lives: a call queued on the main loop can outlive it.
  std::function<void()> while_alive(std::function<void()> f) const {
    return [alive = std::weak_ptr<bool>(this->alive), f = std::move(f)] {
      if (!alive.expired()) f();
    };
  }

  // Writes where the window is for the next run (once shown: a window never drawn keeps nothing).
  void keep_geometry() {
    if (options.geometry_file.empty() || !geometry_known) return;
    if (auto w = write_window_geometry(options.geometry_file, geometry); !w)
      util::logger(log_target::kShell)->warn("window size and position not kept: {}", w.error());
  }

  void show_window() {
    if (!window || gtk_widget_get_visible(window)) return;
    gtk_widget_show_all(window);
    startup_mark("fenêtre montrée");
  }

  bool own_address(const std::string& uri) const {
    if (uri.rfind(std::string(kOrigin) + "/", 0) == 0 || uri == kOrigin) return true;
    if (uri.rfind("about:", 0) == 0) return true;
    if (!options.dev_url.empty()) {
      // Same origin as the development server.
      std::string base = options.dev_url;
      auto scheme_end = base.find("://");
      auto path = scheme_end == std::string::npos ? std::string::npos : base.find('/', scheme_end + 3);
      std::string origin = base.substr(0, path);
      if (uri == origin || uri.rfind(origin + "/", 0) == 0) return true;
    }
    return false;
  }
};

void WindowHost::Impl::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  if (startup_trace_on()) startup_mark("page demande " + path);
  auto q = uri.find('?');
  std::string query = q == std::string::npos ? std::string() : uri.substr(q + 1);
  auto h = uri.find('#');
  if (h != std::string::npos && q != std::string::npos && h > q) query = uri.substr(q + 1, h - q - 1);

  int status = 200;
  Asset asset;
  if (uri.rfind(std::string(kOrigin) + "/", 0) != 0) {
    status = 403;
  } else if (path == "/asset") {
    std::string encoded;
    for (std::string_view rest = query; !rest.empty();) {
      auto amp = rest.find('&');
      auto part = rest.substr(0, amp);
      if (part.rfind("path=", 0) == 0) encoded = std::string(part.substr(5));
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
    auto file = resolve_preview_path(encoded, preview_roots(self->app));
    if (!file) {
      status = 403;
    } else {
      if (auto content = util::read_regular_file(*file, std::size_t{256} << 20)) {
        asset.content = std::move(*content);
        asset.mime = mime_type_for(file->filename().string());
      } else {
        status = 404;
      }
    }
  } else if (auto found = find_embedded(path)) {
    asset = std::move(*found);
  } else {
    status = 404;
  }
  if (status != 200) {
    asset.content = status == 404 ? "Not found" : "Forbidden";
    asset.mime = "text/plain; charset=utf-8";
  }

  auto* bytes = g_bytes_new(asset.content.data(), asset.content.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.content.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset.mime.c_str());
  // WebKit takes the response's type and length from these headers once any are given, so they
  // carry both: without them every file is typeless, and "nosniff" then refuses each stylesheet
  // (the page renders unstyled and lazy screens fail with "Unable to preload CSS").
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset.mime.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(asset.content.size()));
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(kOrigin).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void WindowHost::Impl::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    util::logger(log_target::kShell)->warn("bridge: non-text message from the page dropped");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text ? text : "");
  g_free(text);
  std::weak_ptr<bool> alive = self->alive;
  self->bridge.handle_message(message, [self, alive](std::string reply) { deliver(self, alive, std::move(reply)); });
}

void WindowHost::Impl::deliver(Impl* self, std::weak_ptr<bool> alive, std::string text) {
  on_main([self, alive = std::move(alive), script = Bridge::receive_script(text)] {
    if (alive.expired() || !self->view) return;
    webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

gboolean WindowHost::Impl::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && self->own_address(uri)) return FALSE;
  // Leaving the application: hand openable addresses to the system browser, refuse the rest.
  if (openable_url(uri)) {
    if (auto argv = open_url_argv(uri)) (void)util::launch_detached((*argv)[0], {argv->begin() + 1, argv->end()});
  } else {
    util::logger(log_target::kShell)->warn("navigation refused: {}", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

WindowHost::WindowHost(base::AppHandle& app, Bridge& bridge, WindowOptions options)
    : impl_(std::make_unique<Impl>(app, bridge, std::move(options))) {}

WindowHost::~WindowHost() {
  impl_->alive.reset();
  if (impl_->window) gtk_widget_destroy(impl_->window);
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->context) g_object_unref(impl_->context);
}

std::string WindowHost::start_url() const {
  return impl_->options.dev_url.empty() ? std::string(kOrigin) + "/index.html" : impl_->options.dev_url;
}

std::expected<void, std::string> WindowHost::create() {
  auto& o = impl_->options;
  std::error_code ec;
  std::filesystem::create_directories(o.storage_dir, ec);
  std::string data_dir = o.storage_dir.string();
  std::string cache_dir = (o.storage_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  if (!manager) return std::unexpected("cannot create the web view's storage");
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  startup_mark("contexte web créé");
  // When WebKit hands a new web process its parameters (it has launched it, and has set up the
  // graphics library it reports to it): from there to the page's load is that process's own start.
  if (startup_trace_on())
    g_signal_connect(impl_->context, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { startup_mark("processus web paramétré"); }), nullptr);
  // The page is French whatever the system's locale (LANG=C included): dates, the date fields and
  // their calendars follow the web view's language, not the page's lang attribute.
  const gchar* const languages[] = {"fr-FR", "fr", nullptr};
  webkit_web_context_set_preferred_languages(impl_->context, languages);
  webkit_web_context_register_uri_scheme(impl_->context, kScheme, &Impl::serve, impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  impl_->content = webkit_user_content_manager_new();
  g_signal_connect(impl_->content, "script-message-received::vizaravu", G_CALLBACK(&Impl::on_message), impl_.get());
  if (!webkit_user_content_manager_register_script_message_handler(impl_->content, "vizaravu"))
    return std::unexpected("cannot register the bridge's message handler");
  WebKitUserScript* script = webkit_user_script_new(kWindowPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl_->content, script);
  webkit_user_script_unref(script);

  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                             "user-content-manager", impl_->content, nullptr));
  startup_mark("vue web créée");
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_enable_developer_extras(settings, std::getenv("VIZARAVU_DEVTOOLS") != nullptr);
  // VIZARAVU_CONSOLE: the page's console lines go to the standard output (the start-up benchmark
  // reads the page's "first screen" line there).
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, std::getenv("VIZARAVU_CONSOLE") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::on_policy), impl_.get());
  // The fields' context menu in French, whatever the language of WebKit's web process.
  g_signal_connect(impl_->view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean {
                     frenchify_context_menu(menu, view);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(impl_->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (event == WEBKIT_LOAD_STARTED) startup_mark("chargement commencé");
                     if (event == WEBKIT_LOAD_FINISHED) startup_mark("chargement fini");
                     if (event == WEBKIT_LOAD_FINISHED && self->load_finished) self->load_finished();
                   }),
                   impl_.get());
  g_signal_connect(impl_->view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->show_window();
                     return FALSE;
                   }),
                   impl_.get());

  // The load starts before the window is built: it launches the web process, whose start is the
  // longest step before the first screen, and the window is built while it starts.
  webkit_web_view_load_uri(impl_->view, start_url().c_str());
  startup_mark("adresse demandée");

  impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(impl_->window);
  gtk_widget_set_name(impl_->window, "main");
  gtk_window_set_title(win, std::string(build::kProductName).c_str());
  // Sized for the monitor it opens on (the one it was last on), where the last run left it.
  std::optional<KeptGeometry> kept = o.geometry_file.empty() ? std::nullopt : read_window_geometry(o.geometry_file);
  const WindowPlacement placed = place_window(work_area(kept), kept, {o.width, o.height}, {o.min_width, o.min_height});
  gtk_window_set_default_size(win, placed.rect.width, placed.rect.height);
  gtk_window_move(win, placed.rect.x, placed.rect.y);
  if (placed.maximized) gtk_window_maximize(win);
  impl_->geometry = {placed.rect, placed.maximized};
  GdkGeometry hints{};
  hints.min_width = placed.minimum.width;
  hints.min_height = placed.minimum.height;
  gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(impl_->view), placed.minimum.width, placed.minimum.height);
  g_signal_connect(impl_->window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     if (self->geometry.maximized) return FALSE;
                     Rect& r = self->geometry.rect;
                     gtk_window_get_position(GTK_WINDOW(w), &r.x, &r.y);
                     gtk_window_get_size(GTK_WINDOW(w), &r.width, &r.height);
                     self->geometry_known = true;
                     return FALSE;
                   }),
                   impl_.get());
  g_signal_connect(impl_->window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     self->geometry.maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   impl_.get());
  auto icon = std::filesystem::path(impl_->app.resource_dir()) / "icons" / "128x128.png";
  if (std::filesystem::exists(icon, ec)) gtk_window_set_icon_from_file(win, icon.c_str(), nullptr);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     if (!self->close_guard || self->closing || !self->view) return FALSE;
                     // The page has unsaved changes: it asks the teacher, then closes for real.
                     std::string script = Bridge::receive_script(
                         Bridge::event_text("window-close-requested", nlohmann::json::object()));
                     webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr);
                     return TRUE;
                   }),
                   impl_.get());
  g_signal_connect(impl_->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     self->keep_geometry();
                     self->window = nullptr;
                     self->view = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   impl_.get());
  startup_mark("fenêtre GTK prête");
  // The window is shown when the page's first screen is ready (the page asks, see show()): until
  // then the page is hidden and draws nothing, and this thread, which carries the page's calls,
  // is not held by drawing empty frames. A second at most (show_after_ms), whatever happens to the
  // load.
  // Realized now, although hidden: GTK's close request, which a window not realized ignores,
  // closes it whatever it is asked before it shows.
  gtk_widget_show(GTK_WIDGET(impl_->view));
  gtk_widget_realize(impl_->window);
  Impl* self = impl_.get();
  g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(0, o.show_after_ms), &run_once,
                     hold_once(self->while_alive([self] { self->show_window(); })), &drop_once);
  return {};
}

void WindowHost::run(std::function<void()> on_ready) {
  if (on_ready) g_idle_add_full(G_PRIORITY_HIGH_IDLE, &run_once, hold_once(std::move(on_ready)), &drop_once);
  gtk_main();
}

void WindowHost::quit() {
  on_main([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void WindowHost::send(std::string text) { Impl::deliver(impl_.get(), impl_->alive, std::move(text)); }

void WindowHost::set_close_guard(bool enabled) {
  Impl* self = impl_.get();
  on_main(self->while_alive([self, enabled] { self->close_guard = enabled; }));
}

bool WindowHost::close_guarded() const { return impl_->close_guard; }

void WindowHost::show() {
  Impl* self = impl_.get();
  on_main(self->while_alive([self] { self->show_window(); }));
}

void WindowHost::close() {
  Impl* self = impl_.get();
  on_main(self->while_alive([self] {
    if (!self->window) return;
    self->closing = true;
    gtk_window_close(GTK_WINDOW(self->window));
  }));
}

GtkWindow* WindowHost::window() const { return impl_->window ? GTK_WINDOW(impl_->window) : nullptr; }
WebKitWebView* WindowHost::view() const { return impl_->view; }
void WindowHost::on_load_finished(std::function<void()> f) { impl_->load_finished = std::move(f); }

void WindowHost::snapshot(std::function<void(cairo_surface_t*)> done) {
  auto* heap = new std::function<void(cairo_surface_t*)>(std::move(done));
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* f = static_cast<std::function<void(cairo_surface_t*)>*>(data);
        GError* err = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
        if (err) {
          util::logger(log_target::kShell)->warn("snapshot failed: {}", err->message);
          g_error_free(err);
        }
        (*f)(surface);
        if (surface) cairo_surface_destroy(surface);
        delete f;
      },
      heap);
}

void WindowHost::dialog(const std::string& kind, const nlohmann::json& args, dispatch::Resolver resolve) {
  Impl* self = impl_.get();
  std::weak_ptr<bool> alive = impl_->alive;
  on_main([self, alive, kind, args, resolve = std::move(resolve)]() mutable {
    if (alive.expired()) return resolve(dispatch::Answer::error("Fenêtre fermée"));
    GtkWindow* parent = self->window ? GTK_WINDOW(self->window) : nullptr;
    show_native_dialog(parent, kind, args, std::move(resolve));
  });
}

}  // namespace vz::shell
