// Compression against stand-in Ghostscript programs.
#include "core/latex/ghostscript.hpp"
#include "core/latex/reading_text.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <future>

#include "tests/support/gated_ghostscript.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/support.hpp"

namespace vz::latex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Compression : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path src = dir / "built.pdf";
  fs::path dst = dir / "pdf" / "final.pdf";
  void SetUp() override {
    test::write_file(src, std::string(1000, 'S'));
    fs::create_directories(dst.parent_path());
  }
  // A stand-in gs: $o is the output file, then `body` runs.
  fs::path fake(const std::string& body) {
    fs::path p = dir / "fake-gs";
    test::write_file(p, "#!/bin/bash\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) o=\"${a#-sOutputFile=}\";; esac; done\n" +
                            body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
};

TEST_F(Compression, KeepsOnlyAStrictlySmallerOutput) {
  struct Case {
    std::string name, body, want;
  };
  const std::vector<Case> cases = {
      {"one byte smaller", "head -c 999 /dev/zero | tr '\\0' G > \"$o\"", std::string(999, 'G')},
      {"same size", "head -c 1000 /dev/zero | tr '\\0' G > \"$o\"", std::string(1000, 'S')},
      {"bigger", "head -c 2000 /dev/zero > \"$o\"", std::string(1000, 'S')},
      {"empty output", ": > \"$o\"", std::string(1000, 'S')},
      {"no output", "exit 0", std::string(1000, 'S')},
      {"exit 1", "head -c 10 /dev/zero > \"$o\"; exit 1", std::string(1000, 'S')},
  };
  for (const auto& c : cases) {
    test::write_file(dst, "old");
    auto r = compress_pdf_with_ghostscript(fake(c.body), src, dst);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(test::read_file(dst), c.want) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dst.parent_path()), fs::directory_iterator()), 1) << c.name;
  }
  EXPECT_EQ(test::read_file(src), std::string(1000, 'S'));
}

