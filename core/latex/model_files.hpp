#pragma once
// The files a LaTeX model names by a name relative to its own folder: what LuaLaTeX run beside the
// model reads there (an \input, an \include, a package of its own, a picture), so that a model
// brought into the workspace brings them too.
//
//   for (const auto& f : vz::latex::files_named_by(text)) for (auto& c : f.candidates) ...
#include <string>
#include <string_view>
#include <vector>

namespace vz::latex {

struct NamedFile {
  enum class Kind { Input, Package, Picture };
  Kind kind = Kind::Input;
  std::string name;                     // as the model writes it ("entete", "images/logo", "../commun/pied")
  std::vector<std::string> candidates;  // the relative file names LuaLaTeX may read for it, in order
  bool operator==(const NamedFile&) const = default;
};

// The names of \input, \include, \InputIfFileExists, \usepackage / \RequirePackage (each package of
// a list), \includegraphics (with every \graphicspath folder) and \graphicspath itself, outside
// comments, each once, in the text's order. Candidates: an input "x" or "x.tex"; a package "x.sty";
// a picture "x", then "x.png", "x.pdf", "x.jpg", "x.jpeg" when it has no extension, each also under
// every folder of \graphicspath. An absolute name, a name with a macro and a name that climbs out
// of the folder ("..") give no candidate.
std::vector<NamedFile> files_named_by(std::string_view text);

}  // namespace vz::latex
