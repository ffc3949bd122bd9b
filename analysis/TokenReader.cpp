// The token reader: the routines that read PDF syntax token by token from a
// file stream, keeping no state but the stream position, and the watch for
// object headers that every reader of an object shares.
#include "BufferedTokens.h"
#include "Convert.h"
#include "PDFAnalyst.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quirla {

namespace {

void PushBack(TFileStream& Stream, int64_t Count) {
    Stream.Seek(Stream.Position() - Count);
}

} // namespace

// The hot loops scan the stream's read buffer directly and fall back to
// single reads (which refill it, or raise at the end of the file) only at its
// edge; positions stay exact either way.
void SkipSpaces(TFileStream& Stream) {
    for (;;) {
        size_t Count;
        const uint8_t* Bytes = Stream.Buffered(Count);
        size_t I = 0;
        while (I < Count && IsWhiteSpace(Bytes[I]))
            ++I;
        if (I < Count) {
            Stream.Seek(Stream.Position() + int64_t(I));
            return;
        }
        Stream.Seek(Stream.Position() + int64_t(Count));
        if (!IsWhiteSpace(Stream.ReadByte())) {
            PushBack(Stream, 1);
            return;
        }
    }
}

void SkipLine(TFileStream& Stream) {
    for (;;) {
        const uint8_t B = Stream.ReadByte();
        if (B == '\r' || B == '\n')
            return;
    }
}

namespace {

// The general case: a token that may cross the edge of the read buffer or
// run into the end of the file.
size_t ReadTokenByBytes(TFileStream& Stream, std::string& Token) {
    Token.clear();
    SkipSpaces(Stream);
    size_t Length = 0;
    for (;;) {
        // A run of regular bytes in the buffer is taken at once.
        size_t Count;
        const uint8_t* Bytes = Stream.Buffered(Count);
        size_t Run = 0;
        while (Run < Count && ByteClasses[Bytes[Run]] == TByteClass::Regular)
            ++Run;
        if (Run > 0) {
            if (Length < MaxTokenLength)
                Token.append(reinterpret_cast<const char*>(Bytes),
                             std::min(Run, MaxTokenLength - Length));
            Length += Run;
            Stream.Seek(Stream.Position() + int64_t(Run));
        }
        const uint8_t B = Stream.ReadByte();
        switch (ByteClasses[B]) {
        case TByteClass::Regular:
            if (Length < MaxTokenLength)
                Token.push_back(char(B));
            ++Length;
            break;
        case TByteClass::WhiteSpace:
            PushBack(Stream, 1);
            return Length;
        case TByteClass::Delimiter:
            if (Length != 0) {
                PushBack(Stream, 1);
                return Length;
            }
            Token.push_back(char(B));
            ++Length;
            // A name continues over regular bytes; every other delimiter is a
            // token of its own.
            if (B != '/')
                return Length;
            break;
        }
    }
}

} // namespace

size_t ReadToken(TFileStream& Stream, std::string& Token) {
    const char* Start;
    size_t Length;
    if (!FindBufferedToken(Stream, Start, Length))
        return ReadTokenByBytes(Stream, Token);
    Token.assign(Start, std::min(Length, MaxTokenLength));
    return Length;
}

void SkipString(TFileStream& Stream) {
    auto IsDigit = [](uint8_t B) { return B >= '0' && B <= '9'; };
    uint8_t B;
    while (Stream.ReadByteCounted(B)) {
        if (B == ')')
            return;
        if (B != '\\')
            continue;
        if (!Stream.ReadByteCounted(B))
            return;
        if (B == '\r') {
            if (!Stream.ReadByteCounted(B))
                return;
            if (B != '\n')
                PushBack(Stream, 1);
        } else if (IsDigit(B)) {
            // An octal escape of up to three digits. The byte after one or two
            // digits is consumed without meaning, unless it closes the string.
            if (!Stream.ReadByteCounted(B) || B == ')')
                return;
            if (!IsDigit(B))
                continue;
            if (!Stream.ReadByteCounted(B) || B == ')')
                return;
        }
    }
}

void SkipStreamData(TFileStream& Stream, int32_t Length) {
    if (Stream.ReadByte() == '\r')
        Stream.ReadByte();
    if (Length > 0)
        Stream.Seek(Stream.Position() + Length);
}

void SkipObjectHeader(TFileStream& Stream) {
    // Every object a copy writes passes here: views where they can be.
    std::string Spare;
    for (int I = 0; I < 3; ++I)
        ReadTokenView(Stream, Spare);
    const char* Start;
    size_t Length;
    std::string_view Token;
    if (FindBufferedToken(Stream, Start, Length)) {
        Token = std::string_view(Start, Length);
    } else {
        Length = ReadToken(Stream, Spare);
        Token = Spare;
    }
    if (Token == "%")
        SkipLine(Stream);
    else
        PushBack(Stream, int64_t(Length));
}

bool SkipPlainArray(TFileStream& Stream) {
    TStreamPositionGuard Guard(Stream);
    std::string Spare;
    if (ReadTokenView(Stream, Spare) != "[")
        return false;
    for (;;) {
        PassBufferedReferences(Stream, [](int32_t) {});
        const std::string_view Token = ReadTokenView(Stream, Spare);
        if (Token == "]") {
            Guard.Keep();
            return true;
        }
        if (Token != "R" && !TObjectHeaderWatch::IsUnsignedInteger(Token))
            return false;
    }
}

bool TObjectHeaderWatch::EndsHeader(TFileStream& Stream) {
    if (FFirst < 0 || FSecond < 0)
        return false;
    {
        TStreamPositionGuard Guard(Stream);
        std::string Spare;
        for (const int64_t Start : {FFirst, FSecond}) {
            Stream.Seek(Start);
            if (!IsUnsignedInteger(ReadTokenView(Stream, Spare)))
                return false;
        }
    }
    return !std::exchange(FOwnHeaderAhead, false);
}

} // namespace quirla
