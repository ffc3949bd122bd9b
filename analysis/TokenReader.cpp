// The token reader: five routines that read PDF syntax one byte at a time
// through the file stream's buffer, keeping no state but the stream position.
#include "PDFAnalyst.h"

#include <array>

namespace quirla {

namespace {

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

constexpr std::array<TByteClass, 256> ByteClasses = MakeByteClasses();

bool IsWhiteSpace(uint8_t B) {
    return ByteClasses[B] == TByteClass::WhiteSpace;
}

void PushBack(TFileStream& Stream, int64_t Count) {
    Stream.Seek(Stream.Position() - Count);
}

} // namespace

void SkipSpaces(TFileStream& Stream) {
    while (IsWhiteSpace(Stream.ReadByte())) {
    }
    PushBack(Stream, 1);
}

void SkipLine(TFileStream& Stream) {
    for (;;) {
        const uint8_t B = Stream.ReadByte();
        if (B == '\r' || B == '\n')
            return;
    }
}

size_t ReadToken(TFileStream& Stream, std::string& Token) {
    Token.clear();
    SkipSpaces(Stream);
    size_t Length = 0;
    for (;;) {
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

void SkipObjectHeader(TFileStream& Stream) {
    std::string Token;
    size_t Length = 0;
    for (int I = 0; I < 4; ++I)
        Length = ReadToken(Stream, Token);
    if (Token == "%")
        SkipLine(Stream);
    else
        PushBack(Stream, int64_t(Length));
}

} // namespace quirla
