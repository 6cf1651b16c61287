// The page's entry starts the start-up calls before React draws anything; App then takes that
// result instead of asking again.
import { render, screen } from "@testing-library/react";
import { beforeAll, expect, it } from "vitest";
import { App, bootEarly } from "./App";

const sent: string[] = [];

beforeAll(() => {
  window.webkit = {
    messageHandlers: {
      vizaravu: {
        postMessage(text: string) {
          const m = JSON.parse(text) as { id: number; cmd: string };
          sent.push(m.cmd);
          // No workspace found: the first-start screen.
          const value = m.cmd === "discover_zrgen_roots" ? [] : null;
          queueMicrotask(() => window.__vizaravu_receive?.({ id: m.id, ok: true, value }));
        },
      },
    },
  };
});

it("asks for the workspace once, before the first render", async () => {
  localStorage.clear();
  bootEarly();
  bootEarly();
  expect(sent).toEqual(["discover_zrgen_roots"]);
  render(<App />);
  expect(await screen.findByText(/Bienvenue dans VIZaravu/)).toBeTruthy();
  expect(sent.filter((c) => c === "discover_zrgen_roots")).toHaveLength(1);
});
