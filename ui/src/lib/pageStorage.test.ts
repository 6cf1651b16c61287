// What the page keeps between starts, kept by the program: the one-time move out of the window's
// local storage (API keys never in the file, nothing removed before the program wrote it) and the
// writes, one in flight, the last change of a key winning.
import { describe, expect, it } from "vitest";
import { openPageStorage, PageStorage, type Send } from "./pageStorage";

function recorder(fail = false) {
  const sent: { set: Record<string, string>; remove: string[] }[] = [];
  const pending: (() => void)[] = [];
  const send: Send = (set, remove) => {
    sent.push({ set, remove });
    return fail ? Promise.reject(new Error("disque plein")) : new Promise<void>((r) => pending.push(r));
  };
  const answerAll = async () => {
    while (pending.length) {
      pending.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  return { sent, send, answerAll };
}

function legacyWith(items: Record<string, string>): Storage {
  localStorage.clear();
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
  return localStorage;
}

describe("the move out of the window's local storage", () => {
  it("moves the page's keys once, without the API key, and removes them once written", async () => {
    const legacy = legacyWith({
      "vizaravu-dashboard": JSON.stringify({ questionsPerSession: 5 }),
      "vizaravu-llm": JSON.stringify({ version: 2, llmProvider: "openai", llmApiKeys: { openai: "sk-secret" } }),
      "other-site": "x",
    });
    const r = recorder();
    const store = new PageStorage(r.send);
    const moving = openPageStorage(store, { exists: false, values: {} }, legacy);
    await new Promise((res) => setTimeout(res, 0));
    // Not yet written: still in local storage.
    expect(legacy.getItem("vizaravu-dashboard")).not.toBeNull();
    await r.answerAll();
    expect(await moving).toEqual({ moved: 2 });
    const written = Object.assign({}, ...r.sent.map((b) => b.set));
    expect(JSON.stringify(r.sent)).not.toContain("sk-secret");
    expect(Object.keys(written).sort()).toEqual(["vizaravu-dashboard", "vizaravu-llm"]);
    expect(JSON.parse(written["vizaravu-llm"])).toEqual({ version: 2, llmProvider: "openai" });
    expect(legacy.getItem("vizaravu-dashboard")).toBeNull();
    // The key the credential store has not taken stays where it was, for the next start.
    expect(legacy.getItem("vizaravu-llm")).toContain("sk-secret");
    expect(legacy.getItem("other-site")).toBe("x");
    expect(store.getItem("vizaravu-dashboard")).toBe(JSON.stringify({ questionsPerSession: 5 }));
  });

  it("leaves local storage as it was when the program could not write, and moves nothing a second time", async () => {
    const legacy = legacyWith({ "vizaravu-ui": "{}" });
    const failing = recorder(true);
    expect(await openPageStorage(new PageStorage(failing.send), { exists: false, values: {} }, legacy)).toEqual({ moved: 0 });
    expect(legacy.getItem("vizaravu-ui")).toBe("{}");

    const r = recorder();
    const store = new PageStorage(r.send);
    expect(await openPageStorage(store, { exists: true, values: { "vizaravu-ui": '{"theme":"light"}' } }, legacy)).toEqual({ moved: 0 });
    expect(r.sent).toEqual([]);
    expect(store.getItem("vizaravu-ui")).toBe('{"theme":"light"}');
  });
});

describe("writes", () => {
  it("sends one change at a time, gathering the later ones, the last change of a key winning", async () => {
    const r = recorder();
    const store = new PageStorage(r.send);
    store.setItem("early", "1"); // before the start-up's values: sent after them, and kept over them
    store.fill({ early: "0", other: "x" });
    expect(store.getItem("early")).toBe("1");
    expect(r.sent).toEqual([{ set: { early: "1" }, remove: [] }]);
    store.setItem("a", "1");
    store.setItem("a", "2");
    store.removeItem("other");
    store.setItem("same", "s");
    store.setItem("same", "s");
    expect(r.sent).toHaveLength(1);
    const flushed = store.flushed();
    await r.answerAll();
    expect(await flushed).toBe(true);
    expect(r.sent[1]).toEqual({ set: { a: "2", same: "s" }, remove: ["other"] });
    expect(r.sent).toHaveLength(2);
  });

  it("keeps a change whose write failed for the next one", async () => {
    let fail = true;
    const sent: Record<string, string>[] = [];
    const errors: unknown[] = [];
    const store = new PageStorage(
      (set) => {
        sent.push(set);
        return fail ? Promise.reject(new Error("refusé")) : Promise.resolve();
      },
      (e) => errors.push(e),
    );
    store.fill({});
    store.setItem("a", "1");
    expect(await store.flushed()).toBe(false);
    expect(errors).toHaveLength(1);
    fail = false;
    store.setItem("b", "2");
    expect(await store.flushed()).toBe(true);
    expect(sent.at(-1)).toEqual({ a: "1", b: "2" });
  });
});
