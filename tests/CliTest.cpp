// The quirla program, run as a user runs it.
#include "support/Fixtures.h"

#include <gtest/gtest.h>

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
