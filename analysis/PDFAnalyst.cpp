// The document analyser: opening a file, checking its header and end marker,
// and reading the catalog and the page count.
#include "PDFAnalyst.h"
#include "Convert.h"
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectScan.h"
#include "ObjectStreamCache.h"
#include "ObjectStreamPrefetch.h"
#include "StreamDecode.h"

#include <algorithm>
#include <cstring>

namespace quirla {

namespace {

// Offsets are signed 32-bit numbers throughout, so a larger file cannot be
// addressed; it is refused rather than misread.
constexpr int64_t MaxSourceSize = int64_t(INT32_MAX) + 1;

uint8_t ByteAt(TFileStream& Stream, int64_t Position) {
    Stream.Seek(Position);
    return Stream.ReadByte();
}

} // namespace

TPDFAnalyst::TPDFAnalyst() = default;

TPDFAnalyst::~TPDFAnalyst() = default;

void TPDFAnalyst::Clear() {
    // First: its thread reads the object table.
    FPrefetch.reset();
    FEntries = std::vector<TXrefEntry>();
    FStream.reset();
    FTrailer = TTrailerKeys();
    FStartXref = -1;
    FSections.clear();
    FVersion.clear();
    FFailed = false;
    FObjectCount = FPageCount = FFirstPageID = FFirstPagesID = -1;
    FMediaBox = TPDFRect();
    FIntegerObjects.clear();
    FInheritedRotate.clear();
    FLastInheritedRotate = {-1, 0};
    FOptions = TLoadOptions();
    FRebuilt = FRepairable = false;
    FXrefStreamObjects.clear();
    FHybridStream = -1;
    FSectionFree.clear();
    FObjectStreams.reset();
    FSignatures = TSignatures();
    FSignaturesRead = false;
    FSecurity.reset();
    FNotePageShapes = FForgoPageShapes = FForgoPrefetch = FAwaitPrefetch = false;
    FPageShapes.clear();
    FPageShapeIndex.clear();
    FPageTreeNodes.clear();
}

void TPDFAnalyst::Fail(const std::string& Message) {
    if (FRepairable)
        throw Exception(Message);
    Clear();
    FFailed = true;
    throw Exception(Message);
}

void TPDFAnalyst::LoadFromFile(const std::string& FileName, TLoadOptions Options) {
    Clear();
    LoadFromStream(TFileStream::OpenForReading(FileName), Options);
}

void TPDFAnalyst::LoadFromStream(std::unique_ptr<TFileStream> Stream, TLoadOptions Options) {
    Clear();
    FOptions = Options;
    FObjectStreams = std::make_unique<TObjectStreamCache>();
    FStream = std::move(Stream);
    Analyze(*FStream);
}

void TPDFAnalyst::Analyze(TFileStream& Stream) {
    const int64_t Size = Stream.Size();
    if (Size >= MaxSourceSize)
        Fail("このファイルは大きすぎます。2GB以上のファイルには対応していません。");
    if (Size < 5)
        Fail("このファイルは壊れています");

    char Header[5];
    Stream.ReadExact(Header, sizeof Header);
    if (std::memcmp(Header, "%PDF-", 5) != 0 && FOptions.Modern) {
        // The modern reader finds a header after some junk or a byte-order
        // mark; the offsets then either count from the file's start, or the
        // table is rebuilt.
        std::string Start(size_t(limits::MaxJunkBeforeHeader + 5), '\0');
        Stream.Seek(0);
        Start.resize(Stream.ReadCounted(Start.data(), Start.size()));
        const size_t At = Start.find("%PDF-");
        if (At != std::string::npos) {
            std::memcpy(Header, "%PDF-", 5);
            Stream.Seek(int64_t(At) + 5);
        }
    }
    if (std::memcmp(Header, "%PDF-", 5) != 0)
        Fail("このファイルはPDFファイルではありません。");
    ReadToken(Stream, FVersion);
    if (FVersion.size() < 3)
        Fail("このファイルはPDFファイルではありません。");
    // The major and minor digit, read together: 1.4 gives 14, 1.10 gives 11.
    const char VersionDigits[] = {FVersion[0], FVersion[2]};
    const int32_t Digits = StrToIntDef(std::string_view(VersionDigits, 2), 99);
    // The modern reader takes every version up to 2.0.
    if (FOptions.Modern ? !(Digits >= 10 && Digits <= 20) || FVersion[1] != '.' : Digits >= 15)
        Fail("このファイルは未対応の形式です。");

    // The modern reader rebuilds the object table from the file itself when
    // its cross-reference information cannot be used; refusals stand.
    FRepairable = FOptions.Modern;
    try {
        const int32_t XrefOffset = ReadOffsetBeforeEOF(Stream);

        ReadXrefChain(XrefOffset);
        if (FTrailer.Root == -1)
            Fail("RootIDが正確に取得できませんでした。");
        if (FOptions.Modern)
            CheckEntries();
    } catch (const ERefusal& E) {
        FRepairable = false;
        Fail(E.Message());
    } catch (const Exception&) {
        if (!FOptions.Modern)
            throw;
        try {
            RebuildXref();
        } catch (const Exception& E) {
            FRepairable = false;
            Fail(E.Message());
        }
    }
    FRepairable = false;
    if (FTrailer.Root == -1)
        Fail("RootIDが正確に取得できませんでした。");
    if (FOptions.Modern && FTrailer.Encrypt) {
        try {
            OpenSecurityHandler();
        } catch (const EPasswordRequired&) {
            Clear();
            FFailed = true;
            throw;
        } catch (const Exception& E) {
            Fail(E.Message());
        }
    }
    // Checked or not needed: the password goes (a TSecret wipes itself).
    FOptions.Password.reset();
    ReadCatalog();
    if (FFirstPagesID == -1)
        Fail("FirstPagesIDが正確に取得できませんでした。");
    ReadPageCount();
    FindFirstPage();
}

// The end marker "%%EOF" must be the last bytes apart from white space, and
// the number before it is the offset of the newest cross-reference section.
int32_t TPDFAnalyst::ReadOffsetBeforeEOF(TFileStream& Stream) {
    // The file starts with "%PDF-", so the backward scans meet a byte that
    // is not white space before they could pass the first byte.
    int64_t Last = Stream.Size() - 1;
    while (IsWhiteSpace(ByteAt(Stream, Last)))
        --Last;
    char Marker[5];
    Stream.Seek(Last - 4);
    Stream.ReadExact(Marker, sizeof Marker);
    if (std::memcmp(Marker, "%%EOF", 5) != 0 && FOptions.Modern) {
        // Bytes after the marker: the modern reader takes the last marker
        // in the file's tail.
        const int64_t From = std::max<int64_t>(0, Stream.Size() - limits::MaxBytesAfterEOF - 5);
        std::string Tail(size_t(Stream.Size() - From), '\0');
        Stream.Seek(From);
        Stream.ReadExact(Tail.data(), Tail.size());
        const size_t At = Tail.rfind("%%EOF");
        if (At != std::string::npos && At >= 5) {
            Last = From + int64_t(At) + 4;
            std::memcpy(Marker, "%%EOF", 5);
        }
    }
    if (std::memcmp(Marker, "%%EOF", 5) != 0)
        Fail("%%EOFがありません。");

    int64_t End = Last - 4; // one past the number's last byte
    while (End > 0 && IsWhiteSpace(ByteAt(Stream, End - 1)))
        --End;
    int64_t Start = End;
    while (Start > 0 && !IsWhiteSpace(ByteAt(Stream, Start - 1)))
        --Start;

    // The number is the whole run of bytes before the marker. Its leading
    // zeros are passed over here, so that an absurdly long run is converted
    // like any other without being held in memory.
    std::string Text;
    int64_t Position = Start;
    if (Position < End && (ByteAt(Stream, Position) == '+' || ByteAt(Stream, Position) == '-'))
        Text.push_back(char(ByteAt(Stream, Position++)));
    while (Position < End - 1 && ByteAt(Stream, Position) == '0')
        ++Position;
    if (End - Position > 16)
        Fail("相互参照テーブルの位置を正確に取得できませんでした。");
    while (Position < End)
        Text.push_back(char(ByteAt(Stream, Position++)));
    const int32_t Offset = StrToIntDef(Text, -1);
    if (Offset == -1)
        Fail("相互参照テーブルの位置を正確に取得できませんでした。");
    return Offset;
}

void TPDFAnalyst::ReadCatalog() {
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObjectHeader(FTrailer.Root, true);
    std::string Token;
    ScanObject(*this, Stream, false, Token, [&](std::string_view Key) {
        if (Key == "/Pages") {
            ReadToken(Stream, Token);
            // A catalog without "endobj" ends where the next object's header
            // begins: a number that begins one is no value of its own, and
            // a copy, which ends the catalog there, would lack it.
            if (StartsObjectHeader(Stream, Token)) {
                FFirstPagesID = -1;
                return false;
            }
            FFirstPagesID = StrToIntDef(Token, -1);
        }
        return true;
    });
}

void TPDFAnalyst::ReadPageCount() {
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObjectHeader(FFirstPagesID, true);
    // Only comments are passed over here: strings and stream data of the root
    // page-tree node are read as tokens.
    std::string Spare;
    TObjectHeaderWatch Headers(false);
    for (;;) {
        // The root of a flat tree holds thousands of /Kids references: those
        // that lie whole in the read buffer are passed in one go, and every
        // other token is read as a view.
        int64_t LastStarts[2];
        if (PassBufferedReferences(
                Stream, [](int32_t) {}, LastStarts)) {
            Headers.Note(LastStarts[0]);
            Headers.Note(LastStarts[1]);
        }
        const std::string_view Token = ReadTokenView(Stream, Spare);
        if (Token == "endobj" || (Token == "obj" && Headers.EndsHeader(Stream)))
            break;
        // A token cut at MaxTokenLength has lost where it began.
        Headers.Note(Token.size() < MaxTokenLength ? Stream.Position() - int64_t(Token.size())
                                                   : -1);
        if (Token == "%")
            SkipLine(Stream);
        else if (Token == "/Count")
            FPageCount = ReadIntegerValue(Stream);
    }
}

} // namespace quirla
