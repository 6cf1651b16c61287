// The French words of the fields' context menus (window_host.hpp, frenchify_context_menu).
#include "app/shell/window_host.hpp"

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vz::shell {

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

}  // namespace vz::shell
