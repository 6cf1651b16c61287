// The page's entry starts the start-up calls before React draws anything; App then starts on
// their answer instead of asking again.
import { render, screen } from "@testing-library/react";
import { beforeAll, expect, it } from "vitest";
import { App, bootEarly } from "./App";

const sent: string[] = [];
const SET_ASIDE = "ZRGEN_ROOT (/home/prof) est ignoré : Le dossier personnel ne peut pas servir de dossier de données.";

beforeAll(() => {
  window.webkit = {
    messageHandlers: {
      vizaravu: {
        postMessage(text: string) {
          const m = JSON.parse(text) as { id: number; cmd: string };
          sent.push(m.cmd);
          // No workspace found: the first-start screen.
          // ZRGEN_ROOT named the home folder: the program set it aside and says why.
          const value = m.cmd === "discover_zrgen_roots" ? [] : m.cmd === "get_startup_notices" ? [SET_ASIDE] : null;
          queueMicrotask(() => window.__vizaravu_receive?.({ id: m.id, ok: true, value }));
        },
      },
    },
  };
});

it("reads the kept preferences, asks for the workspace once, and App's first render is already the answer", async () => {
  localStorage.clear();
  const answered = bootEarly();
  void bootEarly();
  // The kept preferences first: the workspace the page chose is among them.
  expect(sent).toEqual(["plugin:kept|load"]);
  await answered;
  expect(sent).toEqual(["plugin:kept|load", "discover_zrgen_roots"]);
  render(<App />);
  // No loading screen first: the first-start screen is the first thing drawn.
  expect(screen.getByText(/Bienvenue dans VIZaravu/)).toBeTruthy();
  expect(screen.queryByLabelText("Chargement")).toBeNull();
  await new Promise((r) => setTimeout(r, 20));
  expect(sent.filter((c) => c === "discover_zrgen_roots")).toHaveLength(1);
  // What the start-up set aside is told on the first screen.
  expect(await screen.findByText(SET_ASIDE)).toBeTruthy();
});
