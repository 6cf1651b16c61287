// The generator's history: a batch series set aside on a reused slot says so, and can be deleted.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installStandInBridge } from "../progression/standInBridge";
import { dateItem, HistoryPanel } from "./HistoryPanel";

const said = "Série ZR_14_12_2026_6b supprimée, avec 3 fichiers qui en avaient été faits (PDF, pages, source LaTeX) dans le dossier généré. Les copies déjà publiées dans le dossier de partage restent en place.";
const sent = installStandInBridge(() => ({ ok: true, value: said }));
afterEach(cleanup);
const WAIT = { timeout: 15_000 };

describe("history of 6e B", { timeout: 20_000 }, () => {
  it("marks the set-aside batch series and deletes it once confirmed", async () => {
    // What list_available_dates answers for 6e B's December.
    const items = [
      dateItem({ date: "14_12_2026", filename: "ZR_14_12_2026_6b", filledCount: 5, hasPartage: false, setAsideFor: { classId: "6a", label: "6e A", zrId: "ZR_14_12_2026_6a" } }, "2026", "12"),
      dateItem({ date: "14_12_2026", filename: "ZR_14_12_2026_6a", filledCount: 5, hasPartage: false, reusedFrom: { classId: "6a", label: "6e A" } }, "2026", "12"),
    ];
    render(<HistoryPanel classe="6b" label="6e B" items={items} error={null} currentId={null} width={300} generatedBase="/ws" date="14_12_2026" onOpen={() => undefined} />);
    screen.getByText(/Mise de côté : la séance du 14\/12\/2026 utilise la série de 6e A/);
    screen.getByText("Série de 6e A");
    fireEvent.click(screen.getByRole("button", { name: "Supprimer la série ZR_14_12_2026_6b" }));
    // The confirmation says what goes with the series and that the published copies stay.
    screen.getByText(/avec ses PDF, ses pages et ses fichiers LaTeX du dossier généré/);
    screen.getByText(/Les copies déjà publiées dans le dossier de partage restent/);
    fireEvent.click(screen.getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(sent.find((s) => s.cmd === "delete_series")?.args).toEqual({ generatedBase: "/ws", classe: "6b", date: "14_12_2026", zrId: "ZR_14_12_2026_6b" }), WAIT);
  });
});
