import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Each test loads a fresh copy of the module: the transport is chosen on first use.
async function freshBridge() {
  vi.resetModules();
  return await import("./bridge");
}

describe("window host transport", () => {
  let posted: string[];
  beforeEach(() => {
    posted = [];
    window.webkit = { messageHandlers: { vizaravu: { postMessage: (m: string) => void posted.push(m) } } };
    delete window.__vizaravu_receive;
  });
  afterEach(() => {
    delete window.webkit;
    delete window.__vizaravu_receive;
  });

  it("posts requests as JSON text and settles them by id, in any order", async () => {
    const b = await freshBridge();
    expect(b.hostKind()).toBe("window");
    const first = b.invoke("plugin:app|echo", { a: 1 });
    const second = b.invoke("missing");
    const [r1, r2] = posted.map((t) => JSON.parse(t));
    expect(r1).toEqual({ id: r1.id, cmd: "plugin:app|echo", args: { a: 1 } });
    expect(r2.args).toEqual({});
    window.__vizaravu_receive!(JSON.stringify({ id: r2.id, ok: false, error: "Command missing not found" }));
    window.__vizaravu_receive!({ id: r1.id, ok: true, value: { a: 1 } });
    await expect(first).resolves.toEqual({ a: 1 });
    await expect(second).rejects.toBe("Command missing not found");
  });

  it("keeps the page script's receiver working and ignores replies that are not its own", async () => {
    const seen: unknown[] = [];
    window.__vizaravu_receive = (m) => void seen.push(m);
    const b = await freshBridge();
    const p = b.invoke("x");
    const id = JSON.parse(posted[0]).id;
    window.__vizaravu_receive!(JSON.stringify({ id: -1, ok: true, value: true }));
    window.__vizaravu_receive!(JSON.stringify({ id, ok: true, value: 7 }));
    await expect(p).resolves.toBe(7);
    expect(seen).toHaveLength(2);
  });

  it("delivers events to their listeners until unsubscribed", async () => {
    const b = await freshBridge();
    const got: unknown[] = [];
    const other: unknown[] = [];
    const off = b.listen("tick", (p) => void got.push(p));
    b.listen("tock", (p) => void other.push(p));
    window.__vizaravu_receive!(JSON.stringify({ event: "tick", payload: 1 }));
    off();
    window.__vizaravu_receive!(JSON.stringify({ event: "tick", payload: 2 }));
    window.__vizaravu_receive!("not json");
    expect(got).toEqual([1]);
    expect(other).toEqual([]);
  });

  it("routes dialogs to the native plugin", async () => {
    const b = await freshBridge();
    const p = b.dialogs.confirm("Supprimer ?", { title: "T" });
    const req = JSON.parse(posted[0]);
    expect(req.cmd).toBe("plugin:dialog|confirm");
    expect(req.args).toEqual({ message: "Supprimer ?", title: "T" });
    window.__vizaravu_receive!(JSON.stringify({ id: req.id, ok: true, value: true }));
    await expect(p).resolves.toBe(true);
  });
});

