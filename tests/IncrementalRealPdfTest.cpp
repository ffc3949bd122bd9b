// The append-only copy on real files: the corpora of both modes, and files
// signed at test time with pdfsig (poppler) under a certificate made for
// the test. Every copy begins with its source's bytes, passes qpdf's check,
// turns exactly the chosen pages, and keeps every signature valid.
#include "Exceptions.h"
#include "PDFQuirla.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

// A certificate database (NSS, as pdfsig reads it) in a temporary folder,
// holding one self-signed key and certificate named "quirla".
class TSigner {
public:
    TSigner() {
        Run({"certutil", "-N", "-d", Database(), "--empty-password"});
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
             FDir.File("key.pem"), "-out", FDir.File("cert.pem"), "-days", "30", "-subj",
             "/CN=PDF Quirla test"});
        Run({"openssl", "pkcs12", "-export", "-inkey", FDir.File("key.pem"), "-in",
             FDir.File("cert.pem"), "-out", FDir.File("cert.p12"), "-passout", "pass:", "-name",
             "quirla"});
        Run({"pk12util", "-i", FDir.File("cert.p12"), "-d", Database(), "-W", ""});
    }
    void Sign(const std::string& Input, const std::string& Output) {
        Run({"pdfsig", "-nssdir", Database(), "-add-signature", "-nick", "quirla", Input, Output});
    }

private:
    std::string Database() const { return "sql:" + FDir.Path(); }
    static void Run(const std::vector<std::string>& Arguments) {
        const TToolResult Result = RunTool(Arguments);
        ASSERT_EQ(Result.ExitCode, 0) << Arguments[0] << ": " << Result.Errors;
    }
    TTempDir FDir;
};

// The verdict pdfsig gives each signature of File.
std::vector<std::string> Verdicts(const std::string& File) {
    const std::string Output = RunTool({"pdfsig", File}).Output;
    std::vector<std::string> Lines;
    const std::string Key = "Signature Validation: ";
    for (size_t At = Output.find(Key); At != std::string::npos; At = Output.find(Key, At + 1))
        Lines.push_back(Output.substr(At + Key.size(), Output.find('\n', At) - At - Key.size()));
    return Lines;
}

// Writes the copy of Source with pages First to Last turned right, in the
// mode given, and checks what every copy here must be: Source's bytes
// first, clean for qpdf, the same pages, exactly the chosen ones turned,
// and the turned pages where a reader of the newest revision finds them:
// after Source's bytes.
void CheckAppendedCopy(const std::string& Source, const std::string& Output, bool Modern,
                       bool Incremental, int32_t First, int32_t Last) {
    const std::vector<int> Before = EffectiveRotations(IntactModernCorpusFile(Source));
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Source, {.Modern = Modern});
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan = TRotationPlan::ForRange(First, Last, RotateRight);
    Request.FileName = Output;
    Request.Incremental = Incremental;
    ASSERT_TRUE(TPDFQuirla().Run(Request));

    const std::string Bytes = ReadFile(Source);
    EXPECT_EQ(ReadFile(Output).substr(0, Bytes.size()), Bytes);
    const TToolResult Check = RunTool({"qpdf", "--check", Output});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
    EXPECT_EQ(Check.Errors, "");
    std::vector<int> Expected = Before;
    for (int32_t Page = First; Page <= Last; ++Page)
        Expected[size_t(Page - 1)] = (Expected[size_t(Page - 1)] + 90) % 360;
    EXPECT_EQ(EffectiveRotations(Output), Expected);

    TPDFAnalyst Reread;
    Reread.LoadFromFile(Output, {.Modern = true});
    const std::vector<int32_t> Pages = Reread.GetPageObjects();
    ASSERT_EQ(Pages.size(), Before.size());
    for (int32_t Page = First; Page <= Last; ++Page)
        EXPECT_GE(Reread.ObjectOffset(Pages[size_t(Page - 1)]), int64_t(Bytes.size())) << Page;
}

} // namespace

