// The close protocol of the native window, seen from the page: the guard follows the unsaved
// work, a close request with unsaved work asks, and each answer does what it says.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setUnsaved } from "../lib/unsaved";
import { CloseGuard } from "./CloseGuard";

const sent: { cmd: string; args: Record<string, unknown> }[] = [];

beforeAll(() => {
  // The native window's script message handler: every call is answered at once.
  window.webkit = {
    messageHandlers: {
      vizaravu: {
        postMessage(text: string) {
          const m = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
          sent.push({ cmd: m.cmd, args: m.args });
          queueMicrotask(() => window.__vizaravu_receive?.({ id: m.id, ok: true, value: null }));
        },
      },
    },
  };
});

afterEach(() => {
  sent.length = 0;
  setUnsaved("test", null);
});

const guards = () => sent.filter((s) => s.cmd === "plugin:window|set_close_guard").map((s) => s.args.enabled);
const closes = () => sent.filter((s) => s.cmd === "plugin:window|close").length;
const requestClose = () => act(() => window.__vizaravu_receive?.({ event: "window-close-requested", payload: null }));

describe("closing the native window", { timeout: 20_000 }, () => {
  it("holds the close only while there is unsaved work", async () => {
    const view = render(<CloseGuard />);
    expect(guards()).toEqual([false]);
    act(() => setUnsaved("test", { what: "La série en cours", save: async () => undefined }));
    act(() => setUnsaved("test", { what: "La série en cours", save: async () => undefined }));
    act(() => setUnsaved("test", null));
    expect(guards()).toEqual([false, true, false]);
    requestClose();
    expect(closes()).toBe(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    view.unmount();
  });

  it("asks first; Annuler stays, Abandonner closes, Sauvegarder saves then closes", async () => {
    let saves = 0;
    act(() => setUnsaved("test", { what: "La série en cours", save: async () => void saves++ }));
    const view = render(<CloseGuard />);

    requestClose();
    screen.getByText(/La série en cours a des modifications non sauvegardées\. Que souhaitez-vous faire avant de fermer VIZaravu \?/);
    fireEvent.click(screen.getByText("Annuler"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(closes()).toBe(0);

    requestClose();
    fireEvent.click(screen.getByText("Abandonner"));
    expect(closes()).toBe(1);
    expect(saves).toBe(0);

    requestClose();
    await act(async () => fireEvent.click(screen.getByText("Sauvegarder")));
    expect(saves).toBe(1);
    expect(closes()).toBe(2);
    view.unmount();
  });

  it("a failed save keeps the program open", async () => {
    act(() => setUnsaved("test", { what: "La série en cours", save: () => Promise.reject("Erreur d'écriture: disque plein") }));
    const view = render(<CloseGuard />);
    requestClose();
    await act(async () => fireEvent.click(screen.getByText("Sauvegarder")));
    expect(closes()).toBe(0);
    view.unmount();
  });
});
