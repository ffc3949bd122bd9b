// Object access: where each object lives, the stream that holds it, its
// extent, and integer values read through references.
#include "Convert.h"
#include "Exceptions.h"
#include "ObjectScan.h"
#include "PDFAnalyst.h"

#include <charconv>
#include <cstring>

namespace quirla {

void TPDFAnalyst::CheckObjectID(int32_t ID) const {
    if (!FStream)
        throw Exception("ストリームが不正です。");
    if (!IsValidObjectID(ID))
        throw EListError("Indexの指定が不正です。(" + std::to_string(ID) + ")");
}

TFileStream& TPDFAnalyst::SeekToObjectHeader(int32_t ID, bool RefuseFree) {
    // An object without an offset is not the object wanted; nor is one whose
    // first token is not its number.
    if (ObjectOffset(ID) < 0 || (RefuseFree && IsFreeObject(ID)))
        throw Exception("オブジェクトIDが不正です。");
    TFileStream& Stream = SeekToObject(ID);
    std::string Spare;
    char Number[16];
    const auto Written = std::to_chars(Number, Number + sizeof Number, ID);
    if (ReadTokenView(Stream, Spare) != std::string_view(Number, size_t(Written.ptr - Number)))
        throw Exception("オブジェクトIDが不正です。");
    return Stream;
}

namespace {

// The usual value, a number of one to nine digits that the next key or the
// dictionary's end follows, read in one pass from Bytes[I] on, where the
// Count bytes of a read buffer (see ScanBufferedToken) hold it and the token
// after those two whole, as the token reader would read them: true with
// Value. Such a number is no reference, and what follows it no object
// header. A caller that goes on to read the tokens after the number from
// the same buffer, and gives up where one is not whole, passes
// ReadsOn: that token is then its to find.
bool ReadPlainNumber(const uint8_t* Bytes, size_t Count, size_t I, int32_t& Value,
                     bool ReadsOn = false) {
    size_t First;
    if (Count == 0 || !ScanBufferedToken(Bytes, Count, I, First) || I - First > 9)
        return false;
    Value = 0;
    for (size_t K = First; K < I; ++K) {
        if (Bytes[K] < '0' || Bytes[K] > '9')
            return false;
        Value = Value * 10 + (Bytes[K] - '0');
    }
    if (ReadsOn) {
        while (IsWhiteSpace(Bytes[I]))
            ++I;
        return I < Count && (Bytes[I] == '/' || Bytes[I] == '>');
    }
    return ScanBufferedToken(Bytes, Count, I, First) &&
           (Bytes[First] == '/' || Bytes[First] == '>') &&
           ScanBufferedToken(Bytes, Count, I, First);
}

bool ReadBufferedPlainNumber(TFileStream& Stream, int32_t& Value) {
    size_t Count;
    const uint8_t* Bytes = Stream.Buffered(Count);
    return ReadPlainNumber(Bytes, Count, 0, Value);
}

// The bytes the read buffer holds from the stream's position on, read into
// it first when it does not reach there.
const uint8_t* FilledBuffer(TFileStream& Stream, size_t& Count) {
    const uint8_t* Bytes = Stream.Buffered(Count);
    if (Count == 0) {
        const int64_t Position = Stream.Position();
        uint8_t Byte;
        if (Stream.ReadByteCounted(Byte)) {
            Stream.Seek(Position);
            Bytes = Stream.Buffered(Count);
        }
    }
    return Bytes;
}

// The usual end of a stream object at Bytes[I], just after its data:
// "endstream" and "endobj", with white space around them, the byte after
// each whole in the read buffer. True with End just after "endobj": the
// measuring loop would take the same two tokens to the same end.
bool PlainStreamEnd(const uint8_t* Bytes, size_t Count, size_t I, size_t& End) {
    using namespace std::string_view_literals;
    auto Keyword = [&](std::string_view Word) {
        while (IsWhiteSpace(Bytes[I]))
            ++I;
        if (I + Word.size() >= Count || std::memcmp(Bytes + I, Word.data(), Word.size()) != 0 ||
            ByteClasses[Bytes[I + Word.size()]] == TByteClass::Regular)
            return false;
        I += Word.size();
        return true;
    };
    if (!Keyword("endstream"sv) || !Keyword("endobj"sv))
        return false;
    End = I;
    return true;
}

// Measures the object at the stream's position, Offset, the way
// ScanObject<false> does, where that is simple: its header, then only
// names, numbers, brackets and other plain tokens, a /Length of plain
// digits, stream data, and "endobj", every token lying whole in the read
// buffer. Nearly every object of a file is of that kind, and this costs a
// fraction of the general scan. True with the size through "endobj"; false
// for anything else (a comment, a string, a /Length by reference, another
// header, an end not found in the buffer), which is left to the scan. The
// header's generation comes with it, where it has at most nine digits.
bool MeasureBufferedObject(TFileStream& Stream, int64_t Offset,
                           TPDFAnalyst::TObjectExtent& Extent) {
    using namespace std::string_view_literals;
    size_t Count;
    const uint8_t* Bytes = FilledBuffer(Stream, Count);
    int64_t Base = Stream.Position();
    size_t I = 0, First;
    auto Next = [&] {
        return Count != 0 && ScanBufferedToken(Bytes, Count, I, First) &&
               I - First < MaxTokenLength;
    };
    auto Token = [&] {
        return std::string_view(reinterpret_cast<const char*>(Bytes + First), I - First);
    };
    if (!Next() || !TObjectHeaderWatch::IsUnsignedInteger(Token()) || !Next() ||
        !TObjectHeaderWatch::IsUnsignedInteger(Token()))
        return false;
    Extent.Generation = TObjectHeaderWatch::PlainGeneration(Token());
    if (!Next() || Token() != "obj"sv)
        return false;
    int32_t StreamLength = 0;
    for (;;) {
        if (!Next())
            return false;
        switch (Bytes[First]) {
        case '%':
        case '(':
        case ')':
            return false;
        }
        const std::string_view Plain = Token();
        if (Plain == "endobj"sv) {
            Extent.Size = int32_t(Base + int64_t(I) - Offset);
            return true;
        }
        if (Plain == "obj"sv)
            return false;
        if (Plain == "/Length"sv) {
            if (!ReadPlainNumber(Bytes, Count, I, StreamLength, true))
                return false;
        } else if (Plain == "stream"sv) {
            // The line end after "stream", "\r\n" taken whole, then the data.
            if (I >= Count || (Bytes[I] == '\r' && I + 1 >= Count))
                return false;
            const size_t DataStart = I + (Bytes[I] == '\r' ? 2 : 1);
            const int64_t DataEnd = Base + int64_t(DataStart) + StreamLength;
            if (DataEnd - Base < int64_t(Count)) {
                I = size_t(DataEnd - Base);
            } else {
                Stream.Seek(DataEnd);
                Bytes = FilledBuffer(Stream, Count);
                Base = DataEnd;
                I = 0;
            }
            if (size_t End; Count != 0 && PlainStreamEnd(Bytes, Count, I, End)) {
                Extent.Size = int32_t(Base + int64_t(End) - Offset);
                return true;
            }
        }
    }
}

} // namespace

int32_t TPDFAnalyst::ReadIntegerValue(TFileStream& Stream) {
    if (int32_t Value; ReadBufferedPlainNumber(Stream, Value))
        return Value;
    TStreamPositionGuard Guard(Stream);
    int32_t ID;
    try {
        // Every stream's /Length passes here: each token is judged as it is
        // read, as a view, and only what the judgement needs is kept.
        std::string Spare;
        std::string_view Token = ReadTokenView(Stream, Spare);
        const bool FirstUnsigned = TObjectHeaderWatch::IsUnsignedInteger(Token);
        ID = StrToIntDef(Token, -1);
        const int32_t Value = ID == -1 ? StrToIntDef(Token, 0) : ID;
        Token = ReadTokenView(Stream, Spare);
        const bool SecondUnsigned = TObjectHeaderWatch::IsUnsignedInteger(Token);
        const bool SecondNumber = StrToIntDef(Token, -1) != -1;
        Token = ReadTokenView(Stream, Spare);
        // A key without a value, right before the next object's header in an
        // object without "endobj": that header is no value.
        if (Token == "obj" && FirstUnsigned && SecondUnsigned)
            return 0;
        if (!SecondNumber || Token != "R")
            return Value;
    } catch (...) {
        return 0;
    }
    if (!IsValidObjectID(ID))
        return 0;
    // The file cannot change while we hold it, so an object's value is read
    // once: many references to one object that has no number (and so is
    // read up to its end) cost one read, not one each.
    const auto Known = FIntegerObjects.find(ID);
    if (Known != FIntegerObjects.end())
        return Known->second;
    int32_t Value;
    try {
        Value = ReadIntegerObject(ID);
    } catch (const EPasswordRequired&) {
        // An encrypted object stream without its key: the value is not 0
        // but unknown, and a page must not be turned from a guess.
        throw;
    } catch (...) {
        Value = 0;
    }
    FIntegerObjects.emplace(ID, Value);
    return Value;
}

int32_t TPDFAnalyst::ReadIntegerObject(int32_t ID) {
    if (ObjectOffset(ID) < 0 || IsFreeObject(ID))
        return 0;
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObject(ID);
    SkipObjectHeader(Stream);
    // The first token that starts with 1 to 9; so 0 and negative numbers are
    // never the value, and "endobj" gives 0, as does the header of the next
    // object in an object without "endobj".
    std::string Token;
    for (;;) {
        ReadToken(Stream, Token);
        if (Token == "%")
            SkipLine(Stream);
        else if (Token[0] >= '1' && Token[0] <= '9')
            return StartsObjectHeader(Stream, Token) ? 0 : StrToIntDef(Token, 0);
        else if (Token == "endobj")
            return 0;
    }
}

// Called just after Number: true when Number and the next two tokens are an
// object header "n g obj". The position is restored.
bool TPDFAnalyst::StartsObjectHeader(TFileStream& Stream, std::string_view Number) {
    if (!TObjectHeaderWatch::IsUnsignedInteger(Number))
        return false;
    TStreamPositionGuard Guard(Stream);
    try {
        std::string Generation, Keyword;
        ReadToken(Stream, Generation);
        ReadToken(Stream, Keyword);
        return TObjectHeaderWatch::IsUnsignedInteger(Generation) && Keyword == "obj";
    } catch (const EReadError&) {
        return false;
    }
}

bool TPDFAnalyst::MeasurePlainObject(int32_t ID, TObjectExtent& Extent, bool EvenFree) {
    CheckObjectID(ID);
    if ((IsFreeObject(ID) && !EvenFree) || ObjectOffset(ID) < 0)
        return false;
    TStreamPositionGuard Guard(*FStream);
    return MeasureBufferedObject(SeekToObject(ID), ObjectStart(ID), Extent);
}

TPDFAnalyst::TObjectExtent TPDFAnalyst::GetObjectExtent(int32_t ID, bool EvenFree) {
    if (TObjectExtent Extent; MeasurePlainObject(ID, Extent, EvenFree))
        return Extent;
    if ((IsFreeObject(ID) && !EvenFree) || ObjectOffset(ID) < 0)
        return {};
    const int64_t Offset = ObjectStart(ID);
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObject(ID);
    std::string Token;
    const TScanEnd End =
        ScanObject<false>(*this, Stream, true, Token, [](std::string_view) { return true; });
    return {int32_t(Stream.Position() - Offset), End == TScanEnd::NextHeader};
}

} // namespace quirla
