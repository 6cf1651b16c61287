// The retention curve's tooltip belongs to sessions: a dated point that is no session has none.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RetentionCurve } from "./RetentionCurve";

afterEach(cleanup);

describe("retention curve tooltip", { timeout: 20_000 }, () => {
  it("offers « Voir la capsule » on a session's point only", () => {
    const open = vi.fn();
    const points = [
      { day_offset: 0, retention: 1, is_activation: true, date: "07_09_2026" },
      { day_offset: 1, retention: 0.8, is_activation: false, date: "08_09_2026" },
    ];
    const { container } = render(
      <RetentionCurve points={points} title="Rétention moyenne globale" sessionTemplates={(d) => (d === "07_09_2026" ? [{ id: "a", label: "a" }] : [])} onOpenSession={open} />,
    );
    const [session, plain] = container.querySelectorAll("circle");
    fireEvent.mouseEnter(plain);
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.mouseEnter(session);
    fireEvent.click(screen.getByRole("button", { name: "Voir la capsule" }));
    expect(open).toHaveBeenCalledWith("07_09_2026");
  });
});
