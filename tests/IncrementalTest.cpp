// The append-only copy: the source's bytes, then the turned pages and one
// cross-reference section that follows the source's newest; and the search
// for signatures that makes a signed source take that copy. Checked byte for
// byte, with qpdf, and by reading the copy back.
#include "Exceptions.h"
#include "PDFQuirla.h"
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quirla;
using namespace quirla::test;

namespace {

struct TAppend {
    TTempDir Dir;
    std::string Source, Output;
    std::string Appended; // what follows the source's bytes
};

// Writes Bytes, loads them (in the modern mode with Modern) and writes the
// append-only copy with Turns; checks that the copy begins with Bytes and
// that qpdf finds nothing wrong with it.
void Append(TAppend& Copy, const std::string& Bytes, bool Modern, std::vector<int32_t> Turns,
            bool Incremental = true, bool Damaged = false) {
    Copy.Source = Copy.Dir.File("in.pdf");
    Copy.Output = Copy.Dir.File("out.pdf");
    WriteFile(Copy.Source, Bytes);
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Copy.Source, {.Modern = Modern});
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan.Turns = std::move(Turns);
    Request.FileName = Copy.Output;
    Request.Incremental = Incremental;
    ASSERT_TRUE(TPDFQuirla().Run(Request));
    const std::string Written = ReadFile(Copy.Output);
    ASSERT_EQ(Written.substr(0, Bytes.size()), Bytes);
    Copy.Appended = Written.substr(Bytes.size());
    // What qpdf says of the copy is what it says of the source: nothing,
    // for all but a source made to claim more numbers than it has; and
    // nothing for a Damaged source, whose copy no longer needs repairs.
    const TToolResult Check = RunTool({"qpdf", "--check", Copy.Output});
    std::string Warnings = Damaged ? "" : RunTool({"qpdf", "--check", Copy.Source}).Errors;
    for (size_t At; (At = Warnings.find(Copy.Source)) != std::string::npos;)
        Warnings.replace(At, Copy.Source.size(), Copy.Output);
    EXPECT_EQ(Check.Errors, Warnings) << Check.Output;
    if (Warnings.empty()) {
        EXPECT_EQ(Check.ExitCode, 0);
    }
}

// Offsets in an expected update are written as {{name}} markers counted
// from the update's first byte; Base moves them to the file's.
std::string ResolveFrom(size_t Base, const std::string& Marked) {
    return ResolveOffsets(std::string(Base, ' ') + Marked).substr(Base);
}

// The number after the last "startxref" of Bytes.
std::string StartXref(const std::string& Bytes) {
    const size_t At = Bytes.rfind("startxref\n") + 10;
    return Bytes.substr(At, Bytes.find('\n', At) - At);
}

} // namespace

