import { describe, expect, it } from "vitest";
import { startUp, type Call } from "./bootstrap";

function memory(entries: Record<string, string> = {}) {
  const m = new Map(Object.entries(entries));
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
  };
}

const candidate = (root: string, createdAtStartup?: boolean) => ({
  root,
  configDir: `${root}/config`,
  hasConfig: true,
  writable: true,
  source: "exe",
  ...(createdAtStartup === undefined ? {} : { createdAtStartup }),
});

describe("start-up's choice of workspace", () => {
  it.each([
    ["a folder the program made at this start: the new user is asked", null, [candidate("/d/.zrgen", true)], { kind: "setup" }],
    ["a folder found from an earlier start", null, [candidate("/d/.zrgen")], { kind: "app", root: "/d/.zrgen", configRoot: "/d/.zrgen/config" }],
    ["an explicit false mark", null, [candidate("/d/.zrgen", false)], { kind: "app", root: "/d/.zrgen", configRoot: "/d/.zrgen/config" }],
    ["a stored root wins over a new folder", "/chosen", [candidate("/d/.zrgen", true)], { kind: "app", root: "/chosen", configRoot: "/chosen/config" }],
    ["no candidate", null, [], { kind: "setup" }],
  ])("%s", async (_name, stored, candidates, expected) => {
    const kv = memory(stored === null ? {} : { "vizaravu-zrgen-root": JSON.stringify(stored) });
    const calls: string[] = [];
    const invoke: Call = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push(args?.path ? `${cmd} ${args.path}` : cmd);
      return (cmd === "discover_zrgen_roots" ? candidates : null) as T;
    };
    expect(await startUp(kv, "", invoke)).toEqual(expected);
    // A folder nobody chose is not made the active root behind the first-start screen.
    if (expected.kind === "setup") expect(calls.filter((c) => c.startsWith("set_zrgen_root"))).toEqual([]);
  });
});

describe("the chosen root is announced as soon as its choice is sent", () => {
  it.each([
    ["a stored root", "/chosen", [] as ReturnType<typeof candidate>[], ["/chosen"]],
    ["a refused stored root, then the one found", "/gone", [candidate("/d/.zrgen")], ["/gone", "/d/.zrgen"]],
    ["a folder made at this start: nothing is chosen", null, [candidate("/d/.zrgen", true)], []],
  ])("%s", async (_name, stored, candidates, expected) => {
    const kv = memory(stored === null ? {} : { "vizaravu-zrgen-root": JSON.stringify(stored) });
    const answers: (() => void)[] = [];
    const sent: string[] = [];
    let made = 0;
    const invoke: Call = <T,>(cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "discover_zrgen_roots") return Promise.resolve(candidates as T);
      // The choice is answered only later; "/gone" is refused.
      made++;
      return new Promise<T>((resolve, reject) => answers.push(() => (args?.path === "/gone" ? reject(new Error("refusé")) : resolve(null as T))));
    };
    const done = startUp(kv, "", invoke, (root) => sent.push(root));
    for (let i = 0; i < 10; i++) {
      await Promise.resolve();
      // Each root is announced while its own answer is still awaited.
      if (answers.length > 0) expect(sent).toHaveLength(made);
      answers.shift()?.();
    }
    await done;
    expect(sent).toEqual(expected);
  });
});
