// Execute: the whole rotated copy, its refusals, progress, cancel and the
// promise that nothing the user had is lost.
#include "PDFQuirla.h"
#include "support/Loading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quirla;
using namespace quirla::test;

namespace {

// One recorded call of the progress callback; the defaulted equality lets a test compare the whole
// list of calls against an expected vector in one EXPECT_EQ.
struct TProgressCall {
    int32_t Min, Max, Position;
    bool Done;
    friend bool operator==(const TProgressCall&, const TProgressCall&) = default;
};

// Prints a call as (Min,Max,Position,Done) so that gtest can show which recorded call differs from
// the expected one.
std::ostream& operator<<(std::ostream& Out, const TProgressCall& C) {
    return Out << "(" << C.Min << "," << C.Max << "," << C.Position << "," << C.Done << ")";
}

// A source with Count objects (0 to Count - 1): the simple one-page document,
// padded with small dictionaries.
std::string SourceWithObjects(int Count) {
    // Objects holds object 1 at index 0, so Count objects including object 0 need Count - 1
    // entries. Each pushed dictionary's /N is its own object number, size() + 1 before the push.
    // For Count 16, the loop pads to 15 entries. A base document that already has that many leaves
    // the loop doing nothing.
    TPdfText Pdf = SimpleDocument(1);
    while (int(Pdf.Objects.size()) < Count - 1)
        Pdf.Objects.push_back("<< /N " + std::to_string(Pdf.Objects.size() + 1) + " >>");
    return Pdf.Bytes();
}

// Runs Execute into Dir/out.pdf and records the progress calls; Stop, when
// set, is asked at each call whether to set the cancel flag.
struct TRun {
    // Every callback invocation is kept in arrival order, including the final Done call.
    std::vector<TProgressCall> Calls;
    // Execute receives this flag by address and the callback sets it, so the change is seen by the
    // same Execute call that is still running.
    bool Cancel = false;
    std::string Error;
    // When empty, the callback never sets Cancel and only records calls.
    std::function<bool(const TProgressCall&)> Stop;

    void Execute(TPDFAnalyst* Analyst, const std::string& Output, int32_t Direction, int32_t First,
                 int32_t Last) {
        // Captures the run by reference. That is sound only because Execute returns before this
        // scope ends and the callback is not kept afterwards.
        TPDFProgressProc Progress = [&](int32_t Min, int32_t Max, int32_t Position, bool Done) {
            Calls.push_back({Min, Max, Position, Done});
            if (Stop && Stop(Calls.back()))
                Cancel = true;
        };
        // Only the Exception type is caught, and only its message is kept. An empty Error
        // therefore means Execute returned without throwing that type, and the tests compare
        // refusals by their exact text.
        try {
            TPDFQuirla().Execute(Analyst, Output, Direction, First, Last, Progress, &Cancel);
        } catch (const Exception& E) {
            Error = E.Message();
        }
    }
};

// Loads Source and writes its rotated copy to out.pdf beside it.
struct TRotated {
    // The load check is non-fatal, so Execute is still attempted on a failed load and the test
    // reports both problems.
    TRotated(std::string_view Source, int32_t Direction, int32_t First, int32_t Last)
        : File(Source) {
        EXPECT_EQ(File.Error, "");
        Run.Execute(&File.Analyst, OutputName(), Direction, First, Last);
    }
    // The output goes into the same temporary folder as the loaded in.pdf, which lets tests list
    // the folder to see what a run left behind.
    std::string OutputName() const { return File.Dir().File("out.pdf"); }
    std::string Output() const { return ReadFile(OutputName()); }

    TLoadedFile File;
    TRun Run;
};

// Inserts spaces at position At until Text is exactly Size bytes long, so Size must not be smaller
// than Text. The catalog text of 42 bytes gains 3 spaces to reach 45. The padded objects are
// copied verbatim, so their lengths fix every offset in the expected copy.
std::string PadTo(std::string Text, size_t Size, size_t At) {
    Text.insert(At, Size - Text.size(), ' ');
    return Text;
}

} // namespace