TEST(Incremental, ClassicSourcesGetATableOfTheTurnedPagesOnly) {
    TPdfText Big = SimpleDocument(3);
    Big.Trailer = "/Info 1 0 R"; // any reference: the key is carried over
    const std::string Unended = [] {
        std::string Bytes = SimpleDocument(2).Bytes();
        Bytes.pop_back(); // "%%EOF" without its line end
        return Bytes;
    }();
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<int32_t> Turns;
        std::string Expected; // the update, with {{prev}} for the source's startxref
    } Cases[] = {
        {"one page: one object, one subsection, /Prev at the source's table",
         SimpleDocument(2).Bytes(),
         {0, RotateRight},
         "{{@4}}4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n/Rotate 90\n>>\n"
         "endobj\n{{@x}}xref\n4 1\n{{4:10}} 00000 n \ntrailer\n<<\n/Size 5\n/Root 1 0 R\n"
         "/Prev {{prev}}\n>>\nstartxref\n{{x}}\n%%EOF\n"},
        {"pages 1 and 3: two subsections; /Info carried over",
         Big.Bytes(),
         {RotateLeft, 0, Rotate180},
         "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n/Rotate 270\n>>\n"
         "endobj\n{{@5}}5 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n"
         "/Rotate 180\n>>\nendobj\n{{@x}}xref\n3 1\n{{3:10}} 00000 n \n5 1\n{{5:10}} 00000 n \n"
         "trailer\n<<\n/Size 6\n/Info 1 0 R\n/Root 1 0 R\n/Prev {{prev}}\n>>\n"
         "startxref\n{{x}}\n%%EOF\n"},
        {"a source whose /Size claims more numbers keeps that /Size",
         SimpleDocument(1).BytesWith("/Size 4", "/Size 40"),
         {RotateRight},
         "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n/Rotate 90\n>>\n"
         "endobj\n{{@x}}xref\n3 1\n{{3:10}} 00000 n \ntrailer\n<<\n/Size 40\n/Root 1 0 R\n"
         "/Prev {{prev}}\n>>\nstartxref\n{{x}}\n%%EOF\n"},
        {"a source that does not end with a line end gets one first",
         Unended,
         {RotateRight},
         "\n{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n/Rotate 90\n"
         ">>\nendobj\n{{@x}}xref\n3 1\n{{3:10}} 00000 n \ntrailer\n<<\n/Size 5\n/Root 1 0 R\n"
         "/Prev {{prev}}\n>>\nstartxref\n{{x}}\n%%EOF\n"},
        {"a page of generation 2 keeps it",
         [] {
             std::string Marked = SimpleDocument(1).Text();
             Marked.replace(Marked.find("3 0 obj"), 7, "3 2 obj");
             Marked.replace(Marked.find("[3 0 R]"), 7, "[3 2 R]");
             Marked.replace(Marked.find("{{3:10}} 00000"), 14, "{{3:10}} 00002");
             return ResolveOffsets(Marked);
         }(),
         {RotateRight},
         "{{@3}}3 2 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] \n/Rotate 90\n>>\n"
         "endobj\n{{@x}}xref\n3 1\n{{3:10}} 00002 n \ntrailer\n<<\n/Size 4\n/Root 1 0 R\n"
         "/Prev {{prev}}\n>>\nstartxref\n{{x}}\n%%EOF\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (const bool Modern : {false, true}) {
            TAppend Copy;
            Append(Copy, C.Bytes, Modern, C.Turns);
            std::string Marked = C.Expected;
            Marked.replace(Marked.find("{{prev}}"), 8, StartXref(C.Bytes));
            EXPECT_EQ(Copy.Appended, ResolveFrom(C.Bytes.size(), Marked)) << Modern;
        }
    }
}

TEST(Incremental, AStreamSourceGetsAStreamThatListsItself) {
    // Catalog, tree and pages in object stream 90; its section is stream
    // 91, so /Size was 92 and the update's own stream is 92.
    const std::string Bytes = CompressedDocument(3).Bytes();
    TAppend Copy;
    Append(Copy, Bytes, true, {0, RotateRight, 0});
    const std::string Page = "4 0 obj\n<< /Type /Page /Parent 2 0 R \n/Rotate 90\n>>\nendobj\n";
    ASSERT_EQ(Copy.Appended.substr(0, Page.size()), Page);
    const size_t Stream = Bytes.size() + Page.size();
    const std::string Dictionary = "92 0 obj\n<<\n/Type /XRef\n/Size 93\n/Root 1 0 R\n/Prev " +
                                   StartXref(Bytes) +
                                   "\n/Index [4 1 92 1]\n/W [1 2 1]\n/Length 8\n>>\nstream\n";
    ASSERT_EQ(Copy.Appended.substr(Page.size(), Dictionary.size()), Dictionary);
    // Two rows: the page at its offset, the stream at its own.
    const std::string Rows = {1, char(Bytes.size() >> 8), char(Bytes.size() & 0xFF), 0,
                              1, char(Stream >> 8),       char(Stream & 0xFF),       0};
    EXPECT_EQ(Copy.Appended.substr(Page.size() + Dictionary.size()),
              Rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(Stream) + "\n%%EOF\n");
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{0, 90, 0}));

    // Read back: the page is now a plain object after the source's bytes,
    // the other pages still come from the object stream.
    TPDFAnalyst Reread;
    Reread.LoadFromFile(Copy.Output, {.Modern = true});
    EXPECT_EQ(Reread.ObjectOffset(4), int32_t(Bytes.size()));
    EXPECT_TRUE(Reread.IsCompressedObject(3));
    EXPECT_EQ(Reread.ObjectCount(), 93);
}

