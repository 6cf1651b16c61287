/*
 * Holds the LaTeX source that generated models are assembled from, kept in raw string literals so
 * that backslashes and quotes reach TeX unchanged. Five functions give code for the preamble; the
 * sixth gives text that is typeset in the body. Nothing is substituted here: placeholders between
 * double underscores go out as they stand, and the caller has to fill them in. The boxes use names
 * such as customBackground and \myiconpath that no block defines, so the surrounding model must
 * supply them before a box is drawn.
 */
#include "core/latex/model_kinds.hpp"

#include <string>

namespace vz::latex {

namespace {

// The settings that open a timed slide show, before its boxes.
constexpr std::string_view kTimerSettings = R"zr(
% =====================================================================
% REGLAGES DU DIAPORAMA (modifiables — l'application reecrit ces lignes
% avant compilation pour regler la duree d'affichage de chaque diapo)
%   \ZRtimerSeconds : duree d'affichage de chaque question, en secondes
%   \ZRtimerSteps   : granularite de la barre de temps
%                     (= nombre de pages PDF generees par question ;
%                      par defaut = \ZRtimerSeconds, soit une mise a jour
%                      de la barre et du compte a rebours CHAQUE seconde)
% Le defilement automatique (/Dur) est actif en mode plein ecran dans
% Adobe Acrobat / Foxit. Les pages reponses et solutions ne defilent pas.
% =====================================================================
\def\ZRtimerSeconds{__SECONDS__}
\def\ZRtimerSteps{__STEPS__}
\hypersetup{pdfpagemode=FullScreen} % ouverture directe en plein ecran

)zr";

// The three slide boxes, shared by the timed and the untimed slide shows.
constexpr std::string_view kSlideBoxes = R"zr(
% Boite question pleine diapo
\newcommand\diapoZRQ[2]{%
    \begin{tcolorbox}[nobeforeafter,title=#1,halign title=flush left,
        fonttitle=\Large\bfseries,colbacktitle=customBackground,colframe=customBackground,
        coltitle=white,colback=white,left=10pt,right=10pt,
        height=9cm,width=\linewidth,valign=center,fontupper=\large]
        #2
    \end{tcolorbox}
}
% Boite reponses courtes pleine largeur
\newcommand\diapoZRA[1]{%
    \begin{tcolorbox}[nobeforeafter,title=R\'eponses :,halign title=flush left,
        fonttitle=\bfseries,colbacktitle=\boitereponsecouleur,colframe=customBackground,
        coltitle=white,colback=white,left=8pt,right=8pt,width=\linewidth]
        #1
    \end{tcolorbox}
}
% Solution detaillee, secable (la page diaporama est basse)
\newcommand\diapoZRdet[2]{%
    \begin{tcolorbox}[enhanced,breakable,title=#1,halign title=flush left,
        fonttitle=\bfseries,colbacktitle=\boiteZRdetcouleur,colframe=customBackground,
        coltitle=white,colback=white,left=6pt,right=6pt,width=\linewidth]
        #2
    \end{tcolorbox}
}
)zr";

// The timer bar and the slide that repeats a question box once per step; follows the boxes.
constexpr std::string_view kTimerSlides = R"zr(% Barre de temps restant : etape #1 sur \ZRtimerSteps, + compte a rebours
\newcommand\ZRtimerbar[1]{%
    \noindent\begin{tikzpicture}
        \fill[white,opacity=0.15] (0,0) rectangle (15.6,0.24);
        \fill[orange!85!red] (0,0) rectangle ({15.6*(\ZRtimerSteps-#1+1)/\ZRtimerSteps},0.24);
        \node[white,anchor=west,font=\bfseries] at (15.75,0.12)
            {\fpeval{round(\ZRtimerSeconds*(\ZRtimerSteps-#1+1)/\ZRtimerSteps,0)}~s};
    \end{tikzpicture}%
}
% Une diapo question = \ZRtimerSteps pages PDF a duree \ZRtimerSeconds/\ZRtimerSteps
\newcommand\ZRslide[2]{%
    \foreach \ZRstep in {1,...,\ZRtimerSteps}{%
        \directlua{pdf.setpageattributes("/Dur " .. (\ZRtimerSeconds/\ZRtimerSteps))}%
        \noindent\diapoZRQ{#1}{#2}\par\nointerlineskip
        \ZRtimerbar{\ZRstep}%
        \newpage
    }%
}
)zr";

}  // namespace

// With 30 seconds and 10 steps, \ZRslide makes 10 pages of 3 seconds per question. On step 1 the
// bar is 15.6*(10-1+1)/10 = 15.6 wide and reads 30s; on step 10 it is 1.56 wide and reads 3s, so
// the countdown ends on the last step's share, not on zero. \hypersetup runs as soon as TeX reads
// it, so hyperref must be loaded before this block.
std::string_view timed_slide_block() {
  // The settings already end with an empty line, so substr(1) drops the line feed that opens the
  // boxes. The bar's text has none of its own because the boxes end with one. The joining happens
  // once, on the first call.
  static const std::string kBlock = std::string(kTimerSettings) + std::string(kSlideBoxes.substr(1)) + std::string(kTimerSlides);
  // The view looks into the static string and so outlives the call; a plain local string would
  // leave it dangling.
  return kBlock;
}

// This text is also part of the timed block, so a change to a box reaches both slide shows. A
// model can take only one of the two blocks: \newcommand stops with an error on a name that is
// already defined.
std::string_view shared_slide_block() { return kSlideBoxes; }

// Both boxes are fixed at 4cm by 17.5cm and do not grow with long answers. The icon, 1.5cm wide,
// is centred 0.5cm left of the frame's corner, so it sticks out 1.25cm and covers 0.25cm of the
// box. That overlay relies on the enhanced skin.
std::string_view wide_answers_block() {
  static constexpr std::string_view kBlock = R"zr(
% --- Boites reponses pleine largeur (N pair : la grille de questions est
%     complete, la boite reponses descend seule sous la grille et peut
%     s'etaler en plusieurs colonnes) ---
\newcommand\boiteZRAwide[1]{
    \begin{tcolorbox}[nobeforeafter, title=R\'eponses :, halign title= flush left,
                      fonttitle=\bfseries, colbacktitle=\boitereponsecouleur,
                      coltitle=white, colback=white,colframe=customBackground, left=5pt, right=0.2pt,
                      top=1pt, bottom=1pt, before upper={\setlist[itemize]{parsep=0pt, partopsep=0pt}},
                      height=4cm, width=17.5cm, enhanced, overlay={
        \node[anchor=center] at (frame.north west) [xshift=-0.5cm, yshift=0cm]
            {\includegraphics[width=1.5cm]{\myiconpath }};
    }]
        #1
    \end{tcolorbox}
}
\newcommand\boiteQzeroFAwide{
    \begin{tcolorbox}[nobeforeafter, title=R\'eponses :, halign title= flush left,
                      fonttitle=\bfseries, colbacktitle=\boitereponsecouleur,
                      coltitle=white, colback=white,colframe=customBackground, left=5pt, right=0.2pt,
                      height=4cm, width=17.5cm, enhanced]
        \begin{center}
            \includegraphics[height=2.8cm]{\myiconpath }%
        \end{center}
    \end{tcolorbox}
}
)zr";
  return kBlock;
}

// No height is set, so these boxes grow with their content, and \linewidth makes them follow the
// column they stand in. They are not breakable: one box stays on one page.
std::string_view full_width_box_block() {
  static constexpr std::string_view kBlock = R"zr(
% --- Boites pleine largeur pour le format questionnaire ---
\newcommand\boiteZRQfull[2]{%
    \begin{tcolorbox}[nobeforeafter,title=#1,halign title=flush left,
        fonttitle=\bfseries,colbacktitle=customBackground,colframe=customBackground,
        coltitle=white,colback=white,left=4pt,right=4pt,width=\linewidth]
        #2
    \end{tcolorbox}
}
\newcommand\boiteZRRfull[1]{%
    \begin{tcolorbox}[nobeforeafter,title=R\'eponses :,halign title=flush left,
        fonttitle=\bfseries,colbacktitle=\boitereponsecouleur,colframe=customBackground,
        coltitle=white,colback=white,left=4pt,right=4pt,width=\linewidth]
        #1
    \end{tcolorbox}
}
)zr";
  return kBlock;
}

// The height placeholder occurs three times, and each occurrence needs the same TeX length with
// its unit, or fronts, backs and blanks no longer line up for cutting.
std::string_view card_style_block() {
  static constexpr std::string_view kBlock = R"zr(
% --- Cartes pour le format flashcards A4 recto-verso ---
% Grille via MultiColonnes (tcbraster lumidex) ; les cadres des cartes
% servent de traits de coupe.
\tcbset{
  carteZRq/.style={size=normal, halign title=flush left, fonttitle=\bfseries,
    colbacktitle=customBackground, colframe=customBackground, coltitle=white,
    colback=white, boxrule=0.6pt, left=5pt, right=5pt,
    height=__CARD_H__, valign=center},
  carteZRr/.style={size=normal, halign title=flush left, fonttitle=\bfseries,
    colbacktitle=\boitereponsecouleur, colframe=customBackground, coltitle=white,
    colback=white, boxrule=0.6pt, left=5pt, right=5pt,
    height=__CARD_H__, valign=center, halign=center},
  carteZRvide/.style={size=normal, colframe=black!15, colback=white,
    boxrule=0.6pt, height=__CARD_H__},
}
)zr";
  return kBlock;
}

// This typesets text at once, so it belongs after "\begin{document}". The three \dotfill share the
// rest of the line equally.
std::string_view questionnaire_title_block() {
  static constexpr std::string_view kBlock = R"zr(\begin{center}
    {\LARGE\bfseries Vivuzuzuz Adadi --- Questionnaire}\\[0.2cm]
    {\large Nom : \dotfill\quad Classe : \dotfill\quad Date : \dotfill}
\end{center}
\vspace{0.3cm}
)zr";
  return kBlock;
}

}  // namespace vz::latex
