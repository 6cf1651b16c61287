// The native window under a virtual display (run by xvfb-run), with the whole program inside it:
// the command modules, the setup step and a workspace of fixture templates. Checks what a teacher
// sees: title, size and minimum size; the bridge in both directions; the page's stylesheet
// applied; every screen of the sidebar loaded without its error panel; the close guard; and a
// series compiled from the generator with its page images shown (real LuaLaTeX).
#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/testing/screen.hpp"
#include "app/dispatch/registry.hpp"
#include "app/setup/setup.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/paths.hpp"
#include "app/shell/plugins/page_storage.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "app/shell/window_host.hpp"
#include "core/util/process.hpp"
#include "tests/app/shell/main_loop.hpp"
#include "tests/app/shell/program_commands.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cairo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <langinfo.h>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vz::shell;
using vz::test::spin_until;

namespace {


std::string run_js(WebKitWebView* view, const std::string& script) {
  struct R {
    bool done = false;
    std::string value;
  } r;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<R*>(data);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (v) {
          gchar* s = jsc_value_to_string(v);
          r->value = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          r->value = std::string("error: ") + (err ? err->message : "?");
          if (err) g_error_free(err);
        }
        r->done = true;
      },
      &r);
  spin_until([&] { return r.done; });
  return r.value;
}

// Saves the virtual display as a test artefact (test-results/ beside the test program), so that
// what the window showed can be looked at after a run.
void save_screen(const std::string& name) {
  namespace tt = vz::testing_tools;
  auto monitors = tt::list_monitors();
  if (!monitors || monitors->empty()) {
    ADD_FAILURE() << "no screen to capture: " << (monitors ? "none" : monitors.error());
    return;
  }
  auto image = tt::capture_monitor(monitors->front());
  ASSERT_TRUE(image) << image.error();
  const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path() / "test-results";
  fs::create_directories(dir);
  auto written = tt::write_png(dir / name, *image);
  EXPECT_TRUE(written) << written.error();
}

// Polls `expression` until it is "true".
bool wait_js(WebKitWebView* view, const std::string& expression, int seconds = 30) {
  return spin_until([&] { return run_js(view, "String(!!(" + expression + "))") == "true"; }, seconds);
}

// Helpers the test drives the page with: React sees values set this way as typed by the user.
constexpr const char* kPageHelpers = R"JS(
window.__t = {
  q: (sel) => document.querySelector(sel),
  set(el, value) {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  },
  button(scope, text) {
    return [...(scope || document).querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled) || null;
  },
  errorPanel() { return document.body.innerText.includes("Cet écran a rencontré une erreur"); },
};
"ok";
)JS";

// The plugins as the program gives them to a window.
PluginOptions window_plugins() {
  PluginOptions o;
  o.host_kind = "window";
  return o;
}

// The process's environment for one program run: a private home, data and working folder.
struct Machine {
  vz::test::TempDir tmp;
  vz::test::ScopedEnv home{"HOME", (tmp / "home").string()};
  vz::test::ScopedEnv data{"XDG_DATA_HOME", (tmp / "data").string()};
  vz::test::ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
  vz::test::ScopedEnv root_env{"ZRGEN_ROOT", (tmp / "ws" / ".zrgen").string()};
  fs::path root = tmp / "ws" / ".zrgen";
  fs::path cwd = fs::current_path();

  Machine() {
    fs::create_directories(tmp / "home");
    fs::create_directories(root / "inputs");
    const fs::path fixtures = vz::test::source_dir() / "tests" / "fixtures" / "ui-generator";
    fs::copy(fixtures / "inputs", root / "inputs", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(root / "resources" / "templates");
    fs::copy(fixtures / "models", root / "resources" / "templates",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The remote control's token file goes under the working folder.
    fs::current_path(tmp.path());
  }
  ~Machine() { fs::current_path(cwd); }
};

// The program as main() builds it, on a private machine.
struct Program {
  Machine machine;
  vz::base::AppHandle app{{vz::test::source_dir() / "resources"}};
  vz::dispatch::Registry table = vz::test::program_commands();
  Plugins plugins{app, window_plugins(), table};
  Bridge bridge{app, table};
  // Shown only when the page asks: the window tests see it drawn by the page's first screen.
  WindowHost host{app, bridge,
                  {.dev_url = "", .storage_dir = machine.tmp / "data" / "vi-zaravu" / "webview", .show_after_ms = 600000}};
  int sink = -1;
  bool loaded = false;

  Program() {
    app.set_workspace_root_provider([] { return vz::shared::workspace_root(); });
    plugins.options().set_close_guard = [this](bool on) { host.set_close_guard(on); };
    plugins.options().close_window = [this] { host.close(); };
    plugins.options().show_window = [this] { host.show(); };
    sink = app.listen("", [this](const std::string& e, const nlohmann::json& p) { host.send(Bridge::event_text(e, p)); });
    host.on_load_finished([this] { loaded = true; });
    vz::setup::setup_app(app);
  }
  ~Program() { app.unlisten(sink); }

  // Creates the window once and waits for its first page.
  bool open() {
    if (host.view()) return true;
    if (!host.create()) return false;
    return spin_until([&] { return loaded; });
  }
  WebKitWebView* view() { return host.view(); }
  std::string js(const std::string& s) { return run_js(view(), s); }
  bool wait(const std::string& e, int seconds = 30) { return wait_js(view(), e, seconds); }
  // Waits until the page has drawn what the last script changed: no transition or animation of
  // `scope` still running (endless ones, a spinner's, aside), then two of the page's animation
  // frames, then two frames of the window's own clock (what a screen capture reads).
  bool settled(const std::string& scope = "document.documentElement") {
    if (!wait("(" + scope + ")?.getAnimations({subtree: true}).every((a) => a.playState !== 'running' || "
              "a.effect?.getComputedTiming?.().iterations === Infinity) ?? true"))
      return false;
    js("window.__vzFrames = 0; requestAnimationFrame(() => requestAnimationFrame(() => (window.__vzFrames = 2))); 'ok'");
    if (!wait("window.__vzFrames === 2")) return false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view()));
    if (!clock || !gtk_widget_get_mapped(GTK_WIDGET(view()))) return true;
    const gint64 from = gdk_frame_clock_get_frame_counter(clock);
    gtk_widget_queue_draw(GTK_WIDGET(view()));
    return spin_until([&] {
      if (gdk_frame_clock_get_frame_counter(clock) < from + 2) gtk_widget_queue_draw(GTK_WIDGET(view()));
      return gdk_frame_clock_get_frame_counter(clock) >= from + 2;
    });
  }
};

// "#1c1927" -> "rgb(28, 25, 39)".
std::string rgb_of_hex(std::string_view hex) {
  auto byte = [&](std::size_t i) { return std::to_string(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)); };
  return "rgb(" + byte(1) + ", " + byte(3) + ", " + byte(5) + ")";
}

// The sidebar's background as the page's stylesheet sets it: the colour of the variable that the
// `.sidebar` rule uses, in the default theme (its first definition in the sheet).
std::string sidebar_background_from_css() {
  std::string index = find_embedded("/index.html")->content;
  auto end = index.find(".css\"");
  if (end == std::string::npos) return {};
  auto href = index.rfind("assets/", end);
  if (href == std::string::npos) return {};
  std::string css_path = "/" + index.substr(href, end + 4 - href);
  std::string css = find_embedded(css_path)->content;
  auto rule = css.find(".sidebar{");
  if (rule == std::string::npos) return {};
  auto bg = css.find("background:var(", rule);
  if (bg == std::string::npos || bg > css.find('}', rule)) return {};
  std::string var = css.substr(bg + 15, css.find(')', bg) - bg - 15);
  auto def = css.find(var + ":#");
  if (def == std::string::npos) return {};
  return rgb_of_hex(std::string_view(css).substr(def + var.size() + 1, 7));
}

