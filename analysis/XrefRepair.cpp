// The modern reader's repair of damaged cross-reference information: the
// check that every entry points at its object, and the object table rebuilt
// from a scan of the whole file for object headers ("N G obj" at the start
// of a line), trailers and cross-reference stream dictionaries, with the
// objects of every object stream found, as PDF readers rebuild it.
#include "Convert.h"
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectReader.h"
#include "ObjectStreamCache.h"
#include "PDFAnalyst.h"
#include "StreamDecode.h"

#include <algorithm>
#include <map>

namespace quirla {

namespace {

constexpr int64_t MaxObjectCount = 8388607; // as for the tables read

using TType = TPDFValue::TType;

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}
bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\0' || C == '\f';
}
bool EndsWord(char C) {
    return IsPdfWhiteSpace(uint8_t(C)) || C == '<' || C == '[' || C == '/' || C == '(' || C == '%';
}

// Matches "N G obj" at Text (the start of a line, after blanks); the number
// and generation, or false.
bool MatchHeader(std::string_view Text, int64_t& Number, int64_t& Generation) {
    size_t I = 0;
    auto Integer = [&](int64_t& Value, size_t MaxDigits) {
        const size_t Start = I;
        Value = 0;
        while (I < Text.size() && IsDigit(Text[I]) && I - Start < MaxDigits)
            Value = Value * 10 + (Text[I++] - '0');
        return I > Start && (I == Text.size() || !IsDigit(Text[I]));
    };
    auto Blanks = [&] {
        const size_t Start = I;
        while (I < Text.size() && IsBlank(Text[I]))
            ++I;
        return I > Start;
    };
    while (I < Text.size() && IsPdfWhiteSpace(uint8_t(Text[I])))
        ++I;
    if (!Integer(Number, 10) || !Blanks() || !Integer(Generation, 5) || !Blanks())
        return false;
    return Text.substr(I, 3) == "obj" && (I + 3 == Text.size() || EndsWord(Text[I + 3]));
}

} // namespace

void TPDFAnalyst::CheckEntries() {
    TFileStream& Stream = *FStream;
    constexpr size_t HeaderBytes = 64;
    std::string Header;
    for (int32_t ID = 1; ID < FObjectCount; ++ID) {
        TXrefEntry& Entry = FEntries[size_t(ID)];
        if (Entry.Kind == TXrefEntry::TKind::Compressed) {
            if (Entry.Offset >= FObjectCount ||
                FEntries[size_t(Entry.Offset)].Kind != TXrefEntry::TKind::InUse)
                throw Exception("オブジェクトストリームの項目が不正です。");
            continue;
        }
        if (Entry.Kind != TXrefEntry::TKind::InUse)
            continue;
        // Some producers write in-use entries at offset 0 for numbers they
        // never used; PDF readers take them as free.
        if (Entry.Offset == 0) {
            Entry.Kind = TXrefEntry::TKind::Free;
            continue;
        }
        // The header as the scan that rebuilds the table recognises it, so
        // that a table the scan would write is one this check accepts.
        if (Entry.Offset < 0 || Entry.Offset >= Stream.Size())
            throw Exception("相互参照テーブルの項目が不正です。");
        // The first 64 bytes at the offset, where the read buffer holds them
        // (as it does for nearly every entry: objects follow one another).
        Stream.Seek(Entry.Offset);
        size_t Count;
        const uint8_t* Bytes = Stream.Buffered(Count);
        std::string_view Text;
        if (Count >= HeaderBytes) {
            Text = std::string_view(reinterpret_cast<const char*>(Bytes), HeaderBytes);
        } else {
            Header.resize(HeaderBytes);
            Header.resize(Stream.ReadCounted(Header.data(), Header.size()));
            Text = Header;
        }
        int64_t Number, Generation;
        if (!MatchHeader(Text, Number, Generation) || Number != ID)
            throw Exception("相互参照テーブルの項目が不正です。");
    }
}