TEST(Incremental, AnUpdateThatTurnsNothingIsStillReadable) {
    // A table with no subsection is no table: it gets the free list's head.
    const std::string Bytes = SimpleDocument(2).Bytes();
    for (const bool Modern : {false, true}) {
        TAppend Copy;
        Append(Copy, Bytes, Modern, {});
        EXPECT_EQ(Copy.Appended, "xref\n0 1\n0000000000 65535 f \ntrailer\n<<\n/Size 5\n/Root 1 0 "
                                 "R\n/Prev " +
                                     StartXref(Bytes) + "\n>>\nstartxref\n" +
                                     std::to_string(Bytes.size()) + "\n%%EOF\n");
        TPDFAnalyst Reread;
        Reread.LoadFromFile(Copy.Output, {.Modern = Modern});
        EXPECT_EQ(Reread.PageCount(), 2);
    }
}

TEST(Incremental, AHybridSourceGetsAHybrid) {
    // A classic table whose trailer names a stream that holds pages 3 and
    // 4: the update is a table for the turned page 4, beside a stream of
    // its own, named by /XRefStm, that lists the objects still inside the
    // object stream; readers of streams look for /XRefStm in the newest
    // trailer only.
    TModernPdf Pdf = CompressedDocument(2);
    const std::string StreamFile = Pdf.Bytes();
    const size_t Xref = std::stoul(StartXref(StreamFile));
    // The classic table beside the stream lists only the stream itself
    // and the object stream; the rest is compressed.
    const size_t ObjectStream = StreamFile.find("90 0 obj");
    char Table[256];
    std::snprintf(Table, sizeof Table,
                  "xref\n0 1\n0000000000 65535 f \n90 2\n%010zu 00000 n \n%010zu 00000 n \n"
                  "trailer\n<< /Size 92 /Root 1 0 R /XRefStm %zu >>\nstartxref\n",
                  ObjectStream, Xref, Xref);
    const std::string Body = StreamFile.substr(0, StreamFile.rfind("startxref"));
    const std::string Bytes = Body + Table + std::to_string(Body.size()) + "\n%%EOF\n";
    TAppend Copy;
    Append(Copy, Bytes, true, {0, RotateRight});

    const std::string Page = "4 0 obj\n<< /Type /Page /Parent 2 0 R \n/Rotate 90\n>>\nendobj\n";
    const size_t Stream = Bytes.size() + Page.size();
    // Objects 1 to 3 in object stream 90 at indexes 0 to 2, then the
    // stream's own row.
    const std::string Rows = {
        2, 0, 90, 0, 2, 0, 90, 1, 2, 0, 90, 2, 1, char(Stream >> 8), char(Stream & 0xFF), 0};
    const std::string StreamObject =
        "92 0 obj\n<<\n/Type /XRef\n/Size 93\n/Index [1 3 92 1]\n/W [1 2 1]\n/Length 16\n>>\n"
        "stream\n" +
        Rows + "\nendstream\nendobj\n";
    char Entries[64];
    std::snprintf(Entries, sizeof Entries, "4 1\n%010zu 00000 n \n92 1\n%010zu 00000 n \n",
                  Bytes.size(), Stream);
    EXPECT_EQ(Copy.Appended, Page + StreamObject + "xref\n" + Entries +
                                 "trailer\n<<\n/Size 93\n/Root 1 0 R\n/Prev " +
                                 std::to_string(Body.size()) + "\n/XRefStm " +
                                 std::to_string(Stream) + "\n>>\nstartxref\n" +
                                 std::to_string(Stream + StreamObject.size()) + "\n%%EOF\n");
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{0, 90}));
    const TToolResult Gs =
        RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", Copy.Output});
    EXPECT_EQ(Gs.Output + Gs.Errors, "");
    TPDFAnalyst Reread;
    Reread.LoadFromFile(Copy.Output, {.Modern = true});
    EXPECT_EQ(Reread.ObjectOffset(4), int32_t(Bytes.size()));
    EXPECT_TRUE(Reread.IsCompressedObject(3));
}

TEST(Incremental, ARebuiltSourceGetsASectionOfEveryObject) {
    // A startxref that points nowhere: the modern reader rebuilds the
    // table, and an update has no section to follow, so it lists every
    // object where the rebuild found it, without /Prev.
    std::string Bytes = SimpleDocument(2).Bytes();
    Bytes.replace(Bytes.rfind("startxref\n") + 10, 1, "1");
    TAppend Copy;
    Append(Copy, Bytes, true, {RotateRight}, true, true);
    EXPECT_NE(Copy.Appended.find("\nxref\n0 5\n0000000000 65535 f \n"), std::string::npos);
    EXPECT_EQ(Copy.Appended.find("/Prev"), std::string::npos);
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{90, 0}));
}