// One program for the whole run, as a teacher has: the tests follow each other in it, the close
// guard's last.
Program& program() {
  static Program* p = new Program();  // left to the process's end, with the servers it started
  return *p;
}


// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 1)" -> {1, 2, 3}; empty when the text is neither.
std::vector<int> rgb_of_css(const std::string& css) {
  auto open = css.find('(');
  if (open == std::string::npos) return {};
  std::vector<int> out;
  std::stringstream in(css.substr(open + 1));
  for (std::string part; out.size() < 3 && std::getline(in, part, ',');) out.push_back(std::stoi(part));
  return out.size() == 3 ? out : std::vector<int>{};
}

// The contrast ratio of two colours as the accessibility guidelines define it.
double contrast(const std::vector<int>& a, const std::vector<int>& b) {
  auto lum = [](const std::vector<int>& c) {
    double l[3];
    for (int i = 0; i < 3; ++i) {
      double v = c[i] / 255.0;
      l[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  };
  double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour the engine really drew inside a page box (CSS pixels of the visible page): the most
// frequent pixel of the box, its border left out. A native look that ignores the stylesheet shows
// here, where the computed style still reports the sheet's colours.
std::vector<int> drawn_background(Program& p, int x, int y, int w, int h) {
  std::vector<int> out;
  bool done = false;
  p.host.snapshot([&](cairo_surface_t* surface) {
    done = true;
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    std::map<std::uint32_t, int> counts;
    for (int j = std::max(0, y + 4); j < std::min(sh, y + h - 4); ++j)
      for (int i = std::max(0, x + 4); i < std::min(sw, x + w - 4); ++i)
        ++counts[*reinterpret_cast<const std::uint32_t*>(data + j * stride + i * 4) & 0xffffffu];
    if (counts.empty()) return;
    auto top = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    out = {int(top->first >> 16 & 0xff), int(top->first >> 8 & 0xff), int(top->first & 0xff)};
  });
  spin_until([&] { return done; });
  return out;
}

// A field a teacher must read: its text colour against the background the window drew for it
// reaches 4.5:1.
void expect_readable(Program& p, const std::string& element, const std::string& what) {
  ASSERT_TRUE(p.wait(element)) << what << " is shown: " << p.js("document.querySelector('main').innerText");
  const std::string box = p.js("(() => { const e = " + element + "; e.scrollIntoView({block: 'center'});"
                               "const r = e.getBoundingClientRect();"
                               "return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)].join(' '); })()");
  ASSERT_TRUE(p.settled()) << what << ": the scrolled page was never drawn";
  std::stringstream in(box);
  int x = 0, y = 0, w = 0, h = 0;
  in >> x >> y >> w >> h;
  ASSERT_GT(w, 10) << what << ": " << box;
  const auto text = rgb_of_css(p.js("getComputedStyle(" + element + ").color"));
  const auto drawn = drawn_background(p, x, y, w, h);
  ASSERT_EQ(text.size(), 3u) << what;
  ASSERT_EQ(drawn.size(), 3u) << what << ": nothing drawn";
  EXPECT_GE(contrast(text, drawn), 4.5) << what << ": text rgb(" << text[0] << "," << text[1] << "," << text[2]
                                        << ") on drawn rgb(" << drawn[0] << "," << drawn[1] << "," << drawn[2] << ")";
}

// Hands the web view a press and its release, as the keyboard or the mouse does (`keyboard`
// chooses the device); `fill` sets the fields of each event that are the device's own.
void press_and_release(Program& p, bool keyboard, GdkEventType press, GdkEventType release,
                       const std::function<void(GdkEvent*)>& fill) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(p.view()));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  for (GdkEventType type : {press, release}) {
    GdkEvent* e = gdk_event_new(type);
    e->any.window = GDK_WINDOW(g_object_ref(window));
    e->any.send_event = TRUE;
    fill(e);
    gdk_event_set_device(e, keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

void press_key(Program& p, guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(p.view()))), keyval, &keys, &n);
  press_and_release(p, true, GDK_KEY_PRESS, GDK_KEY_RELEASE, [&](GdkEvent* e) {
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    e->key.hardware_keycode = n > 0 ? guint16(keys[0].keycode) : 0;
  });
  g_free(keys);
}

// A click at (x, y) of the page.
void click_at(Program& p, int x, int y) {
  press_and_release(p, false, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, [&](GdkEvent* e) {
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
  });
}

}  // namespace

TEST(Window, OpensTitledSizedAndReachesTheBridge) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());

  GtkWindow* win = p.host.window();
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(win)); }, 30)) << "the first screen shows the window";
  EXPECT_STREQ(gtk_window_get_title(win), "VI-Zaravu");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(p.view())), "vizaravu://app/index.html");
  int w = 0, h = 0;
  spin_until([&] {
    gtk_window_get_size(win, &w, &h);
    return w == 1400 && h == 850;
  }, 10);
  EXPECT_EQ(w, 1400);
  EXPECT_EQ(h, 850);

  // Shrinking below the minimum is refused.
  gtk_window_resize(win, 600, 400);
  // A refusal has no state to wait for: the window is watched for a second, long enough for a
  // granted resize to show.
  spin_until([&] { return false; }, 1);
  gtk_window_get_size(win, &w, &h);
  EXPECT_GE(w, 1000);
  EXPECT_GE(h, 600);

  // The bridge in both directions: replies, errors and events from another thread.
  p.js("window.__got = [];"
       "const prev = window.__vizaravu_receive;"
       "window.__vizaravu_receive = (m) => { window.__got.push(typeof m === 'string' ? m : JSON.stringify(m)); prev && prev(m); };"
       "window.webkit.messageHandlers.vizaravu.postMessage(JSON.stringify({id: 7, cmd: 'plugin:app|echo', args: {t: 'é'}}));"
       "window.webkit.messageHandlers.vizaravu.postMessage(JSON.stringify({id: 8, cmd: 'nope_cmd', args: {}}));"
       "'ok'");
  std::thread([&] { p.app.emit("from-worker", {{"n", 1}}); }).join();
  std::string got;
  spin_until([&] {
    got = p.js("JSON.stringify(window.__got)");
    return got.find("from-worker") != std::string::npos && got.find("not found") != std::string::npos &&
           got.find("\\\"id\\\":7") != std::string::npos;
  });
  EXPECT_NE(got.find(R"({\"id\":7,\"ok\":true,\"value\":{\"t\":\"é\"}})"), std::string::npos) << got;
  EXPECT_NE(got.find(R"({\"id\":8,\"ok\":false,\"error\":\"Command nope_cmd not found\"})"), std::string::npos) << got;
  EXPECT_NE(got.find(R"({\"event\":\"from-worker\",\"payload\":{\"n\":1}})"), std::string::npos) << got;

  // Inline scripts are refused by the security policy, the page's own scripts are not.
  EXPECT_EQ(p.js("const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                 "document.head.appendChild(s); String(window.__inline === undefined)"),
            "true");
}

