/*
 * Writes a new file under a random hidden name beside its target and swaps it in by rename, so the
 * target is whole either before or after. The constructor follows a symbolic link so that the
 * rename replaces the linked file, not the link. Commit syncs the bytes, copies the target's mode
 * bits, renames, then syncs the folder so the rename persists. Discarding, also from the
 * destructor, removes anything not committed.
 */
#include "ReplacementFile.h"

#include "Exceptions.h"

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quirla {

namespace {

std::string FolderOf(const std::string& Name) {
    const size_t Slash = Name.rfind('/');
    if (Slash == std::string::npos)
        return ".";
    // "/a.pdf" gives "/", and a bare name gives the current folder.
    return Slash == 0 ? "/" : Name.substr(0, Slash);
}

std::string RandomSuffix() {
    static std::mt19937_64 Generator(std::random_device{}());
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string Suffix;
    for (int I = 0; I < 8; ++I)
        Suffix.push_back(Letters[Generator() % (sizeof Letters - 1)]);
    return Suffix;
}

void SyncFolder(const std::string& Folder) {
    const int Handle = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle >= 0) {
        ::fsync(Handle);
        ::close(Handle);
    }
}

} // namespace

TReplacementFile::TReplacementFile(const std::string& FileName)
    : FFileName(FileName), FTargetName(FileName) {
    struct stat Info;
    if (::lstat(FileName.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode)) {
        char* Resolved = ::realpath(FileName.c_str(), nullptr);
        if (Resolved) {
            FTargetName = Resolved;
            ::free(Resolved);
        }
    }
    if (::stat(FTargetName.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode))
        throw EFCreateError(FFileName);

    const std::string Folder = FolderOf(FTargetName);
    // Attempts 0 to 15 may retry on a taken name, so at most 17 are made.
    for (int Attempt = 0; !FStream; ++Attempt) {
        FTemporaryName = Folder + "/" + TemporaryFilePrefix + RandomSuffix() + ".tmp";
        try {
            FStream = TFileStream::CreateNew(FTemporaryName, FFileName);
        } catch (const EFCreateError&) {
            // Only a name taken by chance is worth another try.
            if (::access(FTemporaryName.c_str(), F_OK) != 0 || Attempt >= 16)
                throw;
        }
    }
}

TReplacementFile::~TReplacementFile() {
    Discard();
}

void TReplacementFile::Discard() {
    if (!FStream)
        return;
    // Closed before the name is removed; the null stream then makes later calls do nothing, also
    // after Commit.
    FStream.reset();
    ::unlink(FTemporaryName.c_str());
}

void TReplacementFile::Commit() {
    FStream->Sync();
    struct stat Info;
    if (::stat(FTargetName.c_str(), &Info) == 0)
        ::fchmod(FStream->Handle(), Info.st_mode & 07777);
    if (::rename(FTemporaryName.c_str(), FTargetName.c_str()) != 0)
        throw EFCreateError(FFileName);
    // From here the file is the user's: closing it must not remove it.
    FStream.reset();
    SyncFolder(FolderOf(FTargetName));
}

} // namespace quirla
