/*
 * Turns a batch request into one output path per input and refuses the whole run up front when
 * paths collide. It then rotates the inputs on a pool of threads that share one report. Outputs
 * are settled before the output folder is made, so a refused run leaves the disk untouched.
 * Workers pull input indexes from one shared counter, and every report call goes through
 * TBatchReport's mutex, so the bar and the failure lines do not interleave.
 */
#include "Batch.h"

#include "Exceptions.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace quirla::cli {

namespace fs = std::filesystem;

namespace {

// The same file is found under different spellings of its name: compared in
// this form. Names that do not exist yet are made absolute as far as they do.
fs::path Canonical(const std::string& Name) {
    std::error_code Error;
    fs::path Path = fs::weakly_canonical(Name, Error);
    // When weakly_canonical fails, the name is only made absolute and normalized lexically, so
    // a/./b.pdf and a/b.pdf still compare equal even though links are not followed.
    return Error ? fs::absolute(Name).lexically_normal() : Path;
}

} // namespace

std::vector<std::string> BatchOutputs(const TBatchRequest& Request) {
    std::vector<std::string> Outputs;
    std::set<fs::path> InputOf;
    for (const std::string& Input : Request.Inputs)
        InputOf.insert(Canonical(Input));

    const fs::path Folder = Canonical(Request.OutputDir);
    for (const std::string& Input : Request.Inputs) {
        const fs::path Path(Input);
        if (!Request.OutputDir.empty()) {
            // Every copy would replace its source there, and the sources are
            // exactly what must never be touched.
            if (Canonical(Input).parent_path() == Folder)
                throw Exception("出力フォルダ " + Request.OutputDir + " には入力ファイル " + Input +
                                " があります。別のフォルダを指定してください。");
            Outputs.push_back((fs::path(Request.OutputDir) / Path.filename()).string());
        } else {
            fs::path Name = Path.stem();
            // For docs/a.pdf and suffix rot this gives docs/a-rot.pdf; the stem drops only the
            // last extension.
            Name += "-" + Request.Suffix + ".pdf";
            Outputs.push_back((Path.parent_path() / Name).string());
        }
    }

    std::map<fs::path, size_t> Taken; // canonical output -> input index
    // With suffix rot, inputs a.pdf and a-rot.pdf are refused because the first's copy is the
    // second; with an output folder, x/a.pdf and y/a.pdf both map to a.pdf there, and the error
    // names both.
    for (size_t I = 0; I < Outputs.size(); ++I) {
        const fs::path Output = Canonical(Outputs[I]);
        if (InputOf.count(Output))
            throw Exception("出力ファイル " + Outputs[I] + " は入力ファイルの一つです。");
        const auto [Earlier, New] = Taken.emplace(Output, I);
        if (!New)
            throw Exception("入力ファイル " + Request.Inputs[Earlier->second] + " と " +
                            Request.Inputs[I] + " は同じ出力ファイル " + Outputs[I] +
                            " になります。");
    }
    return Outputs;
}

// Reads and writes the shared fields without locking, so it is called only by the public methods,
// which hold FLock.
void TBatchReport::Draw() {
    constexpr size_t Width = 40;
    // With three of eight files done, the bar fills 40*3/8 = 15 cells and is padded by 25 spaces;
    // with no files it shows full instead of dividing by zero.
    const size_t Filled = FFileCount ? Width * FDone / FFileCount : Width;
    // The file's name takes the rest of the line, which is cleared after it.
    std::fprintf(FOut, "\r[%.*s%*s] %zu/%zu %s\033[K", int(Filled),
                 "########################################", int(Width - Filled), "", FDone,
                 FFileCount, FCurrent.c_str());
    std::fflush(FOut);
    FDrawn = true;
}

void TBatchReport::Started(const std::string& Input) {
    const std::lock_guard Guard(FLock);
    FCurrent = fs::path(Input).filename().string();
    if (FShowBar)
        Draw();
}

void TBatchReport::Ended() {
    const std::lock_guard Guard(FLock);
    ++FDone;
    if (FShowBar)
        Draw();
}

void TBatchReport::Failed(const std::string& Input, const std::string& Message) {
    const std::lock_guard Guard(FLock);
    if (FDrawn)
        std::fputs("\r\033[K", FOut);
    std::fprintf(FOut, "%s: %s\n", Input.c_str(), Message.c_str());
    std::fflush(FOut);
    FDrawn = false;
    if (FShowBar)
        Draw();
}

void TBatchReport::Close() {
    const std::lock_guard Guard(FLock);
    if (FDrawn)
        std::fputs("\n", FOut);
    std::fflush(FOut);
    FDrawn = false;
}

int RunBatch(const TBatchRequest& Request, TBatchReport& Report) {
    const std::vector<std::string> Outputs = BatchOutputs(Request);
    if (!Request.OutputDir.empty()) {
        std::error_code Error;
        fs::create_directories(Request.OutputDir, Error);
        // The error from create_directories is ignored; whether a folder stands there afterwards
        // decides, so one that already existed is accepted.
        if (!fs::is_directory(Request.OutputDir))
            throw Exception("出力フォルダ " + Request.OutputDir + " を作成できません。");
    }

    std::atomic<size_t> Next = 0;
    std::atomic<bool> Failed = false;
    std::atomic<bool> Stopped = false;
    auto Work = [&] {
        TRunView Silent;
        for (;;) {
            // Next++ is one atomic increment, so no two workers get the same index; an index past
            // the end makes the worker return.
            const size_t I = Next++;
            if (I >= Request.Inputs.size())
                return;
            // Checked only before a file is begun, so this loop never cuts off a file in progress.
            if (StopSignal) {
                Stopped = true;
                return;
            }
            const TRotateRequest File{
                Request.Inputs[I], Outputs[I],          Request.Direction,
                Request.Pages,     Request.Turns,       Request.Sets,
                Request.Modern,    Request.Incremental, Request.BreakCertification,
                Request.Password};
            Report.Started(File.Input);
            try {
                // A false return marks the run stopped and skips Ended, so the file is not counted
                // as done on the bar.
                if (!RotateFile(File, Silent)) {
                    Stopped = true;
                    continue;
                }
            } catch (const std::exception& E) {
                Failed = true;
                // A failed file is still counted by Ended below, and the worker goes on to the
                // next file.
                Report.Failed(File.Input, E.what());
            }
            Report.Ended();
        }
    };
    // Asking for 8 jobs with 3 files gives 3: two threads plus the calling thread, which runs Work
    // itself.
    const size_t Jobs = std::max<size_t>(1, std::min<size_t>(Request.Jobs, Request.Inputs.size()));
    std::vector<std::jthread> Workers;
    for (size_t J = 1; J < Jobs; ++J)
        Workers.emplace_back(Work);
    Work();
    Workers.clear(); // joins them
    // Runs only after every worker is joined, so no bar is drawn after its final newline.
    Report.Close();
    // A stop outranks failures: a run that both stopped and failed returns the stop's code.
    if (Stopped)
        return StoppedExitCode();
    return Failed ? 1 : 0;
}

} // namespace quirla::cli