// The fault this guards against: the page's scripts ran but none of its stylesheets applied, and
// every screen module with its own stylesheet failed with "Unable to preload CSS".
TEST(Window, StylesAppliedAndEveryScreenLoads) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  // The workspace of ZRGEN_ROOT is discovered: the application, not the first-start screen.
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')")) << p.js("document.body.innerText");

  const std::string expected = sidebar_background_from_css();
  ASSERT_FALSE(expected.empty()) << "the stylesheet sets the sidebar's background";
  EXPECT_EQ(p.js("getComputedStyle(__t.q('nav.sidebar')).backgroundColor"), expected);
  EXPECT_EQ(p.js("getComputedStyle(__t.q('nav.sidebar')).display"), "flex");

  const std::string screens = p.js("[...document.querySelectorAll('nav.sidebar button.nav-item[data-screen]')]"
                                   ".map((b) => b.dataset.screen).join(',')");
  std::vector<std::string> ids;
  for (std::size_t at = 0; at <= screens.size();) {
    auto comma = screens.find(',', at);
    if (comma == std::string::npos) comma = screens.size();
    if (comma > at) ids.push_back(screens.substr(at, comma - at));
    at = comma + 1;
  }
  ASSERT_GE(ids.size(), 9u) << screens;
  EXPECT_NE(std::find(ids.begin(), ids.end(), "generator"), ids.end()) << screens;
  EXPECT_NE(std::find(ids.begin(), ids.end(), "settings"), ids.end()) << screens;
  for (const auto& id : ids) {
    p.js("__t.q('nav.sidebar button.nav-item[data-screen=\"" + id + "\"]').click(); 'ok'");
    const std::string shown = "__t.q('main[data-screen=\"" + id + "\"]') && !__t.q('main .spinner[aria-label=\"Chargement de l\\'écran\"]')";
    EXPECT_TRUE(p.wait(shown)) << id;
    EXPECT_TRUE(p.settled()) << id;
    EXPECT_EQ(p.js("String(__t.errorPanel())"), "false") << id << ": " << p.js("document.querySelector('main').innerText");
    EXPECT_EQ(p.js("String(document.querySelector('main').innerText.includes(\"n'est pas encore disponible\"))"), "false")
        << id << " is still a placeholder";
    save_screen("window-" + id + ".png");
  }
  // The generator's own stylesheet applied too.
  EXPECT_EQ(p.js("String([...document.styleSheets].some((s) => /generator-.*\\.css$/.test(s.href || '') && s.cssRules.length > 0))"),
            "true");
}

// A class level the screens can offer and the screen to open, kept where the page keeps its
// preferences (the program's file); the page then starts again and reads them back.
void open_screen_after_reload(Program& p, const std::string& mode) {
  vz::shell::PageStorage kept(vz::shell::page_storage_file());
  auto now = kept.load();
  nlohmann::json ui = nlohmann::json::object();
  if (now["values"].contains("vizaravu-ui")) {
    ui = nlohmann::json::parse(now["values"]["vizaravu-ui"].get<std::string>(), nullptr, false);
    if (!ui.is_object()) ui = nlohmann::json::object();
  }
  ui["classLevels"] = {"6eme"};
  ui["mode"] = mode;
  ASSERT_TRUE(kept.apply({{"vizaravu-ui", ui.dump()}}, {}).has_value());
  p.js("window.__vzOldPage = true; location.reload(); 'ok'");
  ASSERT_TRUE(p.wait("window.__vzOldPage !== true && document.readyState === 'complete'")) << "the page never reloaded";
}

// Types a statement into the generator's first question, as the keyboard would, then leaves the field.
void type_first_statement(Program& p, const std::string& main, const std::string& text) {
  // The editor is a module of its own: wait until it has replaced its placeholder.
  ASSERT_TRUE(p.wait("[...document.querySelectorAll('.latex-field')].some((x) => x.querySelector('.latex-label')?.textContent === 'Énoncé' && x.querySelector('.cm-content'))"));
  const std::string typed = p.js("const f = [...document.querySelectorAll('.latex-field')].find((x) => x.querySelector('.latex-label')?.textContent === 'Énoncé');"
       "const ed = f.querySelector('.cm-content'); ed.focus();"
       "const tile = ed.cmTile || ed.cmView; const v = tile && (tile.view || (tile.root && tile.root.view));"
       "v.dispatch({changes: {from: 0, to: v.state.doc.length, insert: '" + text + "'}, userEvent: 'input.type'});"
       // The editor hands its text over when it loses the focus; a window without the
       // keyboard focus (a virtual display) never sends that event, so it is sent here.
       "ed.dispatchEvent(new FocusEvent('blur')); 'ok'");
  EXPECT_EQ(typed, "ok");
  EXPECT_TRUE(p.wait("[...document.querySelectorAll('.latex-field')].find((x) => x.querySelector('.latex-label')?.textContent === 'Énoncé')"
                     "?.querySelector('.cm-content')?.textContent.includes('" + text + "')"));
  p.js(main + ".querySelector('h1').click(); document.activeElement && document.activeElement.blur && document.activeElement.blur(); 'ok'");
  EXPECT_TRUE(p.wait("!document.activeElement || !document.activeElement.closest('.latex-field')"));
  EXPECT_TRUE(p.settled());
}

// A series typed in the generator compiles with the real LuaLaTeX and its pages are shown. While
// it is unsaved, the window's close button asks the teacher first, and "Annuler" keeps the window.
TEST(Window, CompileFromTheGeneratorShowsThePages) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')"));
  // A class level the generator can offer, then the page starts again.
  open_screen_after_reload(p, "generator");
  ASSERT_TRUE(p.wait("document.readyState === 'complete' && document.querySelector('main[data-screen=\"generator\"] select[aria-label=\"Classe\"]')"));
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  const std::string main = "__t.q('main[data-screen=\"generator\"]')";
  ASSERT_TRUE(p.wait("[...__t.q('select[aria-label=\"Classe\"]').options].some((o) => o.value === '6eme')"));
  p.js("__t.set(__t.q('select[aria-label=\"Classe\"]'), '6eme'); 'ok'");
  ASSERT_TRUE(p.wait("__t.q('select[aria-label=\"Classe\"]').value === '6eme'"));
  p.js("__t.set(__t.q('input[aria-label=\"Date de la série\"]'), '2026-09-15'); 'ok'");
  ASSERT_TRUE(p.wait("__t.q('input[aria-label=\"Date de la série\"]').value === '2026-09-15'"));
  EXPECT_TRUE(p.settled());
  ASSERT_TRUE(p.wait("__t.button(" + main + ", 'Nouvelle série')")) << p.js(main + ".innerText");
  p.js("__t.button(" + main + ", 'Nouvelle série').click(); 'ok'");
  ASSERT_TRUE(p.wait("[...document.querySelectorAll('.latex-field')].some((f) => f.innerText.includes('Énoncé'))"))
      << p.js(main + ".innerText");

  type_first_statement(p, main, "Combien font $2+3$ ?");

  const std::string dialog = "document.querySelector('[role=\"dialog\"][aria-label=\"Modifications non sauvegardées\"]')";
  // The page tells the window its guard once it knows the series is unsaved.
  ASSERT_TRUE(spin_until([&] { return p.host.close_guarded(); }, 20)) << p.js("document.body.innerText");
  gtk_window_close(p.host.window());  // the window manager's close button
  ASSERT_TRUE(p.wait(dialog, 10)) << p.js("document.body.innerText");
  EXPECT_NE(p.js(dialog + ".innerText").find("La série en cours a des modifications non sauvegardées"), std::string::npos);
  ASSERT_NE(p.host.window(), nullptr) << "the guarded window stays open";
  p.js("__t.button(" + dialog + ", 'Annuler').click(); 'ok'");
  ASSERT_TRUE(p.wait("!" + dialog, 10));
  ASSERT_NE(p.host.window(), nullptr);

  ASSERT_TRUE(p.wait("__t.button(" + main + ", 'Compiler en PDF')"));
  p.js("__t.button(" + main + ", 'Compiler en PDF').click(); 'ok'");
  // While it compiles, the progress box draws the elapsed time into a canvas that its box gave a
  // backing store to, named as drawn ("1,2 s"); a compile may end before it is looked at.
  if (p.wait(main + ".querySelector('.compile-progress canvas.compile-elapsed[aria-label]')", 30)) {
    const std::string drawn = p.js(
        "(() => { const c = " + main + ".querySelector('.compile-progress canvas.compile-elapsed');"
        " if (!c) return 'ended'; const name = c.getAttribute('aria-label');"
        " return c.width > 0 && c.height > 0 && /^\\d+,\\d s$/.test(name) ? 'drawn' : `blank ${c.width}x${c.height} ${name}`; })()");
    EXPECT_TRUE(drawn == "drawn" || drawn == "ended") << drawn;
    save_screen("window-generator-compiling.png");
  }
  ASSERT_TRUE(p.wait(main + ".querySelector('.gen-result') && /Compilation réussie/.test(" + main + ".querySelector('.gen-result').innerText)", 150))
      << p.js(main + ".innerText");
  ASSERT_TRUE(p.wait("[...document.querySelectorAll('img.gen-page')].some((i) => i.complete && i.naturalWidth > 0)", 90))
      << p.js(main + ".innerText");
  EXPECT_EQ(p.js("String(__t.errorPanel())"), "false");
  // Once what follows the compile has ended (the button is back), the page on screen is looked at.
  EXPECT_TRUE(p.wait("__t.button(" + main + ", 'Compiler en PDF')", 30)) << p.js(main + ".innerText");
  EXPECT_TRUE(p.settled());
  // A scrollbar at the window's right edge is the screen's own scrolling area's: the page itself
  // is the window's height and never scrolls.
  const std::string page_scroll = p.js(
      "(() => { const d = document.scrollingElement, m = document.querySelector('main.content');"
      " return [d.scrollHeight - innerHeight, d.scrollTop, d.scrollWidth - innerWidth,"
      " m.scrollHeight > m.clientHeight ? 'main scrolls' : 'main fits'].join(' '); })()");
  EXPECT_EQ(page_scroll.substr(0, page_scroll.rfind(' ', page_scroll.rfind(' ') - 1)), "0 0 0") << page_scroll;
  std::printf("the compiled generator: %s\n", page_scroll.c_str());
  save_screen("window-generator-compiled.png");
}

