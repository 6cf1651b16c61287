// Panel "Astuces LaTeX": snippets copied to the clipboard and added to a field.
import { useState } from "react";
import { notify } from "../lib/notices";
import "./LatexTips.css";

export type TipTarget = "variables" | "statement" | "solution";

export interface Tip {
  shown: string;
  description: string;
  target: TipTarget | null;
  /** What a click inserts, when it differs from the shown text. */
  insert?: string;
}

export interface TipGroup {
  title: string;
  open: boolean;
  tips: Tip[];
}

const env = (name: string, body: string) => `\\begin{${name}}\n\t${body}\n\\end{${name}}`;

const V: TipTarget = "variables";
const S: TipTarget = "statement";
const C: TipTarget = "solution";

export const TIP_GROUPS: TipGroup[] = [
  {
    title: "Variables",
    open: true,
    tips: [
      { shown: "\\def\\n{2<=x<=19 int}", description: "Entier de 2 à 19 (bornes incluses)", target: V },
      { shown: "\\def\\x{1<=x<=2 float decimalesD1}", description: "Décimal de 1 à 2, au dixième (bornes incluses)", target: V },
      { shown: "\\def\\f{2<=x<=19 frac}", description: "Fraction : numérateur et dénominateur de 2 à 19", target: V },
      { shown: "\\def\\m[a, b, c]", description: "Choix dans une liste", target: V, insert: "\\def\\m[valeur1, valeur2, valeur3]" },
    ],
  },
  {
    title: "Options variables",
    open: false,
    tips: [
      { shown: "decimalesG2", description: "Chiffres partie entière", target: V, insert: " decimalesG2" },
      { shown: "decimalesD2", description: "Chiffres après virgule", target: V, insert: " decimalesD2" },
      { shown: "x!=5", description: "Exclure une valeur", target: V, insert: " x!=5" },
      { shown: "x!=\\n", description: "Exclure valeur d'une autre var", target: V, insert: " x!=\\n" },
    ],
  },
  {
    title: "ArithmeticNumber",
    open: false,
    tips: [
      {
        shown: "ArithmeticNumber(...)",
        description: "Nombre par facteurs premiers",
        target: V,
        insert: ["ArithmeticNumber(", "\tallowed_generators=[2, 3, 5, 7],", "\tprime_length=[2, 4],", "\tinf=10,", "\tsup=500,", '\tname="n"', ")"].join("\n"),
      },
    ],
  },
  {
    title: "Utiliser les variables",
    open: true,
    tips: [
      { shown: "\\n", description: "Insérer la variable n", target: S },
      { shown: "$\\dfrac{\\n}{\\d}$", description: "Fraction avec variables", target: S },
      { shown: "$\\n \\times \\d$", description: "Multiplication", target: S },
    ],
  },
  {
    title: "LaTeX maths",
    open: true,
    tips: [
      { shown: "$...$", description: "Maths en ligne", target: S, insert: "$  $" },
      { shown: "\\dfrac{a}{b}", description: "Fraction", target: S, insert: "\\dfrac{}{}" },
      { shown: "\\sqrt{x}", description: "Racine carrée", target: S, insert: "\\sqrt{}" },
      { shown: "x^{2}", description: "Exposant", target: S, insert: "^{}" },
      { shown: "x_{i}", description: "Indice", target: S, insert: "_{}" },
      { shown: "\\times", description: "Signe multiplication", target: S, insert: "\\times " },
      { shown: "\\leq / \\geq", description: "Inférieur/supérieur ou égal", target: S, insert: "\\leq " },
      { shown: "\\neq", description: "Différent de", target: S, insert: "\\neq " },
    ],
  },
  {
    title: "Environnements LaTeX",
    open: false,
    tips: [
      { shown: "align*", description: "Équations alignées", target: C, insert: env("align*", "& = \\\\") },
      { shown: "cases", description: "Accolade système", target: C, insert: env("cases", "\\\\") },
      { shown: "itemize", description: "Liste a puces", target: C, insert: env("itemize", "\\item ") },
      { shown: "enumerate", description: "Liste numérotée", target: C, insert: env("enumerate", "\\item ") },
      { shown: "tabular", description: "Tableau", target: C, insert: "\\begin{tabular}{|c|c|}\n\t\\hline\n\t& \\\\\n\t\\hline\n\\end{tabular}" },
    ],
  },
  {
    title: "Macros ZR",
    open: false,
    tips: [
      { shown: "\\Simplification{a}{b}", description: "Simplifier fraction a/b", target: C, insert: "\\Simplification{\\n}{\\d}" },
      { shown: "\\begin{crep}...\\end{crep}", description: "Bloc correction", target: C, insert: env("crep", "") },
      { shown: "\\textbf{...}", description: "Gras", target: S, insert: "\\textbf{}" },
      { shown: "\\textit{...}", description: "Italique", target: S, insert: "\\textit{}" },
      { shown: "\\underline{...}", description: "Souligne", target: S, insert: "\\underline{}" },
    ],
  },
  {
    title: "Structure .sty",
    open: false,
    tips: [
      { shown: "%%", description: "Séparateur de sections", target: null },
      { shown: "%court", description: "Début section énoncé", target: null },
      { shown: "%help", description: "Début section solution", target: null },
      { shown: "%qcm", description: "Début section QCM (optionnel)", target: null },
    ],
  },
];

export const tipText = (t: Tip) => t.insert ?? t.shown;

export function LatexTips({ onInsert, onClose }: { onInsert?: (text: string, target: TipTarget) => void; onClose?: () => void }) {
  const [open, setOpen] = useState(() => TIP_GROUPS.map((g) => g.open));

  function use(t: Tip) {
    const text = tipText(t);
    void navigator.clipboard?.writeText(text).catch(() => undefined);
    notify("success", "Copie", `${t.shown} copie dans le presse-papier`, 1500);
    if (t.target) onInsert?.(text, t.target);
  }

  return (
    <aside className="tips-panel" aria-label="Astuces LaTeX">
      <div className="tips-panel-head">
        <strong>Astuces LaTeX</strong>
        {onClose && (
          <button className="btn small ghost" onClick={onClose} aria-label="Fermer les astuces">
            ×
          </button>
        )}
      </div>
      <div className="tips-panel-body">
        {TIP_GROUPS.map((g, i) => (
          <section key={g.title} className="tips-panel-group">
            <button className="tips-panel-title" aria-expanded={open[i]} onClick={() => setOpen((o) => o.map((v, j) => (j === i ? !v : v)))}>
              <span aria-hidden="true">{open[i] ? "▾" : "▸"}</span> {g.title}
            </button>
            {open[i] &&
              g.tips.map((t) => (
                <button key={t.shown} className="latex-tip" title={t.description} onClick={() => use(t)}>
                  <code>{t.shown}</code>
                  <span className="muted small">{t.description}</span>
                </button>
              ))}
          </section>
        ))}
      </div>
      <div className="tips-panel-foot muted small">Click = copier dans le presse-papier</div>
    </aside>
  );
}
