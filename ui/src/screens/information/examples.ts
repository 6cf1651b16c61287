// The worked template examples of the "Démo STY" carousel: a title, the code lines and what a
// draw gives. A range is written as it draws: both bounds are drawn ("2<=x<=9" gives 2 to 9).
export interface StyExample {
  title: string;
  code: string[];
  result: string;
}

export const STY_EXAMPLES: StyExample[] = [
  { title: "Variables entières", code: ["\\def\\a{2<=x<=9 int}", "\\def\\b{2<=x<=9 int}"], result: "a=7, b=3 -> Énoncé avec 7 et 3" },
  { title: "Variables décimales", code: ["\\def\\x{0.1<=x<=4.9 float decimalesD1}"], result: "x=2.3 -> Calcul avec 2.3" },
  { title: "Fractions aléatoires", code: ["\\def\\f{2<=x<=19 frac}"], result: "f=7/4 -> Simplification" },
  { title: "Liste de choix", code: ["\\def\\op[+, -, \\times]"], result: "op=x -> Opération avec x" },
  { title: "Exclusion de valeurs", code: ["\\def\\n{1<=x<=9 int x!=5 x!=\\d}"], result: "n=3 (ni 5, ni d)" },
  { title: "ArithmeticNumber", code: ["ArithmeticNumber(", "  allowed_generators=[2,3,5],", "  prime_length=[2,3]", ")"], result: "n=60=2^2x3x5" },
  { title: "Énoncé conditionnel", code: ["%court", "Calculer $\\a \\times \\b$.", "%help", "$\\a \\times \\b = \\fpeval{\\a*\\b}$"], result: "Énoncé + correction auto" },
  { title: "QCM automatique", code: ["%qcm", "\\AMCnumericChoices{\\fpeval{\\a+\\b}}{...}"], result: "QCM avec bonne réponse calculée" },
  { title: "Tableau LaTeX", code: ["\\begin{tabular}{|c|c|}", "\\hline", "\\a & \\b \\\\", "\\hline", "\\end{tabular}"], result: "Tableau paramétrable" },
  { title: "Alignement d'équations", code: ["\\begin{align*}", "\\a + \\b &= \\fpeval{\\a+\\b}", "\\end{align*}"], result: "Équations alignées" },
];
