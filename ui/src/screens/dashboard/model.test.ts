import { describe, expect, it } from "vitest";
import { alike, distinctColors } from "../../components/charts/ThemeCharts";
import { chartThemes, latestDates, monthlyActivity, monthName, readRecent, stripView, type BankCheck, type BankPhase } from "./model";

const themes = (counts: number[]) => counts.map((count, i) => ({ theme: `T${String.fromCharCode(65 + i)}`, count }));

describe("chartThemes", () => {
  it.each([
    // ten themes: the 8 largest, then the two smallest gathered
    { input: themes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]), sort: "count", want: ["TJ:10", "TI:9", "TH:8", "TG:7", "TF:6", "TE:5", "TD:4", "TC:3", "Autres:3"] },
    { input: themes([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]), sort: "alpha", want: ["TC:3", "TD:4", "TE:5", "TF:6", "TG:7", "TH:8", "TI:9", "TJ:10", "Autres:3"] },
    // few themes: nothing gathered, the sort decides the order
    { input: [{ theme: "Fractions", count: 2 }, { theme: "Aires", count: 5 }, { theme: "Calcul", count: 9 }], sort: "count", want: ["Calcul:9", "Aires:5", "Fractions:2"] },
    { input: [{ theme: "Fractions", count: 2 }, { theme: "Équations", count: 5 }, { theme: "Calcul", count: 9 }], sort: "alpha", want: ["Calcul:9", "Équations:5", "Fractions:2"] },
    // exactly 8 themes, and empty themes left out
    { input: [...themes([3, 3, 3, 3, 3, 3, 3, 3]), { theme: "Vide", count: 0 }], sort: "count", want: ["TA:3", "TB:3", "TC:3", "TD:3", "TE:3", "TF:3", "TG:3", "TH:3"] },
    // a metadata block counts under its theme, with the questions of the plain name
    { input: [{ theme: 'categorie = "Nombres"\ntheme = "Addition"', count: 4 }, { theme: "Addition", count: 1 }], sort: "count", want: ["Addition:5"] },
  ] as const)("$sort of $input.length themes", ({ input, sort, want }) => {
    expect(chartThemes([...input], sort).map((t) => `${t.theme}:${t.count}`)).toEqual(want);
  });

  it("keeps the largest themes whatever the sort, so alphabetical order never pulls a small one in", () => {
    const input = [...themes([9, 9, 9, 9, 9, 9, 9, 9]), { theme: "AAA", count: 1 }];
    expect(chartThemes(input, "alpha").map((t) => t.theme)).toEqual(["TA", "TB", "TC", "TD", "TE", "TF", "TG", "TH", "Autres"]);
  });
});

describe("stripView", () => {
  const c = (installedRevision: number, extra: Partial<BankCheck> = {}): BankCheck => ({ installedRevision, updateAvailable: false, ...extra });
  it.each<[string, BankPhase, BankCheck | null, string, string, string, boolean]>([
    ["first check", "checking", null, "catalogue", "Vérification…", "Vérifier", true],
    ["nothing installed, online", "idle", c(0, { availableRevision: 3, updateAvailable: true }), "catalogue", "Aucun contenu officiel installé", "Télécharger", false],
    ["nothing installed, offline", "idle", c(0, { reason: "offline" }), "catalogue", "Non installé — hors ligne", "Télécharger", true],
    ["installing", "installing", c(0, { availableRevision: 3, updateAvailable: true }), "catalogue", "Mise à jour en cours…", "Télécharger", true],
    ["update available", "idle", c(2, { availableRevision: 3, updateAvailable: true }), "catalogue rév. 2", "Révision 3 disponible", "Mettre à jour le catalogue", false],
    ["installed, offline", "idle", c(2, { reason: "offline" }), "catalogue rév. 2", "Hors ligne", "Vérifier", false],
    ["no service in this build", "idle", c(0, { reason: "not_configured" }), "catalogue", "Le catalogue officiel n'est pas disponible dans cette version.", "Télécharger", true],
    ["installed, no service in this build", "idle", c(2, { reason: "not_configured" }), "catalogue rév. 2", "Le catalogue officiel n'est pas disponible dans cette version.", "Vérifier", true],
    ["up to date", "idle", c(3, { availableRevision: 3 }), "catalogue rév. 3", "À jour", "Vérifier", false],
    ["checking again", "checking", c(3, { availableRevision: 3 }), "catalogue rév. 3", "Vérification…", "Vérifier", true],
  ])("%s", (_, phase, check, label, status, button, disabled) => {
    expect(stripView(phase, check)).toMatchObject({ label, status, button, disabled });
  });
});

describe("dates and months", () => {
  it("orders series dates latest first, without repeats", () => {
    expect(latestDates(["05_10_2026", "28_09_2026", "12_01_2027", "05_10_2026"], 2)).toEqual(["12_01_2027", "05_10_2026"]);
  });
  it("sums the months of the levels in time order", () => {
    expect(monthlyActivity([{ seriesByMonth: [{ month: "10_2026", count: 2 }, { month: "01_2027", count: 1 }] }, { seriesByMonth: [{ month: "10_2026", count: 3 }] }])).toEqual([
      { month: "2026-10", count: 5 },
      { month: "2027-01", count: 1 },
    ]);
  });
});

describe("month names", () => {
  it.each([
    ["2026-09", "septembre 2026"],
    ["2027-01", "janvier 2027"],
    ["2026-12", "décembre 2026"],
    ["2026-13", "2026-13"],
    ["brouillon", "brouillon"],
  ])("%s reads %s", (key, shown) => expect(monthName(key)).toBe(shown));
});

describe("recent series", () => {
  it("keeps each class's dates latest first, by its label, and leaves out classes without one", () => {
    const answer = {
      classes: [
        { classe: "6eb", label: "6e B", dates: ["07_12_2026", "14_12_2026"] },
        { classe: "4b", label: "", dates: ["10_12_2026"] },
        { classe: "5a", label: "5e A", dates: [] },
      ],
    };
    expect(readRecent(answer)).toEqual([
      { classe: "6eb", label: "6e B", dates: ["14_12_2026", "07_12_2026"] },
      { classe: "4b", label: "4b", dates: ["10_12_2026"] },
    ]);
    expect(readRecent(null)).toEqual([]);
  });
});

describe("chart colours", () => {
  it("two themes of one chart never look alike", () => {
    // Two browns of the theme palette side by side, and a level colour given twice.
    const out = distinctColors([
      { label: "Développement simple", count: 3, color: "#6D4C41" },
      { label: "Puissances de dix", count: 2, color: "#795548" },
      { label: "2nde", count: 1, color: "#95A5A6" },
      { label: "1ere", count: 1, color: "#95A5A6" },
      { label: "Fractions", count: 1, color: "#1E88E5" },
    ]);
    expect(out[0].color).toBe("#6D4C41");
    expect(out[4].color).toBe("#1E88E5");
    for (let i = 0; i < out.length; i++) for (let j = 0; j < i; j++) expect(alike(out[i].color!, out[j].color!), `${out[i].label} / ${out[j].label}`).toBe(false);
  });
});