TEST(Execute, TheExampleFileOf270Bytes) {
    // Object 1 in use (45 bytes), 2 free, 3 in use (50 bytes); no page is
    // selected because the range is reversed.
    const std::string Object1 = PadTo("1 0 obj<</Type/Catalog/Pages 3 0 R>>endobj", 45, 8);
    // Padded to 50 bytes; the Kids array is empty although /Count says 2, which is harmless
    // because the reversed range selects no page.
    const std::string Object3 = PadTo("3 0 obj<</Type/Pages/Count 2/Kids[]>>endobj", 50, 8);
    const std::string Source = ResolveOffsets("%PDF-1.4\n{{@1}}" + Object1 + "\n{{@3}}" + Object3 +
                                              "\n{{@x}}xref\n0 4\n0000000000 65535 f \n"
                                              "{{1:10}} 00000 n \n0000000000 00001 f \n"
                                              "{{3:10}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R "
                                              ">>\nstartxref\n{{x}}\n%%EOF\n");
    // The range 2..1 is reversed, so no page is turned, yet a full copy is still written.
    TRotated Copy(Source, RotateRight, 2, 1);
    ASSERT_EQ(Copy.Run.Error, "");
    // Offsets traced: the header is 9 bytes, so object 1 is at 9. Then 9 + 45 + 1 = 55 for the
    // placeholder of free object 2, which is "2 0 obj\n<<\n>>\nendobj\n" of 21 bytes. That puts
    // object 3 at 76, and 76 + 50 + 1 = 127 for the table. The free object becomes an in-use empty
    // dictionary, and the trailer is rewritten one key per line.
    const std::string Expected = "%PDF-1.4\n" + Object1 + "\n2 0 obj\n<<\n>>\nendobj\n" + Object3 +
                                 "\nxref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n"
                                 "0000000055 00000 n \n0000000076 00000 n \ntrailer\n<<\n/Size 4\n"
                                 "/Root 1 0 R\n>>\nstartxref\n127\n%%EOF\n";
    // Guards the hand-built expectation itself, so a slip in it shows up as a length mismatch.
    EXPECT_EQ(Expected.size(), 270u);
    EXPECT_EQ(Copy.Output(), Expected);
}

TEST(Execute, PlaceholdersGenerationsAndTrailer) {
    // Object 4 is free, 5 has generation 3, 6 is listed by no section, 7 is
    // the info dictionary.
    const std::string Source = ResolveOffsets(
        "%PDF-1.3\n"
        "{{@1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "{{@2}}2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        "{{@5}}5 3 obj\n(five)\nendobj\n"
        "{{@7}}7 0 obj\n<< /Producer (test) >>\nendobj\n"
        "{{@x}}xref\n0 6\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n"
        "{{3:10}} 00000 n \n0000000000 00002 f \n{{5:10}} 00003 n \n7 1\n{{7:10}} 00000 n \n"
        "trailer\n<< /Size 8 /Root 1 0 R /Info 7 0 R >>\nstartxref\n{{x}}\n%%EOF\n");
    // Free object 4 and object 6, which no section lists, both become empty-dictionary
    // placeholders. Object 5 keeps generation 3 in both its header and its table entry.
    TRotated Copy(Source, RotateRight, 1, 1);
    ASSERT_EQ(Copy.Run.Error, "");
    const std::string Out = Copy.Output();
    EXPECT_EQ(Out.substr(0, 9), "%PDF-1.3\n");
    // The placeholders and object 5 must appear in number order, back to back, with nothing
    // between them.
    EXPECT_NE(
        Out.find("\n4 0 obj\n<<\n>>\nendobj\n5 3 obj\n(five)\nendobj\n6 0 obj\n<<\n>>\nendobj\n"),
        std::string::npos);
    // The page's closing ">>" is dropped and "\n/Rotate 90\n>>" is appended after its last key,
    // leaving the original key text untouched.
    EXPECT_NE(Out.find("3 0 obj\n<< /Type /Page /Parent 2 0 R \n/Rotate 90\n>>\nendobj\n"),
              std::string::npos);
    // The first "xref\n" is the table: "startxref\n" also contains that text, but it comes after
    // the table.
    const std::string Tail = Out.substr(Out.find("xref\n"));
    // The 29 bytes are "xref\n" (5), "0 8\n" (4) and the 20-byte free entry for object 0. The
    // source's two subsections are merged into one covering objects 0 to 7, per /Size 8.
    EXPECT_EQ(Tail.substr(0, 29), "xref\n0 8\n0000000000 65535 f \n");
    EXPECT_NE(Tail.find(" 00003 n \n"), std::string::npos);
    // The copy orders the keys /Size, /Info, /Root, whatever the source order, and startxref must
    // equal the table's actual offset.
    EXPECT_EQ(Tail.substr(Tail.find("trailer")),
              "trailer\n<<\n/Size 8\n/Info 7 0 R\n/Root 1 0 R\n>>\nstartxref\n" +
                  std::to_string(Out.find("xref\n")) + "\n%%EOF\n");
    // qpdf's structural check must exit with 0 on the copy; its output and errors are printed on
    // failure.
    const TToolResult Check = RunTool({"qpdf", "--check", Copy.OutputName()});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
}

