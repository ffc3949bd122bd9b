// The modern copy: objects in number order under their own numbers, object
// streams byte for byte, turned pages out of their object streams, free
// numbers as free entries, and a closing table or stream; checked with qpdf.
#include "PDFQuirla.h"
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <gtest/gtest.h>

using namespace quirla;
using namespace quirla::test;

namespace {

struct TCopy {
    TTempDir Dir;
    std::string Source, Output, Bytes;
};

// How the walk of the pages comes by its object streams: decoded ahead of
// it as that comes, all decoded ahead before it begins, or none ahead.
enum class TDecoding { AheadAsItComes, AllAheadFirst, WalkAlone };

// Writes Bytes, loads them in the modern mode and writes the copy with Turns
// (page by page). ReadPagesAgain: the walk notes nothing, and every page to
// turn is read again from its start as it is written.
void Write(TCopy& Copy, const std::string& Bytes, std::vector<int32_t> Turns,
           bool ReadPagesAgain = false, TDecoding Decoding = TDecoding::AheadAsItComes) {
    Copy.Source = Copy.Dir.File("in.pdf");
    Copy.Output = Copy.Dir.File("out.pdf");
    WriteFile(Copy.Source, Bytes);
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Copy.Source, {.Modern = true});
    if (ReadPagesAgain)
        Analyst.ForgoPageShapes();
    if (Decoding == TDecoding::AllAheadFirst)
        Analyst.AwaitPrefetch();
    if (Decoding == TDecoding::WalkAlone)
        Analyst.ForgoPrefetch();
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan.Turns = std::move(Turns);
    Request.FileName = Copy.Output;
    ASSERT_TRUE(TPDFQuirla().Run(Request));
    Copy.Bytes = ReadFile(Copy.Output);
}

// Write; its message after "!" in place of the bytes when it fails.
void WriteOrFail(TCopy& Copy, const std::string& Bytes, std::vector<int32_t> Turns,
                 bool ReadPagesAgain, TDecoding Decoding = TDecoding::AheadAsItComes) {
    try {
        Write(Copy, Bytes, std::move(Turns), ReadPagesAgain, Decoding);
    } catch (const Exception& E) {
        Copy.Bytes = "!" + E.Message();
    }
}

// Write, and the copy's bytes after qpdf has checked them.
void Rotate(TCopy& Copy, const std::string& Bytes, std::vector<int32_t> Turns) {
    Write(Copy, Bytes, std::move(Turns));
    const TToolResult Check = RunTool({"qpdf", "--check", Copy.Output});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
    EXPECT_EQ(Check.Errors, "");
}

// The text of object ID in Bytes, from its header through "endobj".
std::string TopLevelObject(const std::string& Bytes, int ID) {
    const std::string Header = "\n" + std::to_string(ID) + " 0 obj";
    const size_t Begin = Bytes.find(Header);
    if (Begin == std::string::npos)
        return "";
    return Bytes.substr(Begin + 1, Bytes.find("endobj", Begin) + 6 - Begin - 1);
}

} // namespace

TEST(ModernWriter, APageInsideAnObjectStreamIsWrittenOnItsOwn) {
    TModernPdf Pdf = CompressedDocument(3);
    const std::string Bytes = Pdf.Bytes();
    TCopy Copy;
    Rotate(Copy, Bytes, {0, RotateRight, 0});
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{0, 90, 0}));
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 4),
              "4 0 obj\n<< /Type /Page /Parent 2 0 R \n/Rotate 90\n>>\nendobj");
    // The object stream is copied byte for byte and still holds the rest.
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 90), TopLevelObject(Bytes, 90));
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 3), "");
    // Objects remain in the stream, so the copy ends with a stream section
    // under a new number, and the old one is gone.
    EXPECT_NE(Copy.Bytes.find("92 0 obj\n<<\n/Type /XRef\n/Size 93\n/Root 1 0 R\n"),
              std::string::npos);
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 91), "");
    TPDFAnalyst Reread;
    Reread.LoadFromFile(Copy.Output, {.Modern = true});
    EXPECT_FALSE(Reread.IsCompressedObject(4));
    EXPECT_TRUE(Reread.IsCompressedObject(3));
    EXPECT_TRUE(Reread.IsFreeObject(91));
}