TEST(Incremental, WithoutTheOptionAnUnsignedSourceIsRewritten) {
    const std::string Bytes = SimpleDocument(2).Bytes();
    TAppend Copy;
    Copy.Source = Copy.Dir.File("in.pdf");
    WriteFile(Copy.Source, Bytes);
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Copy.Source);
    EXPECT_FALSE(Analyst.Signed());
    TPDFQuirla().Execute(&Analyst, Copy.Dir.File("out.pdf"), RotateRight, 1, 1, nullptr, nullptr);
    EXPECT_NE(ReadFile(Copy.Dir.File("out.pdf")).substr(0, Bytes.size()), Bytes);
}

// Signature values found through the form's fields, and the certification
// through /Perms; structure only: the search never checks a signature.
namespace {

const char* const SignatureValue =
    "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> >>";

std::string CertificationValue(const std::string& Params) {
    return "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <00> "
           "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << " +
           Params + " >> >>] >>";
}

// A one-page document (page 3) whose catalog carries Catalog, with the
// further objects 4, 5, ... in Extra.
TPdfText FormDocument(const std::string& Catalog, const std::vector<std::string>& Extra) {
    TPdfText Pdf = SimpleDocument(1);
    Pdf.Objects[0] = "<< /Type /Catalog /Pages 2 0 R " + Catalog + " >>";
    Pdf.Objects.insert(Pdf.Objects.end(), Extra.begin(), Extra.end());
    return Pdf;
}

} // namespace

TEST(Incremental, SignaturesAreFoundThroughTheFormsFields) {
    const struct {
        const char* Name;
        TPdfText Pdf;
        TSignatures Expected;
    } Cases[] = {
        {"a field whose /V names a signature value",
         FormDocument("/AcroForm << /Fields [4 0 R] >>",
                      {"<< /FT /Sig /T (s) /V 5 0 R >>", SignatureValue}),
         {1, 0}},
        {"a direct value, in a field under /Kids of a form given by reference",
         FormDocument("/AcroForm 4 0 R",
                      {"<< /Fields [5 0 R] >>", "<< /T (p) /Kids [6 0 R] >>",
                       std::string("<< /FT /Sig /T (s) /V ") + SignatureValue + " >>"}),
         {1, 0}},
        {"an empty signature field is no signature",
         FormDocument("/AcroForm << /Fields [4 0 R] >>", {"<< /FT /Sig /T (s) >>"}),
         {0, 0}},
        {"/Kids that come back to their parent are read once",
         FormDocument(
             "/AcroForm << /Fields [4 0 R] >>",
             {"<< /T (p) /Kids [5 0 R] /V 6 0 R >>", "<< /T (c) /Kids [4 0 R] >>", SignatureValue}),
         {1, 0}},
        {"a certification with /P 1",
         FormDocument("/Perms << /DocMDP 4 0 R >>", {CertificationValue("/P 1")}),
         {0, 1}},
        {"a certification with /P 3 under a reference",
         FormDocument("/Perms 4 0 R", {"<< /DocMDP 5 0 R >>", CertificationValue("/P 3 /V /1.2")}),
         {0, 3}},
        {"a certification without /P allows what /P 2 allows",
         FormDocument("/Perms << /DocMDP 4 0 R >>", {CertificationValue("/V /1.2")}),
         {0, 2}},
        {"a /Fields that is no array, a /Perms that is no dictionary",
         FormDocument("/AcroForm << /Fields 7 >> /Perms (x)", {}),
         {0, 0}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempDir Dir;
        WriteFile(Dir.File("in.pdf"), C.Pdf.Bytes());
        for (const bool Modern : {false, true}) {
            TPDFAnalyst Analyst;
            Analyst.LoadFromFile(Dir.File("in.pdf"), {.Modern = Modern});
            EXPECT_EQ(Analyst.Signatures().Count, C.Expected.Count);
            EXPECT_EQ(Analyst.Signatures().Certification, C.Expected.Certification);
        }
    }
}

TEST(Incremental, ASignedSourceIsAlwaysAppendedTo) {
    const TPdfText Pdf = FormDocument("/AcroForm << /Fields [4 0 R] >>",
                                      {"<< /FT /Sig /T (s) /V 5 0 R >>", SignatureValue});
    TAppend Copy;
    Append(Copy, Pdf.Bytes(), false, {RotateRight}, false);
    EXPECT_EQ(Copy.Appended.find("3 0 obj\n"), 0u);
    EXPECT_EQ(EffectiveRotations(Copy.Output), (std::vector<int>{90}));
}

TEST(Incremental, ACertifiedSourceIsRefusedUnlessTheUserInsists) {
    const TPdfText Pdf = FormDocument("/Perms << /DocMDP 4 0 R >>", {CertificationValue("/P 1")});
    TTempDir Dir;
    const std::string Source = Dir.File("in.pdf"), Output = Dir.File("out.pdf");
    WriteFile(Source, Pdf.Bytes());
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Source);
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan.Turns = {RotateRight};
    Request.FileName = Output;
    try {
        TPDFQuirla().Run(Request);
        ADD_FAILURE() << "not refused";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), CertificationRefusal(1));
    }
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"in.pdf"});
    TPDFQuirla Writer;
    EXPECT_THROW(Writer.Execute(&Analyst, Output, RotateRight, 1, 1, nullptr, nullptr), Exception);
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"in.pdf"});

    Request.BreakCertification = true;
    ASSERT_TRUE(TPDFQuirla().Run(Request));
    EXPECT_EQ(ReadFile(Output).substr(0, Pdf.Bytes().size()), Pdf.Bytes());
    EXPECT_EQ(EffectiveRotations(Output), (std::vector<int>{90}));
}