// The planning screen's first steps in the window: it loads with its own styles, and a class
// made in its form with a weekly slot lands in the planning document.
TEST(Window, PlanningCreatesAClassWithItsStyles) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')")) << p.js("document.body.innerText");
  open_screen_after_reload(p, "planning");
  ASSERT_TRUE(p.wait("document.readyState === 'complete' && document.querySelector('main[data-screen=\"planning\"] .plan-body')"))
      << p.js("document.body.innerText");
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  EXPECT_EQ(p.js("getComputedStyle(__t.q('.plan-body')).display"), "grid");

  const std::string main = "__t.q('main[data-screen=\"planning\"]')";
  p.js("__t.button(" + main + ", 'Ajouter une classe').click(); 'ok'");
  ASSERT_TRUE(p.wait("__t.q('[role=dialog] input[aria-label=\"Identifiant\"]')"));
  p.js("__t.set(__t.q('[role=dialog] input[aria-label=\"Identifiant\"]'), '6w'); 'ok'");
  p.js("__t.set(__t.q('[role=dialog] input[aria-label=\"Libellé\"]'), '6e fenêtre'); 'ok'");
  p.js("__t.set(__t.q('[role=dialog] select[aria-label=\"Niveau\"]'), '6eme'); 'ok'");
  ASSERT_TRUE(p.wait("__t.q('[role=dialog] select[aria-label=\"Niveau\"]').value === '6eme' && "
                     "__t.q('[role=dialog] input[aria-label=\"Libellé\"]').value === '6e fenêtre'"));
  EXPECT_TRUE(p.settled("__t.q('[role=dialog]')"));
  p.js("__t.q('[role=dialog] button[aria-label=\"Mer C2\"]').click(); 'ok'");
  ASSERT_TRUE(p.wait("__t.q('[role=dialog] button[aria-label=\"Mer C2\"]').getAttribute('aria-pressed') === 'true'"));
  EXPECT_NE(p.js("getComputedStyle(__t.q('[role=dialog] button[aria-label=\"Mer C2\"]')).backgroundColor"),
            p.js("getComputedStyle(__t.q('[role=dialog] button[aria-label=\"Mer C3\"]')).backgroundColor"))
      << "a chosen slot stands out";
  p.js("__t.button(__t.q('[role=dialog]'), 'Enregistrer').click(); 'ok'");
  ASSERT_TRUE(p.wait(main + ".innerText.includes('Classes (1)')")) << p.js(main + ".innerText");

  std::string doc;
  for (const auto& e : fs::recursive_directory_iterator(p.machine.root))
    if (e.path().filename() == "planning.json") doc = vz::test::read_file(e.path());
  EXPECT_NE(doc.find("\"6w\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"mer\""), std::string::npos) << doc;
}

// Selects and date fields are drawn in the theme's colours, not the desktop's light native look
// (which left pale text on near-white boxes): on the generator, the planning and the evaluation.
TEST(Window, SelectsAndDateFieldsAreReadable) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')"));
  auto open_screen = [&](const std::string& id) {
    p.js("__t.q('nav.sidebar button.nav-item[data-screen=\"" + id + "\"]').click(); 'ok'");
    ASSERT_TRUE(p.wait("__t.q('main[data-screen=\"" + id + "\"]') && !__t.q('main .spinner')")) << id;
  };

  open_screen("generator");
  expect_readable(p, "__t.q('main select[aria-label=\"Classe\"]')", "generator: class");
  expect_readable(p, "__t.q('main input[aria-label=\"Date de la série\"]')", "generator: date");

  open_screen("planning");
  p.js("__t.button(__t.q('main'), 'Ajouter une classe').click(); 'ok'");
  expect_readable(p, "__t.q('[role=dialog] select[aria-label=\"Niveau\"]')", "planning: level");
  expect_readable(p, "__t.q('[role=dialog] input[type=date]')", "planning: date");
  save_screen("window-readable-planning.png");
  p.js("__t.button(__t.q('[role=dialog]'), 'Annuler').click(); 'ok'");
  ASSERT_TRUE(p.wait("!__t.q('[role=dialog]')"));

  open_screen("evaluation");
  p.js("[...__t.q('main').querySelectorAll('button[role=tab]')].find((b) => b.textContent.trim() === 'Rapport').click(); 'ok'");
  expect_readable(p, "__t.q('main select[aria-label=\"Période\"]')", "evaluation: period");
  p.js("__t.set(__t.q('main select[aria-label=\"Période\"]'), 'Personnalisée'); 'ok'");
  expect_readable(p, "__t.q('main input[aria-label=\"Du\"]')", "evaluation: date");
  save_screen("window-readable-evaluation.png");
}

// Once the series is saved (the compile above saved it), the close button closes the window.
TEST(Window, CloseWithoutUnsavedWorkCloses) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_TRUE(spin_until([&] { return !p.host.close_guarded(); }, 20)) << "the page lifts its guard once saved";
  gtk_window_close(p.host.window());  // the window manager's close button
  EXPECT_TRUE(spin_until([&] { return p.host.window() == nullptr; }, 10)) << "nothing unsaved: the window closes";
}

