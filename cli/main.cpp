// quirla: the command-line face of PDF Quirla.
//
//   quirla info [--json] [--pages] [--modern] FILE
//   quirla rotate [--direction right|left|180] [--pages RANGE] [--quiet] [--modern]
//                 [--incremental] [--break-certification] INPUT OUTPUT
//   quirla rotate [--turn ANGLE[:PAGES]]... [--set ANGLE[:PAGES]]... INPUT OUTPUT
//   quirla rotate [options] (--output-dir DIR | --suffix TEXT) [-j N] FILE...
//   quirla --version
//
// Exit codes: 0 success, 1 the file was refused or the work failed (the
// message is the only line on stderr; with several files: any of them, each
// failure one line beginning with its file's name), 2 a usage error, 128
// plus the signal's number when SIGINT (130), SIGTERM (143) or SIGHUP (129)
// stopped the run.
#include "Batch.h"
#include "Convert.h"
#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "PageList.h"
#include "Rotation.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* AppCaption = "PDF Quirla v1.20";

// Each page as a reader shows it, for scripts that decide what to turn.
std::vector<quirla::TPDFAnalyst::TPageInfo> PageInfos(quirla::TPDFAnalyst& Analyst) {
    std::vector<quirla::TPDFAnalyst::TPageInfo> Pages;
    for (const int32_t ID : Analyst.GetPageObjects())
        Pages.push_back(Analyst.GetPageInfo(ID));
    return Pages;
}

const char* Orientation(const quirla::TPDFAnalyst::TPageInfo& Page) {
    return Page.Landscape ? "landscape" : "portrait";
}

// Modern mode, an encrypted file: the revision, the method and whether
// pages may be turned (and with which password).
std::string EncryptionLine(const quirla::TSecurityHandler& Security) {
    using TAccess = quirla::TSecurityHandler::TAccess;
    const char* Turning = Security.PermitsTurningPages() ? "permitted"
                          : Security.Access() == TAccess::Owner
                              ? "permitted (owner password)"
                              : "not permitted without the owner password";
    return "revision " + std::to_string(Security.Revision()) + ", " + Security.MethodName() +
           ", turning pages " + Turning;
}

int RunInfo(const std::string& FileName, bool Json, bool Pages, bool Modern,
            std::optional<quirla::TSecret> Password) {
    quirla::TPDFAnalyst Analyst;
    Analyst.LoadFromFile(FileName, {.Modern = Modern, .Password = std::move(Password)});
    const quirla::TSecurityHandler* Security = Analyst.Security();
    if (Analyst.Rebuilt())
        std::cerr << quirla::cli::RebuiltNotice(FileName) << '\n';
    const quirla::TPDFRect& Box = Analyst.MediaBox();
    if (Json) {
        nlohmann::ordered_json Fields = {{"version", Analyst.Version()},
                                         {"objects", Analyst.ObjectCount()},
                                         {"pages", Analyst.PageCount()},
                                         {"encrypted", Analyst.Encrypted()},
                                         {"media_box", {Box.Left, Box.Bottom, Box.Right, Box.Top}}};
        if (Security)
            Fields["encryption"] = {
                {"revision", Security->Revision()},
                {"method", Security->MethodName()},
                {"turning_pages_permitted",
                 Security->PermitsTurningPages() ||
                     Security->Access() == quirla::TSecurityHandler::TAccess::Owner}};
        if (Pages) {
            nlohmann::ordered_json List = nlohmann::ordered_json::array();
            int32_t Number = 0;
            for (const auto& Page : PageInfos(Analyst))
                List.push_back(
                    {{"page", ++Number},
                     {"object", Page.ID},
                     {"rotation", Page.Rotation},
                     {"box", {Page.Box.Left, Page.Box.Bottom, Page.Box.Right, Page.Box.Top}},
                     {"orientation", Orientation(Page)}});
            Fields["page_list"] = List;
        }
        std::cout << Fields.dump(2) << '\n';
        return 0;
    }
    std::cout << "version: " << Analyst.Version() << '\n'
              << "objects: " << Analyst.ObjectCount() << '\n'
              << "pages: " << Analyst.PageCount() << '\n'
              << "encrypted: " << (Analyst.Encrypted() ? "yes" : "no") << '\n';
    if (Security)
        std::cout << "encryption: " << EncryptionLine(*Security) << '\n';
    std::cout << "media box: " << Box.Left << ' ' << Box.Bottom << ' ' << Box.Right << ' '
              << Box.Top << '\n';
    if (Pages) {
        // One line a page: number, object, rotation, box, orientation.
        int32_t Number = 0;
        for (const auto& Page : PageInfos(Analyst))
            std::cout << "page " << ++Number << ": object " << Page.ID << ", rotation "
                      << Page.Rotation << ", box " << Page.Box.Left << ' ' << Page.Box.Bottom << ' '
                      << Page.Box.Right << ' ' << Page.Box.Top << ", " << Orientation(Page) << '\n';
    }
    return 0;
}

