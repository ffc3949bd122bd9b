// The quirla program, run as a user runs it.
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace quirla::test;

namespace {

TToolResult Quirla(std::vector<std::string> Arguments) {
    Arguments.insert(Arguments.begin(), QUIRLA_PROGRAM);
    return RunTool(Arguments);
}

} // namespace

TEST(QuirlaInfo, PrintsWhatTheAnalyserReads) {
    TTempDir Dir;
    TPdfText Pdf = SimpleDocument(7);
    WriteFile(Dir.File("a.pdf"), Pdf.Bytes());
    const TToolResult Result = Quirla({"info", Dir.File("a.pdf")});
    EXPECT_EQ(Result.ExitCode, 0);
    EXPECT_EQ(Result.Output.substr(0, Result.Output.find("media box")),
              "version: 1.4\nobjects: 10\npages: 7\nencrypted: no\n");
    EXPECT_EQ(Result.Errors, "");
}

TEST(QuirlaInfo, PrintsALoadFailureAsItsOnlyLine) {
    TTempDir Dir;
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
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = {"rotate"};
        Arguments.insert(Arguments.end(), C.Options.begin(), C.Options.end());
        Arguments.push_back(Dir.File("a.pdf"));
        Arguments.push_back(Dir.File("b.pdf"));
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Errors;
        EXPECT_EQ(Result.Output + Result.Errors, ""); // no bar into a pipe
        const std::string Out = ReadFile(Dir.File("b.pdf"));
        for (int Page = 0; Page < 3; ++Page) {
            const size_t Start = Out.find(std::to_string(Page + 3) + " 0 obj");
            const std::string Object = Out.substr(Start, Out.find("endobj", Start) - Start);
            EXPECT_EQ(Object.find(C.Rotate) != std::string::npos, C.Turned[size_t(Page)]) << Page;
        }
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
        {{"--pages", "x", "a.pdf", "b.pdf"}, "整数値ではない値が含まれています。"},
        {{"--pages", "0-2", "a.pdf", "b.pdf"}, "ページ番号が小さすぎます。"},
        {{"--pages", "2-4", "a.pdf", "b.pdf"}, "ページ番号が大きすぎます。"},
        {{"--pages", "-2", "a.pdf", "b.pdf"}, "整数値ではない値が含まれています。"},
        {{"e.pdf", "b.pdf"}, "このファイルは暗号化されているので対応できません。"},
        {{"bad.pdf", "b.pdf"}, "このファイルはPDFファイルではありません。"},
        {{"a.pdf", "a.pdf"}, "このファイルは使用中です。別名で保存してください。"},
    };
    const std::string Source = ReadFile(Dir.File("a.pdf"));
    for (const Case& C : Cases) {
        std::vector<std::string> Arguments = {"rotate"};
        for (const std::string& A : C.Arguments)
            Arguments.push_back(A.size() > 4 && A.substr(A.size() - 4) == ".pdf" ? Dir.File(A) : A);
        const TToolResult Result = Quirla(Arguments);
        EXPECT_EQ(Result.ExitCode, 1);
        EXPECT_EQ(Result.Errors, C.Message + "\n");
        EXPECT_FALSE(std::filesystem::exists(Dir.File("b.pdf")));
    }
    EXPECT_EQ(ReadFile(Dir.File("a.pdf")), Source);
    const TToolResult BadDirection =
        Quirla({"rotate", "-d", "up", Dir.File("a.pdf"), Dir.File("b.pdf")});
    EXPECT_EQ(BadDirection.ExitCode, 2);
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
        ASSERT_FALSE(Temporaries().empty()) << C.Name;
        ::kill(Child, C.Signal);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        EXPECT_EQ(ReadFile(Output), "earlier") << C.Name;
        if (C.ExitCode != -1) {
            ASSERT_TRUE(WIFEXITED(Status)) << C.Name;
            EXPECT_EQ(WEXITSTATUS(Status), C.ExitCode) << C.Name;
            EXPECT_TRUE(Temporaries().empty()) << C.Name;
        } else {
            EXPECT_TRUE(WIFSIGNALED(Status)) << C.Name;
            EXPECT_LE(Temporaries().size(), 1u);
            for (const std::string& Name : Temporaries())
                std::filesystem::remove(Dir.File(Name));
        }
        EXPECT_EQ(Dir.List(), (std::vector<std::string>{"big.pdf", "out.pdf"})) << C.Name;
    }
}
