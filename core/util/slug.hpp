#pragma once
// Slugs: the file-name form of a title.
//
//   vz::util::slugify("Équations du 2nd degré");         // "equations-du-2nd-degre"
#include <string>
#include <string_view>

namespace vz::util {

// Slug: a-z, 0-9 and single "-" between runs (accented French letters folded to their plain letter,
// every other character a separator); may be empty.
std::string slugify(std::string_view text);

}  // namespace vz::util
