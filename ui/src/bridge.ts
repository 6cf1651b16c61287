// The bridge to the program. Same protocol in both hosts:
//   request {id, cmd, args} -> reply {id, ok, value | error}; event {event, payload}.
// In the native window the messages go through the script message handler "vizaravu" and
// come back through window.__vizaravu_receive; in a browser they go through the WebSocket
// /bridge of the page's own host, reconnecting and queueing calls until it is open.

type Reply = { id: number; ok: boolean; value?: unknown; error?: unknown };
type EventMessage = { event: string; payload: unknown };
type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

interface Transport {
  send(text: string, id: number): void;
}

declare global {
  interface Window {
    __vizaravu_receive?: (message: unknown) => void;
    webkit?: { messageHandlers?: { vizaravu?: { postMessage(message: string): void } } };
  }
}

/** Error of a call whose socket closed before its answer came. */
export const CONNECTION_LOST = "network: connexion au programme perdue";

/** Error of a call made while the program refuses the connection (it is no longer running). */
export const CONNECTION_REFUSED = "network: le programme ne répond plus (connexion refusée) : relancez-le";

const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let nextId = 1;
let transport: Transport | null = null;

export function hostKind(): "window" | "browser" {
  return typeof window !== "undefined" && window.webkit?.messageHandlers?.vizaravu ? "window" : "browser";
}

function receive(raw: unknown): void {
  let message: unknown = raw;
  if (typeof raw === "string") {
    try {
      message = JSON.parse(raw);
    } catch {
      return;
    }
  }
  if (!message || typeof message !== "object") return;
  const m = message as Partial<Reply & EventMessage>;
  if (typeof m.event === "string") {
    for (const handler of [...(listeners.get(m.event) ?? [])]) {
      try {
        handler(m.payload);
      } catch (e) {
        console.error("[bridge] listener of", m.event, "failed:", e);
      }
    }
    return;
  }
  if (typeof m.id !== "number") return;
  const p = pending.get(m.id);
  if (!p) return;
  pending.delete(m.id);
  if (m.ok) p.resolve(m.value);
  else p.reject(m.error);
}

function windowTransport(): Transport {
  const handler = window.webkit!.messageHandlers!.vizaravu!;
  const previous = window.__vizaravu_receive;
  window.__vizaravu_receive = (message: unknown) => {
    receive(message);
    if (typeof previous === "function") previous(message);
  };
  return { send: (text) => handler.postMessage(text) };
}

function socketTransport(): Transport {
  const queue: { id: number; text: string }[] = [];
  const inFlight = new Set<number>();
  let socket: WebSocket | null = null;
  let delay = 250;
  let retry: ReturnType<typeof setTimeout> | null = null;

  const connect = () => {
    retry = null;
    const scheme = location.protocol === "https:" ? "wss" : "ws";
    const ws = new WebSocket(`${scheme}://${location.host}/bridge`);
    socket = ws;
    let opened = false;
    ws.onopen = () => {
      opened = true;
      delay = 250;
      while (queue.length > 0 && ws.readyState === WebSocket.OPEN) {
        const q = queue.shift()!;
        inFlight.add(q.id);
        ws.send(q.text);
      }
    };
    ws.onmessage = (e: MessageEvent) => {
      if (typeof e.data !== "string") return;
      // Read once: a reply may be a record of several megabytes.
      let m: unknown;
      try {
        m = JSON.parse(e.data);
      } catch {
        return;
      }
      if (m && typeof (m as Partial<Reply>).id === "number") inFlight.delete((m as Reply).id);
      receive(m);
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      // Answers to calls sent on this socket can no longer arrive.
      for (const id of inFlight) {
        const p = pending.get(id);
        pending.delete(id);
        p?.reject(CONNECTION_LOST);
      }
      inFlight.clear();
      // Refused before it opened: the program is gone, and the calls waiting for it are told so
      // now rather than at the end of their time-outs.
      if (!opened) {
        for (const q of queue.splice(0)) {
          const p = pending.get(q.id);
          pending.delete(q.id);
          p?.reject(CONNECTION_REFUSED);
        }
      }
      retry = setTimeout(connect, delay);
      delay = Math.min(delay * 2, 5000);
    };
  };
  connect();
  return {
    send(text, id) {
      if (socket && socket.readyState === WebSocket.OPEN) {
        inFlight.add(id);
        socket.send(text);
      } else {
        queue.push({ id, text });
        // Waiting between two attempts: a new call tries the connection at once.
        if (!socket && retry !== null) {
          clearTimeout(retry);
          connect();
        }
      }
    },
  };
}

function getTransport(): Transport {
  if (!transport) transport = hostKind() === "window" ? windowTransport() : socketTransport();
  return transport;
}

/** Calls a command (or a shell facility "plugin:..."); rejects with the error value. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const t = getTransport();
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    t.send(JSON.stringify({ id, cmd, args }), id);
  });
}

/** Receives every event of that name; returns the unsubscribe function. */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  getTransport();
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const h = handler as (payload: unknown) => void;
  set.add(h);
  return () => {
    const s = listeners.get(event);
    s?.delete(h);
    if (s && s.size === 0) listeners.delete(event);
  };
}

// ---- dialogs ------------------------------------------------------------------------------

export type FileFilter = { name: string; extensions: string[] };
export type OpenOptions = {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
};
export type SaveOptions = { title?: string; defaultPath?: string; filters?: FileFilter[] };
export type MessageOptions = { title?: string; kind?: "info" | "warning" | "error" };
/** `okLabel` and `cancelLabel` name the two answers for what they do ("Annuler la publication" / "Garder"). */
export type ConfirmOptions = { title?: string; kind?: "info" | "warning" | "error"; okLabel?: string; cancelLabel?: string };

