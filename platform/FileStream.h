// A buffered file stream with exact positions.
//
// Position contract: Position() is at every moment the exact byte position the
// caller has reached, whatever the buffers hold. Seek only moves that position
// (no system call); pushing back a byte or a token is a Seek to an earlier
// position and is served from the read buffer. Reads are served from a read
// buffer that mirrors the file, writes collect in a write buffer that is
// handed to the file before any read, truncation, size query or write elsewhere.
//
// Share modes are emulated with flock(2): a stream opened for reading holds a
// shared lock (others may read, nobody may take it for writing); a stream
// created for writing holds an exclusive lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace quirla {

class TFileStream {
public:
    // Opens an existing regular file for reading, shared for reading only.
    // Raises EFOpenError with the name when that is not possible.
    static std::unique_ptr<TFileStream> OpenForReading(const std::string& FileName);

    // Creates a new file (it must not exist yet) for reading and writing,
    // locked against every other opener. Raises EFCreateError naming
    // DisplayName, the name the user knows the file by.
    static std::unique_ptr<TFileStream> CreateNew(const std::string& FileName,
                                                  const std::string& DisplayName);

    // An anonymous in-memory file holding Bytes, for tests and fuzzers.
    static std::unique_ptr<TFileStream> FromBytes(std::string_view Bytes);
    // A read-only stream over a copy of Bytes with no file behind it: the
    // read buffer holds all of them, so reading costs no system call. Every
    // write raises EWriteError.
    static std::unique_ptr<TFileStream> OverBytes(std::string_view Bytes) {
        return OverBytes({Bytes});
    }
    // The same over Parts one after another, gathered in one copy.
    static std::unique_ptr<TFileStream> OverBytes(std::initializer_list<std::string_view> Parts);
    // Makes a stream over bytes hold Parts instead, at position 0, keeping
    // its buffer when that is large enough: readers that take copy after
    // copy of small texts then allocate nothing. Raises EWriteError for a
    // stream with a file behind it.
    void Refill(std::initializer_list<std::string_view> Parts);

    // A second stream reading the same open file, for another thread: it
    // shares the file and its lock, not the buffers or the position. Null
    // for a stream over bytes in memory, or when the system gives no second
    // handle.
    std::unique_ptr<TFileStream> OpenTwin() const;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    // Hands pending bytes to the file (errors are lost here: call Flush first
    // where they matter) and closes it.
    ~TFileStream();

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

    int64_t Position() const { return FPosition; }
    // Sets the position; a negative position raises EReadError and leaves it.
    void Seek(int64_t Position) {
        if (Position < 0)
            RaiseReadError();
        FPosition = Position;
    }
    int64_t Size() const;

    // The exact read: exactly Count bytes, or EReadError. At the end of the
    // file the position is left at the end.
    void ReadExact(void* Buffer, size_t Count);
    // One byte with the exact read.
    uint8_t ReadByte() {
        const uint64_t Offset = uint64_t(FPosition - FCacheStart);
        if (Offset < FCacheLength) {
            ++FPosition;
            return FCache[Offset];
        }
        return ReadByteSlow();
    }
    // The bytes the read buffer holds from the position on, without reading:
    // Count is 0 when the buffer does not reach the position. Token readers
    // scan these and then move the position with Seek. The byte after the
    // last one is always readable and holds BufferEnd, so that a scan for a
    // run of bytes of one kind stops there without counting.
    static constexpr uint8_t BufferEnd = '(';
    const uint8_t* Buffered(size_t& Count) const {
        const uint64_t Offset = uint64_t(FPosition - FCacheStart);
        if (Offset >= FCacheLength) {
            Count = 0;
            return nullptr;
        }
        Count = size_t(FCacheLength - Offset);
        return FCache.get() + Offset;
    }
    // The counted read of one byte: false at the end of the file.
    bool ReadByteCounted(uint8_t& Byte) {
        const uint64_t Offset = uint64_t(FPosition - FCacheStart);
        if (Offset < FCacheLength) {
            ++FPosition;
            Byte = FCache[Offset];
            return true;
        }
        return ReadCounted(&Byte, 1) == 1;
    }
    // The counted read: up to Count bytes; returns how many were read (0 at
    // the end of the file) and never raises for the end of the file.
    size_t ReadCounted(void* Buffer, size_t Count);