TEST(ModernWriter, APageOfAnObjectStreamTakenFromItsTextThereIsWrittenAsReadingItAgainWritesIt) {
    // The walk notes a page from its text in the decoded stream, unless that
    // text ends the stream's data; the usual end after "/Page", the
    // dictionary's two ">" and blanks, is written from that text too. Every
    // page here is both the stream's last object and one with another after
    // it. The fixture ends each object's text with a line end. An empty
    // Expected: only the two ways are compared.
    struct Case {
        const char* Name;
        std::string Page;
        std::string Expected;
    } Cases[] = {
        {"the usual end", "<< /Parent 2 0 R /Type /Page >>",
         "<< /Parent 2 0 R /Type /Page \n/Rotate 180\n>>"},
        {"no blanks", "<</Parent 2 0 R/Type/Page>>", "<</Parent 2 0 R/Type/Page\n/Rotate 180\n>>"},
        {"a blank between the brackets", "<</Parent 2 0 R/Type/Page> >",
         "<</Parent 2 0 R/Type/Page>\n/Rotate 180\n>>"},
        {"blanks and line ends after the end", "<</Parent 2 0 R/Type/Page>> \r\n  ",
         "<</Parent 2 0 R/Type/Page\n/Rotate 180\n>>"},
        {"a tab after the end", "<</Parent 2 0 R/Type/Page>>\t", ""},
        {"a comment after the end", "<</Parent 2 0 R/Type/Page>>%x",
         "<</Parent 2 0 R/Type/Page\n/Rotate 180\n>>"},
        {"endobj in the text", "<</Parent 2 0 R/Type/Page>> endobj",
         "<</Parent 2 0 R/Type/Page\n/Rotate 180\n>>"},
        {"one bracket", "<</Parent 2 0 R/Type/Page>", ""},
        {"other delimiters in place of the brackets", "<</Parent 2 0 R/Type/Page]]", ""},
        {"an entry after /Page", "<</Type/Page/Parent 2 0 R>>",
         "<</Type/Page/Parent 2 0 R\n/Rotate 180\n>>"},
        {"/Page ending the text", "<</Parent 2 0 R/Type/Page", ""},
        {"a reference ending the text", "<</Type/Page/Parent 2 0 R", ""},
    };
    for (const Case& C : Cases)
        for (bool Last : {true, false}) {
            TModernPdf Pdf;
            Pdf.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>", true},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>", true},
                           {3, C.Page, true}};
            if (!Last)
                Pdf.Objects.push_back({4, "<< /Font 1 >>", true});
            TCopy Noted, ReadAgain;
            WriteOrFail(Noted, Pdf.Bytes(), {RotateRight}, false);
            WriteOrFail(ReadAgain, Pdf.Bytes(), {RotateRight}, true);
            EXPECT_EQ(Noted.Bytes, ReadAgain.Bytes) << C.Name << (Last ? ", last" : "");
            if (!C.Expected.empty()) {
                EXPECT_EQ(TopLevelObject(Noted.Bytes, 3), "3 0 obj\n" + C.Expected + "\nendobj")
                    << C.Name;
            }
        }
}

TEST(ModernWriter, APageReadInItsStreamEndsWhereItsTextEnds) {
    // The next object's text begins right after "/Page", as "xyz /Page >>":
    // a read of the page that ran on past its text would take "/Pagexyz"
    // and then the "/Page" of the next object as its own.
    const std::string Catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    const std::string Page = "<</Parent 2 0 R/Type/Page";
    TModernPdf Pdf;
    Pdf.Objects = {
        {1, Catalog, true}, {2, Pages, true}, {3, Page + "xyz /Page >>", true}, {4, "<< >>", true}};
    const size_t Third = Catalog.size() + 1 + Pages.size() + 1;
    Pdf.ObjectStreamHeader = "1 0 2 " + std::to_string(Catalog.size() + 1) + " 3 " +
                             std::to_string(Third) + " 4 " + std::to_string(Third + Page.size()) +
                             " ";
    TCopy Noted, ReadAgain;
    WriteOrFail(Noted, Pdf.Bytes(), {RotateRight}, false);
    WriteOrFail(ReadAgain, Pdf.Bytes(), {RotateRight}, true);
    EXPECT_EQ(Noted.Bytes, ReadAgain.Bytes);
}