// Object 0 is in use here, yet the copy writes no object body: the table keeps only the standard
// free head.
TEST(Execute, AnOutputOfOneObject) {
    // Object 0 serves as catalog and page-tree root: the table has one entry.
    const std::string Source =
        ResolveOffsets("%PDF-1.4\n{{@0}}0 0 obj\n<< /Pages 0 0 R /Count 2 >>\nendobj\n"
                       "{{@x}}xref\n0 1\n{{0:10}} 00000 n \ntrailer\n<< /Root 0 0 R "
                       ">>\nstartxref\n{{x}}\n%%EOF\n");
    // The reversed range again selects no page, so only the table and trailer are rewritten.
    TRotated Copy(Source, RotateRight, 2, 1);
    ASSERT_EQ(Copy.Run.Error, "");
    // startxref is 9 because the table follows the 9-byte header directly.
    EXPECT_EQ(Copy.Output(),
              "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<<\n/Size 1\n/Root 0 0 R\n>>\n"
              "startxref\n9\n%%EOF\n");
    // With a single object there is no intermediate poll, only the final Done call at 100.
    EXPECT_EQ(Copy.Run.Calls, (std::vector<TProgressCall>{{0, 100, 100, true}}));
}

// Cases whose entry begins with "!" expect that error text; the others expect the seven characters
// of the generation and the "n" flag in the copy's entry. 65535 is the highest generation
// accepted, and 65536 fails although five digits could print it.
TEST(Execute, AnObjectKeepsTheGenerationItsHeaderCarries) {
    // Object 4 is copied, page 3 turned. Each is read once where its header
    // is plain digits, and read again for its generation otherwise; a
    // generation an entry cannot hold fails the run. The modern reader
    // takes a header with ten digits or a sign for damage and rebuilds the
    // table without it, so those run in the classic mode only.
    struct Case {
        const char* Header;
        const char* Entry; // the copy's entry for the object, or the error
        bool ClassicOnly = false;
    } Cases[] = {
        {"4 3 obj", "00003 n"},
        {"4 00003 obj", "00003 n"},
        {"4 0000000003 obj", "00003 n", true},
        {"4 65535 obj", "65535 n"},
        {"4 65536 obj", "!オブジェクト 4 の世代番号 65536 は範囲外です。"},
        {"4 0000065536 obj", "!オブジェクト 4 の世代番号 65536 は範囲外です。", true},
        {"4 -1 obj", "!オブジェクト 4 の世代番号 -1 は範囲外です。", true},
        {"3 00003 obj", "00003 n"},
        {"3 0000000003 obj", "00003 n", true},
        {"3 65536 obj", "!オブジェクト 3 の世代番号 65536 は範囲外です。"},
    };
    // SimpleDocument(1) plus "(x)" gives objects 1 to 4, with object 3 as the only page, so the
    // copy's table has five entries, 0 to 4.
    TPdfText Pdf = SimpleDocument(1);
    Pdf.Objects.push_back("(x)");
    for (const bool Modern : {false, true})
        for (const Case& C : Cases) {
            if (Modern && C.ClassicOnly)
                continue;
            // The header's first character is the object number, either '4' for the string or '3'
            // for the page.
            const char Object = C.Header[0];
            TTempDir Dir;
            // Replaces the plain "N 0 obj" header with the case's header before loading.
            WriteFile(Dir.File("in.pdf"), Pdf.BytesWith(Object + std::string(" 0 obj"), C.Header));
            TPDFAnalyst Analyst;
            Analyst.LoadFromFile(Dir.File("in.pdf"), {.Modern = Modern});
            TRun Run;
            Run.Execute(&Analyst, Dir.File("out.pdf"), RotateRight, 1, 1);
            const std::string Name = C.Header + std::string(Modern ? " (modern)" : "");
            if (C.Entry[0] == '!') {
                EXPECT_EQ("!" + Run.Error, C.Entry) << Name;
                // A refused generation must leave no output and no temporary file beside the
                // source.
                EXPECT_EQ(Dir.List(), std::vector<std::string>{"in.pdf"}) << Name;
                continue;
            }
            ASSERT_EQ(Run.Error, "") << Name;
            const std::string Out = ReadFile(Dir.File("out.pdf"));
            // Object 4's header must be copied exactly as written, padding included. For page 3
            // only the appended rotation is checked.
            EXPECT_NE(Out.find(Object == '4' ? C.Header + std::string("\n(x)\nendobj\n")
                                             : std::string("\n/Rotate 90\n")),
                      std::string::npos)
                << Name;
            // Searching from the end finds the copy's own table, which lists objects 0 to 4.
            const size_t Xref = Out.rfind("\nxref\n0 5\n");
            ASSERT_NE(Xref, std::string::npos) << Name;
            // Skip "\nxref\n0 5\n" (10 bytes), then 20 bytes per earlier entry, then the 10-digit
            // offset and its space (11). For object 4 that is Xref + 10 + 80 + 11, and the seven
            // characters read are the generation and the flag.
            EXPECT_EQ(Out.substr(Xref + 10 + (Object - '0') * 20 + 11, 7), C.Entry) << Name;
        }
}

