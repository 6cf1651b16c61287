/// <reference types="vite/client" />
// What the page shows is written in French with its accents: its own texts, the labels the
// planning stores without them ("Periode 1", "Noel"), and "avant d'ouvrir" where a verb starts
// with a vowel.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { UnsavedQuestion } from "../components/Dialog";
import { shownLabel } from "./format";

afterEach(cleanup);

// French words as they read without their accents (none is an English word or a key of ours).
const UNACCENTED = new RegExp(String.raw`(?<![\p{L}\p{N}_])(ecran|activite|planifiees?|generees?|compilees?|enonce|reponses?|prenom|periode|evaluation|echec|eleve|echouee|verifiez|parametres|deja|etre|tres|apres|reussie?|donnees|resultats?|numero|selectionnee?|modeles?|series?|seances?|themes?|reduire|editeur|defaut|creer|telecharg\w*|parametre)(?![\p{L}\p{N}_])`, "iu");

// The string literals of a source (quotes, apostrophes and backticks, escapes kept out, comments
// skipped), each with the code just before it, and the code with every literal blanked.
function scan(source: string): { literals: { text: string; before: string }[]; code: string } {
  const literals: { text: string; before: string }[] = [];
  let code = "";
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === "/" && source[i + 1] === "/") {
      while (i < source.length && source[i] !== "\n") i++;
      code += "\n";
    } else if (c === "/" && source[i + 1] === "*") {
      i = source.indexOf("*/", i + 2);
      if (i < 0) break;
      i++;
    } else if (c === '"' || c === "'" || c === "`") {
      let text = "";
      let j = i + 1;
      for (; j < source.length && source[j] !== c; j++) {
        if (source[j] === "\\") j++;
        else if (c === "`" && source[j] === "$" && source[j + 1] === "{") {
          let depth = 0;
          for (; j < source.length; j++) {
            if (source[j] === "{") depth++;
            else if (source[j] === "}" && --depth === 0) break;
          }
          text += " ";
        } else if (c !== "`" && source[j] === "\n") break;
        else text += source[j];
      }
      literals.push({ text, before: code.slice(-30) });
      code += c + c;
      i = j;
    } else code += c;
  }
  return { literals, code };
}

// Texts of a source that a person reads: the text between tags, the quoted texts that read as a
// sentence, and the labels, titles and messages given as one word.
function shownTexts(source: string): string[] {
  const { literals, code } = scan(source);
  const out: string[] = [];
  for (const m of code.matchAll(/>([^<>{}]*[A-Za-zÀ-ÿ][^<>{}]*)</g)) if (!/[=&|;()"'`]/.test(m[1])) out.push(m[1].trim());
  for (const { text, before } of literals) {
    const named = /(label|title|placeholder|aria-label|text|description|hint)\s*[=:]\s*\{?\s*$/.test(before);
    const sentence = / /.test(text.trim()) && !/^[a-z0-9_-]+( [a-z0-9_-]+)*$/.test(text.trim()) && !/className=\{?`?\s*$/.test(before);
    if (named || sentence) out.push(text);
  }
  return out;
}

const sources = import.meta.glob(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx"], { query: "?raw", import: "default", eager: true }) as Record<string, string>;

describe("French texts", () => {
  it("finds the unaccented words of a sentence and not the names", () => {
    expect(shownTexts(`<button>Plein ecran</button>`).some((t) => UNACCENTED.test(t))).toBe(true);
    expect(shownTexts(`notify("info", "14 sessions planifiees, 0 generees")`).some((t) => UNACCENTED.test(t))).toBe(true);
    expect(shownTexts(`<FormField label="Enonce" />`).some((t) => UNACCENTED.test(t))).toBe(true);
    expect(shownTexts(`const k = q.reponse; <div className="latex-field reponse">Réponse</div>`).some((t) => UNACCENTED.test(t))).toBe(false);
  });

  it("every text the page shows carries its accents", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(50);
    const faults = Object.entries(sources).flatMap(([file, text]) => shownTexts(text).filter((t) => UNACCENTED.test(t)).map((t) => `${file}: ${t}`));
    expect(faults).toEqual([]);
  });

  it("shows the planning's stored labels with their accents and leaves the rest as typed", () => {
    for (const [stored, shown] of [
      ["Periode 1", "Période 1"],
      ["Noel", "Noël"],
      ["Ete", "Été"],
      ["Vacances : Noel", "Vacances : Noël"],
      ["Période 2", "Période 2"],
      ["Trimestre d'automne", "Trimestre d'automne"],
      ["Noella", "Noella"],
    ])
      expect(shownLabel(stored)).toBe(shown);
    expect(shownLabel(undefined)).toBe("");
  });

  it("asks before leaving with \"d'\" before a vowel", () => {
    for (const [before, text] of [
      ["ouvrir un autre template", "avant d'ouvrir un autre template ?"],
      ["fermer", "avant de fermer ?"],
      ["quitter cet écran", "avant de quitter cet écran ?"],
    ]) {
      render(<UnsavedQuestion what="Le template" before={before} onCancel={() => undefined} onDiscard={() => undefined} />);
      expect(screen.getByText(/Que souhaitez-vous faire/).textContent).toBe(`Le template a des modifications non sauvegardées. Que souhaitez-vous faire ${text}`);
      cleanup();
    }
  });
});
