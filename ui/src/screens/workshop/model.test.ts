import { describe, expect, it } from "vitest";
import { basketNotice, canChooseQuestions, countForKind, countForMax, countWarning, fileStem, initialCount, kindInfo, preview, typedCount } from "./model";

describe("fileStem", () => {
  it.each([
    ["Calcul mental 6e A", "calcul-mental-6e-a"],
    ["Fractions élèves : série n°2 !", "fractions-eleves-serie-n-2"],
    ["Équations + inéquations", "equations-inequations"],
    ["a -- b__c", "a-b__c"],
    ["Révision-", "revision"],
    ["---", "ressource"],
    ["", "ressource"],
    ["€ ! ?", "ressource"],
  ])("%j -> %j", (name, stem) => expect(fileStem(name)).toBe(stem));
});

describe("count rules", () => {
  it("starts at 10 and takes a kind's default within its maximum", () => {
    expect(initialCount()).toEqual({ value: 10, byUser: false });
    expect(countForKind(kindInfo("revelation")!).value).toBe(5);
    expect(countForKind(kindInfo("flashcards")!).value).toBe(16);
    expect(countForKind(kindInfo("questionnaire")!).value).toBe(10);
  });

  it.each([
    [{ value: 10, byUser: false }, 4, 4],
    [{ value: 3, byUser: false }, 12, 12],
    [{ value: 8, byUser: true }, 5, 5],
    [{ value: 3, byUser: true }, 12, 3],
  ])("a new maximum on %j, max %i -> %i", (count, max, expected) => expect(countForMax(count, max).value).toBe(expected));

  it.each([
    ["revelation", 20, null],
    ["revelation", 21, "Le format révélation est limité à 20 questions."],
    ["diaporama", 39, null],
    ["diaporama", 40, "N x durée donne un diaporama très long — vérifiez la durée totale avant de compiler."],
    ["questionnaire", 100, null],
  ])("warning for %s with %i questions", (kind, n, warning) => expect(countWarning(kindInfo(kind), n)).toBe(warning));

  it.each([
    [{ name: "Fiche", count: 5, kind: kindInfo("revelation"), hasBaseModel: true, model: null }, true],
    [{ name: "Fiche", count: 21, kind: kindInfo("revelation"), hasBaseModel: true, model: null }, false],
    [{ name: "Fiche", count: 5, kind: kindInfo("revelation"), hasBaseModel: false, model: null }, false],
    [{ name: "  ", count: 5, kind: kindInfo("revelation"), hasBaseModel: true, model: null }, false],
    [{ name: "Fiche", count: 0, kind: kindInfo("questionnaire"), hasBaseModel: true, model: null }, false],
    [{ name: "Fiche", count: 6, kind: null, hasBaseModel: false, model: { path: "m.tex", name: "m.tex", capacity: 6 } }, true],
    [{ name: "Fiche", count: 7, kind: null, hasBaseModel: false, model: { path: "m.tex", name: "m.tex", capacity: 6 } }, false],
    [{ name: "Fiche", count: 1, kind: null, hasBaseModel: true, model: { path: "m.tex", name: "m.tex", capacity: 0 } }, false],
  ])("step 1 leads on: %j -> %s", (s, ok) => expect(canChooseQuestions(s)).toBe(ok));

  it("reads a typed count as the user's", () => {
    expect(typedCount("12")).toEqual({ value: 12, byUser: true });
    expect(typedCount("abc").value).toBe(0);
  });
});

describe("basketNotice", () => {
  it.each([
    [5, 5, "Chaque question proviendra d'un template distinct."],
    [6, 5, "Chaque question proviendra d'un template distinct."],
    [5, 12, "Pas assez de templates dans le panier : certains seront utilisés plusieurs fois avec des variantes distinctes."],
  ])("%i templates for %i questions", (size, count, text) => expect(basketNotice(size, count)).toBe(text));
});

describe("statement preview", () => {
  it.each([
    ["%version 1 - Court\n\\def\\a{921}\nCalculer la somme $\\a + 7$.", "Calculer la somme $921 + 7$."],
    ["%version 2\n\\def\\n{3}\n\\def\\d{4}\nSimplifier $\\dfrac{\\n}{\\d}$.", "Simplifier $\\dfrac{3}{4}$."],
    ["Donner le double\nde quarante.", "Donner le double de quarante."],
  ])("%j", (text, shown) => expect(preview(text)).toBe(shown));
});
