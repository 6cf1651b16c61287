// The native window's message dialogs as the page asks for them (run by xvfb-run): the page's
// request goes through the bridge and the shell's dialog facility to the GTK dialog; the dialog
// shows the title, the text and the buttons the page named (in French when it named none), and
// the button pressed is the page's answer.
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/plugins/plugins.hpp"
#include "app/shell/window_host.hpp"
#include "tests/app/shell/main_loop.hpp"
#include "tests/support/support.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vz::shell;
using vz::test::spin_until;

namespace {

// The message dialog on screen, or nullptr.
GtkMessageDialog* shown_dialog() {
  // If several message dialogs are visible, the last one in the list is returned; the callers
  // count on there being one at a time.
  GtkMessageDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_MESSAGE_DIALOG(l->data);
  // The list belongs to the caller but the windows in it do not, so only the list is freed.
  g_list_free(all);
  return found;
}

// Walks the widget tree depth first and adds buttons in the order they are met, which the test
// compares with the order on screen. gtk_container_forall also visits a container's internal
// children, which gtk_container_foreach would leave out. A button is not searched further.
void collect_buttons(GtkWidget* widget, std::vector<GtkButton*>& out) {
  if (GTK_IS_BUTTON(widget)) out.push_back(GTK_BUTTON(widget));
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* w, gpointer data) {
      // GTK takes a plain C callback, so the lambda can capture nothing and gets the vector
      // through the data pointer.
      collect_buttons(w, *static_cast<std::vector<GtkButton*>*>(data));
    }, &out);
}

// Reads a string property by name. g_object_get hands over a copy that the caller must free, and a
// property that is not set gives null, returned here as an empty text.
std::string property_text(gpointer object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// The shell's parts wired together without the rest of the program. The order of the members
// matters: plugins and bridge take the table, and host takes the bridge, so each must be built
// after what it refers to.
struct Shell {
  vz::test::TempDir tmp;
  vz::base::AppHandle app{{vz::test::source_dir() / "resources"}};
  vz::dispatch::Registry table;
  Plugins plugins{app,
                  [] {
                    PluginOptions o;
                    o.host_kind = "window";
                    return o;
                  }(),
                  table};
  Bridge bridge{app, table};
  WindowHost host{app, bridge, {.dev_url = "", .storage_dir = tmp / "webview"}};

  // The dialog hook is set here, once every member exists, because it calls host, which is built
  // last. It captures this, so a Shell must stay where it was made.
  Shell() {
    plugins.options().dialogs = [this](const std::string& kind, const nlohmann::json& args, vz::dispatch::Resolver resolve) {
      host.dialog(kind, args, std::move(resolve));
    };
  }
};

}  // namespace

// Each case sends one request through the bridge, waits for its dialog, compares what is shown,
// then presses a button or closes the window and compares the reply. All the cases share one
// Shell, so a dialog left open by one would be taken for the next one's.
TEST(NativeDialog, ShowsWhatThePageNamesAndAnswersTheButtonPressed) {
  ASSERT_TRUE(window_toolkit_available()) << "needs a display (run under xvfb-run)";
  Shell shell;
  struct Case {
    const char* what;
    std::string cmd;
    nlohmann::json args;
    std::string title;
    std::vector<std::string> buttons;  // as shown, left to right
    std::string press;                 // a button's label; empty: the dialog is closed (Escape)
    nlohmann::json answer;
  };
  // The accepting button has the same label as the window's title, and the refusing one is not
  // called a cancellation, so the answer has to follow the button's role and not its wording.
  const nlohmann::json cancel_publication = {{"message", "Voulez-vous vraiment retirer cette publication de la file d'attente ?"},
                                             {"title", "Annuler la publication"},
                                             {"okLabel", "Annuler la publication"},
                                             {"cancelLabel", "Garder"}};
  const std::vector<std::string> named = {"Garder", "Annuler la publication"};
  // Closing a confirmation counts as refusing it, so the answer is false, as for "Garder". A label
  // given as an empty text gets the same default as one left out. A plain message has a single
  // button and answers null.
  const Case cases[] = {
      {"the named action", "plugin:dialog|confirm", cancel_publication, "Annuler la publication", named, "Annuler la publication", true},
      {"the named keep", "plugin:dialog|confirm", cancel_publication, "Annuler la publication", named, "Garder", false},
      {"the named question closed", "plugin:dialog|confirm", cancel_publication, "Annuler la publication", named, "", false},
      {"a confirmation naming nothing", "plugin:dialog|confirm", {{"message", "Continuer ?"}}, "VI-Zaravu", {"Annuler", "OK"}, "OK", true},
      {"empty names", "plugin:dialog|confirm", {{"message", "Continuer ?"}, {"okLabel", ""}, {"cancelLabel", ""}}, "VI-Zaravu", {"Annuler", "OK"}, "Annuler", false},
      {"a yes-or-no question", "plugin:dialog|ask", {{"message", "Remplacer ?"}, {"title", "Remplacer"}}, "Remplacer", {"Non", "Oui"}, "Oui", true},
      {"a message", "plugin:dialog|message", {{"message", "Terminé."}}, "VI-Zaravu", {"OK"}, "OK", nullptr},
  };
  // Raised before each request, so every case has its own id and a reply meant for an earlier one
  // would not match.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> replies;
    const nlohmann::json request = {{"id", ++id}, {"cmd", c.cmd}, {"args", c.args}};
    // The callback only stores the text. The replies are checked for being empty while the dialog
    // is up, then waited for once a button is pressed.
    shell.bridge.handle_message(request.dump(), [&](std::string text) { replies.push_back(std::move(text)); });
    // The main loop has to turn for the dialog to appear, so the test runs it until one is visible
    // instead of looking once.
    ASSERT_TRUE(spin_until([] { return shown_dialog() != nullptr; })) << "no dialog shown";
    GtkMessageDialog* dialog = shown_dialog();
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.title);
    EXPECT_EQ(property_text(dialog, "text"), c.args["message"].get<std::string>());
    std::vector<GtkButton*> buttons;
    collect_buttons(GTK_WIDGET(dialog), buttons);
    std::vector<std::string> labels;
    for (GtkButton* b : buttons)
      if (gtk_widget_get_visible(GTK_WIDGET(b))) labels.push_back(gtk_button_get_label(b) ? gtk_button_get_label(b) : "");
    EXPECT_EQ(labels, c.buttons);
    EXPECT_TRUE(replies.empty()) << "answered before a button was pressed";

    if (c.press.empty()) {
      // Asks for the window to be closed as the window manager would, which takes the path of a
      // user who leaves without choosing a button.
      gtk_window_close(GTK_WINDOW(dialog));
    } else {
      auto at = std::find(labels.begin(), labels.end(), c.press);
      ASSERT_TRUE(at != labels.end()) << c.press << " is not shown";
      gtk_button_clicked(buttons[at - labels.begin()]);
    }
    ASSERT_TRUE(spin_until([&] { return !replies.empty(); })) << "no answer";
    // The whole object is compared, so an extra field or a wrong id fails as well as a wrong
    // value. For the first case it is id 1, ok true and value true.
    EXPECT_EQ(nlohmann::json::parse(replies[0]), (nlohmann::json{{"id", id}, {"ok", true}, {"value", c.answer}}));
    // shown_dialog cannot tell one dialog from another, so this one must be gone before the next
    // request is sent.
    EXPECT_TRUE(spin_until([] { return shown_dialog() == nullptr; })) << "the dialog stays";
  }
}
