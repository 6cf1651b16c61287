#include "app/shell/window_host.hpp"

#include "app/base/app_handle.hpp"
#include "app/dispatch/args.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/build_config.hpp"
#include "app/shell/page_script.hpp"
#include "app/shell/startup_trace.hpp"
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

// A dialog's option: its value, or the default when it is absent or of another kind.
std::string arg_text(const nlohmann::json& args, const char* key, std::string fallback = {}) {
  return dispatch::value_or<std::string>(args, key, std::move(fallback));
}
bool arg_flag(const nlohmann::json& args, const char* key) { return dispatch::value_or<bool>(args, key, false); }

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

namespace {

// The character set of the locale `name` ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"); "" when the
// machine lacks it.
std::string codeset_of(const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (l == static_cast<locale_t>(nullptr)) return "";
  std::string set = ::nl_langinfo_l(CODESET, l);
  ::freelocale(l);
  return set;
}

bool utf8(const std::string& set) { return set == "UTF-8" || set == "utf8"; }

}  // namespace

void use_french_locale() {
  for (int category : {LC_TIME, LC_MESSAGES}) {
    const char* now = std::setlocale(category, nullptr);
    // The user's own French locale is kept when it is a UTF-8 one; one in another character set
    // (fr_FR in ISO-8859-1) gives way to a UTF-8 French locale where the machine has one.
    if (now && std::string_view(now).starts_with("fr") && utf8(codeset_of(now))) continue;
    bool found = false;
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_BE.UTF-8", "fr_CH.UTF-8", "fr_LU.UTF-8", "fr_CA.UTF-8"})
      if ((found = std::setlocale(category, name) != nullptr)) break;
    if (!found && now && std::string_view(now).starts_with("fr")) continue;
    if (!found) {
      util::logger(log_target::kShell)
          ->warn("no French locale on this machine: the window's calendar, folder chooser and menus follow the system's language");
      return;
    }
  }
  // GTK's calendar turns the month names it gets from LC_TIME into UTF-8 from the character set of
  // LC_CTYPE: under LANG=C that is ASCII, and every accented name ("décembre") failed to convert
  // and was drawn "(null)". The characters are read as the names are written: in UTF-8 (C.UTF-8,
  // which has the system's own character classes, else the French locale itself).
  const char* time_name = std::setlocale(LC_TIME, nullptr);
  const char* ctype_name = std::setlocale(LC_CTYPE, nullptr);
  const std::string time_set = time_name ? codeset_of(time_name) : "";
  if (utf8(time_set) && !utf8(ctype_name ? codeset_of(ctype_name) : "")) {
    const std::string french = time_name;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr)
      std::setlocale(LC_CTYPE, french.c_str());
  }
}

const char* french_menu_label(int action) {
  struct Word {
    WebKitContextMenuAction action;
    const char* label;
  };
  // The words of the menu a field's right click opens (WebKit builds it in its web process, in the
  // language of that process, which is the system's: English under LANG=C).
  static constexpr Word kWords[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, "_Couper"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Co_pier"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "C_oller"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "Coller comme texte _brut"},
      {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "_Supprimer"},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "_Tout sélectionner"},
      {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "Insérer un _émoji"},
      {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "_Méthodes de saisie"},
      {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "_Insérer un caractère de contrôle Unicode"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copier l'_adresse du lien"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "Copier l'_image"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "Copier l'adresse de l'i_mage"},
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, nullptr},
      {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "Aucune suggestion"},
      {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "_Ignorer l'orthographe"},
      {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "_Apprendre l'orthographe"},
      {WEBKIT_CONTEXT_MENU_ACTION_BOLD, "_Gras"},
      {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, "_Italique"},
      {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, "_Souligné"},
      {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "I_nspecter l'élément"},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "_Recharger"},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "_Précédent"},
      {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "_Suivant"},
      {WEBKIT_CONTEXT_MENU_ACTION_STOP, "_Arrêter"},
  };
  for (const auto& w : kWords)
    if (static_cast<int>(w.action) == action) return w.label;
  return nullptr;
}