// One run of the program's window for the test below (skipped otherwise): the window stores its
// page data where the program keeps them (the per-user data folder of XDG_DATA_HOME); "write"
// stores a value in the page's local storage, "read" prints what it finds. Each run ends as a
// teacher ends it: the window is closed and the program returns from its main loop.
TEST(WindowStorageRun, OneRun) {
  const char* what = std::getenv("VZ_WINDOW_STORAGE_RUN");
  if (what == nullptr) GTEST_SKIP() << "run by Window.LocalStorageKeptAcrossRuns";
  // A run that ends on an uncaught exception says which, and where it was thrown from.
  std::set_terminate([] {
    if (std::exception_ptr e = std::current_exception()) try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        std::fprintf(stderr, "uncaught %s: %s\n", typeid(x).name(), x.what());
      } catch (...) {
        std::fprintf(stderr, "uncaught exception of an unknown type\n");
      }
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::abort();
  });
  ASSERT_TRUE(window_toolkit_available());
  vz::base::AppHandle app{{vz::test::source_dir() / "resources"}};
  vz::dispatch::Registry table = vz::test::program_commands();
  Plugins plugins{app, window_plugins(), table};
  Bridge bridge{app, table};
  WindowHost host{app, bridge, {.dev_url = "", .storage_dir = webview_dir()}};
  bool loaded = false;
  host.on_load_finished([&] { loaded = true; });
  ASSERT_TRUE(host.create());
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  if (std::string(what) == "write") {
    EXPECT_EQ(run_js(host.view(), "localStorage.setItem('vz-window-probe', 'kept'); 'ok'"), "ok");
  } else {
    std::printf("PROBE=%s\n", run_js(host.view(), "String(localStorage.getItem('vz-window-probe'))").c_str());
    std::fflush(stdout);  // a run that dies later still says what it read
  }
  host.close();
  host.run();
}

// How a run of this program ended, for a failure's message: a run killed by a signal prints nothing.
static std::string how_it_ended(const vz::util::ProcessResult& r) {
  std::string how = r.timed_out ? "killed at the time-out" : r.signal ? "killed by signal " + std::to_string(*r.signal) + " (" + strsignal(*r.signal) + ")"
                                                        : "exit code " + std::to_string(r.exit_code.value_or(-1));
  return how + " after " + std::to_string(r.elapsed.count()) + " ms";
}

// A teacher's chosen folder lives in the page's local storage: it must still be there when the
// program starts again (at once: a teacher restarting the program does so).
TEST(Window, LocalStorageKeptAcrossRuns) {
  vz::test::TempDir tmp;
  auto run = [&](const std::string& what) {
    vz::util::ProcessSpec spec;
    spec.program = fs::read_symlink("/proc/self/exe").string();
    spec.args = {"--gtest_filter=WindowStorageRun.OneRun"};
    spec.env = {{"VZ_WINDOW_STORAGE_RUN", what},
                {"HOME", (tmp / "home").string()},
                {"XDG_DATA_HOME", (tmp / "data").string()},
                {"XDG_CONFIG_HOME", (tmp / "config").string()}};
    spec.timeout = vz::test::patience(std::chrono::seconds(120));
    auto r = vz::util::run_process(spec);
    EXPECT_TRUE(r && r->success()) << what << ": " << (r ? how_it_ended(*r) + "\n" + r->stdout_text + r->stderr_text : r.error());
    return r ? r->stdout_text : std::string();
  };
  fs::create_directories(tmp / "home");
  run("write");
  EXPECT_TRUE(fs::is_directory(tmp / "data" / "vi-zaravu" / "webview")) << "kept in the per-user data folder";
  const std::string out = run("read");
  EXPECT_NE(out.find("PROBE=kept\n"), std::string::npos) << out;
}

// The window appears when the page asks (its first screen is ready), and after a second even when
// the page never answers (here a development address whose server accepts the connection and
// says nothing): the host's own timer shows it, so it is shown while the page is still silent.
TEST(Window, ShownWithinASecondWhateverTheLoad) {
  EXPECT_EQ(WindowOptions{}.show_after_ms, 1000) << "the window's own timer: one second";
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  vz::test::TempDir tmp;
  vz::base::AppHandle app{{vz::test::source_dir() / "resources"}};
  vz::dispatch::Registry table = vz::test::program_commands();
  Plugins plugins{app, window_plugins(), table};
  Bridge bridge{app, table};
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  WindowHost host{app, bridge, {.dev_url = url, .storage_dir = tmp / "webview"}};
  ASSERT_TRUE(host.create());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(host.window()))) << "shown before the page asked";
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(host.window())); }, 5))
      << "not shown while the page says nothing";
  ::close(silent);
}

// Closed before anything showed it (the page has not asked yet): the window still goes and the
// main loop ends, as when a teacher closes it.
TEST(Window, ClosedBeforeItIsShown) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  vz::test::TempDir tmp;
  vz::base::AppHandle app{{vz::test::source_dir() / "resources"}};
  vz::dispatch::Registry table = vz::test::program_commands();
  Plugins plugins{app, window_plugins(), table};
  Bridge bridge{app, table};
  WindowHost host{app, bridge, {.dev_url = "", .storage_dir = tmp / "webview", .show_after_ms = 600000}};
  ASSERT_TRUE(host.create());
  host.close();
  bool stuck = false;
  const auto guard_s = std::chrono::duration_cast<std::chrono::seconds>(vz::test::patience(std::chrono::seconds(20)));
  guint guard = g_timeout_add_seconds(static_cast<guint>(guard_s.count()), +[](gpointer data) -> gboolean {
    *static_cast<bool*>(data) = true;
    gtk_main_quit();
    return FALSE;
  }, &stuck);
  host.run();
  if (!stuck) g_source_remove(guard);
  EXPECT_FALSE(stuck) << "the main loop kept running";
  EXPECT_EQ(host.window(), nullptr);
}