// A one-page PDF that shows `text` (Poppler rebuilds the missing cross-reference table), padded
// with a comment of `padding` bytes.
std::string text_pdf(const std::string& text, std::size_t padding = 0) {
  const std::string content = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >> endobj\n"
         "4 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content + "\nendstream endobj\n"
         "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n%" + std::string(padding, 'x') +
         "\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

// A smaller output whose text differs from the source's (as Ghostscript 10.0 turns "fi" ligatures
// into CJK characters) is dropped: the source is copied.
TEST_F(Compression, KeepsTheOutputOnlyWhenItsTextIsTheSources) {
  const std::string source = text_pdf("Prix : 5 euros, difficile", 2000);
  test::write_file(src, source);
  test::write_file(dir / "same.pdf", text_pdf("Prix : 5 euros, difficile"));
  test::write_file(dir / "damaged.pdf", text_pdf("Prix : 5 euros, diXcile"));
  ASSERT_EQ(pdf_text_layer(src), pdf_text_layer(dir / "same.pdf"));
  ASSERT_NE(pdf_text_layer(src), std::nullopt);
  // The same characters in another order, as Ghostscript writes a fraction's numerator after its
  // denominator: no reader sees it.
  test::write_file(dir / "reordered.pdf", text_pdf("Prix : 5 sorue, difficile"));
  struct Case {
    std::string name, output;
    bool kept;
  } cases[] = {{"same text", "same.pdf", true}, {"reordered text", "reordered.pdf", true}, {"damaged text", "damaged.pdf", false}};
  for (const auto& c : cases) {
    auto r = compress_pdf(fake("cp '" + (dir / c.output).native() + "' \"$o\""), src, dst);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(test::read_file(dst), c.kept ? test::read_file(dir / c.output) : source) << c.name;
    EXPECT_EQ(r->compressed, c.kept) << c.name;
    // A compression dropped for its text is said, once, by the result.
    EXPECT_EQ(r->notice, c.kept ? std::nullopt : std::optional<std::string>(kCompressionSkipped)) << c.name;
  }
}

// What LuaLaTeX's text layer and Ghostscript's give for the same page: the known differences read as
// the same text, a character lost or replaced does not.
TEST(ReadingText, KnownGlyphDifferencesPassRealLossesDoNot) {
  struct Case {
    std::string name, before, after;
    bool same;
  } cases[] = {
      {"\\ell as its code, then as its character", "Soit `=3 et `^2\f", "Soit ℓ=3 et ℓ^2\f", true},
      {"blank lines and spaces of Ghostscript's own", "Calculer 12+x2.\nFin\f", "Calculer\n\n 1 2 + x2 .\n\nFin\n\f", true},
      {"floor and ceiling brackets, \\epsilon read as nothing", "bxc dxe δ\x0f\f", "⌊x⌋ ⌈x⌉ δǫ\f", true},
      {"ligature spelt out", "difficile\f", "diﬃcile\f", true},
      {"an \\ell that is a real backquote stays one", "a`b ℓ\f", "a`b ℓ\f", true},
      {"ligature turned into CJK characters", "difficile, fiole\f", "di昀케cile, 昀椀ole\f", false},
      {"a letter lost", "Prix : 5 euros\f", "Prix : 5 euro\f", false},
      {"a letter replaced", "Prix : 5 euros\f", "Prix : 5 eurox\f", false},
      {"an unknown character added", "Prix\f", "Prixℓ\f", false},
      {"text moved to another page", "A\fB\f", "AB\f\f", false},
      {"a page lost", "A\fB\f", "A\f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_reading_text(c.before, c.after), c.same) << c.name;
}

// A heavy page: the text check's reader that does not end in time is ended at its ceiling, and the
// source stays (uncompressed, nothing said to the teacher).
TEST_F(Compression, ATextCheckPastItsCeilingKeepsTheOriginal) {
  const std::string source = text_pdf("Prix : 5 euros", 2000);
  test::write_file(src, source);
  test::write_file(dir / "small.pdf", text_pdf("Prix : 5 euros"));
  const fs::path slow = dir / "slow-reader";
  const auto nap = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(test::patience(60s)).count());
  test::write_file(slow, "#!/bin/sh\nsleep " + nap + "\n");
  fs::permissions(slow, fs::perms::owner_all);
  CompressionOptions options;
  options.text_ceiling = 300ms;
  options.text_program = slow;
  auto run = std::async(std::launch::async,
                        [&] { return compress_pdf(fake("cp '" + (dir / "small.pdf").native() + "' \"$o\""), src, dst, options); });
  ASSERT_EQ(run.wait_for(test::patience(30s)), std::future_status::ready) << "the text check did not give up";
  auto r = run.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->compressed);
  EXPECT_EQ(r->notice, std::nullopt);
  EXPECT_EQ(test::read_file(dst), source);
  EXPECT_EQ(std::distance(fs::directory_iterator(dst.parent_path()), fs::directory_iterator()), 1);
}

// A PDF object stream holding `objects`, compressed as LuaTeX writes PDF 1.5 files.
std::string object_stream(const std::string& objects) {
  uLongf size = compressBound(objects.size());
  std::string packed(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(objects.data()),
                     objects.size()),
            Z_OK);
  packed.resize(size);
  return "%PDF-1.5\n5 0 obj\n<< /Type /ObjStm /N 2 /First 10 /Length " + std::to_string(size) +
         " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream\nendobj\n%%EOF\n";
}

