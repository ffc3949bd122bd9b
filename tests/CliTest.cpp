// The quirla program, run as a user runs it.
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace quirla::test;

namespace {

// Runs the built program with Arguments after its path; RunTool returns the exit code, standard
// output and standard error.
TToolResult Quirla(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), QUIRLA_PROGRAM);
    return RunTool(Arguments);
}

// quirla rotate with Options, then Input and Output.
TToolResult Rotate(const std::vector<std::string>& Options, const std::string& Input,
                   const std::string& Output) {
    std::vector<std::string> Arguments = {"rotate"};
    Arguments.insert(Arguments.end(), Options.begin(), Options.end());
    Arguments.push_back(Input);
    Arguments.push_back(Output);
    return Quirla(Arguments);
}

} // namespace

TEST(QuirlaInfo, PrintsWhatTheAnalyserReads) {
    TTempDir Dir;
    TPdfText Pdf = SimpleDocument(7);
    WriteFile(Dir.File("a.pdf"), Pdf.Bytes());
    const TToolResult Result = Quirla({"info", Dir.File("a.pdf")});
    EXPECT_EQ(Result.ExitCode, 0);
    // SimpleDocument(7) holds the catalog, the root node and 7 pages, 9 objects, and the free
    // entry 0 makes 10; only the text before the media box line is compared.
    EXPECT_EQ(Result.Output.substr(0, Result.Output.find("media box")),
              "version: 1.4\nobjects: 10\npages: 7\nencrypted: no\n");
    EXPECT_EQ(Result.Errors, "");
}

TEST(QuirlaInfo, PrintsALoadFailureAsItsOnlyLine) {
    TTempDir Dir;
    // A 1.7 header draws the unsupported-format message and a missing file the message naming its
    // path; both exit 1 with stdout empty and that message as the whole of stderr.
    WriteFile(Dir.File("bad.pdf"), "%PDF-1.7\n%%EOF\n");
    struct Case {
        std::string File, Message;
    } Cases[] = {
        {Dir.File("bad.pdf"), "このファイルは未対応の形式です。\n"},
        {Dir.File("missing.pdf"), "ファイル " + Dir.File("missing.pdf") + " は開けません\n"},
    };
    for (const Case& C : Cases) {
        const TToolResult Result = Quirla({"info", C.File});
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Output, "");
        EXPECT_EQ(Result.Errors, C.Message);
    }
}

TEST(QuirlaInfo, UsageErrorsAndVersion) {
    for (const auto& Arguments : std::vector<std::vector<std::string>>{
             {}, {"info"}, {"info", "a", "b"}, {"frobnicate"}, {"--bogus"}}) {
        // No arguments, a missing or extra file, an unknown command and an unknown option are each
        // usage errors: exit 2 with "Usage" on stderr.
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 2);
        EXPECT_NE(Result.Errors.find("Usage"), std::string::npos);
    }
    const TToolResult Version = Quirla({"--version"});
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(Version.Output, "PDF Quirla v1.20\n");
}

TEST(QuirlaRotate, WritesTheCopySilently) {
    TTempDir Dir;
    WriteFile(Dir.File("a.pdf"), SimpleDocument(3).Bytes());
    struct Case {
        std::vector<std::string> Options;
        std::vector<bool> Turned; // pages 1 to 3
        const char* Rotate;
    } Cases[] = {
        {{}, {true, true, true}, "/Rotate 90\n"},
        {{"--direction", "left"}, {true, true, true}, "/Rotate 270\n"},
        {{"-d", "180", "--pages", "2"}, {false, true, false}, "/Rotate 180\n"},
        {{"--pages", "3-2", "--quiet"}, {false, true, true}, "/Rotate 90\n"},
    };
    // The default turns right to /Rotate 90, left is written as 270, and "3-2" is a range given
    // backwards that still covers pages 2 and 3; b.pdf is overwritten by each row.
    for (const Case& C : Cases) {
        const TToolResult Result = Rotate(C.Options, Dir.File("a.pdf"), Dir.File("b.pdf"));
        EXPECT_EQ(Result.ExitCode, 0) << Result.Errors;
        EXPECT_EQ(Result.Output + Result.Errors, ""); // no bar into a pipe
        const std::string Out = ReadFile(Dir.File("b.pdf"));
        for (int Page = 0; Page < 3; ++Page) {
            // Pages 1 to 3 are objects 3 to 5, after the catalog 1 and the root node 2; Object
            // spans from that header to its endobj, so a /Rotate found in it belongs to that page.
            const size_t Start = Out.find(std::to_string(Page + 3) + " 0 obj");
            const std::string Object = Out.substr(Start, Out.find("endobj", Start) - Start);
            EXPECT_EQ(Object.find(C.Rotate) != std::string::npos, C.Turned[size_t(Page)]) << Page;
        }
        // qpdf --check confirms each copy as a whole, beyond the /Rotate text found in it.
        EXPECT_EQ(RunTool({"qpdf", "--check", Dir.File("b.pdf")}).ExitCode, 0);
    }
}

