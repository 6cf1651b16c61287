#pragma once
// File and folder names that are not UTF-8 (a bank copied from a Windows zip or USB stick holds
// "Th\xe8me", "\xff\xfe.sty"): shown in a readable form, and found again on disk from that form.
//
//   std::string shown = vz::util::readable_name(path.native());     // "inputs/5eme/Thème"
//   std::filesystem::path real = vz::util::on_disk_path(shown);      // ".../Th\xe8me" again
//
// The readable form keeps every valid UTF-8 sequence and turns each byte of an invalid one into the
// Windows-1252 character of that byte (the code page such names were written in; the five bytes it
// leaves undefined become the Latin-1 control of the same number). A UTF-8 name is its own readable form.
// on_disk_path walks the path one name at a time: a name that exists as given is taken as it is,
// otherwise the entry of that folder whose readable form is the name (a real UTF-8 name first).
// Texts read from files (a template written on Windows) are decoded the same way by
// text_from_windows_1252 when they are not UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::util {

std::string readable_name(std::string_view bytes);

// Whether `text` has a byte that is not ASCII (only such names can stand for a name that is not UTF-8).
bool has_non_ascii(std::string_view text);

// The path on disk that `shown` (a path in readable form) names; `shown` itself when it exists, when
// it holds only ASCII or when no entry matches.
std::filesystem::path on_disk_path(const std::filesystem::path& shown);

// Every byte as its Windows-1252 character, in UTF-8.
std::string text_from_windows_1252(std::string_view bytes);

}  // namespace vz::util
