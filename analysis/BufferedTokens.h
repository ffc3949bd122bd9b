// The fast path of the token reader, inline for the loops that read every
// token of every object: a token that lies whole in the stream's read buffer
// is found there in one pass and never copied.
#pragma once

#include "FileStream.h"

#include <array>
#include <cstdint>

namespace quirla {

enum class TByteClass : uint8_t { Regular, WhiteSpace, Delimiter };

constexpr std::array<TByteClass, 256> MakeByteClasses() {
    std::array<TByteClass, 256> Classes{};
    for (auto& C : Classes)
        C = TByteClass::Regular;
    for (unsigned char B : {'\n', '\r', ' '})
        Classes[B] = TByteClass::WhiteSpace;
    for (unsigned char B : {'%', '(', ')', '/', '<', '>', '[', ']'})
        Classes[B] = TByteClass::Delimiter;
    return Classes;
}

inline constexpr std::array<TByteClass, 256> ByteClasses = MakeByteClasses();
static_assert(
    ByteClasses[TFileStream::BufferEnd] == TByteClass::Delimiter,
    "the byte after a stream's buffer must end every run of white space or regular bytes");

inline bool IsWhiteSpace(uint8_t B) {
    return ByteClasses[B] == TByteClass::WhiteSpace;
}

// The next token when it lies, with the white space before it and the byte
// after it, inside the read buffer: true with its first byte and length and
// the position moved past it; false, with nothing moved, otherwise.
inline bool FindBufferedToken(TFileStream& Stream, const char*& Start, size_t& Length) {
    size_t Count;
    const uint8_t* Bytes = Stream.Buffered(Count);
    if (Count == 0)
        return false;
    // The byte after the buffer ends both loops below (see BufferEnd).
    size_t I = 0;
    while (IsWhiteSpace(Bytes[I]))
        ++I;
    if (I == Count)
        return false;
    const size_t First = I;
    if (ByteClasses[Bytes[I]] == TByteClass::Delimiter) {
        ++I;
        // Every delimiter but the slash is a token of its own; a name runs on
        // over the regular bytes after its slash.
        if (Bytes[First] != '/') {
            Start = reinterpret_cast<const char*>(Bytes + First);
            Length = 1;
            Stream.Seek(Stream.Position() + int64_t(I));
            return true;
        }
    }
    while (ByteClasses[Bytes[I]] == TByteClass::Regular)
        ++I;
    if (I == Count)
        return false;
    Start = reinterpret_cast<const char*>(Bytes + First);
    Length = I - First;
    Stream.Seek(Stream.Position() + int64_t(I));
    return true;
}

} // namespace quirla
