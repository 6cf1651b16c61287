import { describe, expect, it, vi } from "vitest";
import { LS } from "./prefs";
import { expectedCompilationMs, migrateConfigRoot, migrateLlm, readSection, recordCompilationTime, type KV } from "./storage";

function memory(init: Record<string, unknown> = {}): KV & { dump: () => Record<string, unknown> } {
  const m = new Map<string, string>(Object.entries(init).map(([k, v]) => [k, JSON.stringify(v)]));
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    dump: () => Object.fromEntries([...m].map(([k, v]) => [k, JSON.parse(v)])),
  };
}

describe("migration of the older configuration key", () => {
  it.each([
    [{ [LS.configRoot]: "C:\\Users\\prof\\.zrgen\\config\\" }, "C:/Users/prof/.zrgen"],
    [{ [LS.configRoot]: "/home/prof/.zrgen/config" }, "/home/prof/.zrgen"],
    [{ [LS.configRoot]: "/home/prof/elsewhere" }, undefined],
    [{ [LS.configRoot]: "/home/prof/.zrgen/config", [LS.zrgenRoot]: "/kept" }, "/kept"],
  ])("%j gives the root %j and the old key is gone", (init, root) => {
    const kv = memory(init);
    migrateConfigRoot(kv);
    expect(kv.dump()[LS.zrgenRoot]).toBe(root);
    expect(kv.getItem(LS.configRoot)).toBeNull();
  });
});

describe("chat-model keys leave local storage", () => {
  it("a version 1 document moves its key to the credential store and its model per provider", async () => {
    const kv = memory({ [LS.llm]: { llmProvider: "mistral", llmApiKey: "sk-1", llmModel: "mistral-small" } });
    const set = vi.fn(async () => {});
    const llm = await migrateLlm(kv, set);
    expect(set).toHaveBeenCalledWith("mistral", "sk-1");
    expect(llm).toMatchObject({ llmProvider: "mistral", llmModels: { mistral: "mistral-small" }, aiNotificationsEnabled: true, aiNotificationsAutoExpand: false });
    expect(JSON.stringify(kv.dump())).not.toContain("sk-1");
  });

  it("a version 1 document without provider files its key under openai", async () => {
    const kv = memory({ [LS.llm]: { llmApiKey: "sk-2" } });
    const set = vi.fn(async () => {});
    await migrateLlm(kv, set);
    expect(set).toHaveBeenCalledWith("openai", "sk-2");
  });

  it("keys per provider are each moved and the document is written without them", async () => {
    const kv = memory({ [LS.llm]: { version: 2, llmProvider: "openai", llmApiKeys: { openai: "a", anthropic: "b" }, llmModels: {} } });
    const set = vi.fn(async () => {});
    await migrateLlm(kv, set);
    expect(set.mock.calls).toEqual([
      ["openai", "a"],
      ["anthropic", "b"],
    ]);
    expect(kv.dump()[LS.llm]).not.toHaveProperty("llmApiKeys");
  });

  it("a key the credential store refuses stays where it was, so it is not lost", async () => {
    const kv = memory({ [LS.llm]: { version: 2, llmApiKeys: { openai: "a", gemini: "g" } } });
    const set = vi.fn(async (p: string) => {
      if (p === "gemini") throw new Error("trousseau verrouillé");
    });
    await migrateLlm(kv, set);
    expect((kv.dump()[LS.llm] as { llmApiKeys: unknown }).llmApiKeys).toEqual({ gemini: "g" });
  });
});

describe("preference documents", () => {
  it("values of the wrong type or out of range fall back to defaults or limits", () => {
    const kv = memory({ [LS.ui]: { theme: "rose", sidebarWidth: 9000, generatorHistoryWidth: 10, fontSize: "18", classLevels: ["6eme"] } });
    expect(readSection(kv, "ui")).toMatchObject({ theme: "dark-violet", sidebarWidth: 420, generatorHistoryWidth: 220, fontSize: 14, classLevels: ["6eme"] });
  });

  it("an unreadable document gives the defaults", () => {
    const kv = memory();
    kv.setItem(LS.dashboard, "{pas du json");
    expect(readSection(kv, "dashboard").questionsPerSession).toBe(3);
  });

  it("compilation times keep the last ten and give their rounded mean", () => {
    const kv = memory();
    expect(expectedCompilationMs(kv)).toBeNull();
    for (let i = 1; i <= 12; i++) recordCompilationTime(kv, { durationMs: i * 1000 + 0.4 });
    expect(kv.dump()[LS.compilationTimes]).toEqual([3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000]);
    expect(expectedCompilationMs(kv)).toBe(7500);
  });

  it("a compilation that built its fonts stays out of the compilation times", () => {
    const kv = memory();
    recordCompilationTime(kv, { durationMs: 8400, durationUntypical: true });
    expect(expectedCompilationMs(kv)).toBeNull();
    recordCompilationTime(kv, { durationMs: 1600, durationUntypical: false });
    recordCompilationTime(kv, { durationMs: 1700 });
    recordCompilationTime(kv, { durationMs: 9000, durationUntypical: true });
    expect(kv.dump()[LS.compilationTimes]).toEqual([1600, 1700]);
  });
});
