// The cross-reference reader: the chain of classic xref sections and their
// trailers, from the newest to the oldest, into the object table.
#include "Convert.h"
#include "Exceptions.h"
#include "PDFAnalyst.h"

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

} // namespace

// Reads the section at Offset, then follows /Prev to the older sections. The
// chain is walked in a loop, not by recursion, so that a long chain of
// incremental updates cannot exhaust the stack.
void TPDFAnalyst::ReadXrefSection(int32_t Offset) {
    // A /Prev that leads back to a section already read would never end.
    std::unordered_set<int32_t> SectionsRead;
    TFileStream& Stream = *FStream;
    std::string Token;
    for (;;) {
        if (!SectionsRead.insert(Offset).second)
            Fail("相互参照テーブルの/Prevが循環しています。");
        if (Offset < 0)
            Fail("相互参照テーブルの位置が不正です。");
        Stream.Seek(Offset);
        char Keyword[4];
        Stream.ReadExact(Keyword, sizeof Keyword);
        if (std::memcmp(Keyword, "xref", 4) != 0)
            Fail("相互参照テーブルの位置が不正です。");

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

        int32_t Previous = -1;
        ReadTrailer(Previous);
        if (Previous == -1)
            return;
        Offset = Previous;
    }
}

void TPDFAnalyst::GrowObjectTable(int32_t NewCount) {
    try {
        FObjectOffsets.resize(size_t(NewCount), -1);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    FFreeObjects->SetSize(NewCount);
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
        int32_t& Slot = FObjectOffsets[size_t(First) + size_t(I)];
        if (Slot != -1)
            continue;
        Slot = EntryField(Entry);
        if (Slot == -1)
            Fail("相互参照テーブルの項目数が不正です。");
        if (Entry[17] == 'f')
            FFreeObjects->SetBit(First + I);
    }
}

namespace {

// The file identifier is two short strings; anything longer is no identifier
// any producer writes, and is not held in memory.
constexpr size_t MaxDocumentIDText = 1024;

bool IsPdfWhiteSpace(uint8_t B) {
    return B == ' ' || B == '\n' || B == '\r' || B == '\t' || B == '\f' || B == '\0';
}

// Reads the bytes of an /ID value: "[", two strings (literal or hexadecimal),
// "]", with white space between them. Returns false for anything else.
class TDocumentIDReader {
public:
    explicit TDocumentIDReader(TFileStream& Stream) : FStream(Stream) {}

    bool Read() {
        if (NextAfterSpaces() != '[')
            return false;
        for (int I = 0; I < 2; ++I)
            if (!ReadString())
                return false;
        return NextAfterSpaces() == ']';
    }
    const std::string& Text() const { return FText; }

private:
    // The next byte, kept in the text; -1 at the end of the file or past
    // the bound, and every read after that fails too.
    int Next() {
        uint8_t B;
        if (FText.size() >= MaxDocumentIDText || !FStream.ReadByteCounted(B)) {
            FFailed = true;
            return -1;
        }
        FText.push_back(char(B));
        return B;
    }
    int NextAfterSpaces() {
        int B = Next();
        while (B >= 0 && IsPdfWhiteSpace(uint8_t(B)))
            B = Next();
        return B;
    }
    bool ReadString() {
        const int Opening = NextAfterSpaces();
        if (Opening == '(')
            return ReadLiteralString();
        if (Opening == '<')
            return ReadHexString();
        return false;
    }
    // Balanced parentheses, a backslash escaping the byte after it.
    bool ReadLiteralString() {
        int Depth = 1;
        while (Depth > 0) {
            const int B = Next();
            if (B < 0)
                return false;
            if (B == '\\')
                Next();
            else if (B == '(')
                ++Depth;
            else if (B == ')')
                --Depth;
        }
        return !FFailed;
    }
    bool ReadHexString() {
        for (;;) {
            const int B = Next();
            if (B == '>')
                return true;
            if (B < 0 || !(std::isxdigit(B) || IsPdfWhiteSpace(uint8_t(B))))
                return false;
        }
    }

    TFileStream& FStream;
    std::string FText;
    bool FFailed = false;
};

} // namespace

// Called just after "/ID": the raw text of a well-formed identifier from its
// "[" through its "]", or empty. The position is restored, so that the
// trailer's keys are read as they always were.
std::string TPDFAnalyst::ReadDocumentID(TFileStream& Stream) {
    TStreamPositionGuard Guard(Stream);
    TDocumentIDReader Reader(Stream);
    if (!Reader.Read())
        return std::string();
    const std::string& Text = Reader.Text();
    return Text.substr(Text.find('['));
}

void TPDFAnalyst::ReadTrailer(int32_t& Previous) {
    TFileStream& Stream = *FStream;
    SkipSpaces(Stream);
    char Opening[2];
    Stream.ReadExact(Opening, sizeof Opening);
    if (Opening[0] != '<' || Opening[1] != '<')
        Fail("trailerが正しくありません。");

    std::string Token;
    for (;;) {
        ReadToken(Stream, Token);
        if (Token == "startxref")
            return;
        if (Token == "/Root") {
            ReadToken(Stream, Token);
            if (FRootID == -1) {
                FRootID = StrToIntDef(Token, -1);
                if (FRootID == -1)
                    Fail("RootIDの取得に失敗しました。");
            }
        } else if (Token == "/Info") {
            ReadToken(Stream, Token);
            if (FInfoID == -1) {
                FInfoID = StrToIntDef(Token, -1);
                if (FInfoID == -1)
                    Fail("InfoIDの取得に失敗しました。");
            }
        } else if (Token == "/Prev") {
            ReadToken(Stream, Token);
            Previous = StrToIntDef(Token, -1);
            if (Previous == -1)
                Fail("PrevIDの取得に失敗しました。");
        } else if (Token == "/ID") {
            // Only the newest trailer that has the key counts, well-formed or not.
            if (!FIDRead) {
                FIDRead = true;
                FDocumentID = ReadDocumentID(Stream);
            }
        } else if (Token == "/Encrypt") {
            FEncrypted = true;
        } else if (Token == "/XRefStm") {
            // A hybrid file keeps some objects only in a cross-reference
            // stream, which this reader does not read: copying it would
            // silently drop them.
            Fail("このファイルは未対応の形式です。");
        }
    }
}

} // namespace quirla