int RunRotate(const quirla::cli::TBatchRequest& Request, bool Quiet) {
    const bool Terminal = !Quiet && ::isatty(STDERR_FILENO);
    quirla::cli::CatchStopSignals();
    if (!Request.OutputDir.empty() || !Request.Suffix.empty()) {
        quirla::cli::TBatchReport Report(stderr, Request.Inputs.size(), Terminal);
        return quirla::cli::RunBatch(Request, Report);
    }
    quirla::cli::TProgressBar Bar;
    quirla::cli::TRunView Silent;
    const quirla::cli::TRotateRequest Single{
        Request.Inputs[0], Request.Inputs[1],   Request.Direction,
        Request.Pages,     Request.Turns,       Request.Sets,
        Request.Modern,    Request.Incremental, Request.BreakCertification,
        Request.Password};
    return quirla::cli::RotateFile(Single, Terminal ? Bar : Silent)
               ? 0
               : quirla::cli::StoppedExitCode();
}

// The command runs its files and exits: the tables and buffers a run frees
// (a decoded cross-reference stream, a file's object table) are better used
// again by what comes next than handed back to the system and asked for
// anew, each page of them then costing a fault again.
void KeepFreedMemory() {
    constexpr int Bytes = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, Bytes);
    mallopt(M_TRIM_THRESHOLD, Bytes);
    mallopt(M_TOP_PAD, 1 << 20);
}

} // namespace

// What --help says beyond the options: which files are accepted, and the
// exit codes.
constexpr const char* HelpFooter =
    "Files: classic PDF 1.0 to 1.4 whose cross-reference information lies in plain\n"
    "cross-reference tables, unencrypted; other files are refused with a message.\n"
    "With --modern also PDF 1.5 to 2.0: cross-reference streams, object streams and\n"
    "hybrid files, and encrypted files (standard security handler, RC4 and AES):\n"
    "pages that are top-level objects turn without any password, pages inside\n"
    "object streams need the user password unless it is empty, and a file that\n"
    "does not permit assembling needs the owner password (--password-file); the\n"
    "copy keeps the encryption, its passwords and permissions.\n"
    "\n"

    "Exit codes: 0 success; 1 a file was refused or a run failed (with several files:\n"
    "any of them; the others are written); 2 a usage error; 128 plus the signal's\n"
    "number when a signal stopped the run: 130 SIGINT (Ctrl-C), 143 SIGTERM, 129 SIGHUP.";

// What rotate's --help says before that: what becomes of signed files.
const std::string RotateHelpFooter =
    std::string("Signed files (a signature field with /ByteRange and /Contents) are always\n"
                "written append-only, as --incremental does, so that every signature stays\n"
                "valid for the revision it signed. A certified file whose /DocMDP permissions\n"
                "(P 1, 2 or 3) forbid the change is refused unless --break-certification is\n"
                "given.\n\n") +
    HelpFooter;