TEST(QuirlaRotate, RefusalsAndFailuresAreTheOnlyLineOnStderr) {
    TTempDir Dir;
    WriteFile(Dir.File("a.pdf"), SimpleDocument(3).Bytes());
    TPdfText Encrypted = SimpleDocument(1);
    Encrypted.Objects.push_back("<< /Filter /Standard >>");
    Encrypted.Trailer = "/Encrypt 4 0 R";
    WriteFile(Dir.File("e.pdf"), Encrypted.Bytes());
    WriteFile(Dir.File("bad.pdf"), "not a pdf");
    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;
    } Cases[] = {
        {{"--pages", "0-2", "a.pdf", "b.pdf"}, "ページ番号が小さすぎます。"},
        {{"--pages", "2-4", "a.pdf", "b.pdf"}, "ページ番号が大きすぎます。"},
        {{"e.pdf", "b.pdf"}, "このファイルは暗号化されているので対応できません。"},
        {{"bad.pdf", "b.pdf"}, "このファイルはPDFファイルではありません。"},
        {{"a.pdf", "a.pdf"}, "このファイルは使用中です。別名で保存してください。"},
    };
    const std::string Source = ReadFile(Dir.File("a.pdf"));
    // Each refusal exits 1 with its message as the single line of stderr and leaves b.pdf
    // unwritten: page ranges past either end of a three-page file, an encrypted file, a file that
    // is no PDF, and an output that is the input itself.
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = {"rotate"};
        for (const std::string& A : C.Arguments)
            Arguments.push_back(A.size() > 4 && A.substr(A.size() - 4) == ".pdf" ? Dir.File(A) : A);
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Errors, C.Message + "\n");
        EXPECT_FALSE(std::filesystem::exists(Dir.File("b.pdf")));
    }
    // Not even the row naming a.pdf as its own output has changed its bytes.
    EXPECT_EQ(ReadFile(Dir.File("a.pdf")), Source);
    const TToolResult BadDirection =
        Quirla({"rotate", "-d", "up", Dir.File("a.pdf"), Dir.File("b.pdf")});
    // A direction outside the accepted words is a usage error with exit 2, not a refusal.
    EXPECT_EQ(BadDirection.ExitCode, 2);
    // A page range that is no N and no FROM-TO is a usage error.
    for (const char* Pages : {"x", "-2", "1,3", "2-", ""}) {
        const TToolResult Result =
            Quirla({"rotate", "--pages", Pages, Dir.File("a.pdf"), Dir.File("b.pdf")});
        EXPECT_EQ(Result.ExitCode, 2) << Pages;
        EXPECT_NE(Result.Errors.find("--pages"), std::string::npos) << Pages;
        EXPECT_FALSE(std::filesystem::exists(Dir.File("b.pdf")));
    }
}

TEST(QuirlaRotate, TurnAndSetFollowThePageLists) {
    TTempDir Dir;
    // Six pages: 2 is already at 90, 5 shows wider than high.
    TPdfText Pdf = SimpleDocument(6);
    std::string Text = Pdf.Text();
    // 22 is the length of "4 0 obj\n<< /Type /Page", so object 4, page 2, gains /Rotate 90 ahead
    // of its type.
    Text.replace(Text.find("4 0 obj\n<< /Type /Page"), 22, "4 0 obj\n<< /Rotate 90 /Type /Page");
    const size_t Five = Text.find("7 0 obj");
    // The first "612 792" after object 7's header is page 5's box, now wider than high.
    Text.replace(Text.find("612 792", Five), 7, "792 612");
    WriteFile(Dir.File("a.pdf"), ResolveOffsets(Text));
    // The starting point every row below builds on: only page 2 is turned.
    ASSERT_EQ(EffectiveRotations(Dir.File("a.pdf")), (std::vector<int>{0, 90, 0, 0, 0, 0}));
    struct Case {
        std::vector<std::string> Options;
        std::vector<int> Rotations;
    } Cases[] = {
        {{"--turn", "90:odd", "--turn", "180:r1", "--set", "0:landscape"}, {90, 0, 90, 0, 0, 180}},
        {{"--turn", "right:1-3", "--turn", "right:2"}, {90, 270, 90, 0, 0, 0}},
        {{"--turn", "-90:z-5"}, {0, 90, 0, 0, 270, 270}},
        {{"--turn", "180:2-6:even"}, {0, 90, 180, 0, 180, 0}},
        {{"--set", "270:portrait"}, {270, 90, 270, 270, 0, 270}},
        {{"--turn", "left", "--set", "0:1"}, {0, 0, 270, 270, 270, 270}},
    };
    // Page lists are matched against the file as loaded, not after earlier options: in the first
    // row odd pages and the last (r1) are turned, yet --set 0:landscape picks pages 2 and 5,
    // landscape at the start, and leaves pages 1 and 3 at 90. Turns add up, so page 2 ends at 270
    // after two right turns from 90; "z-5" covers pages 5 and 6, and "2-6:even" takes the second
    // and fourth pages of its range, 3 and 5.
    for (const Case& C : Cases) {
        const TToolResult Result = Rotate(C.Options, Dir.File("a.pdf"), Dir.File("b.pdf"));
        ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
        EXPECT_EQ(EffectiveRotations(Dir.File("b.pdf")), C.Rotations) << C.Options[1];
        EXPECT_EQ(RunTool({"qpdf", "--check", Dir.File("b.pdf")}).ExitCode, 0);
    }
    struct Bad {
        std::vector<std::string> Options;
        std::string Part; // what the message names
    } Bads[] = {
        {{"--turn", "up"}, "'up'"},
        {{"--set", "45"}, "'45'"},
        {{"--turn", "90:3-x"}, "'x'"},
        {{"--turn", "90:1-3:third"}, "'third'"},
        {{"--turn", "90:7"}, "'7'"}, // a page the file does not have
        {{"--turn", "90", "--direction", "left"}, "--direction"},
    };
    // A bad word, angle, range end or filter, a page past the sixth, and --direction mixed with
    // --turn are usage errors: exit 2, a message quoting the offending part, and no c.pdf.
    for (const Bad& B : Bads) {
        const TToolResult Result = Rotate(B.Options, Dir.File("a.pdf"), Dir.File("c.pdf"));
        EXPECT_EQ(Result.ExitCode, 2) << B.Options[1];
        EXPECT_NE(Result.Errors.find(B.Part), std::string::npos) << Result.Errors;
        EXPECT_FALSE(std::filesystem::exists(Dir.File("c.pdf")));
    }
}

