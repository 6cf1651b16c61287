#pragma once
// What a series' compile leaves in its PDF folder (<class>/pdf/YYYY/MM): the PDF "<stem>.pdf" and
// the page images drawn from it, "<stem>_page_<n>.png". After a compile that placed no PDF, the
// folder holds nothing of an earlier one: a page never shows another layout's or an older run's
// pages as this compile's result. The one rule of every road that writes a series' PDF (the
// generator, the period batch).
//
//   if (!report.built_pdf) shared::remove_series_output(pdf_folder / (stem + ".pdf"));
//
// A published copy ("<stem>_partage.pdf") and the series' record beside its TeX file are no
// compile's output and stay.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vz::shared {

// The image of page `n` (from 1) of the PDF named `stem`: "<stem>_page_<n>.png" in `folder`.
std::filesystem::path page_image(const std::filesystem::path& folder, std::string_view stem, int n);
// The page number a file name `name` gives when it is a page image of the PDF named `stem` (as
// page_image writes it: no leading zero), else none.
std::optional<std::size_t> page_image_number(std::string_view name, std::string_view stem);
// Removes the page images of `stem` in `folder` numbered above `keep` (0: every one): the pages of an
// earlier, longer version of the PDF, which would otherwise be shown beside the new ones.
void remove_page_images_beyond(const std::filesystem::path& folder, std::string_view stem, std::size_t keep);

// Removes the series' PDF `final_pdf` (latex::remove_final_pdf: a compression still queued for it
// installs nothing afterwards) and its page images. False when the PDF could not be removed.
bool remove_series_output(const std::filesystem::path& final_pdf);

}  // namespace vz::shared