int main(int argc, char** argv) {
    KeepFreedMemory();
    CLI::App App{"PDF Quirla: turns the pages of a PDF file without touching their contents.",
                 "quirla"};
    App.set_version_flag("--version", AppCaption);
    App.require_subcommand(1);
    App.footer(HelpFooter);

    std::string InfoFile;
    bool Json = false;
    CLI::App* Info = App.add_subcommand("info", "Show version, objects, pages, encryption and "
                                                "the first page's media box");
    Info->add_option("FILE", InfoFile, "PDF file to read")->required();
    Info->add_flag("--json", Json, "Print the same fields as one JSON object");
    bool InfoPages = false;
    Info->add_flag("--pages", InfoPages,
                   "Also one line per page: number, object, rotation, box (crop box, else media "
                   "box) and orientation as shown");
    bool InfoModern = false;
    Info->add_flag("--modern", InfoModern,
                   "Also read PDF 1.5 to 2.0: cross-reference and object streams");
    std::string InfoPasswordFile;
    constexpr const char* PasswordFileHelp =
        "With --modern: the password of an encrypted file is the first line of FILE "
        "(- for standard input); never give it on the command line";
    Info->add_option("--password-file", InfoPasswordFile, PasswordFileHelp)->type_name("FILE");

    quirla::cli::TBatchRequest Rotate;
    bool Quiet = false;
    CLI::App* RotateCommand = App.add_subcommand(
        "rotate", "Write a copy of INPUT with pages turned to OUTPUT, or copies of many files");
    RotateCommand->footer(RotateHelpFooter);
    RotateCommand->add_option("-d,--direction", Rotate.Direction, "right (default), left or 180")
        ->check(CLI::IsMember({"right", "left", "180"}));
    CLI::Option* Direction = RotateCommand->get_option("--direction");
    CLI::Option* Pages =
        RotateCommand->add_option("-p,--pages", Rotate.Pages, "N or FROM-TO (default: all pages)");
    // A text that is no N and no FROM-TO is a usage error; numbers outside the
    // document are refused once it is read.
    Pages->check(CLI::Validator(
        [](std::string& Text) -> std::string {
            const size_t Dash = Text.find('-');
            const std::string From = Text.substr(0, Dash);
            const std::string To = Dash == std::string::npos ? From : Text.substr(Dash + 1);
            if (quirla::StrToIntDef(From, -1) == -1 || quirla::StrToIntDef(To, -1) == -1)
                return "'" + Text + "' is not N or FROM-TO";
            return "";
        },
        "N or FROM-TO"));
    CLI::Option* Turn = RotateCommand->add_option(
        "--turn", Rotate.Turns,
        "ANGLE[:PAGES], repeatable, turns add up: ANGLE right, left, 180, +90, -90, 90 or 270; "
        "PAGES like 1,3,5-9, z, r2, 9-5, odd, even, landscape, portrait, 1-z:odd");
    CLI::Option* Set = RotateCommand->add_option(
        "--set", Rotate.Sets,
        "ANGLE[:PAGES], repeatable: the pages get rotation 0, 90, 180 or 270, after the turns");
    for (CLI::Option* Plan : {Turn, Set}) {
        // One value each time the option is given, all of them kept: a
        // list option would otherwise swallow INPUT and OUTPUT.
        Plan->expected(1)->allow_extra_args(false)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeAll);
        Plan->type_name("ANGLE[:PAGES]");
        Plan->excludes(Direction);
        Plan->excludes(Pages);
    }
    RotateCommand->add_flag("-q,--quiet", Quiet, "No progress bar");
    RotateCommand->add_flag("--modern", Rotate.Modern,
                            "Also read PDF 1.5 to 2.0: cross-reference and object streams");
    RotateCommand->add_flag("--incremental", Rotate.Incremental,
                            "Append-only: OUTPUT is INPUT's bytes unchanged plus one update "
                            "holding the turned pages (signed files always are)");
    RotateCommand->add_flag("--break-certification", Rotate.BreakCertification,
                            "Turn a certified file whose certification forbids it; the "
                            "certification no longer holds in OUTPUT");
    std::string RotatePasswordFile;
    RotateCommand->add_option("--password-file", RotatePasswordFile, PasswordFileHelp)
        ->type_name("FILE");
    CLI::Option* OutputDir = RotateCommand->add_option(
        "-o,--output-dir", Rotate.OutputDir,
        "Write a copy of each FILE into DIR under its own name (DIR must not hold any FILE)");
    OutputDir->type_name("DIR");
    CLI::Option* Suffix = RotateCommand->add_option(
        "-s,--suffix", Rotate.Suffix, "Write a copy of each FILE beside it, named NAME-TEXT.pdf");
    Suffix->check(CLI::Validator(
        [](std::string& Text) -> std::string {
            if (Text.empty() || Text.find('/') != std::string::npos)
                return "TEXT must not be empty and must not contain /";
            return "";
        },
        ""));
    Suffix->excludes(OutputDir);
    Rotate.Jobs = std::max(1u, std::thread::hardware_concurrency());
    RotateCommand
        ->add_option("-j,--jobs", Rotate.Jobs,
                     "With --output-dir or --suffix: files at a time (default: number of cores)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    RotateCommand
        ->add_option("FILE", Rotate.Inputs,
                     "INPUT OUTPUT, or with --output-dir or --suffix the PDF files to turn")
        ->required();

    try {
        App.parse(argc, argv);
        const bool Batch = !Rotate.OutputDir.empty() || !Rotate.Suffix.empty();
        if (*RotateCommand && !Batch && Rotate.Inputs.size() != 2)
            throw CLI::ValidationError(
                "FILE", "exactly INPUT and OUTPUT are needed without --output-dir or --suffix");
        try {
            quirla::cli::CheckPlanOptions(Rotate.Turns, Rotate.Sets);
        } catch (const quirla::cli::EPageListError& E) {
            throw CLI::ValidationError("--turn/--set", E.what());
        }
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
        if (*Info) {
            std::optional<quirla::TSecret> Password;
            if (!InfoPasswordFile.empty())
                Password = quirla::cli::ReadPasswordFile(InfoPasswordFile);
            return RunInfo(InfoFile, Json, InfoPages, InfoModern, std::move(Password));
        }
        if (*RotateCommand) {
            if (!RotatePasswordFile.empty())
                Rotate.Password = quirla::cli::ReadPasswordFile(RotatePasswordFile);
            return RunRotate(Rotate, Quiet);
        }
    } catch (const quirla::EPasswordRequired& E) {
        // Without a password given, the message says how to give one.
        const bool Given = !(*Info ? InfoPasswordFile : RotatePasswordFile).empty();
        std::cerr << (Given ? std::string(E.what()) : quirla::cli::PasswordHint(E.what())) << '\n';
        return 1;
    } catch (const quirla::cli::EPageListError& E) {
        // A page the file does not have, found once the file is read.
        std::cerr << E.what() << '\n';
        return 2;
    } catch (const std::exception& E) {
        std::cerr << E.what() << '\n';
        return 1;
    }
    return 2;
}