void TPDFAnalyst::RebuildXref() {
    TFileStream& Stream = *FStream;
    FEntries.clear();
    FObjectCount = -1;
    FTrailer = TTrailerKeys();
    FSections.clear();
    FStartXref = -1;
    FXrefStreamObjects.clear();
    FIntegerObjects.clear();
    FObjectStreams = std::make_unique<TObjectStreamCache>();

    // The scan: the file in blocks, each looked at from every line start;
    // a header may run a little past its block, so the blocks overlap.
    constexpr size_t Block = 1 << 20, Overlap = 64;
    std::map<int64_t, std::pair<int64_t, int64_t>> Headers; // number: offset, generation
    std::vector<int64_t> Trailers;
    const int64_t Size = Stream.Size();
    const int64_t MaxNumber = std::min(MaxObjectCount, std::max(Size, limits::MinRebuiltNumbers));
    std::string Buffer;
    bool LineStart = true;
    for (int64_t Base = 0; Base < Size; Base += int64_t(Block)) {
        Buffer.resize(Block + Overlap);
        Stream.Seek(Base);
        Buffer.resize(Stream.ReadCounted(Buffer.data(), Buffer.size()));
        const size_t End = std::min(Block, Buffer.size());
        for (size_t I = 0; I < End; ++I) {
            const char C = Buffer[I];
            if (C == '\n' || C == '\r') {
                LineStart = true;
                continue;
            }
            if (!LineStart)
                continue;
            LineStart = false;
            const std::string_view Line = std::string_view(Buffer).substr(I, Overlap);
            int64_t Number, Generation;
            if (IsDigit(C) || IsBlank(C)) {
                if (MatchHeader(Line, Number, Generation) && Number > 0 && Number < MaxNumber &&
                    Generation <= 65535) {
                    size_t First = I;
                    while (IsBlank(Buffer[First]))
                        ++First;
                    // A later header of the same number is a newer revision.
                    Headers[Number] = {Base + int64_t(First), Generation};
                }
            } else if (Line.starts_with("trailer")) {
                Trailers.push_back(Base + int64_t(I) + 7);
            }
        }
    }
    if (Headers.empty())
        throw Exception("相互参照テーブルの位置を正確に取得できませんでした。");
    GrowObjectTable(int32_t(Headers.rbegin()->first + 1));
    for (const auto& [Number, Place] : Headers) {
        TXrefEntry& Entry = FEntries[size_t(Number)];
        Entry.Kind = TXrefEntry::TKind::InUse;
        Entry.Offset = Place.first;
        Entry.Generation = uint16_t(Place.second);
    }

    // The keys: each trailer and cross-reference stream dictionary in file
    // order, the last that has a key giving it; a catalog when none names
    // the root.
    struct TKeysAt {
        int64_t Offset;
        TPDFValue Dictionary;
    };
    std::vector<TKeysAt> Dictionaries;
    std::vector<std::pair<int64_t, int32_t>> ObjectStreams; // offset, number
    int32_t Catalog = -1;
    for (const auto& [Number, Place] : Headers) {
        try {
            Stream.Seek(Place.first);
            SkipObjectHeader(Stream);
            TPDFValue Dictionary = ReadPDFValue(Stream);
            const TPDFValue* Type = Dictionary.Find("Type");
            if (!Type || Type->Type != TType::Name)
                continue;
            std::string Token;
            ReadToken(Stream, Token);
            const bool IsStream = Token == "stream";
            if (Type->Text == "XRef") {
                // Its keys count; only a stream is left out of a copy.
                if (IsStream)
                    FXrefStreamObjects.push_back(int32_t(Number));
                Dictionaries.push_back({Place.first, std::move(Dictionary)});
            } else if (Type->Text == "ObjStm" && IsStream) {
                ObjectStreams.emplace_back(Place.first, int32_t(Number));
            } else if (Type->Text == "Catalog") {
                Catalog = int32_t(Number);
            }
        } catch (const Exception&) {
            // Not a dictionary that can be read: an object like any other.
        }
    }
    for (int64_t Offset : Trailers) {
        try {
            Stream.Seek(Offset);
            Dictionaries.push_back({Offset, ReadPDFValue(Stream)});
        } catch (const Exception&) {
        }
    }
    std::sort(Dictionaries.begin(), Dictionaries.end(),
              [](const TKeysAt& A, const TKeysAt& B) { return A.Offset < B.Offset; });
    for (const TKeysAt& Keys : Dictionaries) {
        const TPDFValue& D = Keys.Dictionary;
        if (const TPDFValue* Root = D.Find("Root");
            Root && Root->Type == TType::Reference && Root->Integer < FObjectCount)
            FTrailer.Root = int32_t(Root->Integer);
        if (const TPDFValue* Info = D.Find("Info");
            Info && Info->Type == TType::Reference && Info->Integer < FObjectCount)
            FTrailer.Info = int32_t(Info->Integer);
        if (const TPDFValue* ID = D.Find("ID")) {
            bool TwoStrings = ID->Type == TType::Array && ID->Items.size() == 2;
            for (const TPDFValue& Item : ID->Items)
                TwoStrings = TwoStrings && Item.Type == TType::String;
            FTrailer.IDRead = true;
            FTrailer.ID.clear();
            if (TwoStrings) {
                FTrailer.ID.resize(size_t(ID->End - ID->Begin));
                Stream.Seek(ID->Begin);
                Stream.ReadExact(FTrailer.ID.data(), FTrailer.ID.size());
            }
        }
        if (const TPDFValue* Encrypt = D.Find("Encrypt")) {
            FTrailer.Encrypt = true;
            FTrailer.EncryptID = Encrypt->Type == TType::Reference && Encrypt->Integer <= INT32_MAX
                                     ? int32_t(Encrypt->Integer)
                                     : -1;
            FTrailer.EncryptText.resize(size_t(Encrypt->End - Encrypt->Begin));
            Stream.Seek(Encrypt->Begin);
            Stream.ReadExact(FTrailer.EncryptText.data(), FTrailer.EncryptText.size());
        }
    }
    if (FTrailer.Root == -1 || !IsValidObjectID(FTrailer.Root) ||
        FEntries[size_t(FTrailer.Root)].Kind == TXrefEntry::TKind::Missing)
        FTrailer.Root = Catalog;
    FTrailer.Size = FObjectCount;

    // The objects of every object stream, in file order, where no top-level
    // object has their number; a stream that cannot be read gives none.
    std::sort(ObjectStreams.begin(), ObjectStreams.end());
    for (const auto& [Offset, Number] : ObjectStreams) {
        try {
            const TDecodedObjectStream& Decoded = DecodedObjectStream(Number, Number);
            for (size_t Index = 0; Index < Decoded.Objects.size(); ++Index) {
                const int64_t ID = Decoded.Objects[Index].ID;
                if (ID <= 0 || ID >= MaxNumber)
                    continue;
                if (ID >= FObjectCount)
                    GrowObjectTable(int32_t(ID + 1));
                TXrefEntry& Entry = FEntries[size_t(ID)];
                if (Entry.Kind != TXrefEntry::TKind::Missing)
                    continue;
                Entry.Kind = TXrefEntry::TKind::Compressed;
                Entry.Offset = Number;
                Entry.Index = uint32_t(Index);
            }
        } catch (const ERefusal&) {
            throw;
        } catch (const EPasswordRequired&) {
            throw;
        } catch (const Exception&) {
        }
    }
    // An object cut off by the end of the file (a file whose last bytes are
    // lost) cannot be copied whole; it is taken as missing.
    for (const auto& [Number, Place] : Headers) {
        try {
            GetObjectExtent(int32_t(Number));
        } catch (const EReadError&) {
            FEntries[size_t(Number)] = TXrefEntry();
        } catch (const Exception&) {
        }
    }
    // Decoding the object streams above may have opened the encryption
    // dictionary from an object that has just been found cut off. No copy
    // could hold it, so it counts as unreadable, as it would had it been
    // looked for after this: the handler is opened again, and refuses.
    if (FSecurity && FTrailer.EncryptID >= 0 &&
        (!IsValidObjectID(FTrailer.EncryptID) ||
         FEntries[size_t(FTrailer.EncryptID)].Kind != TXrefEntry::TKind::InUse))
        FSecurity.reset();
    if (FTrailer.Root == -1) {
        // The catalog may live in an object stream.
        for (int32_t ID = 1; ID < FObjectCount && FTrailer.Root == -1; ++ID) {
            if (!IsCompressedObject(ID))
                continue;
            try {
                if (CompressedObjectText(ID).find("/Catalog") != std::string_view::npos)
                    FTrailer.Root = ID;
            } catch (const Exception&) {
            }
        }
    }
    FRebuilt = true;
}

} // namespace quirla