TEST(ViewerSettings, DurationsAndPageModesAreFoundAlsoInsideObjectStreams) {
  struct Case {
    std::string name, pdf;
    bool has;
  } cases[] = {
      {"plain page with /Dur", "%PDF-1.4\n3 0 obj << /Type /Page /Dur 1.5 >> endobj", true},
      {"full screen", "1 0 obj<</Type/Catalog/PageMode/FullScreen>>endobj", true},
      {"use none is the default", "1 0 obj<</Type/Catalog/PageMode /UseNone/Pages 2 0 R>>endobj", false},
      {"outlines panel of hyperref", "1 0 obj<</Type/Catalog/PageMode/UseOutlines/Pages 2 0 R>>endobj", false},
      {"a longer name is another key", "<< /Duration 3 /PageModeX /FullScreen >>", false},
      {"compressed page", object_stream("3 0 4 40 << /Type /Page /Dur 1 /Parent 2 0 R >> << /Type /Catalog >>"), true},
      {"compressed catalogue", object_stream("1 0 << /Type /Catalog /PageMode /FullScreen >>"), true},
      {"compressed, nothing", object_stream("3 0 << /Type /Page /Parent 2 0 R >>"), false},
      {"broken stream", "<< /Type /ObjStm >>\nstream\nnot flate data\nendstream", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_has_viewer_settings(c.pdf), c.has) << c.name;
}

TEST_F(Compression, TimedSlidesAreCopiedNotRewritten) {
  const std::string slides = object_stream("3 0 << /Type /Page /Dur 2 >>") + std::string(1000, ' ');
  test::write_file(src, slides);
  auto r = compress_pdf_with_ghostscript(fake("echo run >> \"$(dirname \"$o\")/../ran\"; head -c 10 /dev/zero > \"$o\""),
                                         src, dst);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(test::read_file(dst), slides);
  EXPECT_FALSE(fs::exists(dir / "ran"));  // Ghostscript was not even started
}

// A Ghostscript that hangs is killed at its time-out and the source is copied in its place: the
// answer does not wait for the program, which would sleep long past the test's patience.
TEST_F(Compression, HangingGhostscriptIsKilledAndTheSourceCopied) {
  const auto nap = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(test::patience(60s)).count());
  auto gs = fake("sleep " + nap);
  auto run = std::async(std::launch::async, [&] { return compress_pdf_with_ghostscript(gs, src, dst, 500ms); });
  ASSERT_EQ(run.wait_for(test::patience(30s)), std::future_status::ready) << "the hanging Ghostscript was not killed";
  auto r = run.get();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(test::read_file(dst), std::string(1000, 'S'));
}

// The deferred compressions count Ghostscript's ceiling in processor time: a run that only waits its
// turn (a low priority on a busy machine) goes past the ceiling on the clock and is kept; one that
// computes past it is ended, and the source is copied.
TEST_F(Compression, ACeilingInProcessorTimeEndsTheComputingRunNotTheWaitingOne) {
  struct Case {
    std::string name, body;
    bool compressed;
  } cases[] = {
      {"waits", "sleep 2; head -c 10 \"${@: -1}\" > \"$o\"", true},
      {"computes", "while :; do :; done", false},
  };
  CompressionOptions options;
  options.ghostscript_cpu_ceiling = 1s;
  options.ghostscript_timeout = test::patience(30s);  // the backstop alone
  for (const auto& c : cases) {
    auto r = compress_pdf(fake(c.body), src, dst, options);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->compressed, c.compressed) << c.name;
    EXPECT_EQ(test::read_file(dst), c.compressed ? std::string(10, 'S') : std::string(1000, 'S')) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dst.parent_path()), fs::directory_iterator()), 1) << c.name;
  }
}