TEST(IncrementalRealPdf, BothCorporaAppendedTo) {
    for (const bool Modern : {false, true}) {
        const auto Files = PdfFilesIn(Modern ? QUIRLA_MODERN_CORPUS_DIR : QUIRLA_CORPUS_DIR, false);
        EXPECT_GE(Files.size(), 5u);
        for (const std::string& Source : Files) {
            SCOPED_TRACE(Source);
            TTempDir Dir;
            CheckAppendedCopy(Source, Dir.File("out.pdf"), Modern, true, 2, 3);
            // A third reader, besides qpdf and ours: Ghostscript reads every
            // page without a word.
            const TToolResult Gs = RunTool(
                {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", Dir.File("out.pdf")});
            EXPECT_EQ(Gs.ExitCode, 0);
            EXPECT_EQ(Gs.Output + Gs.Errors, "");
        }
    }
}

TEST(IncrementalRealPdf, SignaturesStayValid) {
    TSigner Signer;
    TTempDir Dir;
    const struct {
        const char* Name;
        std::string Source;
        bool Modern;
        int Signatures;
    } Cases[] = {
        {"classic", std::string(QUIRLA_CORPUS_DIR) + "/ghostscript-mixed.pdf", false, 1},
        {"classic, signed twice", std::string(QUIRLA_CORPUS_DIR) + "/pdftex-libtasn1.pdf", false,
         2},
        {"streams", std::string(QUIRLA_MODERN_CORPUS_DIR) + "/debian-mime-info.pdf", true, 1},
        {"linearized, signed twice", std::string(QUIRLA_MODERN_CORPUS_DIR) + "/qpdf-linearized.pdf",
         true, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Signed = Dir.File(std::string(C.Name) + ".pdf");
        Signer.Sign(C.Source, Signed);
        if (C.Signatures == 2) {
            Signer.Sign(Signed, Signed + ".2");
            std::filesystem::rename(Signed + ".2", Signed);
        }
        ASSERT_EQ(Verdicts(Signed),
                  std::vector<std::string>(size_t(C.Signatures), "Signature is Valid."));
        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(Signed, {.Modern = C.Modern});
        EXPECT_EQ(Analyst.Signatures().Count, C.Signatures);
        EXPECT_EQ(Analyst.Signatures().Certification, 0);
        for (const bool Incremental : {false, true}) {
            SCOPED_TRACE(Incremental ? "--incremental" : "without --incremental");
            const std::string Output = Dir.File("out.pdf");
            CheckAppendedCopy(Signed, Output, C.Modern, Incremental, 1, 1);
            EXPECT_EQ(Verdicts(Output),
                      std::vector<std::string>(size_t(C.Signatures), "Signature is Valid."));
        }
    }
}

// pdfsig makes no certification signatures; a signed file becomes a
// certified one here by an appended revision of its catalog whose /Perms
// names a /DocMDP signature value with /P 1. The first signature stays
// valid for the revision it signed, and the file is refused.
TEST(IncrementalRealPdf, ACertifiedFileIsRefusedAndNothingWritten) {
    TSigner Signer;
    TTempDir Dir;
    const std::string Signed = Dir.File("signed.pdf"), Certified = Dir.File("certified.pdf");
    Signer.Sign(std::string(QUIRLA_CORPUS_DIR) + "/ghostscript-mixed.pdf", Signed);
    TPDFAnalyst Source;
    Source.LoadFromFile(Signed);
    const int32_t Root = Source.RootID(), Value = Source.ObjectCount();
    const std::string Generation = std::to_string(Source.Entries()[size_t(Root)].Generation);
    std::string Catalog = RunTool({"qpdf", "--show-object=" + std::to_string(Root), Signed}).Output;
    Catalog.insert(Catalog.rfind(">>"), "/Perms << /DocMDP " + std::to_string(Value) + " 0 R >> ");
    std::string Bytes = ReadFile(Signed);
    const int64_t Prev = Source.StartXref();
    Source.Clear();
    const size_t ValueAt = Bytes.size();
    Bytes += std::to_string(Value) +
             " 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 3] /Contents <00> "
             "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
             "/TransformParams /P 1 /V /1.2 >> >>] >>\nendobj\n";
    const size_t CatalogAt = Bytes.size();
    Bytes += std::to_string(Root) + " " + Generation + " obj\n" + Catalog + "\nendobj\n";
    char Table[160];
    std::snprintf(Table, sizeof Table, "%d 1\n%010zu %05d n \n%d 1\n%010zu 00000 n \n", Root,
                  CatalogAt, std::stoi(Generation), Value, ValueAt);
    const size_t XrefAt = Bytes.size();
    Bytes += std::string("xref\n") + Table + "trailer\n<< /Size " + std::to_string(Value + 1) +
             " /Root " + std::to_string(Root) + " " + Generation + " R /Prev " +
             std::to_string(Prev) + " >>\nstartxref\n" + std::to_string(XrefAt) + "\n%%EOF\n";
    WriteFile(Certified, Bytes);
    ASSERT_EQ(RunTool({"qpdf", "--check", Certified}).ExitCode, 0);
    ASSERT_EQ(Verdicts(Certified), std::vector<std::string>{"Signature is Valid."});

    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Certified);
    EXPECT_EQ(Analyst.Signatures().Certification, 1);
    TRunRequest Request;
    Request.Analyst = &Analyst;
    Request.Plan = TRotationPlan::ForRange(1, 1, RotateRight);
    Request.FileName = Dir.File("out.pdf");
    try {
        TPDFQuirla().Run(Request);
        ADD_FAILURE() << "not refused";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), CertificationRefusal(1));
    }
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{"certified.pdf", "signed.pdf"}));
}