TEST(QuirlaRotate, PageListsOfAFileClaimingBillionsOfPagesStaySmall) {
    // One page under a /Count of two billion: a list is never expanded past
    // what a walk of the tree could list, so that a run in a gigabyte of
    // address space ends at once, as the run without the limit would.
    TTempDir Dir;
    std::string Text = SimpleDocument(1).Text();
    Text.replace(Text.find("/Count 1"), 8, "/Count 2000000000");
    WriteFile(Dir.File("a.pdf"), ResolveOffsets(Text));
    struct Case {
        std::string Turn;
        int ExitCode;
        std::string Errors;
    } Cases[] = {
        {"right:1", 0, ""},
        {"right", 1, "リストのインデックスが範囲を超えています。(1)\n"},
        {"right:2000000000", 1, "リストのインデックスが範囲を超えています。(1999999999)\n"},
        {"180:1-z:odd", 1, "リストのインデックスが範囲を超えています。(2)\n"},
    };
    std::vector<std::string> Limit = {"prlimit", "--as=1073741824"};
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space for its shadow:
    // under it the runs go without the limit, and only their answers count.
    Limit.clear();
#endif
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = Limit;
        Arguments.insert(Arguments.end(), {QUIRLA_PROGRAM, "rotate", "--quiet", "--turn", C.Turn,
                                           Dir.File("a.pdf"), Dir.File("b.pdf")});
        // The indexes in the messages count from 0: "right" fails on page 2 at 1, page 2000000000
        // at 1999999999, and "1-z:odd" on page 3, index 2, after page 1; only "right:1" names no
        // missing page and writes b.pdf.
        const TToolResult Result = RunTool(Arguments);
        EXPECT_EQ(Result.ExitCode, C.ExitCode) << C.Turn;
        EXPECT_EQ(Result.Errors, C.Errors) << C.Turn;
        EXPECT_EQ(std::filesystem::exists(Dir.File("b.pdf")), C.ExitCode == 0) << C.Turn;
        // Removed so that each row starts without a b.pdf.
        std::filesystem::remove(Dir.File("b.pdf"));
    }
}

TEST(QuirlaInfo, PagesAsAReaderShowsThem) {
    TTempDir Dir;
    TPdfText Pdf = SimpleDocument(2);
    std::string Text = Pdf.Text();
    // Page 2 gets /Rotate -90, reported as 270, and a 100 by 50 crop box, which the report uses as
    // its box; that wide box turned a quarter shows as portrait.
    Text.replace(Text.find("4 0 obj\n<< /Type /Page"), 22,
                 "4 0 obj\n<< /Rotate -90 /CropBox [0 0 100 50] /Type /Page");
    WriteFile(Dir.File("a.pdf"), ResolveOffsets(Text));
    const TToolResult Result = Quirla({"info", "--pages", Dir.File("a.pdf")});
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_NE(Result.Output.find("page 1: object 3, rotation 0, box 0 0 612 792, portrait\n"
                                 "page 2: object 4, rotation 270, box 0 0 100 50, portrait\n"),
              std::string::npos)
        << Result.Output;
    // The JSON form carries the same values per page under page_list.
    const TToolResult Json = Quirla({"info", "--json", "--pages", Dir.File("a.pdf")});
    const nlohmann::json Pages = nlohmann::json::parse(Json.Output)["page_list"];
    ASSERT_EQ(Pages.size(), 2u);
    EXPECT_EQ(Pages[1]["rotation"], 270);
    EXPECT_EQ(Pages[1]["orientation"], "portrait");
    EXPECT_EQ(Pages[1]["box"], (nlohmann::json{0, 0, 100, 50}));
}

