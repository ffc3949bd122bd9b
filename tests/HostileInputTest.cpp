// Files made to hurt a reader: very long chains, page trees that explode,
// objects that overlap. Each must end with a clear message or a correct
// file, quickly and without exhausting the stack or memory.
#include "PDFQuirla.h"
#include "support/Loading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quirla;
using namespace quirla::test;

namespace {

constexpr int Deep = 100000;

// Catalog 1, then the given objects from 2.
TPdfText Document(std::vector<std::string> FromTwo) {
    TPdfText Pdf;
    Pdf.Objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    for (std::string& Object : FromTwo)
        Pdf.Objects.push_back(std::move(Object));
    return Pdf;
}

} // namespace

TEST(HostileInput, AChainOfAHundredThousandPrevSections) {
    // The newest section lists the objects; every older one is empty and
    // points to the next older one.
    std::string Text = SimpleDocument(1).Text();
    Text.resize(Text.find("{{@xref}}"));
    for (int I = 0; I < Deep; ++I) {
        Text += "{{@s" + std::to_string(I) + "}}xref\n0 0\ntrailer\n<<";
        if (I > 0)
            Text += " /Prev {{s" + std::to_string(I - 1) + "}}";
        Text += " >>\nstartxref\n";
    }
    Text += "{{@xref}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n"
            "{{3:10}} 00000 n \ntrailer\n<< /Root 1 0 R /Prev {{s" +
            std::to_string(Deep - 1) + "}} >>\nstartxref\n{{xref}}\n%%EOF\n";
    TLoadedFile File(ResolveOffsets(Text));
    EXPECT_EQ(File.Error, "");
    EXPECT_EQ(File.Analyst.PageCount(), 1);
}

TEST(HostileInput, APageTreeAHundredThousandLevelsDeep) {
    // Node n has the single kid n + 1 and its parent n - 1; the leaf at the
    // bottom inherits the media box of the root, through every level.
    std::vector<std::string> Objects;
    Objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    for (int N = 3; N < Deep + 2; ++N)
        Objects.push_back("<< /Type /Pages /Kids [" + std::to_string(N + 1) + " 0 R] /Parent " +
                          std::to_string(N - 1) + " 0 R >>");
    Objects.push_back("<< /Type /Page /Parent " + std::to_string(Deep + 1) + " 0 R >>");
    TLoadedFile File(Document(Objects).Bytes());
    ASSERT_EQ(File.Error, "");
    EXPECT_EQ(File.Analyst.FirstPageID(), Deep + 2);
    EXPECT_EQ(File.Analyst.MediaBox(), (TPDFRect{0, 0, 300, 400}));
    TStringList Pages;
    File.Analyst.GetPageList(&Pages);
    EXPECT_EQ(Pages.Count(), 1);

    bool Cancel = false;
    TPDFQuirla().Execute(&File.Analyst, File.Dir().File("out.pdf"), RotateRight, 1, 1, nullptr,
                         &Cancel);
    // (qpdf itself overflows its stack on this tree, so the copy is read back
    // by our own reader.)
    TPDFAnalyst Copy;
    Copy.LoadFromFile(File.Dir().File("out.pdf"));
    EXPECT_EQ(Copy.FirstPageID(), Deep + 2);
    EXPECT_NE(ReadFile(File.Dir().File("out.pdf")).find(" 0 R \n/Rotate 90\n>>\nendobj\n"),
              std::string::npos);
}

TEST(HostileInput, APageTreeThatWouldVisitBillionsOfNodesIsStopped) {
    // Each of 40 levels lists the next level twice: 2^40 paths to the
    // bottom. The first page is found at once; listing every page is not.
    std::vector<std::string> Objects;
    for (int N = 2; N < 42; ++N)
        Objects.push_back("<< /Kids [" + std::to_string(N + 1) + " 0 R " + std::to_string(N + 1) +
                          " 0 R] /Count 1 >>");
    Objects.push_back("<< /Type /Page >>");
    TLoadedFile File(Document(Objects).Bytes());
    ASSERT_EQ(File.Error, "");
    TStringList Pages;
    try {
        File.Analyst.GetPageList(&Pages);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "ページツリーが複雑すぎるため読み込めません。");
    }

    // Without a leaf the search for the first page meets the same wall.
    Objects.back() = "<< /Type /Pagex >>";
    TLoadedFile NoLeaf(Document(Objects).Bytes());
    EXPECT_EQ(NoLeaf.Error, "ページツリーが複雑すぎるため読み込めません。");
}

