// The native window under a virtual display (run by xvfb-run): title, size, minimum size,
// the embedded page shown, and a bridge round trip through the script message handler.
#include "app/shell/app_handle.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "app/shell/window_host.hpp"
#include "tests/support/support.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <set>

using namespace vz::shell;

namespace {

// Runs the main loop until `done` or the time-out.
bool spin_until(const std::function<bool()>& done, int seconds = 30) {
  gint64 end = g_get_monotonic_time() + gint64(seconds) * 1000000;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  return done();
}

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

}  // namespace

TEST(Window, OpensTitledSizedAndShowsTheEmbeddedPage) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  vz::test::TempDir data;
  AppHandle app({});
  Plugins plugins(app, [] {
    PluginOptions o;
    o.host_kind = "window";
    return o;
  }());
  Bridge bridge(app, plugins);
  WindowHost host(app, bridge, {.dev_url = "", .storage_dir = data / "webview"});
  bool loaded = false;
  host.on_load_finished([&] { loaded = true; });
  ASSERT_TRUE(host.create());
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  int sink = app.listen("", [&](const std::string& e, const nlohmann::json& p) { host.send(Bridge::event_text(e, p)); });

  GtkWindow* win = host.window();
  EXPECT_STREQ(gtk_window_get_title(win), "VI-Zaravu");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(host.view())), "vizaravu://app/index.html");
  int w = 0, h = 0;
  spin_until([&] {
    gtk_window_get_size(win, &w, &h);
    return w == 1400 && h == 850;
  }, 10);
  EXPECT_EQ(w, 1400);
  EXPECT_EQ(h, 850);

  // Shrinking below the minimum is refused.
  gtk_window_resize(win, 600, 400);
  spin_until([&] { return false; }, 1);
  gtk_window_get_size(win, &w, &h);
  EXPECT_GE(w, 1000);
  EXPECT_GE(h, 600);

  // The page came from the embedded files and reaches the bridge in both directions.
  std::string index = find_embedded("/index.html")->content;
  auto t0 = index.find("<title>"), t1 = index.find("</title>");
  ASSERT_NE(t1, std::string::npos);
  EXPECT_EQ(run_js(host.view(), "document.title"), index.substr(t0 + 7, t1 - t0 - 7));
  run_js(host.view(),
         "window.__got = [];"
         "const prev = window.__vizaravu_receive;"
         "window.__vizaravu_receive = (m) => { window.__got.push(typeof m === 'string' ? m : JSON.stringify(m)); prev && prev(m); };"
         "window.webkit.messageHandlers.vizaravu.postMessage(JSON.stringify({id: 7, cmd: 'plugin:app|echo', args: {t: 'é'}}));"
         "window.webkit.messageHandlers.vizaravu.postMessage(JSON.stringify({id: 8, cmd: 'nope_cmd', args: {}}));"
         "'ok'");
  std::thread([&] { app.emit("from-worker", {{"n", 1}}); }).join();
  std::string got;
  spin_until([&] {
    got = run_js(host.view(), "JSON.stringify(window.__got)");
    return got.find("from-worker") != std::string::npos && got.find("not found") != std::string::npos &&
           got.find("\\\"id\\\":7") != std::string::npos;
  });
  EXPECT_NE(got.find(R"({\"id\":7,\"ok\":true,\"value\":{\"t\":\"é\"}})"), std::string::npos) << got;
  EXPECT_NE(got.find(R"({\"id\":8,\"ok\":false,\"error\":\"Command nope_cmd not found\"})"), std::string::npos) << got;
  EXPECT_NE(got.find(R"({\"event\":\"from-worker\",\"payload\":{\"n\":1}})"), std::string::npos) << got;

  // Inline scripts are refused by the security policy, the page's own scripts are not.
  EXPECT_EQ(run_js(host.view(),
                   "const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                   "document.head.appendChild(s); String(window.__inline === undefined)"),
            "true");

  // The screenshot is not blank: more than one colour on the page.
  cairo_surface_t* shot = nullptr;
  bool done = false;
  host.snapshot([&](cairo_surface_t* s) {
    if (s) shot = cairo_surface_reference(s);
    done = true;
  });
  ASSERT_TRUE(spin_until([&] { return done; }));
  ASSERT_NE(shot, nullptr);
  cairo_surface_flush(shot);
  cairo_surface_t* img = cairo_surface_map_to_image(shot, nullptr);
  int sw = cairo_image_surface_get_width(img), sh = cairo_image_surface_get_height(img);
  int stride = cairo_image_surface_get_stride(img);
  const unsigned char* px = cairo_image_surface_get_data(img);
  std::set<uint32_t> colours;
  for (int y = 0; y < sh; y += 2)
    for (int x = 0; x < sw; x += 2) colours.insert(*reinterpret_cast<const uint32_t*>(px + y * stride + x * 4));
  EXPECT_GE(sw, 1000);
  EXPECT_GT(colours.size(), 1u) << "blank screenshot";
  cairo_surface_unmap_image(shot, img);
  cairo_surface_destroy(shot);
  app.unlisten(sink);
}