TEST(ModernWriter, ObjectStreamsDecodedAheadOfTheWalkGiveTheCopyTheWalkAloneGives) {
    // qpdf's object streams of 1,200 pages: a dozen streams, enough for the
    // walk to have them decoded ahead; one of them damaged, whose fault the
    // walk must meet as it would alone.
    TTempDir Dir;
    WriteFile(Dir.File("classic.pdf"), SimpleDocument(1200).Bytes());
    const TToolResult Made = RunTool(
        {"qpdf", "--object-streams=generate", Dir.File("classic.pdf"), Dir.File("modern.pdf")});
    ASSERT_EQ(Made.ExitCode, 0) << Made.Errors;
    const std::string Modern = ReadFile(Dir.File("modern.pdf"));
    std::string Damaged = Modern;
    size_t At = 0;
    for (int Stream = 0; Stream < 6; ++Stream)
        At = Damaged.find("/Type /ObjStm", At + 1);
    ASSERT_NE(At, std::string::npos);
    At = Damaged.find("stream\n", At) + 7 + 20;
    Damaged.replace(At, 8, std::string(8, '\xff'));
    std::vector<int32_t> Turns(1200, RotateRight);
    for (const auto& [Name, Bytes] :
         {std::pair{"as qpdf made it", Modern}, std::pair{"a damaged object stream", Damaged}}) {
        TCopy Alone;
        WriteOrFail(Alone, Bytes, Turns, false, TDecoding::WalkAlone);
        for (TDecoding Decoding : {TDecoding::AheadAsItComes, TDecoding::AllAheadFirst}) {
            TCopy Ahead;
            WriteOrFail(Ahead, Bytes, Turns, false, Decoding);
            EXPECT_EQ(Ahead.Bytes, Alone.Bytes) << Name;
        }
    }
    EXPECT_EQ(ReadFile(Dir.File("modern.pdf")), Modern);
}

TEST(ModernWriter, InheritedAndIndirectRotateOfCompressedPages) {
    TModernPdf Pdf;
    Pdf.Objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>", true},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 300] >>", true},
        {3, "<< /Type /Page /Parent 2 0 R /Rotate 6 0 R >>", true},
        {5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 180 >>", true},
        {4, "<< /Type /Page /Parent 5 0 R >>", true},
        {6, "90", true}};
    TCopy Copy;
    Rotate(Copy, Pdf.Bytes(), {RotateRight, RotateRight});
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{180, 270}));
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 3),
              "3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 180\n >>\n\nendobj");
}

TEST(ModernWriter, WithoutCompressedObjectsTheCopyEndsWithATable) {
    TModernPdf Pdf;
    Pdf.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
                   {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}};
    Pdf.Trailer = "/ID [<0123> <4567>]";
    Pdf.Xref = TModernPdf::TEncoding::FlatePng;
    TCopy Copy;
    Rotate(Copy, Pdf.Bytes(), {Rotate180});
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{180}));
    // Free numbers are free entries, linked in one list, with no objects
    // standing in for them; the old stream section is not carried over.
    const size_t Xref = Copy.Bytes.rfind("\nxref\n0 92\n");
    ASSERT_NE(Xref, std::string::npos);
    EXPECT_EQ(Copy.Bytes.substr(Xref + 11, 20), "0000000003 65535 f \n");
    EXPECT_EQ(Copy.Bytes.find("/Type /XRef"), std::string::npos);
    EXPECT_EQ(Copy.Bytes.find(" 0 obj\n<<\n>>"), std::string::npos);
    EXPECT_NE(Copy.Bytes.find("trailer\n<<\n/Size 92\n/Root 1 0 R\n/ID [<0123> <4567>]\n>>"),
              std::string::npos);
    EXPECT_EQ(Copy.Bytes.substr(Xref + 11 + 3 * 20, 20), "0000000005 00000 f \n");
}