// One long-lived Ghostscript for PDF after PDF: a PDF that hangs, computes past the ceiling or ends
// the child is kept uncompressed, a fresh child takes the next one, and the others are compressed.
// A PDF that met the processor-time ceiling after others in the same child is tried once more alone.
TEST_F(Compression, ALongLivedGhostscriptKeepsTheFailingPdfAndGoesOn) {
  const fs::path folder = dst.parent_path();
  const fs::path gs = dir / "session-gs";
  test::write_file(gs, test::ghostscript_stand_in("case \"$(head -c 9 \"$in\")\" in\n"
                                                  "  %PDF-HANG) sleep 600;;\n  %PDF-SPIN) while :; do :; done;;\n"
                                                  "  %PDF-DIES) exit 3;;\n  *) head -c 10 \"$in\" > \"$out\";;\nesac",
                                                  "echo >> '" + (folder / "starts").native() + "'"));
  fs::permissions(gs, fs::perms::owner_all);
  test::ScopedEnv tmp("TMPDIR", (dir / "tmp").native());
  fs::create_directories(dir / "tmp");
  // A hang ends at the ceiling on the clock (long enough that a good PDF on a busy machine never meets
  // it); a spin at the one in processor time (the clock's ceiling then long past anything a busy
  // machine makes it wait).
  CompressionOptions on_the_clock, computed;
  on_the_clock.ghostscript_timeout = test::patience(5s);
  computed.ghostscript_timeout = test::patience(60s);
  computed.ghostscript_cpu_ceiling = 1s;
  struct Case {
    std::string name;
    CompressionOptions options;
    std::vector<std::string> firsts;
    std::size_t started;  // one child for the first PDFs, one after each failure, one for a spin's second try
  } cases[] = {{"hang, then a child that ends", on_the_clock, {"GOOD", "HANG", "GOOD", "DIES", "GOOD"}, 3},
               {"spin after another PDF, then alone", computed, {"GOOD", "SPIN", "GOOD"}, 3}};
  std::size_t pdfs = 0, started = 0;
  for (const auto& c : cases) {
    GhostscriptSession session(gs, c.options);
    auto run = std::async(std::launch::async, [&] {
      for (const auto& first : c.firsts) {
        const std::string source = "%PDF-" + first + std::string(1000, 'x');
        test::write_file(src, source);
        const fs::path final_pdf = folder / (std::to_string(pdfs++) + ".pdf");
        auto r = session.compress(src, final_pdf);
        ASSERT_TRUE(r.has_value()) << c.name << ", " << first << ": " << r.error();
        const bool good = first == "GOOD";
        EXPECT_EQ(r->compressed, good) << c.name << ", " << first;
        EXPECT_EQ(test::read_file(final_pdf), good ? source.substr(0, 10) : source) << c.name << ", " << first;
      }
    });
    ASSERT_EQ(run.wait_for(test::patience(60s)), std::future_status::ready) << c.name << ": a failing PDF held the session";
    run.get();
    EXPECT_EQ(session.started(), c.started) << c.name;
    started += c.started;
  }
  const std::string starts = test::read_file(folder / "starts");
  EXPECT_EQ(static_cast<std::size_t>(std::count(starts.begin(), starts.end(), '\n')), started);
  // Only the final PDFs (and the stand-in's note): no private copy or output; no temporary folder left.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), pdfs + 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tmp"), fs::directory_iterator()), 0);
}

// Names with what PostScript and Ghostscript read specially reach the long-lived child as they are:
// it writes where the destination is and nowhere else.
TEST_F(Compression, ALongLivedGhostscriptTakesAnyNameAsItIs) {
  const fs::path gs = dir / "session-gs";
  test::write_file(gs, test::ghostscript_stand_in("head -c 10 \"$in\" > \"$out\""));
  fs::permissions(gs, fs::perms::owner_all);
  const fs::path folder = dir / "5A (groupe) %d \\ x) run (";
  fs::create_directories(folder);
  GhostscriptSession session(gs);
  const std::vector<std::string> names = {"séance (1) %s.pdf", "b) run (c.pdf", "fin%%.pdf", "a\\)b.pdf"};
  const std::string source = test::pdf_like('S', 1000);
  test::write_file(src, source);
  for (const auto& name : names) {
    auto r = session.compress(src, folder / name);
    ASSERT_TRUE(r.has_value()) << name << ": " << r.error();
    EXPECT_TRUE(r->compressed) << name;
    EXPECT_EQ(test::read_file(folder / name), source.substr(0, 10)) << name;
  }
  EXPECT_EQ(session.started(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), static_cast<long>(names.size()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);  // built.pdf, pdf, session-gs, the folder
}

// A Ghostscript that does not take the long-lived form (an older one refuses its file permissions and
// exits at once) still compresses every PDF, one run each, and the session stops starting children.
TEST_F(Compression, AGhostscriptWithoutTheLongLivedFormCompressesOneRunPerPdf) {
  const fs::path folder = dst.parent_path();
  const fs::path gs = dir / "old-gs";
  test::write_file(gs, "#!/bin/bash\necho >> '" + (folder / "runs").native() +
                           "'\nfor a in \"$@\"; do case \"$a\" in --permit-file-*) echo \"Unknown switch $a\" >&2; exit 1;; "
                           "-sOutputFile=*) o=\"${a#-sOutputFile=}\";; esac; done\nhead -c 10 \"${@: -1}\" > \"$o\"\n");
  fs::permissions(gs, fs::perms::owner_all);
  GhostscriptSession session(gs);
  for (int k = 0; k < 3; ++k) {
    const std::string source = test::pdf_like(static_cast<char>('a' + k), 1000);
    test::write_file(src, source);
    const fs::path final_pdf = folder / (std::to_string(k) + ".pdf");
    auto r = session.compress(src, final_pdf);
    ASSERT_TRUE(r.has_value()) << k << ": " << r.error();
    EXPECT_TRUE(r->compressed) << k;
    EXPECT_EQ(test::read_file(final_pdf), source.substr(0, 10)) << k;
  }
  EXPECT_EQ(session.started(), 1u);
  const std::string runs = test::read_file(folder / "runs");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 4);  // the refused start, then one run per PDF
}

