// Rotating many files in one run of the command line: where each copy goes,
// the checks that refuse a whole run, and the runs side by side.
#pragma once

#include "Rotation.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace quirla::cli {

struct TBatchRequest {
    std::vector<std::string> Inputs;
    // One of the two: the folder that takes every copy under its input's
    // name, or the text that names each copy NAME-SUFFIX.pdf beside its input.
    std::string OutputDir;
    std::string Suffix;
    std::string Direction = "right";
    std::string Pages;
    std::vector<std::string> Turns; // as TRotateRequest's
    std::vector<std::string> Sets;
    unsigned Jobs = 1; // files at a time
    bool Modern = false;
    bool Incremental = false; // as TRotateRequest's
    bool BreakCertification = false;
    std::optional<TSecret> Password = std::nullopt; // tried on every encrypted file
};

// The output file of each input, in the order of the inputs. Raises
// Exception, refusing the whole run before anything is written, when the
// output folder holds one of the inputs, when two inputs would go to the same
// file, or when an output would be one of the inputs.
std::vector<std::string> BatchOutputs(const TBatchRequest& Request);

// What a batch shows: each failure as one line on Out, beginning with the
// input's name; with ShowBar, a bar of the files done and the file begun last,
// redrawn in place. Safe to call from several threads.
class TBatchReport {
public:
    TBatchReport(std::FILE* Out, size_t FileCount, bool ShowBar)
        : FOut(Out), FFileCount(FileCount), FShowBar(ShowBar) {}
    void Started(const std::string& Input);
    void Ended();
    void Failed(const std::string& Input, const std::string& Message);
    // Ends the bar's line, if one is drawn.
    void Close();

private:
    void Draw();
    std::mutex FLock;
    std::FILE* FOut;
    size_t FFileCount;
    bool FShowBar;
    bool FDrawn = false;
    size_t FDone = 0;
    std::string FCurrent;
};

// Creates the output folder if needed, then runs Request.Jobs files at a time
// until every file is done or StopSignal asks to stop; files begun go on to
// their next progress point, files not begun are left. Returns the exit code:
// 0 when every copy was written, 1 when any failed (the others are written),
// StoppedExitCode() when a stop left a file unwritten.
int RunBatch(const TBatchRequest& Request, TBatchReport& Report);

} // namespace quirla::cli
