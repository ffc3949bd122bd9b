// One run of the command line, driven through its library: when a stop
// signal is honoured, and what the progress bar leaves on the terminal.
#include "Rotation.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

using namespace quirla::test;
using quirla::cli::StopSignal;

namespace {

// A document of 1,000 small objects: a hundred progress points.
std::string ManyObjects() {
    TPdfText Pdf = SimpleDocument(1);
    for (int I = 0; I < 1000; ++I)
        Pdf.Objects.push_back("<<>>");
    return Pdf.Bytes();
}

// A view that raises a stop signal at a chosen moment of the run, and
// passes everything on to the progress bar under test.
class TStoppingView : public quirla::cli::TProgressBar {
public:
    TStoppingView(std::FILE* Out, int32_t StopAt) : TProgressBar(Out), FStopAt(StopAt) {}
    // StopAt: a percentage, or -1 for the moment the copy is committed.
    void Progress(int32_t Position) override {
        TProgressBar::Progress(Position);
        LastPosition = Position;
        if (FStopAt >= 0 && Position >= FStopAt)
            StopSignal = SIGINT;
    }
    void Committing() override {
        TProgressBar::Committing();
        if (FStopAt == -1)
            StopSignal = SIGTERM;
    }

    int32_t LastPosition = -1;

private:
    int32_t FStopAt;
};

struct TRun {
    bool Written = false;
    std::string Bar;        // what the bar drew
    int32_t StoppedAt = -1; // the last position the run reported
};

quirla::cli::TRotateRequest Request(const TTempDir& Dir) {
    quirla::cli::TRotateRequest Request;
    Request.Input = Dir.File("in.pdf");
    Request.Output = Dir.File("out.pdf");
    return Request;
}

TRun RunStoppedAt(const TTempDir& Dir, int32_t StopAt) {
    StopSignal = 0;
    std::FILE* Out = std::tmpfile();
    TStoppingView View(Out, StopAt);
    TRun Run;
    Run.Written = quirla::cli::RotateFile(Request(Dir), View);
    Run.StoppedAt = View.LastPosition;
    StopSignal = 0;
    std::rewind(Out);
    char Buffer[4096];
    for (size_t Count; (Count = std::fread(Buffer, 1, sizeof Buffer, Out)) > 0;)
        Run.Bar.append(Buffer, Count);
    std::fclose(Out);
    return Run;
}

} // namespace

TEST(CliRun, AStopIsHonouredOnlyBeforeTheCopyReplacesTheOutput) {
    TTempDir Dir;
    WriteFile(Dir.File("in.pdf"), ManyObjects());

    WriteFile(Dir.File("out.pdf"), "earlier");
    EXPECT_FALSE(RunStoppedAt(Dir, 30).Written);
    EXPECT_EQ(ReadFile(Dir.File("out.pdf")), "earlier");
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));

    // Past the last progress point the run no longer looks at the signal: it
    // commits, and the final progress call that follows must not turn the
    // finished run into a cancelled one.
    EXPECT_TRUE(RunStoppedAt(Dir, -1).Written);
    EXPECT_EQ(Dir.List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    EXPECT_EQ(RunTool({"qpdf", "--check", Dir.File("out.pdf")}).ExitCode, 0);
}

TEST(CliRun, TheBarEndsWhereTheRunEnded) {
    TTempDir Dir;
    WriteFile(Dir.File("in.pdf"), ManyObjects());

    const TRun Run = RunStoppedAt(Dir, 30);
    const std::string& Stopped = Run.Bar;
    EXPECT_EQ(Stopped.find("100%"), std::string::npos) << Stopped;
    const std::string End = Stopped.substr(Stopped.rfind('\r'));
    EXPECT_EQ(End.substr(0, 14), "\r[############");
    EXPECT_EQ(End.substr(End.size() - 5), " " + std::to_string(Run.StoppedAt) + "%\n") << End;

    // Written: the note shows while the copy is made durable, then gives
    // way to the full bar.
    const std::string Written = RunStoppedAt(Dir, 101).Bar;
    const size_t Last = Written.rfind('\r');
    EXPECT_NE(Written.substr(0, Last).find("] 100% 書き込み中…"), std::string::npos) << Written;
    const std::string Final = Written.substr(Last);
    EXPECT_EQ(Final.substr(0, 48), "\r[########################################] 100%");
    EXPECT_EQ(Final.find_first_not_of(' ', 48), Final.size() - 1);
    EXPECT_EQ(Final.back(), '\n');
    EXPECT_EQ(std::count(Written.begin(), Written.end(), '\n'), 1);

    // A refusal before the copy began draws nothing.
    WriteFile(Dir.File("in.pdf"), "not a pdf");
    std::FILE* Out = std::tmpfile();
    quirla::cli::TProgressBar Bar(Out);
    EXPECT_ANY_THROW(quirla::cli::RotateFile(Request(Dir), Bar));
    EXPECT_EQ(std::ftell(Out), 0);
    std::fclose(Out);
}

TEST(CliRun, APasswordIsTheFirstLineOfItsFile) {
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Password;
    } Rows[] = {
        {"LF", "secret\nnext line\n", "secret"},
        {"CR LF", "secret\r\n", "secret"},
        {"no line end", "secret", "secret"},
        {"blanks belong to it", " two words \n", " two words "},
        {"an empty file is the empty password", "", ""},
        {"UTF-8 bytes as they are", "pässwörd\n", "pässwörd"},
        {"the longest line taken", std::string(4096, 'x') + "\n", std::string(4096, 'x')},
    };
    TTempDir Dir;
    for (const auto& Row : Rows) {
        WriteFile(Dir.File("pw"), Row.Bytes);
        EXPECT_EQ(quirla::cli::ReadPasswordFile(Dir.File("pw")).View(), Row.Password) << Row.Name;
    }
    WriteFile(Dir.File("pw"), std::string(4097, 'x'));
    EXPECT_THROW(quirla::cli::ReadPasswordFile(Dir.File("pw")), quirla::Exception);
    EXPECT_THROW(quirla::cli::ReadPasswordFile(Dir.File("missing")), quirla::Exception);
}