TEST(ModernWriter, AFreeEntryWhoseObjectTheWalkReadIsKept) {
    // Page 4's entry says free, but points at its header, and the walks go
    // by the header: the copy must keep the object for its tree to read as
    // the source's, a page to turn turned, any other object as it stands.
    for (const bool TurnIt : {true, false}) {
        const std::string Bytes =
            SimpleDocument(2).BytesWith("{{4:10}} 00000 n", "{{4:10}} 00000 f");
        TCopy Copy;
        Rotate(Copy, Bytes, {RotateRight, TurnIt ? RotateRight : 0});
        EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{90, TurnIt ? 90 : 0}));
        TPDFAnalyst Reread;
        Reread.LoadFromFile(Copy.Output, {.Modern = true});
        EXPECT_FALSE(Reread.IsFreeObject(4));
        if (!TurnIt) {
            EXPECT_EQ(TopLevelObject(Copy.Bytes, 4), TopLevelObject(Bytes, 4));
        }
    }
}

TEST(ModernWriter, ACrossReferenceStreamHeaderNamingAnotherObjectLeavesThatObjectIn) {
    // startxref points one byte into "91 0 obj": the stream reads as "1 0
    // obj", and 1 is the catalog, which the copy must keep.
    TModernPdf Pdf;
    Pdf.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", true},
                   {3, "<< /Type /Page /Parent 2 0 R >>", true}};
    std::string Bytes = Pdf.Bytes();
    const size_t Number = Bytes.rfind("startxref\n") + 10;
    const size_t End = Bytes.find('\n', Number);
    Bytes.replace(Number, End - Number,
                  std::to_string(std::stoll(Bytes.substr(Number, End - Number)) + 1));
    TCopy Copy;
    Rotate(Copy, Bytes, {RotateRight});
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{90}));
    EXPECT_EQ(TopLevelObject(Copy.Bytes, 1), TopLevelObject(Bytes, 1));
}

TEST(ModernWriter, ObjectsOfTheNewestRevisionKeepTheirNumbersAndGenerations) {
    // A classic file read in the modern mode: generation 3 survives, and an
    // updated object is copied from its newest place only.
    TPdfText Text = SimpleDocument(2);
    Text.Objects[1].replace(Text.Objects[1].find("4 0 R"), 5, "4 3 R");
    std::string Bytes = Text.Bytes();
    const size_t Prev = Bytes.rfind("\nxref") + 1;
    Bytes += "{{@4}}4 3 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] >>\nendobj\n"
             "{{@x}}xref\n4 1\n{{4:10}} 00003 n \ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
             std::to_string(Prev) + " >>\nstartxref\n{{x}}\n%%EOF\n";
    TCopy Copy;
    Rotate(Copy, ResolveOffsets(Bytes), {RotateLeft, 0});
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{270, 0}));
    EXPECT_NE(Copy.Bytes.find("4 3 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] >>"),
              std::string::npos);
    EXPECT_EQ(Copy.Bytes.find("4 0 obj"), std::string::npos);
    EXPECT_NE(Copy.Bytes.find(" 00003 n \n"), std::string::npos);
}

TEST(ModernWriter, ADirectInfoDictionaryIsKeptInTheTrailer) {
    TPdfText Pdf = SimpleDocument(1);
    Pdf.Trailer = "/Info << /Title (Kept) >>";
    TCopy Copy;
    Rotate(Copy, Pdf.Bytes(), {RotateRight});
    EXPECT_NE(Copy.Bytes.find("/Info << /Title (Kept) >>\n"), std::string::npos);
    const TToolResult Info = RunTool({"pdfinfo", Copy.Output});
    EXPECT_NE(Info.Output.find("Kept"), std::string::npos) << Info.Output;
}

TEST(ModernWriter, ACancelledRunLeavesNothing) {
    TTempDir Dir;
    WriteFile(Dir.File("in.pdf"), CompressedDocument(60).Bytes());
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Dir.File("in.pdf"), {.Modern = true});
    std::atomic<bool> Cancel = false;
    bool Done = false;
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan = TRotationPlan::ForRange(1, 60, RotateRight);
    Request.FileName = Dir.File("out.pdf");
    Request.Cancel = &Cancel;
    Request.Progress = [&](int32_t, int32_t, int32_t, bool Final) {
        Done |= Final;
        Cancel = true;
    };
    EXPECT_FALSE(TPDFQuirla().Run(Request));
    EXPECT_TRUE(Done);
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{"in.pdf"}));
}
