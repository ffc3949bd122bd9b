#include "FileStream.h"

#include "Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quirla {

namespace {

// The read buffer. Refills start on a 4 KiB boundary at or below the wanted
// position, so that pushing back over the start of a refill stays cheap.
constexpr size_t CacheSize = 64 * 1024;
constexpr int64_t CacheAlignment = 4096;
constexpr size_t JumpReadSize = 8 * 1024;
// Copies larger than this that the read buffer cannot serve go through a
// transfer block of this size.
constexpr size_t TransferSize = 1024 * 1024;
// Copies at least this large go through the kernel where it can.
constexpr size_t KernelCopyMinimum = 256 * 1024;
// A file written to be kept sends its bytes on towards the disk in steps of
// this size while it is still being written (see StartWriteback).
constexpr int64_t WritebackStep = 1024 * 1024;

int OpenRetrying(const char* Name, int Flags, mode_t Mode = 0) {
    int Handle;
    do {
        Handle = ::open(Name, Flags | O_CLOEXEC, Mode);
    } while (Handle < 0 && errno == EINTR);
    return Handle;
}

bool LockRetrying(int Handle, int Operation) {
    int Result;
    do {
        Result = ::flock(Handle, Operation | LOCK_NB);
    } while (Result < 0 && errno == EINTR);
    return Result == 0;
}

void WriteAllAt(int Handle, const void* Buffer, size_t Count, int64_t Position) {
    const char* Bytes = static_cast<const char*>(Buffer);
    while (Count > 0) {
        const ssize_t Done = ::pwrite(Handle, Bytes, Count, Position);
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0)
            throw EWriteError();
        Bytes += Done;
        Count -= size_t(Done);
        Position += Done;
    }
}

} // namespace

TFileStream::TFileStream(int Handle, std::string FileName, int64_t Size)
    : FHandle(Handle), FFileName(std::move(FileName)), FFileSize(Size),
      FCache(Handle < 0 ? nullptr : new uint8_t[CacheSize + 1]) {}

TFileStream::~TFileStream() {
    try {
        FlushPending();
    } catch (...) {
    }
    if (!InMemory())
        ::close(FHandle);
}

std::unique_ptr<TFileStream> TFileStream::OpenForReading(const std::string& FileName) {
    const int Handle = OpenRetrying(FileName.c_str(), O_RDONLY);
    if (Handle < 0)
        throw EFOpenError(FileName);
    struct stat Info;
    if (::fstat(Handle, &Info) != 0 || !S_ISREG(Info.st_mode) || !LockRetrying(Handle, LOCK_SH)) {
        ::close(Handle);
        throw EFOpenError(FileName);
    }
    return std::unique_ptr<TFileStream>(new TFileStream(Handle, FileName, Info.st_size));
}

