import { erroredSessions, sessionKey, splitDue } from "./model";
import { describe, expect, it } from "vitest";
import { autoProcess, cancelAllNotice, DEFAULT_SETTINGS, mergeLegacy, processAfterQueue, publishTime, readSettings, stateLabel, when, type PublishMode } from "./model";

describe("sharing screen rules", () => {
  it.each([
    ["pending", "En attente"],
    ["published", "Publié"],
    ["failed", "Échec"],
    ["unpublished", "Retiré"],
    ["archived", "archived"],
  ])("state %s reads %s", (status, label) => expect(stateLabel(status)).toBe(label));

  it("shows day, month, hour and minute of a local instant, and an unreadable text as it is", () => {
    expect(when(new Date(2026, 9, 5, 6, 0).toISOString())).toBe("5 oct. 06:00");
    expect(when(new Date(2027, 0, 31, 18, 7).toISOString())).toBe("31 janv. 18:07");
    expect(when("bientôt")).toBe("bientôt");
  });

  it.each([
    ["6A", 1, 0, "success", "1 publication annulée pour 6A"],
    ["5B", 3, 0, "success", "3 publications annulées pour 5B"],
    ["5B", 1, 1, "warning", "1 annulée, 1 erreur"],
    ["5B", 0, 2, "warning", "0 annulée, 2 erreurs"],
    ["5B", 2, 3, "warning", "2 annulées, 3 erreurs"],
  ] as const)("cancel-all of %s with %i cancelled and %i failed", (classe, ok, ko, kind, title) => {
    expect(cancelAllNotice(classe, ok, ko)).toEqual({ kind, title });
  });

  // mode, confirmation, pending → the screen publishes by itself
  const table: [PublishMode, boolean, number, boolean][] = [
    ["on_date", false, 2, true],
    ["before_date", false, 1, true],
    ["on_date", false, 0, false],
    ["on_date", true, 3, false],
    ["before_date", true, 3, false],
    ["manual", false, 3, false],
    ["on_compile", false, 3, false],
  ];
  it.each(table)("mode %s, confirmation %s, %i pending → %s", (mode, confirm, pending, runs) => {
    const s = { zr_sharing_enabled: true, zr_sharing_mode: mode, zr_sharing_confirm_before_send: confirm };
    expect(autoProcess(s, pending)).toBe(runs);
    expect(autoProcess({ ...s, zr_sharing_enabled: false }, pending)).toBe(false);
  });

  it("runs at once after a queueing only in mode on_compile without confirmation", () => {
    const s = (mode: PublishMode, confirm: boolean) => ({ zr_sharing_enabled: true, zr_sharing_mode: mode, zr_sharing_confirm_before_send: confirm });
    expect(processAfterQueue(s("on_compile", false))).toBe(true);
    expect(processAfterQueue(s("on_compile", true))).toBe(false);
    expect(processAfterQueue(s("on_date", false))).toBe(false);
  });

  it("stores a cleared time as 06:00", () => {
    expect(publishTime("")).toBe("06:00");
    expect(publishTime("  ")).toBe("06:00");
    expect(publishTime("07:30")).toBe("07:30");
    expect(readSettings({ zr_sharing_publish_time: "" }).zr_sharing_publish_time).toBe("06:00");
  });

  it("reads missing or odd values as the defaults", () => {
    expect(readSettings(null)).toEqual(DEFAULT_SETTINGS);
    const s = readSettings({ zr_sharing_enabled: true, zr_sharing_mode: "weekly", zr_sharing_share_links: { "6A": "https://x", "6B": 3 }, zr_sharing_compress: "no" });
    expect(s).toEqual({ ...DEFAULT_SETTINGS, zr_sharing_enabled: true, zr_sharing_share_links: { "6A": "https://x" } });
  });

  it.each([
    [{ publishMode: "on_date", publishTime: "07:15", folder: { path: " /srv/drive " } }, { zr_sharing_mode: "on_date", zr_sharing_publish_time: "07:15", zr_sharing_publish_dir: "/srv/drive" }],
    [{ publishMode: "weekly", publishTime: "7h", folder: { path: "/d" } }, { zr_sharing_publish_dir: "/d" }],
    [{ publishTime: "25:00", folder: "/d" }, null],
    ["on_date", null],
  ])("merges the older preferences %j", (raw, patch) => {
    const base = { ...DEFAULT_SETTINGS, zr_sharing_enabled: true };
    expect(mergeLegacy(base, raw)).toEqual(patch === null ? null : { ...base, ...patch });
  });
});

describe("the queue's sessions: due or to come, and those compiled with LaTeX errors", () => {
  const item = (date: string, publishAt: string) => ({ id: date, classe: "6a", date, publishAt, status: "pending" });
  it("puts a session whose publication time has passed apart from those to come", () => {
    const now = Date.parse("2026-12-17T07:00:00+01:00");
    const { due, upcoming } = splitDue([item("02_11_2026", "2026-11-02T06:00:00+01:00"), item("18_12_2026", "2026-12-18T06:00:00+01:00"), item("x", "bientôt")], now);
    expect(due.map((i) => i.date)).toEqual(["02_11_2026"]);
    expect(upcoming.map((i) => i.date)).toEqual(["18_12_2026", "x"]);
  });
  it("reads the sessions whose PDF came with LaTeX errors from the class's periods", () => {
    const answer = { periods: [{ sessions: [{ date: "02_11_2026", latexErrors: true }, { date: "06_11_2026" }] }, { sessions: [{ date: "04_12_2026", latexErrors: true }] }] };
    expect(erroredSessions("6a", answer)).toEqual([sessionKey("6a", "02_11_2026"), sessionKey("6a", "04_12_2026")]);
    expect(erroredSessions("6a", null)).toEqual([]);
  });
});
