// The built-in preview document of a template: an 18 cm x 8.7 cm card with three question boxes,
// the answers box and, on a second page, the detailed solution of the first question.
//
// It relies on lumidexZR / lumidex-fonts for tcolorbox, TikZ, multicol and the icon helpers, and
// loads the other packages it uses itself (a second \usepackage of a package already loaded by
// lumidexZR changes nothing). fontawesome5 is optional: when it is not installed the calculator
// mark falls back to a plain text label.
#include "app/commands/templates/templates.hpp"

namespace vz::templates {

namespace {

// The sizes depend on each other. Inside the 0.2 cm margins the page leaves 17.6 cm by 8.3 cm: two
// columns of 8.65 cm with a 0.3 cm gap, each holding a box 8.2 cm wide. Two rows of 4 cm and the
// 0.1 cm space take 8.1 cm, so 0.2 cm is left; that is why \multicolsep is zero, and higher boxes
// would push the second row to another page. The LaTeX text must not contain the raw string's
// closing sequence, a parenthesis followed by TEX and a quote.
constexpr std::string_view kDocument = R"TEX(
\documentclass[12pt]{article}
\usepackage{geometry}
\geometry{paperwidth=18cm, paperheight=8.7cm, margin=0.2cm}
\usepackage{lumidexZR}
\usepackage{lumidex-fonts}
% The macros that statements may use (\cperso, \fracrep, \gcdcalc, \affSimpExpr, \mprefix, ...):
% the same package serves the six layouts, the built-in series document and the evaluation sheet,
% so a template that previews here compiles in each of them.
\usepackage{lumidexZR-enonces}
\usepackage{pagecolor}
\usepackage{expl3}
\usepackage{xparse}
\usepackage{luacode}
\usepackage{xstring}
\usepackage{ifthen}
\usepackage{intcalc}
\usepackage{fp}
\usepackage{xlop}
\usepackage{enumitem}
\usepackage{multicol}
\usepackage{tcolorbox}
\tcbuselibrary{skins,breakable}
\pagestyle{empty}
\setlength{\multicolsep}{0pt}
\setlength{\columnsep}{0.3cm}

% ---------------------------------------------------------------- boxes
\definecolor{customBackground}{RGB}{0, 43, 54}
\newcommand{\boiteZRdetcouleur}{customBackground}
\newcommand{\boiteZRdet}[2]{%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=17.5cm, colback=white, colframe=\boiteZRdetcouleur,
      colbacktitle=\boiteZRdetcouleur, coltitle=white, fonttitle=\bfseries, title={#1},
      left=4pt, right=4pt, top=2pt, bottom=2pt]
    #2
  \end{tcolorbox}}
\newif\ifcalcAllowed
% true branch when the body holds the calculator mark
\ExplSyntaxOn
\NewDocumentCommand{\ZRifcalc}{+m +m +m}{ \tl_if_in:nnTF {#1} {\calculatriceAutorisee} {#2} {#3} }
\ExplSyntaxOff
\newcommand{\calculatriceAutorisee}{\global\calcAllowedtrue}
\newcommand{\boiteZRQ}[2]{%
  \ZRifcalc{#2}%
    {\def\ZRQtitle{#1\hfill\includegraphics[height=0.45cm]{\myiconpath}}}%
    {\def\ZRQtitle{#1}}%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=8.2cm, height=4cm, valign=center, colback=white,
      colframe=customBackground!60!white, colbacktitle=customBackground!80!white, coltitle=white,
      fonttitle=\bfseries, title={\ZRQtitle}, left=4pt, right=4pt, top=2pt, bottom=2pt]
    #2
  \end{tcolorbox}}
\newcommand{\boitereponsecouleur}{red!75!black}
\newcommand{\boiteZRA}[1]{%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=8.2cm, height=4cm, colback=white,
      colframe=\boitereponsecouleur, colbacktitle=\boitereponsecouleur, coltitle=white,
      fonttitle=\bfseries, title={Réponses :}, left=4pt, right=4pt, top=2pt, bottom=2pt]
    #1
  \end{tcolorbox}}
\getRandomIconPath
\renewcommand{\boiteZRA}[1]{%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=8.2cm, height=4cm, colback=white,
      colframe=\boitereponsecouleur, colbacktitle=\boitereponsecouleur, coltitle=white,
      fonttitle=\bfseries, title={\hspace{0.8cm}Réponses :}, left=4pt, right=4pt, top=2pt, bottom=2pt,
      overlay={\node[anchor=north west, inner sep=1pt] at (frame.north west)
        {\includegraphics[height=0.6cm]{\myiconpath}};}]
    #1
  \end{tcolorbox}}
\newcommand{\boiteQzeroFA}[1]{%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=8.2cm, height=4cm, colback=white,
      colframe=\boitereponsecouleur, valign=center, halign=center]
    \includegraphics[height=2.5cm]{\myiconpath}#1
  \end{tcolorbox}}
\newsavebox{\itemboxcontent}
\newenvironment{itembox}{\begin{lrbox}{\itemboxcontent}}{\end{lrbox}%
  \colorbox{customBackground}{\makebox[0.7cm]{\color{white}\bfseries\usebox{\itemboxcontent}}}}

% ---------------------------------------------------------------- numbers
\usepackage{graphicx}
\IfFileExists{fontawesome5.sty}{\usepackage{fontawesome5}}{}
\providecommand{\faCalculator}{\textsf{calc.}}
\usepackage{siunitx}
\usepackage{xfp}
\sisetup{output-decimal-marker={,}}
\opset{decimalsepsymbol={,}}

\begin{document}
%metadata
\pagecolor{customBackground}
\begin{multicols}{2}
\boiteZRQ{Question 1 :}{
%question1
}

\boiteZRQ{Question 2 :}{
%question2
}
\end{multicols}
\vspace{0.1cm}
\begin{multicols}{2}
\boiteZRQ{Question 3 :}{
%question3
}

\boiteZRA{
\begin{itemize}[leftmargin=1cm, labelsep=0.2cm, itemsep=2pt, topsep=2pt]
\item[{\raisebox{-0.1cm}{\begin{itembox}1.\end{itembox}}}]
%reponse1
\end{itemize}
}
\end{multicols}
\newpage
\boiteZRdet{Solution détaillée de la question 1 :}{
%question1

\noindent\tikz{\draw[dashed, customBackground] (0,0) -- (\linewidth,0);}

\begin{multicols}{2}
%details1
\end{multicols}
}
\end{document}
)TEX";

}  // namespace

// The view points at a constant that lives as long as the program, so callers may keep it;
// fill_single_question_preview copies it into a string before filling it. That function replaces
// %question1 in both places, the first box and the solution page, then %reponse1 and %details1.
// The markers for questions 2 and 3 stay, and as LaTeX comments they leave their boxes empty. Each
// marker stands alone on its line because an unfilled one hides whatever follows it there, a
// closing brace included. The document has no %theme% marker, so the theme does not show in it.
std::string_view builtin_preview_document() { return kDocument; }

}  // namespace vz::templates
