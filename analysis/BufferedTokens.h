// The fast path of the token reader, inline for the loops that read every
// token of every object: a token that lies whole in the stream's read buffer
// is found there in one pass and never copied. Part of the token reader's
// public calls (PDFAnalyst.h includes it); the rules it applies are the same
// as those of ReadToken, which reads byte by byte where a token may cross
// the buffer's edge.
#pragma once

#include "FileStream.h"

#include <string>
#include <string_view>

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

// The token rules applied to bytes of a read buffer, for the loops that read
// every token of every object. Bytes[Count] must be a byte that ends every
// run of white space and of regular bytes (see BufferEnd), so that the loops
// need not count. From I, passes over white space to the next token: true
// with its first byte at First and I just after it; false when no token lies
// whole in the buffer, with I at the token that may run on past it, or at
// the buffer's end.
inline bool ScanBufferedToken(const uint8_t* Bytes, size_t Count, size_t& I, size_t& First) {
    while (IsWhiteSpace(Bytes[I]))
        ++I;
    if (I == Count)
        return false;
    First = I++;
    // Every delimiter but the slash is a token of its own; a name runs on
    // over the regular bytes after its slash, as any other token.
    if (ByteClasses[Bytes[First]] != TByteClass::Delimiter || Bytes[First] == '/') {
        while (ByteClasses[Bytes[I]] == TByteClass::Regular)
            ++I;
        if (I == Count) {
            I = First;
            return false;
        }
    }
    return true;
}

// The next token when it lies, with the white space before it and the byte
// after it, inside the read buffer: true with its first byte and length and
// the position moved past it; false, with nothing moved, otherwise.
inline bool FindBufferedToken(TFileStream& Stream, const char*& Start, size_t& Length) {
    size_t Count;
    const uint8_t* Bytes = Stream.Buffered(Count);
    size_t I = 0, First;
    if (Count == 0 || !ScanBufferedToken(Bytes, Count, I, First))
        return false;
    Start = reinterpret_cast<const char*>(Bytes + First);
    Length = I - First;
    Stream.Seek(Stream.Position() + int64_t(I));
    return true;
}

// Passes over the references "n g R" from Bytes[I] on whose three tokens lie,
// with the white space before them and the byte after them, in the Count
// bytes of a read buffer (see ScanBufferedToken), n and g each of one to
// nine digits: the arrays of a page tree hold thousands, and each is then
// read in one pass instead of as three tokens. Take gets each n as a
// number; where the last g and R passed begin, counted like I, goes to
// LastStarts. Stops at anything else, which is left to the token reader;
// returns how many references it passed, with I moved past them.
template <typename TTake>
size_t PassReferences(const uint8_t* Bytes, size_t Count, size_t& I, TTake&& Take,
                      size_t* LastStarts = nullptr) {
    // A token must end at a byte the buffer holds: one that ends at the
    // buffer's edge may run on past it.
    auto Ends = [&](size_t J) { return J < Count && ByteClasses[Bytes[J]] != TByteClass::Regular; };
    auto Number = [&](size_t& J, int32_t& Value) {
        while (IsWhiteSpace(Bytes[J]))
            ++J;
        const size_t Start = J;
        Value = 0;
        while (Bytes[J] >= '0' && Bytes[J] <= '9' && J - Start < 9)
            Value = Value * 10 + (Bytes[J++] - '0');
        return J > Start && Ends(J);
    };
    size_t Passed = 0, GStart = 0, RStart = 0;
    for (;;) {
        size_t J = I;
        int32_t ID, Generation;
        if (!Number(J, ID))
            break;
        while (IsWhiteSpace(Bytes[J]))
            ++J;
        const size_t G = J;
        if (!Number(J, Generation))
            break;
        while (IsWhiteSpace(Bytes[J]))
            ++J;
        if (Bytes[J] != 'R' || !Ends(J + 1))
            break;
        GStart = G;
        RStart = J;
        I = J + 1;
        ++Passed;
        Take(ID);
    }
    if (Passed != 0 && LastStarts) {
        LastStarts[0] = GStart;
        LastStarts[1] = RStart;
    }
    return Passed;
}

// PassReferences from the stream's position, which moves past them; where
// the last g and R passed begin goes to LastStarts as positions.
template <typename TTake>
size_t PassBufferedReferences(TFileStream& Stream, TTake&& Take, int64_t* LastStarts = nullptr) {
    size_t Count;
    const uint8_t* Bytes = Stream.Buffered(Count);
    if (Count == 0)
        return 0;
    size_t I = 0, Starts[2];
    const size_t Passed = PassReferences(Bytes, Count, I, Take, Starts);
    if (Passed == 0)
        return 0;
    const int64_t Base = Stream.Position();
    if (LastStarts) {
        LastStarts[0] = Base + int64_t(Starts[0]);
        LastStarts[1] = Base + int64_t(Starts[1]);
    }
    Stream.Seek(Base + int64_t(I));
    return Passed;
}

size_t ReadToken(TFileStream& Stream, std::string& Token); // PDFAnalyst.h

// ReadToken for readers that only compare tokens: the token comes back as a
// view, into the stream's read buffer where it lies there whole (valid until
// the stream is next read or moved), or else into Spare, as ReadToken fills it.
inline std::string_view ReadTokenView(TFileStream& Stream, std::string& Spare) {
    const char* Start;
    size_t Length;
    if (FindBufferedToken(Stream, Start, Length))
        return std::string_view(Start, Length);
    ReadToken(Stream, Spare);
    return Spare;
}

} // namespace quirla
