// quirla: the command-line face of PDF Quirla.
//
//   quirla info FILE      what the analyser reads from FILE
//   quirla --version
//
// Exit codes: 0 success, 1 the file was refused or the work failed (the
// message is the only line on stderr), 2 a usage error.
#include "Exceptions.h"
#include "PDFAnalyst.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr const char* AppCaption = "PDF Quirla v1.20";

int RunInfo(const std::string& FileName) {
    quirla::TPDFAnalyst Analyst;
    Analyst.LoadFromFile(FileName);
    std::cout << "version: " << Analyst.Version() << '\n'
              << "objects: " << Analyst.ObjectCount() << '\n'
              << "pages: " << Analyst.PageCount() << '\n'
              << "encrypted: " << (Analyst.Encrypted() ? "yes" : "no") << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App App{"PDF Quirla: turns the pages of a PDF file without touching their contents.",
                 "quirla"};
    App.set_version_flag("--version", AppCaption);
    App.require_subcommand(1);

    std::string InfoFile;
    CLI::App* Info = App.add_subcommand("info", "Show version, objects, pages and encryption");
    Info->add_option("FILE", InfoFile, "PDF file to read")->required();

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
        if (*Info) return RunInfo(InfoFile);
    } catch (const std::exception& E) {
        std::cerr << E.what() << '\n';
        return 1;
    }
    return 2;
}