namespace {

// The Unicode control characters a field's menu offers, under their French names (GTK's words).
struct ControlCharacter {
  const char* label;
  const char* text;  // the character as a JavaScript string literal's escape
};
constexpr ControlCharacter kControlCharacters[] = {
    {"LRM Marque _gauche à droite", "\\u200e"},
    {"RLM Marque _droite à gauche", "\\u200f"},
    {"LRE _Enchâssement gauche à droite", "\\u202a"},
    {"RLE E_nchâssement droite à gauche", "\\u202b"},
    {"LRO _Forçage gauche à droite", "\\u202d"},
    {"RLO F_orçage droite à gauche", "\\u202e"},
    {"PDF _Dépilement de formatage directionnel", "\\u202c"},
    {"ZWS Espace _sans chasse", "\\u200b"},
    {"ZWJ _Liant sans chasse", "\\u200d"},
    {"ZWNJ _Antiliant sans chasse", "\\u200c"},
};

// What an entry of the control characters' submenu types, and where.
struct TypedText {
  WebKitWebView* view;
  std::string script;
};

void type_text(GSimpleAction*, GVariant*, gpointer data) {
  auto* what = static_cast<TypedText*>(data);
  webkit_web_view_evaluate_javascript(what->view, what->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void forget_typed_text(gpointer data, GClosure*) { delete static_cast<TypedText*>(data); }

// The submenu of the Unicode control characters, in French: WebKit's own entries of it are not
// stock actions and cannot be relabelled, so each entry types its character into the field that
// has the focus (as WebKit's would).
WebKitContextMenu* control_character_menu(WebKitWebView* view) {
  WebKitContextMenu* sub = webkit_context_menu_new();
  for (const auto& c : kControlCharacters) {
    GSimpleAction* action = g_simple_action_new("vz-control-character", nullptr);
    if (view) {
      std::string script = std::string("document.execCommand('insertText', false, '") + c.text + "'); 0";
      g_signal_connect_data(action, "activate", G_CALLBACK(&type_text), new TypedText{view, std::move(script)},
                            &forget_typed_text, GConnectFlags{});
    }
    webkit_context_menu_append(sub, webkit_context_menu_item_new_from_gaction(G_ACTION(action), c.label, nullptr));
    g_object_unref(action);
  }
  return sub;
}

}  // namespace

void frenchify_context_menu(WebKitContextMenu* menu, WebKitWebView* view) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  for (std::size_t i = 0; i < items.size(); ++i) {
    WebKitContextMenuItem* item = items[i];
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      // A submenu's own label is relabelled with it: the item becomes a French one holding it
      // (the Unicode control characters get a French submenu of their own).
      const auto action = webkit_context_menu_item_get_stock_action(item);
      const char* label = french_menu_label(static_cast<int>(action));
      WebKitContextMenu* held = nullptr;
      if (action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE) {
        held = control_character_menu(view);
      } else {
        frenchify_context_menu(sub, view);
        if (!label) continue;
        held = WEBKIT_CONTEXT_MENU(g_object_ref(sub));
        webkit_context_menu_item_set_submenu(item, nullptr);
      }
      WebKitContextMenuItem* french = webkit_context_menu_item_new_with_submenu(
          label ? label : "_Insérer un caractère de contrôle Unicode", held);
      g_object_unref(held);
      webkit_context_menu_remove(menu, item);
      webkit_context_menu_insert(menu, french, static_cast<gint>(i));
      continue;
    }
    if (webkit_context_menu_item_is_separator(item)) continue;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* label = french_menu_label(static_cast<int>(action));
    if (!label) continue;
    // A stock item keeps its action (WebKit runs it) under the French label.
    WebKitContextMenuItem* french = webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    webkit_context_menu_remove(menu, item);
    webkit_context_menu_insert(menu, french, static_cast<gint>(i));
  }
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

// ---- native dialogs -------------------------------------------------------------------

namespace {

struct DialogCall {
  dispatch::Resolver resolve;
  std::string kind;
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, arg_text(f, "name", "Fichiers").c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void show_file_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                      dispatch::Resolver resolve) {
  bool directory = arg_flag(args, "directory");
  bool multiple = arg_flag(args, "multiple");
  GtkFileChooserAction action = kind == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = arg_text(args, "title", kind == "save" ? "Enregistrer" : directory ? "Choisir un dossier" : "Ouvrir");
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, kind == "open" && multiple);
  if (kind == "save") gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string def = arg_text(args, "defaultPath");
  if (!def.empty()) {
    std::error_code ec;
    std::filesystem::path p(def);
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, def.c_str());
    } else {
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (kind == "save") gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }
  add_filters(chooser, args);
  auto* call = new DialogCall{std::move(resolve), kind, kind == "open" && multiple};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     nlohmann::json value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GtkFileChooser* ch = GTK_FILE_CHOOSER(dialog);
                       if (call->multiple) {
                         value = nlohmann::json::array();
                         GSList* list = gtk_file_chooser_get_filenames(ch);
                         for (GSList* l = list; l; l = l->next) {
                           value.push_back(static_cast<char*>(l->data));
                           g_free(l->data);
                         }
                         g_slist_free(list);
                       } else if (gchar* name = gtk_file_chooser_get_filename(ch)) {
                         value = name;
                         g_free(name);
                       }
                     }
                     call->resolve(dispatch::Answer::success(value));
                     delete call;
                     g_object_unref(dialog);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void show_message_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                         dispatch::Resolver resolve) {
  std::string k = arg_text(args, "kind", "info");
  GtkMessageType type = k == "warning" ? GTK_MESSAGE_WARNING : k == "error" ? GTK_MESSAGE_ERROR
                        : kind == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", arg_text(args, "message").c_str());
  // The buttons are named here, in French whatever the system's language (GTK's own would read
  // "Cancel" under LANG=C). A confirmation may name its two answers for what they do
  // ("Annuler la publication" / "Garder").
  auto add = [&](const std::string& label, GtkResponseType response) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
  };
  auto named = [&](const char* key, const char* otherwise) {
    std::string label = arg_text(args, key);
    return label.empty() ? std::string(otherwise) : label;
  };
  if (kind == "message") {
    add("OK", GTK_RESPONSE_OK);
  } else if (kind == "ask") {
    add("Non", GTK_RESPONSE_NO);
    add("Oui", GTK_RESPONSE_YES);
  } else {
    add(named("cancelLabel", "Annuler"), GTK_RESPONSE_CANCEL);
    add(named("okLabel", "OK"), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), arg_text(args, "title", std::string(build::kProductName)).c_str());
  auto* call = new DialogCall{std::move(resolve), kind};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     call->resolve(dispatch::Answer::success(call->kind == "message" ? nlohmann::json(nullptr)
                                                                                      : nlohmann::json(yes)));
                     delete call;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   call);
  gtk_widget_show(dialog);
}

}  // namespace

void WindowHost::dialog(const std::string& kind, const nlohmann::json& args, dispatch::Resolver resolve) {
  Impl* self = impl_.get();
  std::weak_ptr<bool> alive = impl_->alive;
  on_main([self, alive, kind, args, resolve = std::move(resolve)]() mutable {
    if (alive.expired()) return resolve(dispatch::Answer::error("Fenêtre fermée"));
    GtkWindow* parent = self->window ? GTK_WINDOW(self->window) : nullptr;
    if (kind == "open" || kind == "save") show_file_dialog(parent, kind, args, std::move(resolve));
    else show_message_dialog(parent, kind, args, std::move(resolve));
  });
}

}  // namespace vz::shell
