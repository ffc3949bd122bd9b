#include "Rotation.h"

#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "PDFQuirla.h"
#include "PageList.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string.h>
#include <unistd.h>

namespace quirla::cli {

std::atomic<int> StopSignal = 0;

namespace {

void OnStopSignal(int Signal) {
    StopSignal = Signal;
}

} // namespace

void CatchStopSignals() {
    struct sigaction Action = {};
    Action.sa_handler = OnStopSignal;
    Action.sa_flags = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(Signal, &Action, nullptr);
}

int StoppedExitCode() {
    return 128 + StopSignal;
}

void TProgressBar::Draw(int32_t Position, const char* Note) {
    constexpr int Width = 40;
    const int Filled = Width * Position / 100;
    std::fprintf(FOut, "\r[%.*s%*s] %3d%%%s", Filled, "########################################",
                 Width - Filled, "", Position, Note);
    std::fflush(FOut);
    FPosition = Position;
}

void TProgressBar::Progress(int32_t Position) {
    if (Position != FPosition)
        Draw(Position, "");
}

// Making a large copy durable can take most of a second; the bar says why it
// stands at 100%.
constexpr char CommittingNote[] = " 書き込み中…";
// Blanks over the note, which takes at most this many columns.
constexpr char CommittingNoteBlank[] = "             ";

void TProgressBar::Committing() {
    Draw(100, CommittingNote);
}

void TProgressBar::Finished(bool Written) {
    if (Written)
        Draw(100, CommittingNoteBlank);
    if (FPosition >= 0)
        std::fputs("\n", FOut);
    std::fflush(FOut);
    FPosition = -1;
}

// No password comes near this; a longer first line is no password file.
constexpr size_t MaxPasswordLine = 4096;

TSecret ReadPasswordFile(const std::string& FileName) {
    const bool Standard = FileName == "-";
    const int File = Standard ? STDIN_FILENO : ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (File < 0)
        throw Exception("パスワードファイル " + FileName + " を開けません。");
    char Line[MaxPasswordLine];
    size_t Length = 0;
    bool Ended = false, Failed = false;
    while (!Ended) {
        char Byte;
        const ssize_t Got = ::read(File, &Byte, 1);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            Failed = true;
        if (Got <= 0 || Byte == '\n')
            break;
        if (Length == sizeof Line) {
            Ended = Failed = true;
            break;
        }
        Line[Length++] = Byte;
    }
    if (!Standard)
        ::close(File);
    if (Length > 0 && Line[Length - 1] == '\r')
        --Length;
    TSecret Password(std::string_view(Line, Length));
    explicit_bzero(Line, sizeof Line);
    if (Failed)
        throw Exception("パスワードファイル " + FileName + " を読み取れません。");
    return Password;
}

std::string PasswordHint(const std::string& Message) {
    return Message + "（--password-file FILE でパスワードを指定できます）";
}

std::string RebuiltNotice(const std::string& FileName) {
    return FileName + ": 相互参照情報が壊れていたため、ファイルを走査して作り直しました。";
}

std::string SignedNotice(const std::string& FileName) {
    return FileName + ": 署名付きのファイルなので、署名が有効なままになるよう、元のバイト列に"
                      "変更を追記する形式で保存しました。";
}

std::string CertificationNotice(const std::string& FileName, int32_t P) {
    return FileName + ": " + CertificationBroken(P);
}

namespace {

// A run of --turn and --set options: their plan, run as a request whose
// cancel flag follows the stop signals.
bool RunPlan(TPDFAnalyst& Analyst, const TRotateRequest& Request, TRunView& View) {
    std::vector<int32_t> PageObjects;
    auto IsLandscape = [&](int32_t Page) {
        if (PageObjects.empty())
            PageObjects = Analyst.GetPageObjects();
        return size_t(Page) <= PageObjects.size() &&
               Analyst.GetPageInfo(PageObjects[size_t(Page - 1)]).Landscape;
    };
    std::atomic<bool> Cancel = false;
    TRunRequest Run;
    Run.Analyst = &Analyst;
    Run.Plan = MakePlan(Request.Turns, Request.Sets, Analyst.PageCount(), IsLandscape,
                        Analyst.MaxPageListLength());
    Run.FileName = Request.Output;
    Run.Cancel = &Cancel;
    Run.Incremental = Request.Incremental;
    Run.BreakCertification = Request.BreakCertification;
    Run.Progress = [&](int32_t, int32_t, int32_t Position, bool Done) {
        // As for Execute: a stop after the copy has replaced the output
        // comes too late to count.
        if (Done)
            return;
        if (StopSignal)
            Cancel = true;
        View.Progress(Position);
    };
    Run.OnCommitting = [&] { View.Committing(); };
    const bool Written = TPDFQuirla().Run(Run);
    View.Finished(Written);
    return Written;
}

} // namespace

namespace {

// The run of RotateFile once the source is read and may be written.
bool RotateLoaded(TPDFAnalyst& Analyst, const TRotateRequest& Request, TRunView& View) {
    static const std::map<std::string, int32_t> Directions = {
        {"right", RotateRight}, {"left", RotateLeft}, {"180", Rotate180}};
    if (!Request.Turns.empty() || !Request.Sets.empty())
        return RunPlan(Analyst, Request, View);

    int32_t FirstPage = 1;
    int32_t LastPage = Analyst.PageCount();
    if (!Request.Pages.empty()) {
        // N or FROM-TO, checked as the page-range dialog checks them.
        const size_t Dash = Request.Pages.find('-');
        const std::string From = Request.Pages.substr(0, Dash);
        const std::string To = Dash == std::string::npos ? From : Request.Pages.substr(Dash + 1);
        const TPageRange Range = ConvertPageRange(From, To, Analyst.PageCount());
        FirstPage = Range.FromPage;
        LastPage = Range.ToPage;
    }

    bool Cancel = false;
    auto Progress = [&](int32_t, int32_t, int32_t Position, bool Done) {
        // The final call comes after the copy has replaced the output: a
        // stop asked for then can no longer be honoured, and the run has
        // succeeded.
        if (Done)
            return;
        if (StopSignal)
            Cancel = true;
        View.Progress(Position);
    };
    TPDFQuirla Writer;
    Writer.OnCommitting = [&] { View.Committing(); };
    Writer.Incremental = Request.Incremental;
    Writer.BreakCertification = Request.BreakCertification;
    Writer.Execute(&Analyst, Request.Output, Directions.at(Request.Direction), FirstPage, LastPage,
                   Progress, &Cancel);
    View.Finished(!Cancel);
    return !Cancel;
}

} // namespace

bool RotateFile(const TRotateRequest& Request, TRunView& View) {
    try {
        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(Request.Input,
                             {.Modern = Request.Modern, .Password = Request.Password});
        // The copy is correct, and the run goes on; the user is told once.
        if (Analyst.Rebuilt())
            std::fprintf(stderr, "%s\n", RebuiltNotice(Request.Input).c_str());
        // The modern mode turns encrypted files and keeps their protection.
        if (Analyst.Encrypted() && !Request.Modern)
            throw Exception("このファイルは暗号化されているので対応できません。");
        const int32_t Certification = Analyst.Signatures().Certification;
        if (Certification != 0 && !Request.BreakCertification)
            throw Exception(CertificationRefusal(Certification) +
                            "証明を無効にしてでも回転するには --break-certification "
                            "を付けてください。");
        const bool Written = RotateLoaded(Analyst, Request, View);
        // Said once the copy is in place, and only then.
        if (Written && Analyst.Signed() && !Request.Incremental)
            std::fprintf(stderr, "%s\n", SignedNotice(Request.Output).c_str());
        if (Written && Certification != 0)
            std::fprintf(stderr, "%s\n",
                         CertificationNotice(Request.Output, Certification).c_str());
        return Written;
    } catch (...) {
        View.Finished(false);
        throw;
    }
}

} // namespace quirla::cli