    // The exact write: all bytes or EWriteError.
    void WriteExact(const void* Buffer, size_t Count) {
        // The common case: a few bytes appended to those waiting.
        if (FPendingLength != 0 && Count <= PendingCapacity - FPendingLength &&
            FPosition == FPendingStart + int64_t(FPendingLength)) {
            std::memcpy(FPending.get() + FPendingLength, Buffer, Count);
            FPendingLength += Count;
            FPosition += int64_t(Count);
            FCacheLength = FSpareLength = 0; // the read buffers mirror the file
            return;
        }
        WriteExactSlow(Buffer, Count);
    }
    void WriteExact(std::string_view Text) { WriteExact(Text.data(), Text.size()); }

    // Copies exactly Count bytes from Source's position to this stream's
    // position; raises EReadError or EWriteError on a short transfer.
    void CopyFrom(TFileStream& Source, int64_t Count);

    // Makes this stream, a file still empty, a copy of the whole of Source
    // that shares Source's blocks (FICLONE), where the file system can do
    // that: then the position is at the end and true is returned. False,
    // with nothing changed, where it cannot (another file system, one
    // without shared blocks, an in-memory stream); the caller then copies
    // with CopyFrom, which leaves large copies to the kernel.
    bool CloneFrom(TFileStream& Source);

    // Cuts the file at the current position.
    void Truncate();
    // Hands pending bytes to the file.
    void Flush();
    // Flush, then wait until the file's bytes are on the disk.
    void Sync();

private:
    TFileStream(int Handle, std::string FileName, int64_t Size);
    bool InMemory() const { return FHandle < 0; }

    uint8_t ReadByteSlow();
    void WriteExactSlow(const void* Buffer, size_t Count);
    [[noreturn]] static void RaiseReadError();
    // Fills the read buffer so that it covers Position; false at the end of the file.
    bool FillCache(int64_t Position);
    void FlushPending();
    void StartWriteback();
    void ReadAt(int64_t Position, void* Buffer, size_t Count, size_t& Done);
    bool CopyInKernel(TFileStream& Source, int64_t Count);

    int FHandle; // -1 for a stream over bytes in memory
    std::string FFileName;
    int64_t FPosition = 0;
    int64_t FFileSize; // bytes in the file, not counting pending writes

    std::unique_ptr<uint8_t[]> FCache; // the read buffer in use
    size_t FMemoryCapacity = 0;        // bytes FCache has room for, in memory
    int64_t FCacheStart = 0;
    uint64_t FCacheLength = 0;
    std::unique_ptr<uint8_t[]> FSpare; // the one used before it
    int64_t FSpareStart = 0;
    uint64_t FSpareLength = 0;

    // Writes collect here up to this size before they go to the file;
    // larger writes go straight through.
    static constexpr size_t PendingCapacity = 64 * 1024;
    std::unique_ptr<uint8_t[]> FPending; // made by the first write
    size_t FPendingLength = 0;
    int64_t FPendingStart = 0;

    // A new file (CreateNew) is written to be kept and synced: its bytes up
    // to FWrittenBack have been sent on towards the disk.
    bool FWriteBack = false;
    int64_t FWrittenBack = 0;
};

// Remembers a stream's position and restores it when the scope ends, on every
// path, also when an exception passes.
class TStreamPositionGuard {
public:
    explicit TStreamPositionGuard(TFileStream& Stream)
        : FStream(Stream), FPosition(Stream.Position()) {}
    TStreamPositionGuard(const TStreamPositionGuard&) = delete;
    TStreamPositionGuard& operator=(const TStreamPositionGuard&) = delete;
    ~TStreamPositionGuard() {
        if (FRestore)
            FStream.Seek(FPosition);
    }
    int64_t Saved() const { return FPosition; }
    // Leaves the stream where it stands when the scope ends.
    void Keep() { FRestore = false; }

private:
    TFileStream& FStream;
    int64_t FPosition;
    bool FRestore = true;
};

// True when Name is an existing regular file.
bool FileExists(const std::string& Name);
// True when Name exists and no write permission bit is set on it. The mode is
// tested, not access(2), because we may run as root, where access says yes.
bool IsReadOnlyFile(const std::string& Name);
// Opens an existing file for writing (never creating or truncating it), as
// exclusive as the share mode "others may only read" allows, and closes it
// again; false when another opener (one that reads or writes) holds it.
bool CanOpenForWritingExclusively(const std::string& Name);

} // namespace quirla
