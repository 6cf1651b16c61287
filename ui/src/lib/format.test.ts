import { describe, expect, it } from "vitest";
import { shownTheme } from "./format";

describe("shownTheme", () => {
  it.each([
    ["Fractions", "Fractions"],
    ["  Pourcentages \n", "Pourcentages"],
    ['categorie = "Nombres"\ntheme_court = "Addition"\ntheme = "Addition d\'entiers"', "Addition d'entiers"],
    ['categorie = "Nombres"\ntheme_court = "Addition"', "Addition"],
    ['categorie = "Calcul litteral"\nprogramme = "4e"', "Calcul litteral"],
    ['theme = "Le \\"bon\\" thème"', 'Le "bon" thème'],
    ["", ""],
    [undefined, ""],
  ])("%j → %j", (raw, shown) => expect(shownTheme(raw)).toBe(shown));
});