// The same page object appears twice in Kids and both listings are in the range, yet it must
// receive a single /Rotate 90, not two turns.
TEST(Execute, APageListedTwiceIsRotatedOnce) {
    TPdfText Pdf;
    Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", "<< /Type /Page >>"};
    TRotated Copy(Pdf.Bytes(), RotateRight, 1, 2);
    ASSERT_EQ(Copy.Run.Error, "");
    EXPECT_NE(Copy.Output().find("3 0 obj\n<< /Type /Page \n/Rotate 90\n>>\nendobj\n"),
              std::string::npos);
}

TEST(Execute, OnlyTheRangeIsTurned) {
    // In SimpleDocument(4) the pages are objects 3 to 6, so pages 2 to 3 are objects 4 and 5.
    TRotated Copy(SimpleDocument(4).Bytes(), Rotate180, 2, 3);
    ASSERT_EQ(Copy.Run.Error, "");
    const std::string Out = Copy.Output();
    // Each object's text is cut from its header to its own endobj, so a /Rotate counts only for
    // the object that carries it.
    for (int ID = 3; ID <= 6; ++ID) {
        const std::string Header = std::to_string(ID) + " 0 obj\n";
        const std::string Object =
            Out.substr(Out.find(Header), Out.find("endobj", Out.find(Header)) - Out.find(Header));
        EXPECT_EQ(Object.find("/Rotate 180") != std::string::npos, ID == 4 || ID == 5) << ID;
    }
}

// The expected values fit a poll at every object number that is a multiple of ten, reporting 100 ×
// N / (count − 1) rounded, followed by one Done call at 100. With 16 objects, 10 / 15 gives 67.
// With 10 objects, numbers 0 to 9 contain no poll.
TEST(Execute, ProgressContract) {
    struct Case {
        int Objects;
        std::vector<TProgressCall> Calls;
    } Cases[] = {
        {16, {{0, 100, 67, false}, {0, 100, 100, true}}},
        {10, {{0, 100, 100, true}}},
        {21, {{0, 100, 50, false}, {0, 100, 100, false}, {0, 100, 100, true}}},
        {31, {{0, 100, 33, false}, {0, 100, 67, false}, {0, 100, 100, false}, {0, 100, 100, true}}},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(SourceWithObjects(C.Objects));
        // Confirms the padding produced exactly the intended object count before the poll
        // positions are compared.
        ASSERT_EQ(File.Analyst.ObjectCount(), C.Objects);
        TRun Run;
        Run.Execute(&File.Analyst, File.Dir().File("out.pdf"), RotateRight, 1, 1);
        EXPECT_EQ(Run.Error, "");
        EXPECT_EQ(Run.Calls, C.Calls) << C.Objects << " objects";
    }
}

// With 45 objects the polls report 10 / 44 → 23 and 20 / 44 → 45. Cancelling at the second poll
// stops further polls, which would have reported 68 and 91, but the Done call still follows.
TEST(Execute, ACancelAtAPollLeavesNothingAndKeepsAnEarlierFile) {
    TLoadedFile File(SourceWithObjects(45));
    const std::string Output = File.Dir().File("out.pdf");
    WriteFile(Output, "the user's earlier file");
    TRun Run;
    Run.Stop = [](const TProgressCall& C) { return C.Position == 45; }; // the poll at object 20
    Run.Execute(&File.Analyst, Output, RotateRight, 1, 1);
    // A cancel is not an error: Execute returns normally with the flag set.
    EXPECT_EQ(Run.Error, "");
    EXPECT_TRUE(Run.Cancel);
    EXPECT_EQ(Run.Calls, (std::vector<TProgressCall>{
                             {0, 100, 23, false}, {0, 100, 45, false}, {0, 100, 100, true}}));
    // The earlier file under the output name survives untouched, and the listing shows that no
    // temporary file remains.
    EXPECT_EQ(ReadFile(Output), "the user's earlier file");
    EXPECT_EQ(File.Dir().List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));
}