TEST(HostileInput, ObjectsPointedIntoOneHugeRegionAreRefused) {
    // Object 4 is a string of 200 KB; the cross-reference table points
    // objects 5 to 1004 at it too, so each would be read and copied whole.
    std::vector<std::string> Objects = {"<< /Kids [3 0 R] /Count 1 >>", "<< /Type /Page >>",
                                        "(" + std::string(200000, 'x') + ")"};
    std::string Text = Document(Objects).Text();
    std::string Entries;
    for (int I = 0; I < 1000; ++I)
        Entries += "{{4:10}} 00000 n \n";
    Text.replace(Text.find("xref\n0 5\n"), 9, "xref\n0 1005\n");
    Text.insert(Text.find("trailer"), Entries);
    TLoadedFile File(ResolveOffsets(Text));
    ASSERT_EQ(File.Error, "");
    bool Cancel = false;
    try {
        TPDFQuirla().Execute(&File.Analyst, File.Dir().File("out.pdf"), RotateRight, 1, 1, nullptr,
                             &Cancel);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  "オブジェクトの位置が重なっているため、このファイルは処理できません。");
    }
    EXPECT_EQ(File.Dir().List(), std::vector<std::string>{"in.pdf"});
}

TEST(HostileInput, AFlatTreeOfManyPagesInheritsItsRotateOnce) {
    // Every page asks the one parent, whose /Kids array is long: it must be
    // read once, not once per page.
    constexpr int Pages = 20000;
    std::string Kids;
    for (int P = 0; P < Pages; ++P)
        Kids += std::to_string(3 + P) + " 0 R ";
    std::vector<std::string> Objects = {"<< /Type /Pages /Rotate 90 /Count " +
                                        std::to_string(Pages) + " /Kids [" + Kids + "] >>"};
    for (int P = 0; P < Pages; ++P)
        Objects.push_back("<< /Type /Page /Parent 2 0 R >>");
    TLoadedFile File(Document(Objects).Bytes());
    ASSERT_EQ(File.Error, "");
    bool Cancel = false;
    TPDFQuirla().Execute(&File.Analyst, File.Dir().File("out.pdf"), Rotate180, 1, Pages, nullptr,
                         &Cancel);
    const std::string Out = ReadFile(File.Dir().File("out.pdf"));
    size_t Turned = 0;
    for (size_t At = Out.find("/Rotate 270\n"); At != std::string::npos;
         At = Out.find("/Rotate 270\n", At + 1))
        ++Turned;
    EXPECT_EQ(Turned, size_t(Pages));
}

// After every kind of end of a run, refused, failed, cancelled or complete:
// the source keeps its bytes and its modification time; an earlier file at
// the output name keeps its bytes unless the run completed; no temporary
// file of ours is left.
TEST(HostileInput, NothingIsLostWhateverEndARunTakes) {
    struct Case {
        const char* Name;
        std::string Source;
        int32_t LastPage;
        bool CancelAtFirstPoll;
        bool OutputReplaced;
    } Cases[] = {
        {"complete", SimpleDocument(30).Bytes(), 30, false, true},
        {"refused", SimpleDocument(30).Bytes(), 31, false, false},
        {"cancelled", SimpleDocument(30).Bytes(), 30, true, false},
        {"failed",
         SimpleDocument(30).BytesWith("792] >>\nendobj\n{{@xref}}", "792] >>\nend\n{{@xref}}"), 30,
         false, false},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(C.Source);
        ASSERT_EQ(File.Error, "") << C.Name;
        struct stat Before;
        ASSERT_EQ(::stat(File.FileName().c_str(), &Before), 0);
        const std::string Output = File.Dir().File("out.pdf");
        WriteFile(Output, "earlier");
        bool Cancel = false;
        auto Progress = [&](int32_t, int32_t, int32_t, bool) { Cancel = C.CancelAtFirstPoll; };
        try {
            TPDFQuirla().Execute(&File.Analyst, Output, RotateRight, 1, C.LastPage, Progress,
                                 &Cancel);
        } catch (const Exception&) {
        }
        File.Analyst.Clear();
        struct stat After;
        ASSERT_EQ(::stat(File.FileName().c_str(), &After), 0);
        EXPECT_EQ(ReadFile(File.FileName()), C.Source) << C.Name;
        EXPECT_EQ(After.st_mtim.tv_sec, Before.st_mtim.tv_sec) << C.Name;
        EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec) << C.Name;
        EXPECT_EQ(ReadFile(Output) == "earlier", !C.OutputReplaced) << C.Name;
        EXPECT_EQ(File.Dir().List(), (std::vector<std::string>{"in.pdf", "out.pdf"})) << C.Name;
    }
}
