// quirla: the command-line face of PDF Quirla.
//
//   quirla info FILE
//   quirla rotate [--direction right|left|180] [--pages RANGE] [--quiet] INPUT OUTPUT
//   quirla --version
//
// Exit codes: 0 success, 1 the file was refused or the work failed (the
// message is the only line on stderr), 2 a usage error, 128 plus the signal's
// number when SIGINT (130), SIGTERM (143) or SIGHUP (129) stopped the run.
#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "Rotation.h"

#include <CLI/CLI.hpp>

#include <iostream>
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

int RunRotate(const quirla::cli::TRotateRequest& Request, bool Quiet) {
    quirla::cli::TProgressBar Bar;
    quirla::cli::TRunView Silent;
    quirla::cli::TRunView& View = !Quiet && ::isatty(STDERR_FILENO) ? Bar : Silent;
    quirla::cli::CatchStopSignals();
    return quirla::cli::RotateFile(Request, View) ? 0 : quirla::cli::StoppedExitCode();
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

    quirla::cli::TRotateRequest Rotate;
    bool Quiet = false;
    CLI::App* RotateCommand =
        App.add_subcommand("rotate", "Write a copy of INPUT with pages turned to OUTPUT");
    RotateCommand->add_option("-d,--direction", Rotate.Direction, "right (default), left or 180")
        ->check(CLI::IsMember({"right", "left", "180"}));
    RotateCommand->add_option("-p,--pages", Rotate.Pages, "N or FROM-TO (default: all pages)");
    RotateCommand->add_flag("-q,--quiet", Quiet, "No progress bar");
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
            return RunRotate(Rotate, Quiet);
    } catch (const std::exception& E) {
        std::cerr << E.what() << '\n';
        return 1;
    }
    return 2;
}