TEST(Execute, WithoutProgressNothingIsAskedAndNothingCancels) {
    TLoadedFile File(SourceWithObjects(45));
    bool Cancel = true;
    // Without a progress callback, a Cancel flag that is already true does not stop the run; the
    // output is still written.
    TPDFQuirla().Execute(&File.Analyst, File.Dir().File("out.pdf"), RotateRight, 1, 1, nullptr,
                         &Cancel);
    EXPECT_TRUE(FileExists(File.Dir().File("out.pdf")));
}

TEST(Execute, RefusalsComeInTheirOrderBeforeAnythingIsCreated) {
    TLoadedFile Good(SimpleDocument(3).Bytes());
    TLoadedFile Encrypted([] {
        TPdfText Pdf = SimpleDocument(1);
        Pdf.Objects.push_back("<< /Filter /Standard >>");
        Pdf.Trailer = "/Encrypt 4 0 R";
        return Pdf.Bytes();
    }());
    TLoadedFile Failed("%PDF-1.6\n");
    const std::string Free = Good.Dir().File("new.pdf");
    // The read-only file must count as an output in use, like the loaded source itself.
    const std::string ReadOnly = Good.Dir().File("readonly.pdf");
    WriteFile(ReadOnly, "old");
    ::chmod(ReadOnly.c_str(), 0444);
    // The case order records the priority of refusals. An output in use is reported before a null
    // analyser, which comes before an unusable source, which comes before page numbers. For page
    // numbers, a value below 1 in either bound is reported before a bound beyond the page count,
    // as 0..99 shows.
    struct Case {
        const char* Name;
        TPDFAnalyst* Analyst;
        std::string Output;
        int32_t First, Last;
        std::string Message;
    } Cases[] = {
        {"the loaded source itself", &Good.Analyst, Good.FileName(), 1, 1,
         "このファイルは使用中です。別名で保存してください。"},
        {"output in use comes before a null analyser", nullptr, Good.FileName(), 1, 1,
         "このファイルは使用中です。別名で保存してください。"},
        {"a read-only output", &Good.Analyst, ReadOnly, 1, 1,
         "このファイルは使用中です。別名で保存してください。"},
        {"no analyser", nullptr, Free, 1, 1, "nilは代入できません。"},
        {"encrypted", &Encrypted.Analyst, Free, 1, 1, "対応できない形式です。"},
        {"failed", &Failed.Analyst, Free, 1, 1, "対応できない形式です。"},
        {"first page 0", &Good.Analyst, Free, 0, 1, "ページ番号が小さすぎます。"},
        {"lower bound before upper bound", &Good.Analyst, Free, 0, 99,
         "ページ番号が小さすぎます。"},
        {"last page 0", &Good.Analyst, Free, 1, 0, "ページ番号が小さすぎます。"},
        {"beyond the page count", &Good.Analyst, Free, 1, 4, "ページ番号が大きすぎます。"},
        {"first beyond the page count", &Good.Analyst, Free, 4, 1, "ページ番号が大きすぎます。"},
    };
    // Kept to prove that no refusal writes to the loaded source.
    const std::string SourceBytes = ReadFile(Good.FileName());
    for (const Case& C : Cases) {
        TRun Run;
        Run.Execute(C.Analyst, C.Output, RotateRight, C.First, C.Last);
        EXPECT_EQ(Run.Error, C.Message) << C.Name;
        // Every refusal happens before the first progress call.
        EXPECT_TRUE(Run.Calls.empty()) << C.Name;
        // The free output name must not be created by any refusal.
        EXPECT_FALSE(FileExists(Free)) << C.Name;
    }
    EXPECT_EQ(ReadFile(Good.FileName()), SourceBytes);
    EXPECT_EQ(ReadFile(ReadOnly), "old");
    // Only the source and the read-only file remain; a refusal leaves no temporary file.
    EXPECT_EQ(Good.Dir().List(), (std::vector<std::string>{"in.pdf", "readonly.pdf"}));
}

