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
#include <filesystem>

namespace vz::shared {

// Removes the series' PDF `final_pdf` (latex::remove_final_pdf: a compression still queued for it
// installs nothing afterwards) and its page images. False when the PDF could not be removed.
bool remove_series_output(const std::filesystem::path& final_pdf);

}  // namespace vz::shared
