// The window's native dialogs: GTK's file chooser and message dialogs, in French.
#include "app/shell/window_dialogs.hpp"

#include "app/dispatch/args.hpp"
#include "app/shell/build_config.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vz::shell {

namespace {

// A dialog's option: its value, or the default when it is absent or of another kind.
std::string arg_text(const nlohmann::json& args, const char* key, std::string fallback = {}) {
  return dispatch::value_or<std::string>(args, key, std::move(fallback));
}
bool arg_flag(const nlohmann::json& args, const char* key) { return dispatch::value_or<bool>(args, key, false); }


// What a dialog's response handler needs after the function that showed it has returned. It is
// allocated with the dialog and deleted by the handler. The file handler reads `multiple`, the
// message handler reads `kind`.
struct DialogCall {
  dispatch::Resolver resolve;
  std::string kind;
  bool multiple = false;
};

// Turns {"name": "Images", "extensions": ["png", "jpg"]} into one filter with the patterns "*.png"
// and "*.jpg". Extensions are therefore given without their dot. Entries of the wrong type are
// skipped rather than failing the dialog.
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
    // The chooser takes over the filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Returns as soon as the dialog is shown; the answer is given later by the "response" handler.
// `args` is read only before returning, so the caller need not keep it.
void show_file_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                      dispatch::Resolver resolve) {
  bool directory = arg_flag(args, "directory");
  bool multiple = arg_flag(args, "multiple");
  // "save" wins over the `directory` option, here and in the default title.
  GtkFileChooserAction action = kind == "save" ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory    ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = arg_text(args, "title", kind == "save" ? "Enregistrer" : directory ? "Choisir un dossier" : "Ouvrir");
  // The caller owns this reference, unlike that of a widget; the handler releases it once the
  // dialog has answered. The two null labels leave the buttons to GTK.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // GTK does not allow multiple selection when saving, so the option counts for "open" alone.
  gtk_file_chooser_set_select_multiple(chooser, kind == "open" && multiple);
  if (kind == "save") gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string def = arg_text(args, "defaultPath");
  if (!def.empty()) {
    std::error_code ec;
    std::filesystem::path p(def);
    // An existing folder is opened as it is. Otherwise the path is split: "/home/a/notes.pdf"
    // opens "/home/a" if that exists and, when saving, proposes "notes.pdf". The error_code
    // overload makes an unreadable path count as "not a folder" instead of throwing.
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
  // The unary plus turns the lambda into a plain function pointer, as G_CALLBACK needs; it can
  // capture nothing, so its state travels as `data`.
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     // Stays null when the dialog is cancelled or closed, or when GTK has no local
                     // path for the choice.
                     nlohmann::json value = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GtkFileChooser* ch = GTK_FILE_CHOOSER(dialog);
                       if (call->multiple) {
                         // An array even when a single file was chosen, so the answer's shape
                         // depends on the request and not on the selection.
                         value = nlohmann::json::array();
                         GSList* list = gtk_file_chooser_get_filenames(ch);
                         for (GSList* l = list; l; l = l->next) {
                           // The JSON value copies the text, so the string can be freed next. GTK
                           // hands over both the strings and the list.
                           value.push_back(static_cast<char*>(l->data));
                           g_free(l->data);
                         }
                         g_slist_free(list);
                       } else if (gchar* name = gtk_file_chooser_get_filename(ch)) {
                         value = name;
                         g_free(name);
                       }
                     }
                     // Must come before the delete, since the resolver is a member of `call`.
                     call->resolve(dispatch::Answer::success(value));
                     delete call;
                     g_object_unref(dialog);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Two different "kind"s meet here: the parameter chooses buttons and answer, while the option of
// that name affects only the message type. Like the file dialog, it returns without waiting for
// the answer.
void show_message_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                         dispatch::Resolver resolve) {
  std::string k = arg_text(args, "kind", "info");
  // The options "warning" and "error" win. Any other value leaves the type to the dialog:
  // information for "message", a question for the rest.
  GtkMessageType type = k == "warning" ? GTK_MESSAGE_WARNING : k == "error" ? GTK_MESSAGE_ERROR
                        : kind == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  // The text goes through "%s" because GTK expects a printf format: a message such as "100 % fini"
  // must not be read as one.
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", arg_text(args, "message").c_str());
  // The buttons are named here, in French whatever the system's language (GTK's own would read
  // "Cancel" under LANG=C). A confirmation may name its two answers for what they do
  // ("Annuler la publication" / "Garder").
  auto add = [&](const std::string& label, GtkResponseType response) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), response);
  };
  // An empty label counts as absent, so a button is never blank.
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
    // Also the branch for a kind that is neither "message" nor "ask", not for "confirm" alone.
    add(named("cancelLabel", "Annuler"), GTK_RESPONSE_CANCEL);
    add(named("okLabel", "OK"), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), arg_text(args, "title", std::string(build::kProductName)).c_str());
  auto* call = new DialogCall{std::move(resolve), kind};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* call = static_cast<DialogCall*>(data);
                     // Closing the dialog or pressing Escape gives another response code and so
                     // counts as a refusal.
                     bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     call->resolve(dispatch::Answer::success(call->kind == "message" ? nlohmann::json(nullptr)
                                                                                      : nlohmann::json(yes)));
                     delete call;
                     // GTK keeps its own reference to a top-level window, so it goes away only
                     // when destroyed explicitly.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   call);
  gtk_widget_show(dialog);
}

}  // namespace

// Must run on the GTK main thread; WindowHost::dialog() gets there through on_main(). A kind other
// than "open" or "save" falls to the message dialog, so an unknown one still shows something.
void show_native_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                        dispatch::Resolver resolve) {
  if (kind == "open" || kind == "save") show_file_dialog(parent, kind, args, std::move(resolve));
  else show_message_dialog(parent, kind, args, std::move(resolve));
}

}  // namespace vz::shell