// A run stopped from outside while it writes: Ctrl-C, SIGTERM and SIGHUP
// stop it at its next progress point, leave nothing and exit with 128 plus
// the signal's number; a kill leaves the earlier output intact and at most a
// stray temporary file whose name shows it is ours.
TEST(QuirlaRotate, StoppedRunsLeaveTheEarlierOutputIntact) {
    TTempDir Dir;
    {
        // Large enough that writing takes a while: a million small objects.
        TPdfText Pdf = SimpleDocument(1);
        for (int I = 0; I < 1000000; ++I)
            Pdf.Objects.push_back("<<>>");
        WriteFile(Dir.File("big.pdf"), Pdf.Bytes());
    }
    const std::string Output = Dir.File("out.pdf");
    // Temporaries are recognised by name: beginning with ".pdf-quirla-" (rfind at 0 is a prefix
    // test) and ending in ".tmp".
    auto Temporaries = [&] {
        std::vector<std::string> Names;
        for (const std::string& Name : Dir.List())
            if (Name.rfind(".pdf-quirla-", 0) == 0 && Name.size() > 4 &&
                Name.substr(Name.size() - 4) == ".tmp")
                Names.push_back(Name);
        return Names;
    };
    struct Case {
        int Signal;
        const char* Name;
        int ExitCode; // -1: killed
    } Cases[] = {{SIGINT, "Ctrl-C", 130},
                 {SIGTERM, "SIGTERM", 143},
                 {SIGHUP, "SIGHUP", 129},
                 {SIGKILL, "kill", -1}};
    for (const Case& C : Cases) {
        WriteFile(Output, "earlier");
        // The child sends its stderr to /dev/null and replaces itself with the program; _exit(127)
        // runs only if execl returns, which it does only on failure.
        const pid_t Child = ::fork();
        if (Child == 0) {
            const int Null = ::open("/dev/null", O_WRONLY);
            ::dup2(Null, 2);
            ::execl(QUIRLA_PROGRAM, QUIRLA_PROGRAM, "rotate", Dir.File("big.pdf").c_str(),
                    Output.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The run has begun once its temporary file exists.
        for (int Wait = 0; Wait < 20000 && Temporaries().empty(); ++Wait)
            ::usleep(500);
        // At most 20000 waits of 500 microseconds, ten seconds, for the temporary file to appear
        // before the signal is sent.
        ASSERT_FALSE(Temporaries().empty()) << C.Name;
        ::kill(Child, C.Signal);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        EXPECT_EQ(ReadFile(Output), "earlier") << C.Name;
        if (C.ExitCode != -1) {
            ASSERT_TRUE(WIFEXITED(Status)) << C.Name;
            // 130, 143 and 129 are 128 plus 2, 15 and 1, the numbers of SIGINT, SIGTERM and
            // SIGHUP.
            EXPECT_EQ(WEXITSTATUS(Status), C.ExitCode) << C.Name;
            EXPECT_TRUE(Temporaries().empty()) << C.Name;
        } else {
            EXPECT_TRUE(WIFSIGNALED(Status)) << C.Name;
            // A kill cannot be caught, so a temporary may remain; it is removed so that the next
            // row starts with only the input and the output.
            EXPECT_LE(Temporaries().size(), 1u);
            for (const std::string& Name : Temporaries())
                std::filesystem::remove(Dir.File(Name));
        }
        EXPECT_EQ(Dir.List(), (std::vector<std::string>{"big.pdf", "out.pdf"})) << C.Name;
    }
}

namespace {

// The rotation of each page, as pdfinfo reads it.
std::vector<int> PageRotations(const std::string& File) {
    // Pages 1 to 99 cover every file used here; each " rot: " in pdfinfo's output is followed by
    // one page's rotation, which stoi reads from the 6 characters after its start.
    const TToolResult Info = RunTool({"pdfinfo", "-f", "1", "-l", "99", File});
    std::vector<int> Rotations;
    for (size_t At = Info.Output.find(" rot: "); At != std::string::npos;
         At = Info.Output.find(" rot: ", At + 1))
        Rotations.push_back(std::stoi(Info.Output.substr(At + 6)));
    return Rotations;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    // Text after the last newline is not a line and is dropped; sorting makes the result
    // independent of the order in which lines were written.
    for (size_t Start = 0, End; (End = Text.find('\n', Start)) != std::string::npos;
         Start = End + 1)
        Result.push_back(Text.substr(Start, End - Start));
    std::sort(Result.begin(), Result.end());
    return Result;
}

std::vector<std::string> ListFolder(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    // Sorted so that comparisons do not depend on directory order.
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

TEST(QuirlaBatch, WritesEachFileIntoTheFolderOrBesideItself) {
    TTempDir Dir;
    std::filesystem::create_directory(Dir.File("in"));
    for (const char* Name : {"in/a.pdf", "in/b.pdf", "in/c.scan"})
        WriteFile(Dir.File(Name), SimpleDocument(2).Bytes());
    const std::vector<std::string> Inputs = {Dir.File("in/a.pdf"), Dir.File("in/b.pdf"),
                                             Dir.File("in/c.scan")};
    struct Case {
        std::vector<std::string> Options;
        std::string Folder;                // where the copies are
        std::vector<std::string> Expected; // the folder's entries afterwards
    } Cases[] = {
        {{"--output-dir", Dir.File("out")}, Dir.File("out"), {"a.pdf", "b.pdf", "c.scan"}},
        {{"-o", Dir.File("new/deeper"), "-j", "1"},
         Dir.File("new/deeper"),
         {"a.pdf", "b.pdf", "c.scan"}},
        {{"--suffix", "turned", "-j", "3"},
         Dir.File("in"),
         {"a-turned.pdf", "a.pdf", "b-turned.pdf", "b.pdf", "c-turned.pdf", "c.scan"}},
    };
    // -o and --output-dir create the folder, nested levels too, and keep each file's name;
    // --suffix writes beside the input with "-turned" before the extension, and c.scan's copy
    // becomes c-turned.pdf.
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = {"rotate"};
        Arguments.insert(Arguments.end(), C.Options.begin(), C.Options.end());
        Arguments.insert(Arguments.end(), Inputs.begin(), Inputs.end());
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Errors;
        EXPECT_EQ(Result.Output + Result.Errors, "");
        EXPECT_EQ(ListFolder(C.Folder), C.Expected);
        for (const std::string& Name : C.Expected) {
            const std::string File = C.Folder + "/" + Name;
            // A copy is any file in an output folder or one carrying the suffix; those have both
            // pages at 90 and pass qpdf, while the originals beside them stay at 0.
            const bool Copy =
                C.Folder != Dir.File("in") || Name.find("-turned") != std::string::npos;
            const std::vector<int> Rotations = {Copy ? 90 : 0, Copy ? 90 : 0};
            EXPECT_EQ(PageRotations(File), Rotations) << File;
            if (Copy) {
                EXPECT_EQ(RunTool({"qpdf", "--check", File}).ExitCode, 0) << File;
            }
        }
    }
}

// Good files are written, each bad one is one line beginning with its name,
// and the exit code says that something failed.
TEST(QuirlaBatch, AMixOfGoodAndBadFiles) {
    TTempDir Dir;
    WriteFile(Dir.File("good1.pdf"), SimpleDocument(4).Bytes());
    WriteFile(Dir.File("good2.pdf"), SimpleDocument(3).Bytes());
    WriteFile(Dir.File("bad.pdf"), "not a pdf");
    WriteFile(Dir.File("short.pdf"), SimpleDocument(1).Bytes());
    const TToolResult Result =
        Quirla({"rotate", "-j", "2", "--pages", "2-3", "-o", Dir.File("out"), Dir.File("good1.pdf"),
                Dir.File("bad.pdf"), Dir.File("good2.pdf"), Dir.File("missing.pdf"),
                Dir.File("short.pdf")});
    // One bad file makes the run exit 1 while the good ones are still written; each failure is one
    // line, the input's path then its message, and Lines sorts them so their order does not
    // matter.
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(
        Lines(Result.Errors),
        (std::vector<std::string>{
            Dir.File("bad.pdf") + ": このファイルはPDFファイルではありません。",
            Dir.File("missing.pdf") + ": ファイル " + Dir.File("missing.pdf") + " は開けません",
            Dir.File("short.pdf") + ": ページ番号が大きすぎます。",
        }));
    EXPECT_EQ(ListFolder(Dir.File("out")), (std::vector<std::string>{"good1.pdf", "good2.pdf"}));
    // --pages 2-3 turns the middle two of good1's four pages and the last two of good2's three;
    // short.pdf has one page and is refused as too large.
    EXPECT_EQ(PageRotations(Dir.File("out/good1.pdf")), (std::vector<int>{0, 90, 90, 0}));
    EXPECT_EQ(PageRotations(Dir.File("out/good2.pdf")), (std::vector<int>{0, 90, 90}));
}

TEST(QuirlaBatch, RefusesAWholeRunThatWouldTouchAnInput) {
    TTempDir Dir;
    std::filesystem::create_directory(Dir.File("x"));
    for (const char* Name : {"a.pdf", "a-r.pdf", "x/a.pdf"})
        WriteFile(Dir.File(Name), SimpleDocument(1).Bytes());
    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;
    } Cases[] = {
        {{"-o", Dir.Path(), Dir.File("x/a.pdf"), Dir.File("a.pdf")},
         "出力フォルダ " + Dir.Path() + " には入力ファイル " + Dir.File("a.pdf") +
             " があります。別のフォルダを指定してください。"},
        {{"-o", Dir.File("x/../."), Dir.File("a.pdf")},
         "出力フォルダ " + Dir.File("x/../.") + " には入力ファイル " + Dir.File("a.pdf") +
             " があります。別のフォルダを指定してください。"},
        {{"-o", Dir.File("out"), Dir.File("a.pdf"), Dir.File("x/a.pdf")},
         "入力ファイル " + Dir.File("a.pdf") + " と " + Dir.File("x/a.pdf") +
             " は同じ出力ファイル " + Dir.File("out") + "/a.pdf になります。"},
        {{"-s", "r", Dir.File("a.pdf"), Dir.File("a-r.pdf")},
         "出力ファイル " + Dir.File("a-r.pdf") + " は入力ファイルの一つです。"},
    };
    // Each refusal checks the whole command before anything is written: an output folder holding
    // an input, named directly or as x/../., which the message repeats as given; two inputs
    // mapping to one output name; a suffix turning a.pdf into the existing input a-r.pdf. After
    // each, Dir and x hold exactly what they did and no out folder exists.
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = {"rotate"};
        Arguments.insert(Arguments.end(), C.Arguments.begin(), C.Arguments.end());
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Errors, C.Message + "\n");
        EXPECT_EQ(Dir.List(), (std::vector<std::string>{"a-r.pdf", "a.pdf", "x"}));
        EXPECT_EQ(ListFolder(Dir.File("x")), (std::vector<std::string>{"a.pdf"}));
    }
}