// Without a GPU render node WebKit is started on its CPU paths (Mesa's software GL would cost a GL
// start-up in both processes before the first frame); with one, or when the user chose, nothing
// is changed.
TEST(WindowRendering, CpuPathsOnlyWithoutARenderNode) {
  const char* names[] = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_DMABUF_RENDERER"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) saved[n] = std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt;
  struct Case {
    const char* what;
    std::vector<std::string> nodes;  // files under the dri folder; "-" for no folder at all
    const char* user_value;          // already in the environment before the choice
    const char* expected;            // both variables afterwards (nullptr: unset)
  };
  const Case cases[] = {
      {"no dri folder", {"-"}, nullptr, "1"},
      {"cards only, no render node", {"card0"}, nullptr, "1"},
      {"a render node", {"card0", "renderD128"}, nullptr, nullptr},
      {"the user's value kept", {}, "0", "0"},
  };
  for (const auto& c : cases) {
    vz::test::TempDir tmp;
    fs::path dri = tmp / "dri";
    if (c.nodes.empty() || c.nodes[0] != "-") {
      fs::create_directories(dri);
      for (const auto& n : c.nodes) std::ofstream(dri / n) << "";
    }
    for (const char* n : names) c.user_value ? ::setenv(n, c.user_value, 1) : ::unsetenv(n);
    choose_rendering_paths(dri);
    for (const char* n : names) {
      const char* v = std::getenv(n);
      if (c.expected == nullptr) {
        EXPECT_EQ(v, nullptr) << c.what << ": " << n;
      } else {
        EXPECT_STREQ(v, c.expected) << c.what << ": " << n;
      }
    }
  }
  for (const auto& [n, v] : saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
}

// One run of the window under the C locale for the test below (skipped otherwise).
TEST(WindowCLocaleRun, OneRun) {
  if (std::getenv("VZ_WINDOW_C_LOCALE_RUN") == nullptr) GTEST_SKIP() << "run by Window.FrenchDatesUnderTheCLocale";
  ASSERT_TRUE(window_toolkit_available());
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')")) << p.js("document.body.innerText");
  p.host.show();
  gtk_window_present(p.host.window());
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(p.host.window()); }, 10)) << "the window takes the keyboard";

  // Dates the page leaves to the engine are French.
  EXPECT_EQ(p.js("new Date(2026, 11, 16).toLocaleDateString()"), "16/12/2026");
  EXPECT_EQ(p.js("new Date(2026, 11, 16).toLocaleDateString(undefined, {weekday: 'long', day: 'numeric', month: 'long'})"),
            "mercredi 16 décembre");

  // The generator's date reads "16/12/2026": day, month, year, in that order. Each ArrowUp steps
  // the part that has the focus; ArrowRight goes to the next part.
  p.js("__t.q('nav.sidebar button.nav-item[data-screen=\"generator\"]').click(); 'ok'");
  const std::string field = "__t.q('main input[aria-label=\"Date de la série\"]')";
  ASSERT_TRUE(p.wait(field));
  p.js("__t.set(" + field + ", '2026-12-16'); 'ok'");
  ASSERT_TRUE(p.wait(field + ".value === '2026-12-16'"));
  p.js(field + ".focus(); 'ok'");
  gtk_widget_grab_focus(GTK_WIDGET(p.view()));
  for (const auto& [key, expected] : std::vector<std::pair<guint, std::string>>{
           {GDK_KEY_Up, "2026-12-17"}, {GDK_KEY_Right, "2026-12-17"}, {GDK_KEY_Up, "2026-01-17"},
           {GDK_KEY_Right, "2026-01-17"}, {GDK_KEY_Up, "2027-01-17"}}) {
    press_key(p, key);
    EXPECT_TRUE(p.wait(field + ".value === '" + expected + "'", 10))
        << "after " << gdk_keyval_name(key) << ": " << p.js(field + ".value");
  }
  // Its calendar on December, for the eye (test-results/window-c-locale-calendar.png).
  p.js("__t.set(" + field + ", '2026-12-16'); 'ok'");
  ASSERT_TRUE(p.wait(field + ".value === '2026-12-16'"));
  std::stringstream at(p.js("(() => { const r = " + field + ".getBoundingClientRect(); return Math.round(r.x + 8) + ' ' + Math.round(r.y + r.height / 2); })()"));
  int x = 0, y = 0;
  at >> x >> y;
  click_at(p, x, y);
  spin_until([] { return false; }, 2);  // the calendar is GTK's own popup: no page state tells it is drawn
  save_screen("window-c-locale-calendar.png");

  // The date fields' calendar is GTK's: it names the months and days from LC_TIME and starts the
  // week on its first weekday. (Given a machine with a French locale, as the calling test gives.)
  if (std::getenv("VZ_FRENCH_LOCALE_INSTALLED") == nullptr) return;
  std::tm december{};
  december.tm_year = 126, december.tm_mon = 11, december.tm_mday = 16, december.tm_wday = 3;
  char month[64] = {}, day[64] = {};
  std::strftime(month, sizeof month, "%OB", &december);
  std::strftime(day, sizeof day, "%A", &december);
  EXPECT_STREQ(month, "décembre");
  EXPECT_STREQ(day, "mercredi");
  EXPECT_EQ(nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0], 2) << "the week starts on Monday";
  // What the calendar draws: GTK turns each "%OB" name into UTF-8 from LC_CTYPE's character set
  // (gtkcalendar.c); a name it cannot convert is drawn "(null)". Every month, accented ones too.
  for (int m = 0; m < 12; ++m) {
    std::tm t{};
    t.tm_year = 126, t.tm_mon = m, t.tm_mday = 1;
    char name[64] = {};
    std::strftime(name, sizeof name, "%OB", &t);
    gchar* drawn = g_locale_to_utf8(name, -1, nullptr, nullptr, nullptr);
    static const char* const kMonths[] = {"janvier", "février", "mars", "avril", "mai", "juin",
                                          "juillet", "août", "septembre", "octobre", "novembre", "décembre"};
    EXPECT_STREQ(drawn ? drawn : "(null)", kMonths[m]) << "month " << m + 1 << " in the calendar";
    g_free(drawn);
  }
  // The folder chooser's words are GTK's, the text fields' context menu WebKit's: both French.
  EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), "A_nnuler");
  EXPECT_STREQ(g_dgettext("gtk30", "_Open"), "_Ouvrir");
  EXPECT_STREQ(g_dgettext("WebKitGTK-4.1", "_Copy"), "Co_pier");
  EXPECT_STREQ(g_dgettext("WebKitGTK-4.1", "_Paste"), "C_oller");
}

// The labels of a context menu's items, with their mnemonics; `deep`: the submenus' items follow
// their item's label.
std::vector<std::string> menu_labels(WebKitContextMenu* menu, bool deep = false) {
  std::vector<std::string> out;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    GtkAction* action = webkit_context_menu_item_get_action(item);
    out.emplace_back(action && gtk_action_get_label(action) ? gtk_action_get_label(action) : "");
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item); sub && deep)
      for (auto& s : menu_labels(sub, true)) out.push_back(std::move(s));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return out;
}

// The action of the item of `menu` (or of its submenus) labelled `label`, with a reference; none.
GAction* menu_action(WebKitContextMenu* menu, const std::string& label) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      if (GAction* a = menu_action(sub, label)) return a;
      continue;
    }
    GtkAction* action = webkit_context_menu_item_get_action(item);
    if (action && gtk_action_get_label(action) && label == gtk_action_get_label(action))
      return G_ACTION(g_object_ref(webkit_context_menu_item_get_gaction(item)));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return nullptr;
}

// A text field's right click, under the C locale of the web process too: the menu WebKit is about
// to show is French, each item keeping its action.
TEST(WindowCLocaleRun, FieldMenuInFrench) {
  if (std::getenv("VZ_WINDOW_C_LOCALE_RUN") == nullptr) GTEST_SKIP() << "run by Window.FrenchDatesUnderTheCLocale";
  ASSERT_TRUE(window_toolkit_available());
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')"));
  p.host.show();
  gtk_window_present(p.host.window());
  spin_until([&] { return gtk_window_is_active(p.host.window()); }, 10);
  p.js("__t.q('nav.sidebar button.nav-item[data-screen=\"settings\"]').click(); 'ok'");
  const std::string field = "__t.q('main input[type=\"text\"], main input:not([type])')";
  ASSERT_TRUE(p.wait(field)) << p.js("document.body.innerText.slice(0, 300)");
  std::stringstream at(p.js("(() => { const f = " + field + "; f.focus(); f.value = 'abc'; f.select(); const r = f.getBoundingClientRect(); return Math.round(r.x + 10) + ' ' + Math.round(r.y + r.height / 2); })()"));
  int x = 0, y = 0;
  at >> x >> y;
  struct Seen {
    bool opened = false;
    std::vector<std::string> labels;
    GAction* zero_width_space = nullptr;
  } seen;
  // Connected after the window's own handler: it reads the menu as the window made it, and shows none.
  gulong id = g_signal_connect(p.view(), "context-menu",
                               G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
                                 auto* s = static_cast<Seen*>(data);
                                 s->opened = true;
                                 s->labels = menu_labels(menu, true);
                                 s->zero_width_space = menu_action(menu, "ZWS Espace _sans chasse");
                                 return TRUE;
                               }),
                               &seen);
  const bool& opened = seen.opened;
  const std::vector<std::string>& shown = seen.labels;
  press_and_release(p, false, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, [&](GdkEvent* e) {
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.button = 3;
  });
  EXPECT_TRUE(spin_until([&] { return opened; }, 20)) << "the field's context menu";
  g_signal_handler_disconnect(p.view(), id);
  std::string all;
  for (const auto& l : shown) all += l + " | ";
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Co_pier"), shown.end()) << all;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "C_oller"), shown.end()) << all;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "_Tout sélectionner"), shown.end()) << all;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "_Insérer un caractère de contrôle Unicode"), shown.end()) << all;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "LRM Marque _gauche à droite"), shown.end()) << all;
  for (const char* english : {"Cu_t", "_Copy", "_Paste", "Select _All", "Insert _Emoji", "_Delete",
                              "_Insert Unicode Control Character", "LRM _Left-to-right mark", "ZWS _Zero width space",
                              "ZWJ Zero width _joiner", "Input _Methods"})
    EXPECT_EQ(std::find(shown.begin(), shown.end(), english), shown.end()) << english << " in " << all;
  // The French entry does what WebKit's did: it types its character into the field.
  ASSERT_NE(seen.zero_width_space, nullptr) << all;
  g_action_activate(seen.zero_width_space, nullptr);
  g_object_unref(seen.zero_width_space);
  EXPECT_TRUE(p.wait(field + ".value === '\\u200b'")) << p.js(field + ".value.length");
}