// These sources load cleanly but fail while being copied: the error comes after the single Done
// call, and the earlier output stays intact.
TEST(Execute, AFailureAfterTheSetUpLeavesNothingAndKeepsAnEarlierFile) {
    TPdfText WithString = SimpleDocument(1);
    WithString.Objects.push_back("(x)");
    struct Case {
        const char* Name;
        std::string Source;
        std::string Message;
    } Cases[] = {
        {"generation token not an integer", WithString.BytesWith("4 0 obj", "4 x obj"),
         "'x' は有効な整数値ではありません。"},
        {"an object without endobj", WithString.BytesWith("(x)\nendobj", "(x)\nend"),
         "ストリームからの読み込みエラー"},
        {"a page list shorter than the count", SimpleDocument(1).BytesWith("/Count 1", "/Count 3"),
         "リストのインデックスが範囲を超えています。(1)"},
        // Turning "all" of them must not first list two billion pages.
        {"a count in the billions", SimpleDocument(1).BytesWith("/Count 1", "/Count 2000000000"),
         "リストのインデックスが範囲を超えています。(1)"},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(C.Source);
        ASSERT_EQ(File.Error, "") << C.Name;
        const std::string Output = File.Dir().File("out.pdf");
        WriteFile(Output, "the user's earlier file");
        TRun Run;
        // Last is the declared page count, so the whole document is requested, including the bogus
        // counts of 3 and two billion.
        Run.Execute(&File.Analyst, Output, RotateRight, 1, File.Analyst.PageCount());
        EXPECT_EQ(Run.Error, C.Message) << C.Name;
        // Even a failing run ends progress with the Done call, and no intermediate poll occurs for
        // these small sources.
        EXPECT_EQ(Run.Calls, (std::vector<TProgressCall>{{0, 100, 100, true}})) << C.Name;
        EXPECT_EQ(ReadFile(Output), "the user's earlier file") << C.Name;
        EXPECT_EQ(File.Dir().List(), (std::vector<std::string>{"in.pdf", "out.pdf"})) << C.Name;
    }
}

// A missing parent folder and an existing folder as the output both give the creation error with
// the full path, and no progress call is made.
TEST(Execute, AnOutputInAMissingFolderIsACreationErrorNamingIt) {
    TLoadedFile File(SimpleDocument(1).Bytes());
    const std::string Output = File.Dir().File("no/such/folder/out.pdf");
    TRun Run;
    Run.Execute(&File.Analyst, Output, RotateRight, 1, 1);
    EXPECT_EQ(Run.Error, "ファイル " + Output + " を作成できません");
    EXPECT_TRUE(Run.Calls.empty());
    TRun IntoAFolder;
    IntoAFolder.Execute(&File.Analyst, File.Dir().Path(), RotateRight, 1, 1);
    EXPECT_EQ(IntoAFolder.Error, "ファイル " + File.Dir().Path() + " を作成できません");
}

