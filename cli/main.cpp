// quirla: the command-line face of PDF Quirla.
//
//   quirla info FILE
//   quirla rotate [--direction right|left|180] [--pages RANGE] [--quiet] INPUT OUTPUT
//   quirla --version
//
// Exit codes: 0 success, 1 the file was refused or the work failed (the
// message is the only line on stderr), 2 a usage error, 130 interrupted.
#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "PDFQuirla.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* AppCaption = "PDF Quirla v1.20";

int RunInfo(const std::string& FileName) {
    quirla::TPDFAnalyst Analyst;
    Analyst.LoadFromFile(FileName);
    const quirla::TPDFRect& Box = Analyst.MediaBox();
    std::cout << "version: " << Analyst.Version() << '\n'
              << "objects: " << Analyst.ObjectCount() << '\n'
              << "pages: " << Analyst.PageCount() << '\n'
              << "encrypted: " << (Analyst.Encrypted() ? "yes" : "no") << '\n'
              << "media box: " << Box.Left << ' ' << Box.Bottom << ' ' << Box.Right << ' '
              << Box.Top << '\n';
    return 0;
}

struct TRotateOptions {
    std::string Direction = "right";
    std::string Pages;
    bool Quiet = false;
    std::string Input;
    std::string Output;
};

volatile std::sig_atomic_t Interrupted = 0;

void OnInterrupt(int) {
    Interrupted = 1;
}

// Ctrl-C asks the run to stop at its next progress point; a second Ctrl-C
// ends the program at once (the handler resets itself).
void CatchInterrupt() {
    struct sigaction Action = {};
    Action.sa_handler = OnInterrupt;
    Action.sa_flags = SA_RESETHAND;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
}

// A one-line bar on stderr, redrawn in place.
void DrawProgress(int32_t Position, bool Done) {
    constexpr int Width = 40;
    const int Filled = Width * Position / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", Filled, "########################################",
                 Width - Filled, "", Position);
    if (Done)
        std::fputs("\n", stderr);
    std::fflush(stderr);
}

int RunRotate(const TRotateOptions& Options) {
    static const std::map<std::string, int32_t> Directions = {
        {"right", quirla::RotateRight}, {"left", quirla::RotateLeft}, {"180", quirla::Rotate180}};

    quirla::TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Options.Input);
    if (Analyst.Encrypted())
        throw quirla::Exception("このファイルは暗号化されているので対応できません。");

    int32_t FirstPage = 1;
    int32_t LastPage = Analyst.PageCount();
    if (!Options.Pages.empty()) {
        // N or FROM-TO, checked as the page-range dialog checks them.
        const size_t Dash = Options.Pages.find('-');
        const std::string From = Options.Pages.substr(0, Dash);
        const std::string To = Dash == std::string::npos ? From : Options.Pages.substr(Dash + 1);
        const quirla::TPageRange Range = quirla::ConvertPageRange(From, To, Analyst.PageCount());
        FirstPage = Range.FromPage;
        LastPage = Range.ToPage;
    }

    const bool ShowBar = !Options.Quiet && ::isatty(STDERR_FILENO);
    bool Cancel = false;
    auto Progress = [&](int32_t, int32_t, int32_t Position, bool Done) {
        if (Interrupted)
            Cancel = true;
        if (ShowBar)
            DrawProgress(Position, Done);
    };
    CatchInterrupt();
    quirla::TPDFQuirla().Execute(&Analyst, Options.Output, Directions.at(Options.Direction),
                                 FirstPage, LastPage, Progress, &Cancel);
    return Cancel ? 130 : 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App App{"PDF Quirla: turns the pages of a PDF file without touching their contents.",
                 "quirla"};
    App.set_version_flag("--version", AppCaption);
    App.require_subcommand(1);

    std::string InfoFile;
    CLI::App* Info = App.add_subcommand("info", "Show version, objects, pages, encryption and "
                                                "the first page's media box");
    Info->add_option("FILE", InfoFile, "PDF file to read")->required();

    TRotateOptions Rotate;
    CLI::App* RotateCommand =
        App.add_subcommand("rotate", "Write a copy of INPUT with pages turned to OUTPUT");
    RotateCommand->add_option("-d,--direction", Rotate.Direction, "right (default), left or 180")
        ->check(CLI::IsMember({"right", "left", "180"}));
    RotateCommand->add_option("-p,--pages", Rotate.Pages, "N or FROM-TO (default: all pages)");
    RotateCommand->add_flag("-q,--quiet", Rotate.Quiet, "No progress bar");
    RotateCommand->add_option("INPUT", Rotate.Input, "PDF file to read")->required();
    RotateCommand->add_option("OUTPUT", Rotate.Output, "PDF file to write")->required();

    try {
        App.parse(argc, argv);
    } catch (const CLI::CallForHelp& E) {
        return App.exit(E);
    } catch (const CLI::CallForAllHelp& E) {
        return App.exit(E);
    } catch (const CLI::CallForVersion& E) {
        return App.exit(E);
    } catch (const CLI::ParseError& E) {
        std::cerr << E.what() << "\n\n" << App.help();
        return 2;
    }

    try {
        if (*Info)
            return RunInfo(InfoFile);
        if (*RotateCommand)
            return RunRotate(Rotate);
    } catch (const std::exception& E) {
        std::cerr << E.what() << '\n';
        return 1;
    }
    return 2;
}