TEST(QuirlaBatch, UsageErrors) {
    for (const auto& Arguments :
         std::vector<std::vector<std::string>>{{"rotate", "a.pdf"},
                                               {"rotate", "a.pdf", "b.pdf", "c.pdf"},
                                               {"rotate", "-o", "d", "-s", "x", "a.pdf"},
                                               {"rotate", "-s", "", "a.pdf"},
                                               {"rotate", "-s", "x/y", "a.pdf"},
                                               {"rotate", "-o", "d", "-j", "0", "a.pdf"},
                                               {"rotate", "-o", "d"}}) {
        // Usage errors with exit 2: a lone file without -o or -s, three files without either, -o
        // together with -s, an empty suffix or one with a slash, -j 0, and -o with no file.
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 2) << Arguments.size();
        EXPECT_NE(Result.Errors.find("Usage"), std::string::npos);
    }
}

// Ctrl-C in the middle: the files done stay, the file in progress leaves
// nothing, the files not begun are not written.
TEST(QuirlaBatch, CtrlCKeepsTheFinishedFiles) {
    TTempDir Dir;
    WriteFile(Dir.File("1-small.pdf"), SimpleDocument(1).Bytes());
    {
        TPdfText Pdf = SimpleDocument(1);
        for (int I = 0; I < 1000000; ++I)
            Pdf.Objects.push_back("<<>>");
        const std::string Bytes = Pdf.Bytes();
        for (const char* Name : {"2-big.pdf", "3-big.pdf"})
            WriteFile(Dir.File(Name), Bytes);
    }
    const std::string Out = Dir.File("out");
    const pid_t Child = ::fork();
    if (Child == 0) {
        const int Null = ::open("/dev/null", O_WRONLY);
        ::dup2(Null, 2);
        ::execl(QUIRLA_PROGRAM, QUIRLA_PROGRAM, "rotate", "-j", "1", "-o", Out.c_str(),
                Dir.File("1-small.pdf").c_str(), Dir.File("2-big.pdf").c_str(),
                Dir.File("3-big.pdf").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The second file is being written once its temporary file exists.
    auto Writing = [&] {
        if (!std::filesystem::exists(Out))
            return false;
        for (const std::string& Name : ListFolder(Out))
            if (Name.rfind(".pdf-quirla-", 0) == 0)
                return true;
        return false;
    };
    for (int Wait = 0; Wait < 20000 && !Writing(); ++Wait)
        ::usleep(500);
    ASSERT_TRUE(Writing());
    ::kill(Child, SIGINT);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    ASSERT_TRUE(WIFEXITED(Status));
    // 130 is 128 plus SIGINT's 2, as for a single file.
    EXPECT_EQ(WEXITSTATUS(Status), 130);
    EXPECT_EQ(ListFolder(Out), (std::vector<std::string>{"1-small.pdf"}));
    EXPECT_EQ(RunTool({"qpdf", "--check", Out + "/1-small.pdf"}).ExitCode, 0);
}

TEST(QuirlaInfo, JsonHoldsEveryField) {
    TTempDir Dir;
    TPdfText Pdf = SimpleDocument(7);
    WriteFile(Dir.File("a.pdf"), Pdf.Bytes());
    const TToolResult Plain = Quirla({"info", Dir.File("a.pdf")});
    const TToolResult Result = Quirla({"info", "--json", Dir.File("a.pdf")});
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Errors, "");
    // The JSON object has exactly five fields, and the plain output is rebuilt from them line by
    // line, so both forms carry the same values.
    const nlohmann::json Fields = nlohmann::json::parse(Result.Output);
    // Every line of the plain output, as its field.
    EXPECT_EQ(Plain.Output, "version: " + Fields.at("version").get<std::string>() +
                                "\nobjects: " + Fields.at("objects").dump() +
                                "\npages: " + Fields.at("pages").dump() + "\nencrypted: " +
                                (Fields.at("encrypted").get<bool>() ? "yes" : "no") +
                                "\nmedia box: 0 0 612 792\n");
    EXPECT_EQ(Fields.at("media_box"), nlohmann::json({0, 0, 612, 792}));
    EXPECT_EQ(Fields.size(), 5u);

    const TToolResult Missing = Quirla({"info", "--json", Dir.File("missing.pdf")});
    // A missing file also exits 1 with nothing on stdout in JSON mode.
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_EQ(Missing.Output, "");
}

TEST(QuirlaModern, TheSwitchReadsAndRotatesWhatTheDefaultRefuses) {
    TTempDir Dir;
    WriteFile(Dir.File("m.pdf"), CompressedDocument(3).Bytes());
    // A compressed document, version 1.5, is refused as unsupported by default, while --modern
    // reads it, turns pages 2 and 3, and in batch form writes m-t.pdf beside it with every page at
    // 180.
    const TToolResult Refused = Quirla({"info", Dir.File("m.pdf")});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Errors, "このファイルは未対応の形式です。\n");

    const TToolResult Info = Quirla({"info", "--modern", Dir.File("m.pdf")});
    EXPECT_EQ(Info.ExitCode, 0) << Info.Errors;
    EXPECT_EQ(Info.Output, "version: 1.5\nobjects: 92\npages: 3\nencrypted: no\n"
                           "media box: 0 0 612 792\n");

    const TToolResult Rotate =
        Quirla({"rotate", "--modern", "-q", "-p", "2-3", Dir.File("m.pdf"), Dir.File("out.pdf")});
    EXPECT_EQ(Rotate.ExitCode, 0) << Rotate.Errors;
    EXPECT_EQ(Rotate.Errors, "");
    EXPECT_EQ(EffectiveRotations(Dir.File("out.pdf")), (std::vector<int>{0, 90, 90}));

    const TToolResult Batch =
        Quirla({"rotate", "--modern", "-q", "-d", "180", "--suffix", "t", Dir.File("m.pdf")});
    EXPECT_EQ(Batch.ExitCode, 0) << Batch.Errors;
    EXPECT_EQ(EffectiveRotations(Dir.File("m-t.pdf")), (std::vector<int>{180, 180, 180}));
}

