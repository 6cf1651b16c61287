import { describe, expect, it } from "vitest";
import { shownStatement, shownTheme } from "./format";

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

describe("shownStatement", () => {
  it.each([
    ["%version 1 - Court\n\\def\\a{40}\n\\def\\b{70}\nCalculer $\\a + \\b$.", "Calculer $40 + 70$."],
    ["%version 1 - Court \\def\\a{40} \\def\\b{70}\nCalculer $\\a + \\b$.", "Calculer $40 + 70$."],
    ["Remise de 10\\% sur \\def\\p{25}\\p euros", "Remise de 10\\% sur 25 euros"],
  ])("%j", (text, shown) => expect(shownStatement(text)).toBe(shown));
});
