#pragma once
// The page script of the native window, run before the page's own scripts: opens links meant
// for a new window (target "_blank", or Ctrl/Shift-click) in the system browser when their
// scheme is http, https, mailto or tel, and replaces window.alert and window.confirm by the
// native dialogs (confirm yields a promise of the answer). Its own calls use negative ids, so
// they never meet the front end's bridge calls.
namespace vz::shell {

inline constexpr const char* kWindowPageScript = R"JS(
(() => {
  const post = (m) => window.webkit.messageHandlers.vizaravu.postMessage(JSON.stringify(m));
  const pending = new Map();
  let next = -1;
  const call = (cmd, args) => new Promise((resolve, reject) => {
    const id = next--;
    pending.set(id, { resolve, reject });
    post({ id, cmd, args });
  });
  const previous = window.__vizaravu_receive;
  window.__vizaravu_receive = (raw) => {
    const m = typeof raw === "string" ? JSON.parse(raw) : raw;
    if (m && typeof m.id === "number" && pending.has(m.id)) {
      const p = pending.get(m.id);
      pending.delete(m.id);
      m.ok ? p.resolve(m.value) : p.reject(m.error);
    }
    if (typeof previous === "function") previous(raw);
  };
  window.alert = (message) => { call("plugin:dialog|message", { message: String(message ?? "") }).catch(() => {}); };
  window.confirm = (message) => call("plugin:dialog|confirm", { message: String(message ?? "") }).catch(() => false);
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target && e.target.closest ? e.target.closest("a[href]") : null;
    if (!a) return;
    if (a.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try { url = new URL(a.href, location.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    call("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
)JS";

}  // namespace vz::shell