TEST(QuirlaModern, ARebuiltTableIsOneLineOnStderrAndTheRunSucceeds) {
    TTempDir Dir;
    std::string Bytes = CompressedDocument(2).Bytes();
    // startxref points at nothing usable.
    Bytes.replace(Bytes.rfind("startxref\n") + 10, 1, "1");
    WriteFile(Dir.File("d.pdf"), Bytes);
    const std::string Notice =
        Dir.File("d.pdf") + ": 相互参照情報が壊れていたため、ファイルを走査して作り直しました。\n";
    const TToolResult Info = Quirla({"info", "--modern", Dir.File("d.pdf")});
    EXPECT_EQ(Info.ExitCode, 0);
    // The rebuild notice, prefixed with the input's path, is all of stderr; both commands still
    // exit 0 and the rotation is written.
    EXPECT_EQ(Info.Errors, Notice);
    const TToolResult Rotate =
        Quirla({"rotate", "--modern", "-q", Dir.File("d.pdf"), Dir.File("out.pdf")});
    EXPECT_EQ(Rotate.ExitCode, 0);
    EXPECT_EQ(Rotate.Errors, Notice);
    EXPECT_EQ(EffectiveRotations(Dir.File("out.pdf")), (std::vector<int>{90, 90}));
}

// --incremental, a signed file without it, a certified file refused and
// then turned with --break-certification: the copy, and what stderr says.
TEST(QuirlaRotate, AppendOnlyCopiesAndWhatIsSaidOfSignatures) {
    TTempDir Dir;
    // The Sig dictionary's /Reference carries a DocMDP transform with /P 1, which certified.pdf's
    // catalog names under /Perms.
    const std::string Sig =
        "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <00> /Reference [<< /TransformMethod "
        "/DocMDP /TransformParams << /P 1 >> >>] >>";
    TPdfText Signed = SimpleDocument(2), Certified = SimpleDocument(2);
    // signed.pdf's catalog lists field 5, whose value is the signature dictionary 6.
    Signed.Objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>";
    Signed.Objects.push_back("<< /FT /Sig /T (s) /V 6 0 R >>");
    Signed.Objects.push_back("<< /Type /Sig /ByteRange [0 10 20 30] /Contents <00> >>");
    Certified.Objects[0] = "<< /Type /Catalog /Pages 2 0 R /Perms << /DocMDP 5 0 R >> >>";
    Certified.Objects.push_back(Sig);
    WriteFile(Dir.File("plain.pdf"), SimpleDocument(2).Bytes());
    WriteFile(Dir.File("signed.pdf"), Signed.Bytes());
    WriteFile(Dir.File("certified.pdf"), Certified.Bytes());
    const std::string Out = Dir.File("out.pdf");
    const struct {
        const char* Name;
        std::vector<std::string> Options;
        std::string Input;
        int ExitCode;
        std::string Errors;
    } Cases[] = {
        {"asked for", {"--incremental", "--pages", "2"}, "plain.pdf", 0, ""},
        {"asked for, modern", {"--incremental", "--modern"}, "plain.pdf", 0, ""},
        {"signed, not asked for",
         {"--pages", "1"},
         "signed.pdf",
         0,
         Out + ": 署名付きのファイルなので、署名が有効なままになるよう、元のバイト列に変更を"
               "追記する形式で保存しました。\n"},
        {"signed, asked for", {"--incremental"}, "signed.pdf", 0, ""},
        {"certified",
         {},
         "certified.pdf",
         1,
         "この文書には変更を禁止する証明署名（/DocMDP /P 1）があります。ページを回転すると証明が"
         "無効になるため、保存しませんでした。証明を無効にしてでも回転するには "
         "--break-certification を付けてください。\n"},
        {"certified, insisted on",
         {"--break-certification"},
         "certified.pdf",
         0,
         Out +
             ": 署名付きのファイルなので、署名が有効なままになるよう、元のバイト列に変更を"
             "追記する形式で保存しました。\n" +
             Out +
             ": 証明署名（/DocMDP /P 1）は変更を禁止しているため、保存したファイルでは証明が"
             "無効です。署名そのものは元の版に対して有効なままです。\n"},
    };
    // A signed input is saved append-only even without --incremental, with a notice prefixed by
    // the output path; a certified one is refused with exit 1 and no output unless
    // --break-certification is given, which adds a second notice.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove(Out);
        const TToolResult Result = Rotate(C.Options, Dir.File(C.Input), Out);
        EXPECT_EQ(Result.ExitCode, C.ExitCode);
        EXPECT_EQ(Result.Errors, C.Errors);
        if (C.ExitCode != 0) {
            EXPECT_FALSE(std::filesystem::exists(Out));
            continue;
        }
        const std::string Source = ReadFile(Dir.File(C.Input));
        // Every written copy begins with the input's bytes unchanged, the append-only form, and
        // must pass qpdf --check.
        EXPECT_EQ(ReadFile(Out).substr(0, Source.size()), Source);
        EXPECT_EQ(RunTool({"qpdf", "--check", Out}).ExitCode, 0);
    }
}

