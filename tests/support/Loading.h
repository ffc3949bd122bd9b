// Loading fixture bytes with the analyser, from a real file as users do.
#pragma once

#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace quirla::test {

// Writes Bytes to a file in a fresh folder and loads it; the message of the
// exception that ended the load, or "" when it succeeded.
class TLoadedFile {
public:
    explicit TLoadedFile(std::string_view Bytes, std::string_view Name = "in.pdf")
        : FFileName(FDir.File(Name)) {
        WriteFile(FFileName, Bytes);
        try {
            Analyst.LoadFromFile(FFileName);
        } catch (const Exception& E) {
            Error = E.Message();
            ReadError = dynamic_cast<const EReadError*>(&E) != nullptr;
        }
    }
    const std::string& FileName() const { return FFileName; }
    const TTempDir& Dir() const { return FDir; }

    TPDFAnalyst Analyst;
    std::string Error;
    bool ReadError = false;

private:
    TTempDir FDir;
    std::string FFileName;
};

} // namespace quirla::test
