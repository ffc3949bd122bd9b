// The cross-reference reader: the chain of classic xref sections and their
// trailers, from the newest to the oldest, into the object table.
#include "Convert.h"
#include "Exceptions.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"
#include "StreamDecode.h"

#include <cctype>
#include <cstring>
#include <new>
#include <unordered_set>

namespace quirla {

namespace {

// The largest object number the format allows. It also keeps the object
// table of the reader (and the writer's tables sized from it) within a few
// tens of megabytes whatever a subsection header claims.
constexpr int64_t MaxObjectCount = 8388607;

// The first field of an entry as an integer, -1 when it is none. The usual
// ten digits are converted here at once; anything else as any text is (the
// field then ends early at a NUL byte).
int32_t EntryField(const char* Entry) {
    uint64_t Value = 0;
    for (int I = 0; I < 10; ++I) {
        const unsigned Digit = unsigned(uint8_t(Entry[I])) - '0';
        if (Digit > 9)
            return StrToIntDef(std::string_view(Entry, strnlen(Entry, 10)), -1);
        Value = Value * 10 + Digit;
    }
    return Value > uint64_t(INT32_MAX) ? -1 : int32_t(Value);
}

// The second field of an entry: five digits, kept where they fit the
// format's largest generation and 0 otherwise. Nothing is refused for it:
// the copy takes each object's generation from its own header.
uint16_t EntryGeneration(const char* Entry) {
    uint32_t Value = 0;
    for (int I = 11; I < 16; ++I) {
        const unsigned Digit = unsigned(uint8_t(Entry[I])) - '0';
        if (Digit > 9)
            return 0;
        Value = Value * 10 + Digit;
    }
    return Value > 65535 ? 0 : uint16_t(Value);
}

} // namespace

namespace {

// True when the bytes at Offset begin a classic table: "xref".
bool StartsClassicSection(TFileStream& Stream, int64_t Offset) {
    TStreamPositionGuard Guard(Stream);
    Stream.Seek(Offset);
    char Keyword[4];
    return Stream.ReadCounted(Keyword, sizeof Keyword) == sizeof Keyword &&
           std::memcmp(Keyword, "xref", 4) == 0;
}

} // namespace

// Reads the chain of cross-reference sections from the newest, at Offset,
// to the oldest, section by section: each one's entries fill the object
// table where no newer section has one, and its /Prev names the next. The
// chain is walked in a loop, not by recursion, so that a long chain of
// incremental updates cannot exhaust the stack.
void TPDFAnalyst::ReadXrefChain(int64_t Offset) {
    FStartXref = Offset;
    // A /Prev that leads back to a section already read would never end.
    std::unordered_set<int64_t> SectionsRead;
    for (;;) {
        // A cycle is refused as in the classic mode, never rebuilt.
        if (!SectionsRead.insert(Offset).second) {
            if (FOptions.Modern)
                throw ERefusal("相互参照テーブルの/Prevが循環しています。");
            Fail("相互参照テーブルの/Prevが循環しています。");
        }
        if (Offset < 0)
            Fail("相互参照テーブルの位置が不正です。");
        FSections.push_back(Offset);
        if (FOptions.Modern && !StartsClassicSection(*FStream, Offset)) {
            Offset = ReadXrefStreamSection(Offset, false);
        } else {
            FHybridStream = -1;
            FSectionFree.clear();
            Offset = ReadClassicSection(Offset);
            // A hybrid file lists the objects that older readers must not
            // see in a stream beside its table; they take the place of the
            // table's free entries, before any older section is read.
            if (FHybridStream != -1) {
                if (!SectionsRead.insert(FHybridStream).second)
                    throw ERefusal("相互参照テーブルの/Prevが循環しています。");
                FSections.push_back(FHybridStream);
                ReadXrefStreamSection(FHybridStream, true);
            }
        }
        if (Offset == -1)
            return;
    }
}

int64_t TPDFAnalyst::ReadClassicSection(int64_t Offset) {
    TFileStream& Stream = *FStream;
    Stream.Seek(Offset);
    char Keyword[4];
    Stream.ReadExact(Keyword, sizeof Keyword);
    if (std::memcmp(Keyword, "xref", 4) != 0)
        Fail("相互参照テーブルの位置が不正です。");

    std::string Token;
    for (;;) {
        ReadToken(Stream, Token);
        const int32_t First = StrToIntDef(Token, -1);
        if (First < 0)
            Fail("相互参照テーブルの先頭オブジェクト番号が不正です。");
        ReadToken(Stream, Token);
        const int32_t Entries = StrToIntDef(Token, -1);
        const int64_t End = int64_t(First) + Entries;
        if (Entries == -1 || End < 0 || End > MaxObjectCount)
            Fail("相互参照テーブルの項目数が不正です。");
        if (FObjectCount == -1 || End > FObjectCount)
            GrowObjectTable(int32_t(End));
        SkipSpaces(Stream);
        ReadXrefSubsectionEntries(First, Entries);

        const int64_t BeforeToken = Stream.Position();
        ReadToken(Stream, Token);
        if (Token == "trailer")
            break;
        Stream.Seek(BeforeToken);
    }
    return ReadTrailer();
}

void TPDFAnalyst::GrowObjectTable(int32_t NewCount) {
    try {
        FEntries.resize(size_t(NewCount));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    FObjectCount = NewCount;
}

// Entries are 20 bytes (two line-end bytes) or 19 (one). An entry fills its
// slot only when no newer section has filled it: the chain runs from the
// newest section to the oldest, so the newest entry wins.
void TPDFAnalyst::ReadXrefSubsectionEntries(int32_t First, int32_t Entries) {
    TFileStream& Stream = *FStream;
    char Copy[18];
    for (int32_t I = 0; I < Entries; ++I) {
        const char* Entry = Copy;
        size_t Count;
        const uint8_t* Bytes = Stream.Buffered(Count);
        if (Count >= 20) {
            // The usual case, read in place: the whole entry, and the byte
            // that may follow it, lie in the read buffer.
            Entry = reinterpret_cast<const char*>(Bytes);
            const bool TwoLineEnds =
                (Bytes[18] == '\r' || Bytes[18] == ' ') && (Bytes[19] == '\n' || Bytes[19] == '\r');
            Stream.Seek(Stream.Position() + (TwoLineEnds ? 20 : 19));
        } else {
            Stream.ReadExact(Copy, sizeof Copy);
            const uint8_t LineEnd = Stream.ReadByte();
            if (LineEnd == '\r' || LineEnd == ' ') {
                const uint8_t Second = Stream.ReadByte();
                if (Second != '\n' && Second != '\r')
                    Stream.Seek(Stream.Position() - 1);
            }
        }
        // Some producers end their rows with three bytes (21 in all); the
        // modern reader passes over any further line-end bytes and blanks.
        if (FOptions.Modern) {
            // The entry may lie in the read buffer, which reading on refills.
            if (Entry != Copy) {
                std::memcpy(Copy, Entry, sizeof Copy);
                Entry = Copy;
            }
            uint8_t Next;
            bool More;
            while ((More = Stream.ReadByteCounted(Next)) &&
                   (Next == ' ' || Next == '\r' || Next == '\n'))
                ;
            if (More)
                Stream.Seek(Stream.Position() - 1);
        }
        TXrefEntry& Slot = FEntries[size_t(First) + size_t(I)];
        if (Slot.Kind != TXrefEntry::TKind::Missing)
            continue;
        Slot.Offset = EntryField(Entry);
        if (Slot.Offset == -1)
            Fail("相互参照テーブルの項目数が不正です。");
        Slot.Kind = Entry[17] == 'f' ? TXrefEntry::TKind::Free : TXrefEntry::TKind::InUse;
        if (FOptions.Modern && Slot.Kind == TXrefEntry::TKind::Free)
            FSectionFree.push_back(First + I);
        Slot.Generation = EntryGeneration(Entry);
    }
}

namespace {

// Called just after "/ID": the raw text of a well-formed identifier, an
// array of two strings, from its "[" through its "]"; empty for anything
// else. The position is restored, so that the trailer's keys are read as
// they always were.
std::string ReadDocumentID(TFileStream& Stream) {
    TStreamPositionGuard Guard(Stream);
    try {
        const TPDFValue ID = ReadPDFValue(Stream);
        if (ID.Type != TPDFValue::TType::Array || ID.Items.size() != 2)
            return std::string();
        for (const TPDFValue& Item : ID.Items)
            if (Item.Type != TPDFValue::TType::String)
                return std::string();
        std::string Text(size_t(ID.End - ID.Begin), '\0');
        Stream.Seek(ID.Begin);
        Stream.ReadExact(Text.data(), Text.size());
        return Text;
    } catch (const Exception&) {
        return std::string();
    }
}

// Called just after "/Encrypt": the object number of a reference "n g R";
// -1 for a direct dictionary. The position is restored.
int32_t ReadReferencedNumber(TFileStream& Stream) {
    TStreamPositionGuard Guard(Stream);
    try {
        const TPDFValue Value = ReadPDFValue(Stream);
        if (Value.Type == TPDFValue::TType::Reference && Value.Integer <= INT32_MAX)
            return int32_t(Value.Integer);
    } catch (const Exception&) {
    }
    return -1;
}

// Called just after a key: the raw text of its value; empty for text that
// is no value. The position is restored.
std::string ReadValueText(TFileStream& Stream) {
    TStreamPositionGuard Guard(Stream);
    try {
        const TPDFValue Value = ReadPDFValue(Stream);
        std::string Text(size_t(Value.End - Value.Begin), '\0');
        Stream.Seek(Value.Begin);
        Stream.ReadExact(Text.data(), Text.size());
        return Text;
    } catch (const Exception&) {
        return std::string();
    }
}

} // namespace

int64_t TPDFAnalyst::ReadTrailer() {
    TFileStream& Stream = *FStream;
    SkipSpaces(Stream);
    char Opening[2];
    Stream.ReadExact(Opening, sizeof Opening);
    if (Opening[0] != '<' || Opening[1] != '<')
        Fail("trailerが正しくありません。");

    // Each key is taken from the newest trailer that has it: the chain is
    // read from the newest section on.
    TTrailerKeys& Keys = FTrailer;
    int64_t Previous = -1;
    std::string Token;
    for (;;) {
        ReadToken(Stream, Token);
        if (Token == "startxref")
            return Previous;
        if (Token == "/Root") {
            ReadToken(Stream, Token);
            if (Keys.Root == -1) {
                Keys.Root = StrToIntDef(Token, -1);
                if (Keys.Root == -1)
                    Fail("RootIDの取得に失敗しました。");
            }
        } else if (Token == "/Info") {
            const int64_t BeforeValue = Stream.Position();
            ReadToken(Stream, Token);
            // Some producers write the document information as a direct
            // dictionary; the modern reader keeps its text for the copy.
            if (FOptions.Modern && Token == "<") {
                Stream.Seek(BeforeValue);
                const TPDFValue Value = ReadPDFValue(Stream);
                if (Keys.Info == -1 && Keys.InfoText.empty() &&
                    Value.Type == TPDFValue::TType::Dictionary) {
                    Keys.InfoText.resize(size_t(Value.End - Value.Begin));
                    TStreamPositionGuard Guard(Stream);
                    Stream.Seek(Value.Begin);
                    Stream.ReadExact(Keys.InfoText.data(), Keys.InfoText.size());
                }
                continue;
            }
            if (Keys.Info == -1) {
                Keys.Info = StrToIntDef(Token, -1);
                if (Keys.Info == -1)
                    Fail("InfoIDの取得に失敗しました。");
            }
        } else if (Token == "/Prev") {
            ReadToken(Stream, Token);
            Previous = StrToIntDef(Token, -1);
            if (Previous == -1)
                Fail("PrevIDの取得に失敗しました。");
        } else if (Token == "/Size") {
            if (Keys.Size == -1) {
                // A look only: the token loop reads the value again.
                TStreamPositionGuard Guard(Stream);
                ReadToken(Stream, Token);
                Keys.Size = StrToIntDef(Token, -1);
            }
        } else if (Token == "/ID") {
            // Only the newest trailer that has the key counts, well-formed or not.
            if (!Keys.IDRead) {
                Keys.IDRead = true;
                Keys.ID = ReadDocumentID(Stream);
            }
        } else if (Token == "/Encrypt") {
            if (!Keys.Encrypt) {
                Keys.EncryptID = ReadReferencedNumber(Stream);
                if (FOptions.Modern)
                    Keys.EncryptText = ReadValueText(Stream);
            }
            Keys.Encrypt = true;
        } else if (Token == "/XRefStm") {
            // A hybrid file keeps some objects only in a cross-reference
            // stream, which the classic reader does not read: copying it
            // would silently drop them.
            if (!FOptions.Modern)
                Fail("このファイルは未対応の形式です。");
            ReadToken(Stream, Token);
            FHybridStream = StrToIntDef(Token, -1);
            if (FHybridStream < 0)
                Fail("相互参照ストリームの位置が不正です。");
        }
    }
}

} // namespace quirla
