// The refusal test for an output file name, run before anything is written.
#include "Exceptions.h"
#include "PDFAnalyst.h"

namespace quirla {

void CheckOutputFile(const std::string& FileName) {
    if (!FileExists(FileName))
        return;
    if (IsReadOnlyFile(FileName))
        throw Exception("ファイル " + FileName + " は読み取り専用です。");
    // The analyser holds its source shared for reading only, so choosing the
    // loaded source as the output is refused here.
    if (!CanOpenForWritingExclusively(FileName))
        throw Exception("ファイル " + FileName + " は使用中です。");
}

} // namespace quirla