type ModalSpec = { title: string; text?: string; field?: string; buttons: { label: string; value: boolean }[] };

// A small modal of the browser host: an optional text field and buttons. Resolves with the
// button's value and the field's text; Escape counts as the last button (cancel). Like every
// dialog of the page, it keeps Tab inside and gives the focus back when it closes.
function modal(spec: ModalSpec): Promise<{ ok: boolean; text: string }> {
  return new Promise((resolve) => {
    const before = document.activeElement as HTMLElement | null;
    const overlay = document.createElement("div");
    overlay.setAttribute("data-vizaravu-dialog", "");
    Object.assign(overlay.style, {
      position: "fixed", inset: "0", background: "rgba(0,0,0,0.45)", display: "flex",
      alignItems: "center", justifyContent: "center", zIndex: "2147483647",
    });
    const box = document.createElement("div");
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-modal", "true");
    box.setAttribute("aria-label", spec.title);
    Object.assign(box.style, {
      background: "#fff", color: "#111", padding: "16px", borderRadius: "8px", minWidth: "320px",
      maxWidth: "600px", fontFamily: "sans-serif", boxShadow: "0 8px 32px rgba(0,0,0,0.3)",
    });
    const title = document.createElement("h2");
    title.textContent = spec.title;
    Object.assign(title.style, { margin: "0 0 8px", fontSize: "16px" });
    box.appendChild(title);
    if (spec.text) {
      const p = document.createElement("p");
      p.textContent = spec.text;
      p.style.whiteSpace = "pre-wrap";
      box.appendChild(p);
    }
    let input: HTMLInputElement | null = null;
    if (spec.field !== undefined) {
      input = document.createElement("input");
      input.type = "text";
      input.value = spec.field;
      input.setAttribute("aria-label", "Chemin");
      Object.assign(input.style, { width: "100%", boxSizing: "border-box", margin: "8px 0" });
      box.appendChild(input);
    }
    const row = document.createElement("div");
    Object.assign(row.style, { display: "flex", gap: "8px", justifyContent: "flex-end", marginTop: "8px" });
    const close = (ok: boolean) => {
      document.removeEventListener("keydown", onKey, true);
      overlay.remove();
      if (before && before !== document.body && before.isConnected) before.focus();
      resolve({ ok, text: input ? input.value : "" });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        close(spec.buttons[spec.buttons.length - 1].value);
      } else if (e.key === "Tab") {
        const all = [...box.querySelectorAll<HTMLElement>("input, button")];
        const at = all.indexOf(document.activeElement as HTMLElement);
        const next = e.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : at === all.length - 1 ? 0 : at + 1;
        e.preventDefault();
        e.stopPropagation();
        all[next]?.focus();
      } else if (e.key === "Enter" && input && document.activeElement === input) {
        e.preventDefault();
        close(spec.buttons[0].value);
      }
    };
    for (const b of spec.buttons) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = b.label;
      button.addEventListener("click", () => close(b.value));
      row.appendChild(button);
    }
    box.appendChild(row);
    overlay.appendChild(box);
    document.body.appendChild(overlay);
    document.addEventListener("keydown", onKey, true);
    (input ?? (row.firstChild as HTMLButtonElement)).focus();
  });
}

async function pathModal(title: string, defaultPath: string | undefined, multiple: boolean) {
  const hint = multiple ? "Plusieurs chemins séparés par « ; »." : undefined;
  const r = await modal({
    title,
    text: hint,
    field: defaultPath ?? "",
    buttons: [{ label: "OK", value: true }, { label: "Annuler", value: false }],
  });
  const text = r.text.trim();
  if (!r.ok || text === "") return null;
  if (!multiple) return text;
  return text.split(";").map((s) => s.trim()).filter((s) => s !== "");
}

export const dialogs = {
  /** A file or folder chooser: a path, several paths (multiple), or null when cancelled. */
  openDialog(opts: OpenOptions = {}): Promise<string | string[] | null> {
    if (hostKind() === "window") return invoke("plugin:dialog|open", opts as Record<string, unknown>);
    const title = opts.title ?? (opts.directory ? "Choisir un dossier" : "Ouvrir un fichier");
    return pathModal(title, opts.defaultPath, !!opts.multiple);
  },
  /** A save chooser: the path, or null when cancelled. */
  saveDialog(opts: SaveOptions = {}): Promise<string | null> {
    if (hostKind() === "window") return invoke("plugin:dialog|save", opts as Record<string, unknown>);
    return pathModal(opts.title ?? "Enregistrer", opts.defaultPath, false) as Promise<string | null>;
  },
  /** A message with one button. */
  async message(text: string, opts: MessageOptions = {}): Promise<void> {
    if (hostKind() === "window") {
      await invoke("plugin:dialog|message", { message: text, ...opts });
      return;
    }
    await modal({ title: opts.title ?? "VI-Zaravu", text, buttons: [{ label: "OK", value: true }] });
  },
  /** A question answered OK or Annuler: true for OK. */
  async confirm(text: string, opts: ConfirmOptions = {}): Promise<boolean> {
    if (hostKind() === "window") return !!(await invoke("plugin:dialog|confirm", { message: text, ...opts }));
    const r = await modal({
      title: opts.title ?? "VI-Zaravu",
      text,
      buttons: [{ label: opts.okLabel ?? "OK", value: true }, { label: opts.cancelLabel ?? "Annuler", value: false }],
    });
    return r.ok;
  },
};