// A stand-in WebSocket: records sockets; the test opens, answers and closes them.
class FakeSocket {
  static OPEN = 1;
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(t: string) {
    this.sent.push(t);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  reply(m: unknown) {
    this.onmessage?.({ data: JSON.stringify(m) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.();
  }
}

describe("browser host transport", () => {
  beforeEach(() => {
    FakeSocket.all = [];
    vi.stubGlobal("WebSocket", FakeSocket);
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("queues calls until the socket opens, then sends them in order", async () => {
    const b = await freshBridge();
    expect(b.hostKind()).toBe("browser");
    const p1 = b.invoke("a");
    const p2 = b.invoke("b");
    const ws = FakeSocket.all[0];
    expect(ws.url).toBe(`ws://${location.host}/bridge`);
    expect(ws.sent).toEqual([]);
    ws.open();
    const ids = ws.sent.map((t) => JSON.parse(t));
    expect(ids.map((r) => r.cmd)).toEqual(["a", "b"]);
    ws.reply({ id: ids[1].id, ok: true, value: "B" });
    ws.reply({ id: ids[0].id, ok: false, error: { code: 1 } });
    await expect(p2).resolves.toBe("B");
    await expect(p1).rejects.toEqual({ code: 1 });
  });

  it("rejects calls lost with a closed socket, reconnects, and keeps queued ones", async () => {
    const b = await freshBridge();
    const lost = b.invoke("sent-before-close");
    const ws = FakeSocket.all[0];
    ws.open();
    ws.drop();
    await expect(lost).rejects.toBe(b.CONNECTION_LOST);
    // A call made while the socket is down tries the connection at once and waits for it.
    const later = b.invoke("queued-while-closed");
    const ws2 = FakeSocket.all[1];
    expect(ws2).toBeDefined();
    ws2.open();
    const req = JSON.parse(ws2.sent[0]);
    expect(req.cmd).toBe("queued-while-closed");
    ws2.reply({ id: req.id, ok: true, value: null });
    await expect(later).resolves.toBeNull();
  });

  it("says at once that the program is gone when it refuses the connection", async () => {
    const b = await freshBridge();
    const first = b.invoke("first");
    FakeSocket.all[0].open();
    FakeSocket.all[0].drop();
    await expect(first).rejects.toBe(b.CONNECTION_LOST);
    // The program has ended: every attempt is refused before it opens.
    const save = b.invoke("save_evaluation_results");
    FakeSocket.all[1].drop();
    await expect(save).rejects.toBe(b.CONNECTION_REFUSED);
    const again = b.invoke("save_evaluation_results");
    expect(FakeSocket.all).toHaveLength(3);
    FakeSocket.all[2].drop();
    await expect(again).rejects.toBe(b.CONNECTION_REFUSED);
    // Back again: the calls go through.
    const back = b.invoke("x");
    FakeSocket.all[3].open();
    FakeSocket.all[3].reply({ id: JSON.parse(FakeSocket.all[3].sent[0]).id, ok: true, value: 1 });
    await expect(back).resolves.toBe(1);
  });

  it("reads each message of the socket once", async () => {
    const b = await freshBridge();
    const got: unknown[] = [];
    b.listen("ping", (p) => void got.push(p));
    const p = b.invoke("big", { n: 1 });
    const ws = FakeSocket.all[0];
    ws.open();
    const id = JSON.parse(ws.sent[0]).id;
    const parse = vi.spyOn(JSON, "parse");
    ws.reply({ id, ok: true, value: { points: [1, 2] } });
    ws.reply({ event: "ping", payload: 3 });
    expect(parse).toHaveBeenCalledTimes(2);
    parse.mockRestore();
    await expect(p).resolves.toEqual({ points: [1, 2] });
    expect(got).toEqual([3]);
  });

  it("delivers events received on the socket", async () => {
    const b = await freshBridge();
    const got: unknown[] = [];
    b.listen("ping", (p) => void got.push(p));
    FakeSocket.all[0].open();
    FakeSocket.all[0].reply({ event: "ping", payload: { n: 1 } });
    expect(got).toEqual([{ n: 1 }]);
  });
});

describe("browser host dialogs", () => {
  beforeEach(() => {
    vi.stubGlobal("WebSocket", FakeSocket);
  });
  afterEach(() => {
    document.body.innerHTML = "";
    vi.unstubAllGlobals();
  });

  const buttons = () => [...document.querySelectorAll("[data-vizaravu-dialog] button")] as HTMLButtonElement[];
  const field = () => document.querySelector("[data-vizaravu-dialog] input") as HTMLInputElement;

  it.each([
    ["OK", true],
    ["Annuler", false],
  ])("confirm answers %s as %s and removes the modal", async (label, expected) => {
    const b = await freshBridge();
    const p = b.dialogs.confirm("Continuer ?");
    expect(document.body.textContent).toContain("Continuer ?");
    buttons().find((x) => x.textContent === label)!.click();
    await expect(p).resolves.toBe(expected);
    expect(document.querySelector("[data-vizaravu-dialog]")).toBeNull();
  });

  it.each([
    [{}, "  /home/prof/a.tex  ", "OK", "/home/prof/a.tex"],
    [{}, "", "OK", null],
    [{ defaultPath: "/tmp/x" }, undefined, "Annuler", null],
    [{ multiple: true }, "/a; /b;;/c", "OK", ["/a", "/b", "/c"]],
  ])("openDialog %j with %j then %s gives %j", async (opts, typed, label, expected) => {
    const b = await freshBridge();
    const p = b.dialogs.openDialog(opts);
    if (typed !== undefined) field().value = typed;
    else expect(field().value).toBe("/tmp/x");
    buttons().find((x) => x.textContent === label)!.click();
    await expect(p).resolves.toEqual(expected);
  });

  it("a confirmation names its answers for what they do; Escape keeps, and goes no further", async () => {
    const b = await freshBridge();
    const below = vi.fn();
    window.addEventListener("keydown", below);
    const p = b.dialogs.confirm("Voulez-vous vraiment retirer cette publication de la file d'attente ?", { title: "Annuler la publication", okLabel: "Annuler la publication", cancelLabel: "Garder" });
    expect(document.querySelector("[data-vizaravu-dialog] [role=dialog]")!.getAttribute("aria-label")).toBe("Annuler la publication");
    expect(buttons().map((x) => x.textContent)).toEqual(["Annuler la publication", "Garder"]);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await expect(p).resolves.toBe(false);
    expect(below).not.toHaveBeenCalled();
    window.removeEventListener("keydown", below);
  });

  it("Escape cancels a save dialog", async () => {
    const b = await freshBridge();
    const p = b.dialogs.saveDialog({ defaultPath: "/tmp/out.pdf" });
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await expect(p).resolves.toBeNull();
  });
});
