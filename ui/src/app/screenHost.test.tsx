// A screen whose module has arrived is drawn at once, without the loading spinner (React keeps a
// spinner it has drawn for 300 ms, and the screen's own calls leave only then).
import { render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { ScreenHost } from "./ScreenHost";
import { preloadScreen, preloadScreensWhenIdle, screenLoaded, type ScreenDef } from "./screens";

const def = (id: string, loads: string[]): ScreenDef => ({
  id,
  label: id,
  icon: id,
  load: async () => {
    loads.push(id);
    return { default: () => <p>Écran {id}</p> };
  },
});

it("draws a preloaded screen on its first render, fetching its module once", async () => {
  const loads: string[] = [];
  const d = def("premier", loads);
  await Promise.all([preloadScreen(d), preloadScreen(d)]);
  render(<ScreenHost def={d} />);
  expect(screen.getByText("Écran premier")).toBeTruthy();
  expect(screen.queryByLabelText("Chargement de l'écran")).toBeNull();
  expect(loads).toEqual(["premier"]);
});

it("fetches the other screens' modules while the page is idle", async () => {
  const loads: string[] = [];
  const defs = [def("a-idle", loads), def("b-idle", loads)];
  preloadScreensWhenIdle(defs);
  await vi.waitFor(() => expect(loads).toEqual(["a-idle", "b-idle"]), { timeout: 20_000 });
  expect(defs.every(screenLoaded)).toBe(true);
});