// Replacing an existing output keeps its permission bits, 0640 here, instead of taking new ones.
TEST(Execute, ACompleteRunReplacesAnEarlierFileKeepingItsPermissions) {
    TLoadedFile File(SimpleDocument(2).Bytes());
    const std::string Output = File.Dir().File("out.pdf");
    WriteFile(Output, "old");
    ::chmod(Output.c_str(), 0640);
    TRun Run;
    Run.Execute(&File.Analyst, Output, RotateLeft, 1, 2);
    ASSERT_EQ(Run.Error, "");
    struct stat Info;
    ASSERT_EQ(::stat(Output.c_str(), &Info), 0);
    // Only the permission bits are compared; the file type bits are masked off.
    EXPECT_EQ(Info.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(Output).substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(File.Dir().List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    // The source is still loaded and can be turned again at once.
    TRun Again;
    Again.Execute(&File.Analyst, File.Dir().File("again.pdf"), RotateRight, 1, 1);
    EXPECT_EQ(Again.Error, "");
}

// Damaged and unusual sources whose copy must still mean what they mean.

TEST(Execute, ATreeNodeWithoutEndobjDoesNotSwallowTheOldPageAfterIt) {
    // Object 2 lacks "endobj" and runs into an old copy of page 3, which an
    // update has replaced: the keys of the old page are not object 2's.
    const std::string Source = ResolveOffsets(
        "%PDF-1.4\n"
        "{{@1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "{{@2}}2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\n"
        "{{@old}}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n"
        "{{@x1}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n"
        "{{old:10}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{{x1}}\n%%EOF\n"
        "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>\nendobj\n"
        "{{@x2}}xref\n3 1\n{{3:10}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev {{x1}} >>\n"
        "startxref\n{{x2}}\n%%EOF\n");
    // The update section's page 3, with the 200 by 300 box, is the one the analyser sees. The text
    // of object 2 must end before the old page 3 that follows it.
    TRotated Copy(Source, RotateRight, 1, 1);
    EXPECT_EQ(Copy.File.Analyst.FirstPageID(), 3);
    EXPECT_EQ(Copy.File.Analyst.MediaBox(), (TPDFRect{0, 0, 200, 300}));
    ASSERT_EQ(Copy.Run.Error, "");
    const std::string Out = Copy.Output();
    // Object 2 gains its own endobj, and the newer page 3 follows it with the turn applied.
    EXPECT_NE(Out.find("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< "
                       "/Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] \n/Rotate 90\n>>"),
              std::string::npos);
    const TToolResult Check = RunTool({"qpdf", "--check", Copy.OutputName()});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
    // The page's effective rotation in the copy is 90.
    EXPECT_EQ(EffectiveRotations(Copy.OutputName()), std::vector<int>{90});
}

// Page object 3 is listed as pages 1 and 3. A range holding only one of them is refused, naming
// the page inside the range first. A range holding both, or neither, succeeds.
TEST(Execute, APageObjectListedAsSeveralPagesIsTurnedForAllOrNone) {
    TPdfText Pdf;
    Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 >>", "<< /Type /Page >>",
                   "<< /Type /Page >>"};
    struct Case {
        int32_t First, Last;
        std::string Error;
    } Cases[] = {
        {1, 1,
         "ページ 1 とページ 3 は同じページオブジェクト 3 "
         "なので、一方だけを回転することはできません。"},
        {2, 3,
         "ページ 3 とページ 1 は同じページオブジェクト 3 "
         "なので、一方だけを回転することはできません。"},
        {2, 2, ""},
        {1, 3, ""},
    };
    for (const Case& C : Cases) {
        TRotated Copy(Pdf.Bytes(), RotateRight, C.First, C.Last);
        EXPECT_EQ(Copy.Run.Error, C.Error) << C.First << "-" << C.Last;
        // A refusal leaves only in.pdf; a success adds out.pdf.
        EXPECT_EQ(Copy.File.Dir().List().size(), C.Error.empty() ? 2u : 1u);
    }
}

// The newest trailer that has an /ID decides. It is kept only if it is an array of exactly two
// strings, hexadecimal or literal. A malformed newest /ID is dropped rather than falling back to
// an older one. The kept text is copied verbatim, spacing and escapes included.
TEST(Execute, TheTrailerKeepsTheNewestWellFormedID) {
    struct Case {
        const char* Name;
        std::string Older; // the /ID of the first section's trailer, if any
        std::string Newer; // the /ID of the update's trailer, if any
        std::string Kept;
    } Cases[] = {
        {"two hexadecimal strings", "", "[<0123abcd><4567EF01>]", "[<0123abcd><4567EF01>]"},
        {"literal strings with nesting and escapes", "", "[ (a(b)c\\)) <41 42>\n]",
         "[ (a(b)c\\)) <41 42>\n]"},
        {"an older section's identifier", "[<01><02>]", "", "[<01><02>]"},
        {"the newest one", "[<01><02>]", "[<03><04>]", "[<03><04>]"},
        {"one string", "", "[<01>]", ""},
        {"three strings", "", "[<01><02><03>]", ""},
        {"not an array", "", "<01>", ""},
        {"a bad hexadecimal digit", "", "[<01><0g>]", ""},
        {"an unclosed string", "", "[<01>(ab]", ""},
        {"a malformed newest one hides an older one", "[<01><02>]", "[<03>]", ""},
    };
    for (const Case& C : Cases) {
        // An empty value leaves the key out of that trailer entirely.
        auto ID = [](const std::string& Value) { return Value.empty() ? "" : " /ID " + Value; };
        // The second section has an empty subsection, so it only adds a trailer whose /Prev points
        // at the first table.
        const std::string Source = ResolveOffsets(
            "%PDF-1.4\n"
            "{{@1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "{{@2}}2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
            "{{@3}}3 0 obj\n<< /Type /Page >>\nendobj\n"
            "{{@x1}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n"
            "{{3:10}} 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R" +
            ID(C.Older) +
            " >>\nstartxref\n{{x1}}\n%%EOF\n"
            "{{@x2}}xref\n0 0\ntrailer\n<< /Size 4 /Root 1 0 R /Prev {{x1}}" +
            ID(C.Newer) + " >>\nstartxref\n{{x2}}\n%%EOF\n");
        TRotated Copy(Source, RotateRight, 1, 1);
        ASSERT_EQ(Copy.Run.Error, "") << C.Name;
        // The analyser's DocumentID must already hold the exact text the copy writes.
        EXPECT_EQ(Copy.File.Analyst.DocumentID(), C.Kept) << C.Name;
        const std::string Out = Copy.Output();
        const std::string Trailer = Out.substr(Out.rfind("trailer"));
        EXPECT_EQ(Trailer.substr(0, Trailer.find("startxref")),
                  "trailer\n<<\n/Size 4\n/Root 1 0 R\n" +
                      (C.Kept.empty() ? "" : "/ID " + C.Kept + "\n") + ">>\n")
            << C.Name;
        const TToolResult Check = RunTool({"qpdf", "--check", Copy.OutputName()});
        EXPECT_EQ(Check.ExitCode, 0) << C.Name << Check.Output << Check.Errors;
    }
}

// Page 3's -270 is 90, page 4 inherits -90 (270) from its parent, and page 5's -180 is 180.
// Turning left gives 0, 180 and 90, the same as qpdf's --rotate=-90 on the source.
TEST(Execute, NegativeRotationsTurnLeftAsQpdfTurnsThem) {
    TPdfText Pdf;
    Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate -90 >>",
                   "<< /Type /Page /Parent 2 0 R /Rotate -270 >>",
                   "<< /Type /Page /Parent 2 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /Rotate -180 >>"};
    TRotated Copy(Pdf.Bytes(), RotateLeft, 1, 3);
    ASSERT_EQ(Copy.Run.Error, "");
    const std::string ByQpdf = Copy.File.Dir().File("qpdf.pdf");
    ASSERT_EQ(RunTool({"qpdf", "--rotate=-90", Copy.File.FileName(), ByQpdf}).ExitCode, 0);
    EXPECT_EQ(EffectiveRotations(Copy.OutputName()), (std::vector<int>{0, 180, 90}));
    EXPECT_EQ(EffectiveRotations(Copy.OutputName()), EffectiveRotations(ByQpdf));
}

