// Real PDF files made by other producers (see make-corpus): the analyser
// must agree with qpdf on what it reads, and every rotated copy must pass
// qpdf's check with exactly the chosen pages turned.
#include "PDFQuirla.h"
#include "support/Loading.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

// Checks the analyser against qpdf on a corpus of real PDF files. Each file's page count must
// match qpdf's, and its version and encryption flag must match what the test expects. Every
// rotated copy that TPDFQuirla writes must pass qpdf --check, turn exactly the chosen pages, and
// copy every other object byte for byte. The rotation cases leave out encrypted files, and after
// all cases the source bytes are compared again to show that no run changed the input.
std::vector<std::string> CorpusFiles(bool WithEncrypted = true) {
    return PdfFilesIn(QUIRLA_CORPUS_DIR, WithEncrypted);
}

// The bytes of object ID as a loaded analyser measures them.
std::string ObjectBytes(TPDFAnalyst& Analyst, int32_t ID) {
    // Reads GetObjectSize bytes from ObjectOffset through the analyser's stream, so two analysers
    // can be compared object by object.
    const int32_t Size = Analyst.GetObjectSize(ID);
    std::string Bytes(size_t(Size), '\0');
    Analyst.Stream()->Seek(Analyst.ObjectOffset(ID));
    Analyst.Stream()->ReadExact(Bytes.data(), Bytes.size());
    return Bytes;
}

} // namespace

TEST(RealPdf, TheCorpusHoldsFilesOfSeveralProducers) {
    EXPECT_GE(CorpusFiles().size(), 6u);
}

TEST(RealPdf, PageCountAgreesWithQpdf) {
    for (const std::string& Name : CorpusFiles()) {
        TPDFAnalyst Analyst;
        ASSERT_NO_THROW(Analyst.LoadFromFile(Name)) << Name;
        const TToolResult Qpdf = RunTool({"qpdf", "--show-npages", Name});
        ASSERT_EQ(Qpdf.ExitCode, 0) << Name;
        EXPECT_EQ(std::to_string(Analyst.PageCount()) + "\n", Qpdf.Output) << Name;
        // Every corpus file is expected to declare version 1.4. The encryption flag must be set
        // exactly when the file name contains "encrypted".
        EXPECT_EQ(Analyst.Version(), "1.4") << Name;
        EXPECT_EQ(Analyst.Encrypted(), Name.find("encrypted") != std::string::npos) << Name;
    }
}

TEST(RealPdf, RotatedCopiesPassQpdfWithExactlyTheChosenPagesTurned) {
    struct Case {
        const char* Name;
        int32_t Direction;
        int Turn; // degrees clockwise
        bool Range;
    } Cases[] = {
        {"all right", RotateRight, 90, false},
        {"all left", RotateLeft, 270, false},
        {"all 180", Rotate180, 180, false},
        {"pages 2-3 right", RotateRight, 90, true},
    };
    for (const std::string& Source : CorpusFiles(false)) {
        const std::string SourceBytes = ReadFile(Source);
        const std::vector<int> Before = EffectiveRotations(Source);
        for (const Case& C : Cases) {
            SCOPED_TRACE(Source + ": " + C.Name);
            TTempDir Dir;
            const std::string Output = Dir.File("out.pdf");
            TPDFAnalyst Analyst;
            Analyst.LoadFromFile(Source);
            const int32_t First = C.Range ? 2 : 1;
            // The range case clamps Last to the page count. A one-page file therefore gives First
            // 2 above Last 1, and no page is selected.
            const int32_t Last = C.Range ? std::min(3, Analyst.PageCount()) : Analyst.PageCount();
            TPDFQuirla().Execute(&Analyst, Output, C.Direction, First, Last, nullptr, nullptr);

            const TToolResult Check = RunTool({"qpdf", "--check", Output});
            EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
            const std::vector<int> After = EffectiveRotations(Output);
            ASSERT_EQ(After.size(), Before.size());
            for (size_t Page = 1; Page <= After.size(); ++Page) {
                const bool Selected = int32_t(Page) >= First && int32_t(Page) <= Last;
                // Worked: a page at 90 turned left gains 270, and (90 + 270) % 360 = 0; unselected
                // pages must keep their angle.
                EXPECT_EQ(After[Page - 1], (Before[Page - 1] + (Selected ? C.Turn : 0)) % 360)
                    << "page " << Page;
            }

            // Every object that is not a selected page is copied byte for byte.
            TStringList Pages;
            Analyst.GetPageList(&Pages);
            std::vector<bool> Turned(size_t(Analyst.ObjectCount()), false);
            for (int32_t Page = First; Page <= Last; ++Page)
                Turned[size_t(std::stoi(Pages.Strings(Page - 1)))] = true;
            TPDFAnalyst Copy;
            Copy.LoadFromFile(Output);
            ASSERT_EQ(Copy.ObjectCount(), Analyst.ObjectCount());
            for (int32_t ID = 1; ID < Analyst.ObjectCount(); ++ID) {
                // Turned pages, free entries and objects with a negative offset are left out of
                // the byte comparison.
                if (Turned[size_t(ID)] || Analyst.IsFreeObject(ID) || Analyst.ObjectOffset(ID) < 0)
                    continue;
                ASSERT_EQ(ObjectBytes(Copy, ID), ObjectBytes(Analyst, ID)) << "object " << ID;
            }
        }
        EXPECT_EQ(ReadFile(Source), SourceBytes) << "the source must never change";
    }
}
