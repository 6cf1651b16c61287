#pragma once
// The native dialogs of the window host, on the GTK main thread: "open" and "save" (GTK's file
// chooser: {title, defaultPath, directory, multiple, filters: [{name, extensions}]}, answered with
// the chosen path, a list of them, or null), "message", "confirm" and "ask" (a modal message
// dialog: {message, title, kind: "info" | "warning" | "error", okLabel, cancelLabel}, answered
// null for a message, else whether the teacher said yes). Buttons and titles are French whatever
// the system's language; an option that is absent or of another kind takes its default.
#include "app/dispatch/call.hpp"

#include <nlohmann/json.hpp>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace vz::shell {

void show_native_dialog(GtkWindow* parent, const std::string& kind, const nlohmann::json& args,
                        dispatch::Resolver resolve);

}  // namespace vz::shell