// A plan pairs a turn with a target for each page. A target of -1, or a missing one, leaves the
// page to its turn. Traced for the third case: page 1 gives 90 + 90 = 180, page 2 is set to 0,
// page 3 gives 270 + 0, and page 4 is set to 180. An indirect /Rotate counts through object 8.
TEST(Run, APlanTurnsOrSetsEachPageItsOwnWay) {
    // Page 3 has its own /Rotate 90, page 4 inherits 180 through its parent,
    // page 5 has an indirect /Rotate 270, page 6 none.
    TPdfText Pdf;
    Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 7 0 R 5 0 R 6 0 R] /Count 4 >>",
                   "<< /Type /Page /Parent 2 0 R /Rotate 90 >>",
                   "<< /Type /Page /Parent 7 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /Rotate 8 0 R >>",
                   "<< /Type /Page /Parent 2 0 R >>",
                   "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 180 >>",
                   "270"};
    struct Case {
        const char* Name;
        TRotationPlan Plan;
        std::vector<int> Rotations;
    } Cases[] = {
        {"a turn each", {{RotateRight, RotateLeft, Rotate180, RotateRight}, {}}, {180, 90, 90, 90}},
        {"targets whatever the page had", {{}, {0, 90, 0, 270}}, {0, 90, 0, 270}},
        {"a target takes the place of a turn",
         {{RotateRight, RotateRight, 0, 0}, {-1, 0, -1, 180}},
         {180, 0, 270, 180}},
        {"a plan shorter than the document", {{0, Rotate180}, {}}, {90, 0, 270, 0}},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(Pdf.Bytes());
        ASSERT_EQ(File.Error, "") << C.Name;
        TRunRequest Request;
        Request.Analyst = &File.Analyst;
        Request.Plan = C.Plan;
        Request.FileName = File.Dir().File("out.pdf");
        // Run reports success by returning true; the effective rotations are then read back from
        // the written file.
        EXPECT_TRUE(TPDFQuirla().Run(Request)) << C.Name;
        EXPECT_EQ(EffectiveRotations(Request.FileName), C.Rotations) << C.Name;
        const TToolResult Check = RunTool({"qpdf", "--check", Request.FileName});
        EXPECT_EQ(Check.ExitCode, 0) << C.Name << Check.Output;
    }
}

TEST(Run, RefusesAPlanLongerThanTheDocumentAndNamesAnOutputItCannotWrite) {
    TLoadedFile File(SimpleDocument(2).Bytes());
    // Returns the message of an Exception thrown by Run, or an empty string if Run returns.
    auto ErrorOf = [&](std::vector<int32_t> Turns, const std::string& Output) {
        TRunRequest Request;
        Request.Analyst = &File.Analyst;
        Request.Plan.Turns = std::move(Turns);
        Request.FileName = Output;
        try {
            TPDFQuirla().Run(Request);
        } catch (const Exception& E) {
            return E.Message();
        }
        return std::string();
    };
    // Three turns for a two-page document are refused with the page-too-large message.
    EXPECT_EQ(ErrorOf({RotateRight, RotateRight, RotateRight}, File.Dir().File("out.pdf")),
              "ページ番号が大きすぎます。");
    // Execute says "このファイルは使用中です。別名で保存してください。" here.
    EXPECT_EQ(ErrorOf({RotateRight}, File.FileName()),
              "ファイル " + File.FileName() + " は使用中です。");
    // Neither refusal leaves an output or a temporary file beside the source.
    EXPECT_EQ(File.Dir().List(), std::vector<std::string>{"in.pdf"});
}