std::unique_ptr<TFileStream> TFileStream::CreateNew(const std::string& FileName,
                                                    const std::string& DisplayName) {
    const int Handle = OpenRetrying(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (Handle < 0)
        throw EFCreateError(DisplayName);
    if (!LockRetrying(Handle, LOCK_EX)) {
        ::close(Handle);
        ::unlink(FileName.c_str());
        throw EFCreateError(DisplayName);
    }
    std::unique_ptr<TFileStream> Stream(new TFileStream(Handle, FileName, 0));
    Stream->FWriteBack = true;
    return Stream;
}

std::unique_ptr<TFileStream> TFileStream::FromBytes(std::string_view Bytes) {
    const int Handle = ::memfd_create("quirla", MFD_CLOEXEC);
    if (Handle < 0)
        throw EFCreateError("(memory)");
    try {
        WriteAllAt(Handle, Bytes.data(), Bytes.size(), 0);
    } catch (...) {
        ::close(Handle);
        throw;
    }
    return std::unique_ptr<TFileStream>(new TFileStream(Handle, "(memory)", int64_t(Bytes.size())));
}

std::unique_ptr<TFileStream> TFileStream::OverBytes(std::initializer_list<std::string_view> Parts) {
    std::unique_ptr<TFileStream> Stream(new TFileStream(-1, "(memory)", 0));
    Stream->Refill(Parts);
    return Stream;
}

std::unique_ptr<TFileStream> TFileStream::OpenTwin() const {
    if (InMemory())
        return nullptr;
    const int Handle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (Handle < 0)
        return nullptr;
    return std::unique_ptr<TFileStream>(new TFileStream(Handle, FFileName, Size()));
}

void TFileStream::Refill(std::initializer_list<std::string_view> Parts) {
    if (!InMemory())
        throw EWriteError();
    size_t Size = 0;
    for (std::string_view Part : Parts)
        Size += Part.size();
    if (Size + 1 > FMemoryCapacity) {
        FCache.reset(new uint8_t[Size + 1]);
        FMemoryCapacity = Size + 1;
    }
    uint8_t* To = FCache.get();
    for (std::string_view Part : Parts) {
        std::memcpy(To, Part.data(), Part.size());
        To += Part.size();
    }
    *To = BufferEnd;
    FCacheLength = Size;
    FFileSize = int64_t(Size);
    FPosition = 0;
}

void TFileStream::RaiseReadError() {
    throw EReadError();
}

int64_t TFileStream::Size() const {
    return std::max(FFileSize, FPendingStart + int64_t(FPendingLength));
}

void TFileStream::FlushPending() {
    if (FPendingLength == 0)
        return;
    // Emptied first: after a failed write the bytes are lost either way, and
    // the destructor must not try again.
    const size_t Length = std::exchange(FPendingLength, 0);
    WriteAllAt(FHandle, FPending.get(), Length, FPendingStart);
    FFileSize = std::max(FFileSize, FPendingStart + int64_t(Length));
    StartWriteback();
}

// The final fsync of a new file would otherwise wait for every byte at once:
// the bytes written so far start towards the disk now, while the rest is
// still being made, and the fsync waits only for what came last. A hint
// only: its errors are left to Sync, which reports every failure.
void TFileStream::StartWriteback() {
    if (!FWriteBack || FFileSize - FWrittenBack < WritebackStep)
        return;
    ::sync_file_range(FHandle, FWrittenBack, FFileSize - FWrittenBack, SYNC_FILE_RANGE_WRITE);
    FWrittenBack = FFileSize;
}

// Two blocks are kept, the one in use and the one used before it: readers
// step aside to another object (an indirect /Length, a parent node) and come
// back, and the way back is then served without reading the file again.
bool TFileStream::FillCache(int64_t Position) {
    // The buffer of a stream in memory already holds every byte there is.
    if (InMemory())
        return false;
    FlushPending();
    if (Position >= FFileSize)
        return false;
    // Reading on where the last block ended fills a whole block; a jump (over
    // stream data, to another object) reads a small one, since a reader that
    // jumps usually wants a few tokens and then jumps again.
    const int64_t LastEnd = FCacheStart + int64_t(FCacheLength);
    const bool ReadingOn =
        FCacheLength != 0 && Position >= LastEnd && Position < LastEnd + int64_t(CacheSize);
    std::swap(FCache, FSpare);
    std::swap(FCacheStart, FSpareStart);
    std::swap(FCacheLength, FSpareLength);
    if (uint64_t(Position - FCacheStart) < FCacheLength)
        return true;
    if (!FCache)
        FCache.reset(new uint8_t[CacheSize + 1]);
    const int64_t Start = Position - Position % CacheAlignment;
    size_t Done = 0;
    FCacheLength = 0;
    ReadAt(Start, FCache.get(), ReadingOn ? CacheSize : JumpReadSize, Done);
    FCache[Done] = BufferEnd;
    FCacheStart = Start;
    FCacheLength = Done;
    return Position < Start + int64_t(Done);
}

void TFileStream::ReadAt(int64_t Position, void* Buffer, size_t Count, size_t& Done) {
    if (InMemory())
        return; // past the end of the bytes
    char* Bytes = static_cast<char*>(Buffer);
    while (Done < Count) {
        const ssize_t Got = ::pread(FHandle, Bytes + Done, Count - Done, Position + int64_t(Done));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            throw EReadError();
        if (Got == 0)
            break;
        Done += size_t(Got);
    }
}

uint8_t TFileStream::ReadByteSlow() {
    if (!FillCache(FPosition)) {
        FPosition = std::max(FPosition, FFileSize);
        throw EReadError();
    }
    return ReadByte();
}

size_t TFileStream::ReadCounted(void* Buffer, size_t Count) {
    FlushPending();
    uint8_t* Out = static_cast<uint8_t*>(Buffer);
    size_t Done = 0;
    while (Done < Count) {
        const uint64_t Offset = uint64_t(FPosition - FCacheStart);
        if (Offset < FCacheLength) {
            const size_t Take = size_t(std::min<uint64_t>(FCacheLength - Offset, Count - Done));
            std::memcpy(Out + Done, FCache.get() + Offset, Take);
            Done += Take;
            FPosition += int64_t(Take);
        } else if (Count - Done >= CacheSize) {
            // Large reads bypass the buffer rather than pass through it.
            size_t Got = 0;
            ReadAt(FPosition, Out + Done, Count - Done, Got);
            Done += Got;
            FPosition += int64_t(Got);
            break;
        } else if (!FillCache(FPosition)) {
            break;
        }
    }
    return Done;
}

void TFileStream::ReadExact(void* Buffer, size_t Count) {
    if (ReadCounted(Buffer, Count) != Count) {
        FPosition = std::max(FPosition, FFileSize);
        throw EReadError();
    }
}

void TFileStream::WriteExactSlow(const void* Buffer, size_t Count) {
    if (Count == 0)
        return;
    if (InMemory())
        throw EWriteError();
    // The read buffers mirror the file; a write may change what they hold.
    FCacheLength = FSpareLength = 0;
    if (FPendingLength != 0 && (FPosition != FPendingStart + int64_t(FPendingLength) ||
                                FPendingLength + Count > PendingCapacity))
        FlushPending();
    if (Count >= PendingCapacity) {
        WriteAllAt(FHandle, Buffer, Count, FPosition);
        FPosition += int64_t(Count);
        FFileSize = std::max(FFileSize, FPosition);
        StartWriteback();
        return;
    }
    if (!FPending)
        FPending.reset(new uint8_t[PendingCapacity]);
    if (FPendingLength == 0)
        FPendingStart = FPosition;
    std::memcpy(FPending.get() + FPendingLength, Buffer, Count);
    FPendingLength += Count;
    FPosition += int64_t(Count);
}

void TFileStream::CopyFrom(TFileStream& Source, int64_t Count) {
    std::unique_ptr<uint8_t[]> Transfer;
    while (Count > 0) {
        const uint64_t Offset = uint64_t(Source.FPosition - Source.FCacheStart);
        if (Offset < Source.FCacheLength && &Source != this) {
            const size_t Take =
                size_t(std::min<uint64_t>(Source.FCacheLength - Offset, uint64_t(Count)));
            const uint8_t* From = Source.FCache.get() + Offset;
            Source.FPosition += int64_t(Take);
            WriteExact(From, Take);
            Count -= int64_t(Take);
            continue;
        }
        if (Count < int64_t(CacheSize)) {
            uint8_t Block[CacheSize];
            const size_t Take = size_t(Count);
            Source.ReadExact(Block, Take);
            WriteExact(Block, Take);
            return;
        }
        if (Count >= int64_t(KernelCopyMinimum) && CopyInKernel(Source, Count))
            return;
        if (!Transfer)
            Transfer.reset(new uint8_t[TransferSize]);
        const size_t Take = size_t(std::min<int64_t>(Count, int64_t(TransferSize)));
        Source.ReadExact(Transfer.get(), Take);
        WriteExact(Transfer.get(), Take);
        Count -= int64_t(Take);
    }
}

// Large copies are left to the kernel (copy_file_range), as cp does: the
// bytes then never pass through our memory. Where the two files do not allow
// it (different file systems, an in-memory file), false is returned before
// anything has moved, and the caller copies through a buffer.
bool TFileStream::CopyInKernel(TFileStream& Source, int64_t Count) {
    if (InMemory() || Source.InMemory())
        return false;
    FlushPending();
    FCacheLength = FSpareLength = 0;
    loff_t From = Source.FPosition;
    loff_t To = FPosition;
    bool Moved = false;
    while (Count > 0) {
        const ssize_t Done =
            ::copy_file_range(Source.FHandle, &From, FHandle, &To, size_t(Count), 0);
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done < 0 && !Moved &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
             errno == EBADF))
            return false;
        if (Done < 0)
            throw EWriteError();
        if (Done == 0) { // the source ended early
            Source.FPosition = std::max<int64_t>(From, Source.FFileSize);
            FPosition = To;
            FFileSize = std::max(FFileSize, FPosition);
            throw EReadError();
        }
        Moved = true;
        Count -= Done;
    }
    Source.FPosition = From;
    FPosition = To;
    FFileSize = std::max(FFileSize, FPosition);
    StartWriteback();
    return true;
}