// Every stock item of a field's menu is relabelled in place, its action kept; a separator stays.
TEST(WindowMenu, StockItemsRelabelledInFrench) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto a : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                 WEBKIT_CONTEXT_MENU_ACTION_DELETE})
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(a));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI));
  frenchify_context_menu(menu);
  EXPECT_EQ(menu_labels(menu), (std::vector<std::string>{"_Couper", "Co_pier", "C_oller", "_Supprimer", "_Tout sélectionner", "Insérer un _émoji"}));
  EXPECT_EQ(webkit_context_menu_get_n_items(menu), 7u);
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(webkit_context_menu_get_item_at_position(menu, 1)), WEBKIT_CONTEXT_MENU_ACTION_COPY);
  EXPECT_TRUE(webkit_context_menu_item_is_separator(webkit_context_menu_get_item_at_position(menu, 4)));
  g_object_unref(menu);
}

// With LANG=C and LC_ALL=C, the window's French screens still show French dates, and GTK's folder
// chooser and WebKit's context menus speak French. The machine is given a French locale (compiled
// here, found through LOCPATH) that the user did not choose.
TEST(Window, FrenchDatesUnderTheCLocale) {
  vz::test::TempDir tmp;
  vz::util::ProcessSpec spec;
  spec.program = fs::read_symlink("/proc/self/exe").string();
  spec.args = {"--gtest_filter=WindowCLocaleRun.*"};
  spec.env = {{"VZ_WINDOW_C_LOCALE_RUN", "1"}, {"LANG", "C"}, {"LC_ALL", "C"}};
  spec.env_remove = {"LANGUAGE"};
  spec.timeout = vz::test::patience(std::chrono::seconds(240));
  vz::util::ProcessSpec compile;
  compile.program = "localedef";
  compile.args = {"-i", "fr_FR", "-f", "UTF-8", (tmp / "fr_FR.UTF-8").string()};
  compile.timeout = vz::test::patience(std::chrono::seconds(120));
  if (auto made = vz::util::run_process(compile); made && fs::is_regular_file(tmp / "fr_FR.UTF-8" / "LC_TIME")) {
    spec.env.emplace_back("LOCPATH", tmp.path().string());
    spec.env.emplace_back("VZ_FRENCH_LOCALE_INSTALLED", "1");
  } else {
    ADD_FAILURE() << "localedef could not compile fr_FR (Debian package locales): "
                  << (made ? made->stdout_text + made->stderr_text : made.error());
  }
  auto r = vz::util::run_process(spec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success()) << r->stdout_text + r->stderr_text;
}

// On a 1024x700 screen (the CTest entry shell.window_small_screen gives one): the window opens
// within it, and every sidebar entry, every button of a screen's header and every button of the
// dialogs those open are on screen, reachable without scrolling.
TEST(WindowSmallScreen, EverythingOnScreen) {
  if (std::getenv("VZ_SMALL_SCREEN") == nullptr) GTEST_SKIP() << "run by shell.window_small_screen (a 1024x700 display)";
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')")) << p.js("document.body.innerText");
  p.host.show();
  GtkWindow* win = p.host.window();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(win)); }, 30));
  ASSERT_TRUE(p.settled());
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &w, &h);
  EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= 1024 && y + h <= 700) << "the window at " << x << "," << y << " " << w << "x" << h;

  // The elements matched by `selector` (inside `scope`) that are not wholly inside the page's
  // visible area and inside every box around them that clips them: named by their text.
  auto off_screen = [&](const std::string& scope, const std::string& selector) {
    return p.js("(() => { const clipped = (e) => { const r = e.getBoundingClientRect();"
                "  if (r.width === 0) return false;"
                "  if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) return true;"
                "  for (let a = e.parentElement; a; a = a.parentElement) { const s = getComputedStyle(a);"
                "    if (s.overflowX !== 'visible' || s.overflowY !== 'visible') { const b = a.getBoundingClientRect();"
                "      if (r.left < b.left - 0.5 || r.right > b.right + 0.5 || r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) return true; }"
                // What is fixed is placed on the window: the boxes around it clip none of it.
                "    if (s.position === 'fixed') break; }"
                "  return false; };"
                "return [...(" + scope + ").querySelectorAll('" + selector + "')].filter(clipped)"
                ".map((e) => (e.getAttribute('aria-label') || e.textContent).trim()).join(' | '); })()");
  };
  for (bool expanded : {true, false}) {
    p.js("__t.q('nav.sidebar').classList.contains('expanded') !== " + std::string(expanded ? "true" : "false") +
         " && [...document.querySelectorAll('nav.sidebar .nav-bottom button')].pop().click(); 'ok'");
    ASSERT_TRUE(p.wait("__t.q('nav.sidebar." + std::string(expanded ? "expanded" : "folded") + "')"));
    EXPECT_EQ(off_screen("__t.q('nav.sidebar')", "button, .badge"), "") << (expanded ? "expanded" : "folded") << " sidebar";
  }
  save_screen("window-1024x700-sidebar-folded.png");

  // Each screen's header, and the dialog its first header button opens.
  const std::vector<std::pair<std::string, std::string>> dialogs = {
      {"evaluation", "Créer une évaluation"}, {"templates", "Créer un nouveau template"}, {"planning", "Ajouter une classe"}};
  for (const auto& [screen, button] : dialogs) {
    p.js("__t.q('nav.sidebar button.nav-item[data-screen=\"" + screen + "\"]').click(); 'ok'");
    ASSERT_TRUE(p.wait("__t.q('main[data-screen=\"" + screen + "\"]') && !__t.q('main .spinner')")) << screen;
    ASSERT_TRUE(p.settled("__t.q('main')")) << screen;
    EXPECT_EQ(off_screen("__t.q('main')", ".screen-header button"), "") << screen << "'s header";
    const std::string open = "__t.button(__t.q('main'), '" + button + "')";
    if (p.js("String(!!" + open + ")") != "true") {
      ADD_FAILURE() << screen << ": no button " << button << ": " << p.js("__t.q('main').innerText.slice(0, 400)");
      continue;
    }
    p.js(open + ".click(); 'ok'");
    ASSERT_TRUE(p.wait("__t.q('[role=dialog]')")) << screen << ": " << button;
    ASSERT_TRUE(p.settled()) << "the dialog of " << button << " never came to rest";
    EXPECT_EQ(off_screen("__t.q('[role=dialog]')", "button"), "") << "the dialog of " << button;
    save_screen("window-1024x700-" + screen + ".png");
    p.js("__t.button(__t.q('[role=dialog]'), 'Annuler')?.click(); 'ok'");
    EXPECT_TRUE(p.wait("!__t.q('[role=dialog]')", 10)) << "the dialog of " << button << " closes";
  }
}