// The text check of a long-lived Ghostscript reads PDF after PDF with one long-lived reader, bound to
// the destinations' folder: each output whose text is the source's replaces it, an altered one does
// not (and says so), as with a reader of its own per PDF.
TEST_F(Compression, ALongLivedGhostscriptChecksEveryTextWithOneReader) {
  const fs::path gs = dir / "session-gs";
  // The output: the source without its padding, a "DAMAGE" altered on the way.
  test::write_file(gs, test::ghostscript_stand_in("grep -av '^%x' \"$in\" | sed 's/DAMAGE/DAMXGE/' > \"$out\""));
  fs::permissions(gs, fs::perms::owner_all);
  GhostscriptSession session(gs);
  struct Case {
    std::string text;
    bool compressed;
  } cases[] = {{"Prix : 5 euros", true}, {"Prix : DAMAGE", false}, {"Fin (de) %la\\ séance", true}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const std::string source = text_pdf(c.text, 2000);
    test::write_file(src, source);
    const fs::path final_pdf = dst.parent_path() / ("séance (" + std::to_string(k) + ") %d.pdf");
    auto r = session.compress(src, final_pdf);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(r->compressed, c.compressed) << c.text;
    EXPECT_EQ(r->notice, c.compressed ? std::nullopt : std::optional<std::string>(kCompressionSkipped)) << c.text;
    EXPECT_EQ(pdf_text_layer(final_pdf), pdf_text_layer(src)) << c.text;
    EXPECT_EQ(test::read_file(final_pdf).size() < source.size(), c.compressed) << c.text;
  }
  EXPECT_EQ(session.started(), 1u);
  EXPECT_EQ(session.readers_started(), 1u);
}

