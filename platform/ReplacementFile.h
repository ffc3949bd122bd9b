// Writing a file so that a failure never costs the user the file that was
// there before: the bytes go to a new hidden file in the same folder, which
// replaces the target only when Commit has made it complete and durable.
#pragma once

#include "FileStream.h"

#include <memory>
#include <string>

namespace quirla {

class TReplacementFile {
public:
    // Creates the temporary file beside FileName (a symbolic link is followed
    // to the file it names). Raises EFCreateError naming FileName when the
    // folder cannot take it or FileName is a folder.
    explicit TReplacementFile(const std::string& FileName);
    // Without a Commit, the temporary file is removed and FileName is left
    // as it was.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TFileStream& Stream() { return *FStream; }

    // Flushes, waits for the disk, gives the file the permissions of the file
    // it replaces, and renames it over FileName.
    void Commit();
    // Closes and removes the temporary file now.
    void Discard();

private:
    std::string FFileName;   // the name the user chose
    std::string FTargetName; // where the file will be, links followed
    std::string FTemporaryName;
    std::unique_ptr<TFileStream> FStream;
};

// The prefix that marks our temporary files, so that a user who finds one
// left behind by a killed run can tell whose it is.
constexpr const char* TemporaryFilePrefix = ".pdf-quirla-";

} // namespace quirla
