// At start-up the dashboard's figures are asked for right behind the settings, with the base folder
// the page kept; the screen uses that answer only when the settled settings name the same folder.
import { beforeEach, expect, it, vi } from "vitest";

type Sent = { cmd: string; args: Record<string, unknown> };

function program(kept: Record<string, string>, generated: string) {
  const sent: Sent[] = [];
  window.webkit = {
    messageHandlers: {
      vizaravu: {
        postMessage(text: string) {
          const m = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
          sent.push({ cmd: m.cmd, args: m.args });
          const value =
            m.cmd === "plugin:kept|load"
              ? { exists: true, values: kept }
              : m.cmd === "resolve_app_paths"
                ? { generated, inputs: "/ws/inputs", previews: "/ws/previews" }
                : null;
          queueMicrotask(() => window.__vizaravu_receive?.({ id: m.id, ok: true, value }));
        },
      },
    },
  };
  return sent;
}

// A fresh page: the start-up's modules read again, as at a new load.
async function start(kept: Record<string, string>, generated: string) {
  vi.resetModules();
  localStorage.clear();
  const sent = program(kept, generated);
  const boot = await import("./boot");
  const production = await import("../screens/dashboard/production");
  const { prefStore } = await import("../lib/store");
  const { pageStorage } = await import("../lib/pageStorage");
  await boot.bootEarly();
  const phase = await boot.takeStartUp();
  const askedAgain: string[] = [];
  const taken = production.takeProduction(production.productionArgs(prefStore().get()), (a) => {
    askedAgain.push(a.base);
    return { there: Promise.resolve(true), production: new Promise(() => {}) };
  });
  const early = sent.filter((s) => s.cmd === "get_dashboard_stats").map((s) => s.args.generatedBase);
  return { sent, phase, taken, early, askedAgain, keptNow: Object.fromEntries(pageStorage().keys().map((k) => [k, pageStorage().getItem(k)!])) };
}

const onDashboard = { "vizaravu-zrgen-root": JSON.stringify("/ws"), "vizaravu-ui": JSON.stringify({ mode: "dashboard" }) };

beforeEach(() => vi.restoreAllMocks());

it("a kept base folder the settings no longer name: the early figures are dropped, the screen asks for the settled folder", async () => {
  const r = await start({ ...onDashboard, "vizaravu-paths": JSON.stringify({ generatedBasePath: "/ancien/generated" }) }, "/ws/generated");
  expect(r.phase.kind).toBe("app");
  expect(r.early).toEqual(["/ancien/generated"]);
  // Asked right behind the settings, before any of their answers was needed.
  const cmds = r.sent.map((s) => s.cmd);
  expect(cmds.indexOf("get_dashboard_stats")).toBeGreaterThan(cmds.indexOf("load_settings_file"));
  expect(r.askedAgain).toEqual(["/ws/generated"]);
});

it("the next start, with what the page kept matching the settings: the early figures are the screen's", async () => {
  const first = await start({ ...onDashboard, "vizaravu-paths": JSON.stringify({ generatedBasePath: "/ancien/generated" }) }, "/ws/generated");
  const again = await start(first.keptNow, "/ws/generated");
  expect(again.early).toEqual(["/ws/generated"]);
  expect(again.askedAgain).toEqual([]);
  expect(again.sent.filter((s) => s.cmd === "get_dashboard_stats")).toHaveLength(1);
});

it.each([
  ["another first screen", { ...onDashboard, "vizaravu-ui": JSON.stringify({ mode: "generator" }), "vizaravu-paths": JSON.stringify({ generatedBasePath: "/ws/generated" }) }],
  ["no workspace yet", { "vizaravu-paths": JSON.stringify({ generatedBasePath: "/ws/generated" }) }],
])("%s: no early figures", async (_name, kept) => {
  const r = await start(kept, "/ws/generated");
  expect(r.early).toEqual([]);
});