TEST(QuirlaModern, EncryptedFilesTakeTheirPasswordFromAFile) {
    TTempDir Dir;
    WriteFile(Dir.File("plain.pdf"), SimpleDocument(3).Bytes());
    // The pages in encrypted object streams: reading them needs the key.
    ASSERT_EQ(RunTool({"qpdf", "--object-streams=generate", "--encrypt", "user", "owner", "256",
                       "--", Dir.File("plain.pdf"), Dir.File("e.pdf")})
                  .ExitCode,
              0);
    WriteFile(Dir.File("user.txt"), "user\nthe rest is not read\n");
    WriteFile(Dir.File("wrong.txt"), "wrong\r\n");

    // Without --modern the encrypted file is refused as unsupported; with it but without a
    // password the message asks for --password-file.
    const TToolResult Classic = Quirla({"info", Dir.File("e.pdf")});
    EXPECT_EQ(Classic.ExitCode, 1);
    EXPECT_EQ(Classic.Errors, "このファイルは未対応の形式です。\n");

    const std::string Needed =
        "このファイルはパスワードで保護されています。ページを読むにはパスワード"
        "が必要です。（--password-file FILE でパスワードを指定できます）\n";
    const TToolResult NoPassword = Quirla({"info", "--modern", Dir.File("e.pdf")});
    EXPECT_EQ(NoPassword.ExitCode, 1);
    EXPECT_EQ(NoPassword.Errors, Needed);

    const TToolResult Info =
        Quirla({"info", "--modern", "--password-file", Dir.File("user.txt"), Dir.File("e.pdf")});
    // With the user password from the first line of user.txt, the report adds an encryption line:
    // revision 6, AES-256, and whether turning pages is permitted.
    EXPECT_EQ(Info.ExitCode, 0) << Info.Errors;
    EXPECT_NE(Info.Output.find("pages: 3\nencrypted: yes\nencryption: revision 6, AES-256, "
                               "turning pages permitted\nmedia box:"),
              std::string::npos)
        << Info.Output;
    const TToolResult Json = Quirla(
        {"info", "--modern", "--json", "--password-file", Dir.File("user.txt"), Dir.File("e.pdf")});
    EXPECT_EQ(nlohmann::json::parse(Json.Output)["encryption"],
              nlohmann::json::parse(
                  R"({"revision": 6, "method": "AES-256", "turning_pages_permitted": true})"));

    const TToolResult Wrong = Rotate({"--modern", "--password-file", Dir.File("wrong.txt")},
                                     Dir.File("e.pdf"), Dir.File("out.pdf"));
    // A wrong password and an unopenable password file each exit 1 with their own message and
    // write no output.
    EXPECT_EQ(Wrong.ExitCode, 1);
    EXPECT_EQ(Wrong.Errors, "パスワードが正しくありません。\n");
    EXPECT_FALSE(std::filesystem::exists(Dir.File("out.pdf")));
    const TToolResult Missing = Rotate({"--modern", "--password-file", Dir.File("none.txt")},
                                       Dir.File("e.pdf"), Dir.File("out.pdf"));
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_EQ(Missing.Errors, "パスワードファイル " + Dir.File("none.txt") + " を開けません。\n");

    // "-" reads the first line of standard input.
    const TToolResult Turned =
        RunTool({"sh", "-c",
                 "printf 'owner\\n' | \"$0\" rotate --modern -q -p 2 --password-file - "
                 "\"$1\" \"$2\"",
                 QUIRLA_PROGRAM, Dir.File("e.pdf"), Dir.File("out.pdf")});
    // The run hands the paths to sh as $0, $1 and $2, so they need no quoting inside the script;
    // the owner password read from the pipe is accepted as well as the user one.
    EXPECT_EQ(Turned.ExitCode, 0) << Turned.Errors;
    EXPECT_EQ(RunTool({"qpdf", "--check", "--password=user", Dir.File("out.pdf")}).ExitCode, 0);
    // The copy still needs the user password, so its encryption is kept, and only page 2 is
    // turned.
    EXPECT_EQ(EffectiveRotations(Dir.File("out.pdf"), "user"), (std::vector<int>{0, 90, 0}));
}