// The window shown with the generator's new series, the page's helpers installed, until `field`
// is there.
void open_new_series(Program& p, const std::string& field) {
  ASSERT_TRUE(p.open());
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("__t.q('nav.sidebar')"));
  p.host.show();
  gtk_window_present(p.host.window());
  spin_until([&] { return gtk_window_is_active(p.host.window()); }, 10);
  open_screen_after_reload(p, "generator");
  ASSERT_TRUE(p.wait("document.readyState === 'complete' && document.querySelector('main select[aria-label=\"Classe\"]')"));
  ASSERT_EQ(p.js(kPageHelpers), "ok");
  ASSERT_TRUE(p.wait("[...__t.q('select[aria-label=\"Classe\"]').options].some((o) => o.value === '6eme')"));
  p.js("__t.set(__t.q('select[aria-label=\"Classe\"]'), '6eme'); 'ok'");
  ASSERT_TRUE(p.wait("__t.button(__t.q('main'), 'Nouvelle série')"));
  p.js("__t.button(__t.q('main'), 'Nouvelle série').click(); 'ok'");
  ASSERT_TRUE(p.wait(field));
}

// What the web view redraws (the areas GTK asks it to draw, in window pixels) while `during` runs.
std::vector<GdkRectangle> redrawn_while(Program& p, const std::function<void()>& during) {
  std::vector<GdkRectangle> drawn;
  auto on_draw = +[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    static_cast<std::vector<GdkRectangle>*>(data)->push_back({int(x1), int(y1), int(x2 - x1), int(y2 - y1)});
    return FALSE;
  };
  gulong id = g_signal_connect(p.view(), "draw", G_CALLBACK(on_draw), &drawn);
  during();
  g_signal_handler_disconnect(p.view(), id);
  return drawn;
}

// Each key typed into a LaTeX field redraws that field only, and a page left alone redraws
// nothing bigger than the text cursor. The window did otherwise: GTK's overlay scrollbar of a
// scrolled screen was redrawn at every frame, idle or not, and each key laid the page out from its
// root, redrawing a box from the sidebar to the field; every redraw cost a bitmap of the box, and
// typing at 33 keys a second on a loaded machine ran seconds behind. Run by shell.window_typing.
TEST(WindowTyping, RedrawsOnlyTheField) {
  if (std::getenv("VZ_WINDOW_TYPING") == nullptr) GTEST_SKIP() << "run by shell.window_typing";
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Program& p = program();
  const std::string field = "[...document.querySelectorAll('.latex-field')].find((x) => x.querySelector('.latex-label')?.textContent === 'Énoncé')?.querySelector('.cm-editor')";
  open_new_series(p, field);
  if (HasFatalFailure()) return;
  ASSERT_EQ(p.js("String(__t.q('main').scrollHeight > __t.q('main').clientHeight)"), "true") << "the screen scrolls";
  // The notice of the new series goes away on its own, redrawing its corner: closed first.
  p.js("document.querySelectorAll('.notices button[aria-label=\"Fermer\"]').forEach((b) => b.click()); 'ok'");
  p.js(field + ".querySelector('.cm-content').focus(); 'ok'");
  gtk_widget_grab_focus(GTK_WIDGET(p.view()));
  ASSERT_TRUE(p.wait("document.activeElement === " + field + ".querySelector('.cm-content')"));
  EXPECT_TRUE(p.settled());
  std::stringstream box(p.js("(() => { const r = " + field + ".getBoundingClientRect();"
                             "return [r.left, r.top, r.right, r.bottom].map(Math.round).join(' '); })()"));
  int left = 0, top = 0, right = 0, bottom = 0;
  box >> left >> top >> right >> bottom;
  ASSERT_GT(right - left, 100);
  auto named = [](const GdkRectangle& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," + std::to_string(r.y);
  };

  // The redrawn areas that `outside` finds, each named once.
  auto beyond = [&](const std::vector<GdkRectangle>& drawn, const std::function<bool(const GdkRectangle&)>& outside) {
    std::set<std::string> names;
    for (const GdkRectangle& r : drawn)
      if (outside(r)) names.insert(named(r));
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : "; ") + n;
    return out;
  };

  const auto idle = redrawn_while(p, [] { spin_until([] { return false; }, 2); });
  EXPECT_EQ(beyond(idle, [](const GdkRectangle& r) { return r.width > 8 || r.height > 32; }), "")
      << "left alone, the page redrew these (" << idle.size() << " redraws in 2 s)";

  const int before = std::stoi(p.js(field + ".querySelector('.cm-content').textContent.length"));
  const auto typed = redrawn_while(p, [&] {
    for (int i = 0; i < 20; ++i) {
      press_key(p, GDK_KEY_a + i % 10);
      const gint64 next = g_get_monotonic_time() + 30000;
      while (g_get_monotonic_time() < next) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
    }
    EXPECT_TRUE(p.wait(field + ".querySelector('.cm-content').textContent.length >= " + std::to_string(before + 20), 30));
    spin_until([] { return false; }, 1);
  });
  EXPECT_FALSE(typed.empty()) << "typing redrew nothing";
  save_screen("window-typing.png");
  const int slack = 2;
  EXPECT_EQ(beyond(typed, [&](const GdkRectangle& r) {
              return r.x < left - slack || r.y < top - slack || r.x + r.width > right + slack || r.y + r.height > bottom + slack;
            }),
            "")
      << "keys redrew these, beyond the field (" << left << "," << top << " to " << right << "," << bottom << ")";
}

// Not a test: the window's half of bench/key_to_paint.sh (skipped otherwise). Types keys into the
// generator's statement field at 33 a second, through GTK as the keyboard does, and prints how
// long each took from being sent to being painted (the page's probe bench/key_to_paint_probe.js).
TEST(WindowKeyToPaint, Measure) {
  const char* keys_env = std::getenv("VZ_KEY_TO_PAINT");
  if (keys_env == nullptr) GTEST_SKIP() << "run by bench/key_to_paint.sh";
  ASSERT_TRUE(window_toolkit_available());
  const int keys = std::max(10, std::atoi(keys_env));
  Program& p = program();
  const std::string field = "[...document.querySelectorAll('.latex-field')].find((x) => x.querySelector('.latex-label')?.textContent === 'Énoncé')?.querySelector('.cm-content')";
  open_new_series(p, field);
  if (::testing::Test::HasFatalFailure()) return;
  std::ifstream probe(vz::test::source_dir() / "bench" / "key_to_paint_probe.js");
  std::stringstream probe_text;
  probe_text << probe.rdbuf();
  p.js(field + ".focus(); 'ok'");
  gtk_widget_grab_focus(GTK_WIDGET(p.view()));
  ASSERT_EQ(p.js(probe_text.str()), "ok");
  std::vector<double> sent;
  for (int i = 0; i < keys; ++i) {
    sent.push_back(double(g_get_real_time()) / 1000.0);
    press_key(p, GDK_KEY_a + i % 10);
    const gint64 next = g_get_monotonic_time() + 30000;
    while (g_get_monotonic_time() < next) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
  }
  ASSERT_TRUE(p.wait("window.__vzKeys.painted.length >= " + std::to_string(keys), 60)) << p.js("window.__vzKeys.painted.length");
  std::stringstream painted(p.js("window.__vzKeys.painted.join(' ')"));
  std::vector<double> lags;
  for (double t; painted >> t && lags.size() < sent.size();) lags.push_back(t - sent[lags.size()]);
  ASSERT_EQ(lags.size(), sent.size());
  const double last = lags.back();
  std::sort(lags.begin(), lags.end());
  std::printf("window key-to-paint over %d keys at 33/s: median %.1f ms, p95 %.1f ms, last %.1f ms (%.1f keys behind)\n", keys,
              lags[lags.size() / 2], lags[std::min(lags.size() - 1, lags.size() * 95 / 100)], last, last / 30.0);
}
