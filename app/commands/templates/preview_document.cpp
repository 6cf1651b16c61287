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

constexpr std::string_view kDocument = R"TEX(
\documentclass[12pt]{article}
\usepackage{geometry}
\geometry{paperwidth=18cm, paperheight=8.7cm, margin=0.2cm}
\usepackage{lumidexZR}
\usepackage{lumidex-fonts}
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

% ---------------------------------------------------------------- integers
% absolute value of an integer expression
\newcommand{\absnum}[1]{\ifnum\numexpr#1\relax<0 \the\numexpr0-(#1)\relax\else\the\numexpr#1\relax\fi}
% the smaller of two integer expressions
\newcommand{\minnum}[2]{\ifnum\numexpr#1\relax<\numexpr#2\relax \the\numexpr#1\relax\else\the\numexpr#2\relax\fi}
% greatest common divisor (Euclid): gcd(a, 0) = |a|, gcd(a, b) = gcd(b, a - (a/b)*b)
\newcommand{\gcdcalc}[2]{\ifnum\numexpr#2\relax=0 \absnum{#1}\else\gcdcalcstep{#1}{#2}\fi}
\newcommand{\gcdcalcstep}[2]{%
  \edef\gcdcalcargs{{\the\numexpr#2\relax}{\the\numexpr(#1) - ((#1)/(#2))*(#2)\relax}}%
  \expandafter\gcdcalc\gcdcalcargs}

% ---------------------------------------------------------------- unit prefixes
\ExplSyntaxOn
\NewDocumentCommand{\mprefix}{m}{
  \int_case:nnF {#1}
    {
      {-12}{pico} {-9}{nano} {-6}{micro} {-3}{milli} {-2}{centi} {-1}{deci} {0}{}
      {1}{deca} {2}{hecto} {3}{kilo} {6}{mega} {9}{giga} {12}{tera}
    }
    {Valeur~inconnue}
}
\ExplSyntaxOff

% ---------------------------------------------------------------- literal expressions
\begin{luacode*}
local macro_names = {"na", "nb", "nc", "nd", "ne", "puisxa", "puisxb", "puisxc", "puisxd", "puisxe"}

function getMacroValue(name)
  local v = token.get_macro(name)
  if v == nil then return nil end
  return (v:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function simplify(e, multsym)
  local prev
  repeat
    prev = e
    e = e:gsub("%s+", "")
    e = e:gsub("%+%-", "-"):gsub("%-%-", "+"):gsub("%-%+", "-"):gsub("%+%+", "+")
    e = e:gsub("%(%+", "(")
    e = e:gsub("%+%((%-[%d%.]+)%)", "%1"):gsub("%-%(%-([%d%.]+)%)", "+%1"):gsub("^%((%-[%d%.]+)%)", "%1")
    e = e:gsub("^1%*(%a)", "%1"):gsub("([%+%-%(])1%*(%a)", "%1%2")
    e = e:gsub("%^1([^%d])", "%1"):gsub("%^1$", "")
    e = e:gsub("(%a)%^0([^%d])", "1%2"):gsub("(%a)%^0$", "1")
    e = e:gsub("^1(%a)", "%1"):gsub("([%+%-%(%*])1(%a)", "%1%2")
    e = e:gsub("%*1([^%d])", "%1"):gsub("%*1$", "")
    e = e:gsub("%(([%a%d]+)%)", "%1")
  until e == prev
  e = e:gsub("^%+", "")
  e = e:gsub("%^(%d%d+)", "^{%1}")
  e = e:gsub("%*", multsym)
  return e
end

function affSimpExpr(expr, multsym)
  local e = expr
  for _, name in ipairs(macro_names) do
    local v = getMacroValue(name)
    if v ~= nil then e = e:gsub("%f[%a]" .. name .. "%f[%A]", "(" .. v .. ")") end
  end
  if multsym == nil or multsym == "" then multsym = " " end
  tex.sprint(simplify(e, multsym))
end
\end{luacode*}
\newcommand{\affSimpExpr}[2][]{%
  \directlua{affSimpExpr("\luaescapestring{\detokenize{#2}}", "\luaescapestring{\detokenize{#1}}")}}

% distributivity: \na x^{\puisxa} (\nb x^{\puisxb} \signe \nc x^{\puisxc})
\ExplSyntaxOn
\int_new:N \l_zr_distrib_a_int
\int_new:N \l_zr_distrib_b_int
\int_new:N \l_zr_distrib_pa_int
\int_new:N \l_zr_distrib_pb_int
\NewDocumentCommand{\setupDistribExpr}{}{
  \int_set:Nn \l_zr_distrib_a_int { (\na) * (\nb) }
  \int_set:Nn \l_zr_distrib_b_int { (\na) * (\signe 1) * (\nc) }
  \int_set:Nn \l_zr_distrib_pa_int { (\puisxa) + (\puisxb) }
  \int_set:Nn \l_zr_distrib_pb_int { (\puisxa) + (\puisxc) }
}
\cs_new:Npn \zr_term:nn #1#2
  {
    \int_case:nnF {#1} { {1}{} {-1}{-} } { \int_use:N #1 }
    \int_compare:nNnTF {#2} = {0}
      { \int_compare:nNnT { \int_abs:n {#1} } = {1} {1} }
      { x \int_compare:nNnF {#2} = {1} { \sp{ \int_eval:n {#2} } } }
  }
\NewDocumentCommand{\distribExpr}{}{
  \setupDistribExpr
  \zr_term:nn { \l_zr_distrib_a_int } { \l_zr_distrib_pa_int }
  \int_compare:nNnF { \l_zr_distrib_b_int } < {0} {+}
  \zr_term:nn { \l_zr_distrib_b_int } { \l_zr_distrib_pb_int }
}
\ExplSyntaxOff

% ---------------------------------------------------------------- square roots and divisors
\begin{luacode*}
racine = {n = 0, carre = 1, reste = 0}

function decompose_racine(n)
  n = math.floor(tonumber(n) or 0)
  local a = 1
  local k = 2
  while k * k <= n do
    if n % (k * k) == 0 then a = k end
    k = k + 1
  end
  racine.n = n
  racine.carre = a
  racine.reste = (a > 0) and (n // (a * a)) or n
end

function afficher_carres()
  tex.sprint("\\sqrt{" .. racine.n .. "} = \\sqrt{" .. racine.carre .. "^{2} \\times " .. racine.reste .. "}")
end

function afficher_racines_separees()
  tex.sprint("\\sqrt{" .. racine.carre .. "^{2}} \\times \\sqrt{" .. racine.reste .. "}")
end

function afficher_produit_simplifie()
  if racine.reste == 1 then
    tex.sprint(tostring(racine.carre))
  elseif racine.carre == 1 then
    tex.sprint("\\sqrt{" .. racine.reste .. "}")
  else
    tex.sprint(racine.carre .. "\\sqrt{" .. racine.reste .. "}")
  end
end

function generate_divisors_table(n)
  n = math.floor(tonumber(n) or 0)
  local rows = {}
  local d = 1
  while d * d <= n do
    if n % d == 0 then rows[#rows + 1] = d .. " & " .. (n // d) .. " \\\\" end
    d = d + 1
  end
  tex.sprint("\\begin{tabular}{|c|c|}\\hline ")
  tex.sprint(table.concat(rows, " \\hline "))
  tex.sprint(" \\hline\\end{tabular}")
end

function critere_divisibilite(d, n)
  d = math.floor(tonumber(d) or 0)
  local s = tostring(math.floor(tonumber(n) or 0))
  local digits = 0
  for c in s:gmatch("%d") do digits = digits + tonumber(c) end
  local last = tonumber(s:sub(-1)) or 0
  local last2 = tonumber(s:sub(-2)) or 0
  local yes = function(b) return b and "est" or "n'est pas" end
  if d == 2 then
    tex.sprint(s .. " se termine par " .. last .. " : il " .. yes(last % 2 == 0) .. " divisible par 2.")
  elseif d == 3 or d == 9 then
    tex.sprint("La somme des chiffres de " .. s .. " vaut " .. digits .. " : " .. s .. " " ..
      yes(digits % d == 0) .. " divisible par " .. d .. ".")
  elseif d == 4 then
    tex.sprint("Le nombre form\\'e par les deux derniers chiffres de " .. s .. " est " .. last2 .. " : " .. s ..
      " " .. yes(last2 % 4 == 0) .. " divisible par 4.")
  elseif d == 5 then
    tex.sprint(s .. " se termine par " .. last .. " : il " .. yes(last == 0 or last == 5) .. " divisible par 5.")
  elseif d == 6 then
    tex.sprint(s .. " " .. yes(last % 2 == 0 and digits % 3 == 0) ..
      " divisible par 2 et par 3 : il " .. yes(last % 2 == 0 and digits % 3 == 0) .. " divisible par 6.")
  else
    tex.sprint("Aucun crit\\`ere ne fonctionne.")
  end
end
\end{luacode*}
\newcommand{\CalculerDecomposition}[1]{\directlua{decompose_racine("\luaescapestring{#1}")}}
\newcommand{\AfficherCarres}{\directlua{afficher_carres()}}
\newcommand{\AfficherRacinesSeparees}{\directlua{afficher_racines_separees()}}
\newcommand{\AfficherProduitSimplifie}{\directlua{afficher_produit_simplifie()}}
\newcommand{\divisorstable}[1]{\directlua{generate_divisors_table("\luaescapestring{#1}")}}
\newcommand{\criteredivisibilite}[2]{\directlua{critere_divisibilite("\luaescapestring{#1}", "\luaescapestring{#2}")}}

% ---------------------------------------------------------------- word problems
\newcommand{\munite}{}
\newcommand{\intro}{}
\newcommand{\vend}{}
\newcommand{\tousSes}{}
\newcommand{\oeufs}{}
\newcommand{\labelvente}{}
\ExplSyntaxOn
\NewDocumentCommand{\marchandcmd}{m}{
  \str_case:nnF {#1}
    {
      {marchand}{
        \gdef\munite{kg} \gdef\intro{Un~marchand~de~fruits}
        \gdef\vend{vend} \gdef\tousSes{tous~ses~fruits}
        \gdef\oeufs{fruits} \gdef\labelvente{Prix~au~kilogramme}
      }
      {agriculteur}{
        \gdef\munite{douzaines} \gdef\intro{Un~agriculteur}
        \gdef\vend{vend} \gdef\tousSes{tous~ses~oeufs}
        \gdef\oeufs{oeufs} \gdef\labelvente{Prix~de~la~douzaine}
      }
      {boulanger}{
        \gdef\munite{pi\`eces} \gdef\intro{Un~boulanger}
        \gdef\vend{vend} \gdef\tousSes{toutes~ses~baguettes}
        \gdef\oeufs{baguettes} \gdef\labelvente{Prix~de~la~baguette}
      }
    }
    { \textcolor{red}{\textbf{Metier~inconnu~:~#1}} }
}

% signs and powers
\NewDocumentCommand{\para}{m}{ \int_compare:nNnTF {#1} < {0} { (\int_eval:n {#1}) } { \int_eval:n {#1} } }
\NewDocumentCommand{\expa}{mm}{
  \int_case:nnF {#2} { {0}{} {1}{#1} } { #1 \sp{ \int_eval:n {#2} } }
}
\NewDocumentCommand{\expan}{mm}{
  \int_case:nnF {#1} { {1}{} {-1}{-} } { \int_eval:n {#1} }
  \int_case:nnF {#2} { {0}{ \int_compare:nNnT { \int_abs:n {#1} } = {1} {1} } {1}{x} } { x \sp{ \int_eval:n {#2} } }
}
\NewDocumentCommand{\finalsigne}{m}{ \int_compare:nNnTF {#1} < {0} {-} {+} }
% true branch when the body holds the calculator mark
\NewDocumentCommand{\ZRifcalc}{+m +m +m}{ \tl_if_in:nnTF {#1} {\calculatriceAutorisee} {#2} {#3} }
\ExplSyntaxOff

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
      fonttitle=\bfseries, title={Reponses :}, left=4pt, right=4pt, top=2pt, bottom=2pt]
    #1
  \end{tcolorbox}}
\getRandomIconPath
\renewcommand{\boiteZRA}[1]{%
  \begin{tcolorbox}[enhanced, nobeforeafter, width=8.2cm, height=4cm, colback=white,
      colframe=\boitereponsecouleur, colbacktitle=\boitereponsecouleur, coltitle=white,
      fonttitle=\bfseries, title={\hspace{0.8cm}Reponses :}, left=4pt, right=4pt, top=2pt, bottom=2pt,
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
\newcommand{\cperso}[1]{\num{\fpeval{#1}}}
\sisetup{output-decimal-marker={,}}
\newcommand{\fracrep}[2]{\dfrac{#1}{#2}}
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
\boiteZRdet{Solution detaillee de la question 1 :}{
%question1

\noindent\tikz{\draw[dashed, customBackground] (0,0) -- (\linewidth,0);}

\begin{multicols}{2}
%details1
\end{multicols}
}
\end{document}
)TEX";

}  // namespace

std::string_view builtin_preview_document() { return kDocument; }

}  // namespace vz::templates