// The section writer alone: runs of numbers as subsections, every trailer
// key, and a stream's own row after the others.
TEST(Incremental, UpdateSectionsByteForByte) {
    const TUpdateEntry Entries[] = {{3, 100, 0}, {4, 2000, 1}, {7, 300, 0}};
    TTrailerOutput Trailer;
    Trailer.Size = 8;
    Trailer.Root = 1;
    Trailer.RootGeneration = 2;
    Trailer.Info = 5;
    Trailer.Encrypt = "6 0 R";
    Trailer.ID = "[<01><02>]";
    Trailer.Prev = 50;
    const std::string Keys = "/Info 5 0 R\n/Root 1 2 R\n/Encrypt 6 0 R\n/ID [<01><02>]\n/Prev 50\n";
    const struct {
        const char* Name;
        TXrefForm Form;
        std::string Expected; // after 10 bytes already in the file
    } Cases[] = {
        {"a table: /Size as given", TXrefForm::Table,
         "xref\n3 2\n0000000100 00000 n \n0000002000 00001 n \n7 1\n0000000300 00000 n \n"
         "trailer\n<<\n/Size 8\n" +
             Keys + ">>\nstartxref\n10\n%%EOF\n"},
        {"a stream: number 8 for itself, joining the run of 7; /Size 9", TXrefForm::Stream,
         "8 0 obj\n<<\n/Type /XRef\n/Size 9\n" + Keys +
             "/Index [3 2 7 2]\n/W [1 2 1]\n/Length 16\n>>\nstream\n" +
             std::string("\x01\x00\x64\x00\x01\x07\xD0\x01\x01\x01\x2C\x00\x01\x00\x0A\x00", 16) +
             "\nendstream\nendobj\nstartxref\n10\n%%EOF\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Output = TFileStream::FromBytes("0123456789");
        Output->Seek(10);
        WriteUpdateSection(*Output, Entries, C.Form, Trailer);
        std::string Bytes(size_t(Output->Size()), '\0');
        Output->Seek(0);
        Output->ReadExact(Bytes.data(), Bytes.size());
        EXPECT_EQ(Bytes.substr(10), C.Expected);
    }
}

TEST(Incremental, ACancelledRunLeavesNothing) {
    TTempDir Dir;
    WriteFile(Dir.File("in.pdf"), SimpleDocument(25).Bytes());
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Dir.File("in.pdf"));
    std::atomic<bool> Cancel = false;
    std::vector<std::pair<int32_t, bool>> Calls;
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan = TRotationPlan::ForRange(1, 25, RotateRight);
    Request.FileName = Dir.File("out.pdf");
    Request.Incremental = true;
    Request.Cancel = &Cancel;
    Request.Progress = [&](int32_t, int32_t, int32_t Position, bool Done) {
        Calls.push_back({Position, Done});
        Cancel = true;
    };
    EXPECT_FALSE(TPDFQuirla().Run(Request));
    EXPECT_EQ(Dir.List(), std::vector<std::string>{"in.pdf"});
    // One call after the tenth page, then the final one.
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_FALSE(Calls[0].second);
    EXPECT_EQ(Calls[1], (std::pair<int32_t, bool>{100, true}));
}
