// Real files that only the modern mode reads (see make-modern-corpus):
// every rotated copy passes qpdf's check, keeps the page count, turns
// exactly the chosen pages and keeps every other object as qpdf reads it.
#include "Exceptions.h"
#include "PDFQuirla.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

using namespace quirla;
using namespace quirla::test;

namespace {

std::vector<std::string> CorpusFiles() {
    // QUIRLA_MODERN_CORPUS_DIR is supplied at build time; PdfFilesIn returns the PDF files found
    // there.
    return PdfFilesIn(QUIRLA_MODERN_CORPUS_DIR);
}

// Every object of File as qpdf reads it, by "obj:N G R".
nlohmann::json Objects(const std::string& File) {
    const TToolResult Qpdf = RunTool({"qpdf", "--json=2", "--json-key=qpdf", File});
    EXPECT_EQ(Qpdf.ExitCode, 0) << Qpdf.Errors;
    // With --json=2, qpdf's output holds a "qpdf" array whose second element maps "obj:N G R" keys
    // to objects.
    return nlohmann::json::parse(Qpdf.Output)["qpdf"][1];
}

// Objects that only describe a file's structure, which a copy leaves out.
bool DescribesStructure(const nlohmann::json& Object) {
    // A stream's dictionary is found under "stream"/"dict" and anything else's under "value";
    // objects that are not dictionaries never count as structure.
    const nlohmann::json* Dictionary = &Object["value"];
    if (Object.contains("stream"))
        Dictionary = &Object["stream"]["dict"];
    if (!Dictionary->is_object())
        return false;
    // Cross-reference streams, the linearization dictionary, and streams with /S, as linearization
    // hint streams have, are the kinds of object a copy may drop.
    return Dictionary->value("/Type", "") == "/XRef" || Dictionary->contains("/Linearized") ||
           (Object.contains("stream") && Dictionary->contains("/S"));
}

} // namespace

TEST(ModernRealPdf, TheCorpusHoldsTheKindsOfFile) {
    EXPECT_GE(CorpusFiles().size(), 8u);
}

TEST(ModernRealPdf, TheClassicModeStillRefusesThem) {
    for (const std::string& Name : CorpusFiles()) {
        TPDFAnalyst Analyst;
        // No options are given, so this is the classic mode, which must throw for every corpus
        // file.
        EXPECT_THROW(Analyst.LoadFromFile(Name), Exception) << Name;
    }
}

TEST(ModernRealPdf, RotatedCopiesPassQpdfWithOnlyTheChosenPagesChanged) {
    const struct {
        const char* Name;
        int32_t Direction;
        int Turn;
        bool Range;
    } Cases[] = {{"pages 2-3 right", RotateRight, 90, true}, {"all left", RotateLeft, 270, false}};
    for (const std::string& Source : CorpusFiles()) {
        // IntactModernCorpusFile returns another path for a damaged file; page counts, rotations
        // and qpdf's view always come from the intact one, while the analyst loads the damaged one
        // and must report a rebuild.
        const bool Damaged = IntactModernCorpusFile(Source) != Source;
        const std::vector<int> Before = EffectiveRotations(IntactModernCorpusFile(Source));
        const nlohmann::json SourceObjects = Objects(IntactModernCorpusFile(Source));
        for (const auto& C : Cases) {
            SCOPED_TRACE(Source + ": " + C.Name);
            TTempDir Dir;
            const std::string Output = Dir.File("out.pdf");
            TPDFAnalyst Analyst;
            Analyst.LoadFromFile(Source, {.Modern = true});
            EXPECT_EQ(Analyst.Rebuilt(), Damaged);
            const TToolResult Pages =
                RunTool({"qpdf", "--show-npages", IntactModernCorpusFile(Source)});
            // qpdf prints the count followed by a newline, so the analyst's count is formatted to
            // match.
            ASSERT_EQ(std::to_string(Analyst.PageCount()) + "\n", Pages.Output);
            const int32_t First = C.Range ? 2 : 1;
            const int32_t Last = C.Range ? 3 : Analyst.PageCount();
            TPDFQuirla().Execute(&Analyst, Output, C.Direction, First, Last, nullptr, nullptr);

            const TToolResult Check = RunTool({"qpdf", "--check", Output});
            EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
            EXPECT_EQ(Check.Errors, "");
            EXPECT_NE(Check.Output.find("File is not linearized"), std::string::npos);
            EXPECT_EQ(RunTool({"qpdf", "--show-npages", Output}).Output, Pages.Output);

            std::vector<int> Expected = Before;
            for (int32_t Page = First; Page <= Last; ++Page)
                Expected[size_t(Page - 1)] = (Expected[size_t(Page - 1)] + C.Turn) % 360;
            EXPECT_EQ(EffectiveRotations(Output), Expected);

            // Every other object as it was; the turned pages differ only in
            // /Rotate; what the copy leaves out only described the source.
            std::set<std::string> Turned;
            const std::vector<int32_t> PageObjects = Analyst.GetPageObjects();
            for (int32_t Page = First; Page <= Last; ++Page)
                Turned.insert("obj:" + std::to_string(PageObjects[size_t(Page - 1)]) + " ");
            const nlohmann::json CopyObjects = Objects(Output);
            for (const auto& [Key, Object] : SourceObjects.items()) {
                if (!Key.starts_with("obj:"))
                    continue;
                // An object missing from the copy is allowed only if it described the source's
                // structure.
                if (!CopyObjects.contains(Key)) {
                    EXPECT_TRUE(DescribesStructure(Object)) << Key;
                    continue;
                }
                const std::string Number = Key.substr(0, Key.find(' ') + 1);
                if (!Turned.count(Number)) {
                    EXPECT_EQ(CopyObjects[Key], Object) << Key;
                    continue;
                }
                // For a turned page, /Rotate is removed from both sides so any other change still
                // fails.
                nlohmann::json Was = Object["value"], Now = CopyObjects[Key]["value"];
                Was.erase("/Rotate");
                Now.erase("/Rotate");
                EXPECT_EQ(Now, Was) << Key;
            }
        }
    }
}