// A long-lived reader that takes no orders leaves each check to a reader of its own, which still
// tells a same text from an altered one; one that hangs is ended at the reading's ceiling and the
// source kept, without a notice.
TEST_F(Compression, ALongLivedReaderThatFailsLeavesTheCheckAsSafe) {
  const fs::path gs = dir / "session-gs";
  test::write_file(gs, test::ghostscript_stand_in("grep -av '^%x' \"$in\" | sed 's/DAMAGE/DAMXGE/' > \"$out\""));
  fs::permissions(gs, fs::perms::owner_all);
  const auto nap = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(test::patience(60s)).count());
  const fs::path no_orders = dir / "no-orders", hangs = dir / "hangs";
  // Without orders, the several-PDF form: each page's shown string as its text.
  test::write_file(no_orders, "#!/bin/bash\n[ \"$1\" = --orders ] && exit 2\nexport LC_ALL=C\n"
                              "for f in \"$@\"; do t=\"$(grep -ao '([^)]*) Tj' \"$f\")\"; printf '0 %d\\n%s' \"${#t}\" \"$t\"; done\n");
  test::write_file(hangs, "#!/bin/sh\nsleep " + nap + "\n");
  for (const auto& p : {no_orders, hangs}) fs::permissions(p, fs::perms::owner_all);
  struct Case {
    std::string name;
    fs::path reader;
    std::vector<std::pair<std::string, bool>> pdfs;  // text, compressed
  } cases[] = {{"takes no orders", no_orders, {{"Prix : 5 euros", true}, {"Prix : DAMAGE", false}, {"Fin", true}}},
               {"hangs", hangs, {{"Prix : 5 euros", false}, {"Fin", false}}}};
  for (const auto& c : cases) {
    CompressionOptions options;
    options.text_ceiling = c.reader == hangs ? 300ms : test::patience(10s);
    options.text_program = c.reader;
    GhostscriptSession session(gs, options);
    auto run = std::async(std::launch::async, [&] {
      for (std::size_t k = 0; k < c.pdfs.size(); ++k) {
        const auto& [text, compressed] = c.pdfs[k];
        const std::string source = text_pdf(text, 2000);
        test::write_file(src, source);
        const fs::path final_pdf = dst.parent_path() / (c.name + std::to_string(k) + ".pdf");
        auto r = session.compress(src, final_pdf);
        ASSERT_TRUE(r.has_value()) << c.name << ", " << text << ": " << r.error();
        EXPECT_EQ(r->compressed, compressed) << c.name << ", " << text;
        EXPECT_EQ(r->notice, compressed || c.reader == hangs ? std::nullopt : std::optional<std::string>(kCompressionSkipped))
            << c.name << ", " << text;
        EXPECT_EQ(test::read_file(final_pdf) == source, !compressed) << c.name << ", " << text;
      }
    });
    ASSERT_EQ(run.wait_for(test::patience(30s)), std::future_status::ready) << c.name << ": the check did not end";
    run.get();
  }
}

TEST_F(Compression, NoProgramAndFailedCopy) {
  ASSERT_TRUE(compress_pdf_with_ghostscript(std::nullopt, src, dst).has_value());
  EXPECT_EQ(test::read_file(dst), std::string(1000, 'S'));
  auto r = compress_pdf_with_ghostscript(std::nullopt, src, dir / "missing" / "x.pdf");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Échec de la copie du PDF : ")) << r.error();
}

TEST_F(Compression, FinderAndArguments) {
  EXPECT_EQ(ghostscript_arguments("/a/in.pdf", "/b/out.pdf"),
            (std::vector<std::string>{"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/ebook", "-dNEWPDF=false",
                                      "-dNOPAUSE", "-dQUIET", "-dBATCH", "-sOutputFile=/b/out.pdf", "/a/in.pdf"}));
  // Only the stand-in folder on PATH: no named candidate; "mgs.exe" beside an absolute hint is used.
  test::ScopedEnv path("PATH", (dir / "empty-bin").native());
  EXPECT_EQ(find_ghostscript(std::nullopt), std::nullopt);
  fs::path mgs = dir / "tl" / "mgs.exe";
  fs::create_directories(mgs.parent_path());
  test::write_file(mgs, "#!/bin/sh\nexit 0\n");
  fs::permissions(mgs, fs::perms::owner_all);
  EXPECT_EQ(find_ghostscript(dir / "tl" / "lualatex"), mgs);
  EXPECT_EQ(find_ghostscript(fs::path("lualatex")), std::nullopt);
  EXPECT_FALSE(probe_ghostscript(fake("exit 1")));
  // Probed once per program file.
  const fs::path runs = dir / "probes.txt";
  const fs::path gs = fake("echo run >> '" + runs.native() + "'");
  EXPECT_TRUE(probe_ghostscript(gs));
  EXPECT_TRUE(probe_ghostscript(gs));
  EXPECT_EQ(test::read_file(runs), "run\n");
}

}  // namespace
}  // namespace vz::latex