bool TFileStream::CloneFrom(TFileStream& Source) {
    if (InMemory() || Source.InMemory() || Size() != 0)
        return false;
    FlushPending();
    int Result;
    do {
        Result = ::ioctl(FHandle, FICLONE, Source.FHandle);
    } while (Result < 0 && errno == EINTR);
    if (Result != 0)
        return false;
    FCacheLength = FSpareLength = 0;
    FFileSize = FPosition = Source.Size();
    return true;
}

void TFileStream::Truncate() {
    // Cutting into bytes not yet handed to the file needs no system call:
    // a writer that takes back what it just wrote pays nothing for it.
    const int64_t PendingEnd = FPendingStart + int64_t(FPendingLength);
    if (FPendingLength != 0 && FPosition >= FPendingStart && FPosition <= PendingEnd &&
        FFileSize <= FPosition) {
        FPendingLength = size_t(FPosition - FPendingStart);
        FCacheLength = FSpareLength = 0;
        return;
    }
    FlushPending();
    int Result;
    do {
        Result = ::ftruncate(FHandle, FPosition);
    } while (Result < 0 && errno == EINTR);
    if (Result != 0)
        throw EWriteError();
    FFileSize = FPosition;
    FCacheLength = FSpareLength = 0;
}

void TFileStream::Flush() {
    FlushPending();
}

void TFileStream::Sync() {
    FlushPending();
    if (::fsync(FHandle) != 0)
        throw EWriteError();
}

bool FileExists(const std::string& Name) {
    struct stat Info;
    return ::stat(Name.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool IsReadOnlyFile(const std::string& Name) {
    struct stat Info;
    return ::stat(Name.c_str(), &Info) == 0 && (Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool CanOpenForWritingExclusively(const std::string& Name) {
    const int Handle = OpenRetrying(Name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (Handle < 0)
        return false;
    const bool Locked = LockRetrying(Handle, LOCK_EX);
    ::close(Handle);
    return Locked;
}

} // namespace quirla
