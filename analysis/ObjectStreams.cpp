// The modern reader's object streams: objects stored one after another in
// the decoded data of a stream, found through their cross-reference entries
// (stream number and index), and handed to every reader as an in-memory
// stream of their own, "ID 0 obj\n<text>\nendobj\n", so that the readers of
// top-level objects read them unchanged.
#include "Convert.h"
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectReader.h"
#include "ObjectStreamCache.h"
#include "ObjectStreamPrefetch.h"
#include "PDFAnalyst.h"
#include "StreamDecode.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace quirla {

namespace {

using TType = TPDFValue::TType;

// What an object's copy holds around its text: "ID 0 obj\n<text>\nendobj\n".
constexpr std::string_view CopyHeaderEnd = " 0 obj\n", CopyEnd = "\nendobj\n";

[[noreturn]] void Unreadable(int32_t ID) {
    throw Exception("オブジェクト " + std::to_string(ID) + " を読み取れません。");
}

// The header of an object stream: pairs of object number and offset
// (counted from /First), separated by white space.
std::vector<std::pair<int64_t, int64_t>> ReadPairs(std::string_view Header, int64_t N) {
    std::vector<std::pair<int64_t, int64_t>> Pairs;
    size_t I = 0;
    auto Number = [&](int64_t& Value) {
        while (I < Header.size() && IsPdfWhiteSpace(uint8_t(Header[I])))
            ++I;
        const size_t Start = I;
        Value = 0;
        while (I < Header.size() && Header[I] >= '0' && Header[I] <= '9' && I - Start < 12)
            Value = Value * 10 + (Header[I++] - '0');
        return I > Start;
    };
    for (int64_t K = 0; K < N; ++K) {
        int64_t ID, Offset;
        if (!Number(ID) || !Number(Offset))
            break;
        Pairs.emplace_back(ID, Offset);
    }
    return Pairs;
}

} // namespace

TFileStream& TPDFAnalyst::SeekToObject(int32_t ID) {
    if (!IsCompressedObject(ID)) {
        FStream->Seek(ObjectOffset(ID));
        return *FStream;
    }
    auto& Held = FObjectStreams->Held;
    for (auto It = Held.begin(); It != Held.end(); ++It)
        if (It->first == ID) {
            Held.splice(Held.end(), Held, It);
            Held.back().second->Seek(0);
            return *Held.back().second;
        }
    // Every page of a file with object streams passes here: once all copies
    // are out, the one asked for longest ago is filled again, which costs
    // no allocation.
    if (Held.size() < limits::HeldObjectCopies) {
        Held.emplace_back(ID, CopyOfObject(ID));
    } else {
        CopyObjectInto(ID, *Held.front().second);
        Held.front().first = ID;
        Held.splice(Held.end(), Held, Held.begin());
    }
    return *Held.back().second;
}

std::unique_ptr<TFileStream> TPDFAnalyst::CopyOfObject(int32_t ID) {
    std::unique_ptr<TFileStream> Copy = TFileStream::OverBytes({});
    CopyObjectInto(ID, *Copy);
    return Copy;
}

void TPDFAnalyst::CopyObjectInto(int32_t ID, TFileStream& Copy) {
    // Its text is found before Copy is touched: an object that cannot be
    // read leaves Copy as it was.
    const std::string_view Text = CompressedObjectText(ID);
    char Number[16];
    const auto Written = std::to_chars(Number, Number + sizeof Number, ID);
    Copy.Refill(
        {std::string_view(Number, size_t(Written.ptr - Number)), CopyHeaderEnd, Text, CopyEnd});
}

char* TPDFAnalyst::ObjectTextForScan(int32_t ID, size_t& Count, int64_t& Start) {
    const TObjectText Object = ObjectTextInItsStream(ID);
    // The stream the text was just found in, from the cache.
    const TDecodedObjectStream& Decoded =
        DecodedObjectStream(int32_t(FEntries[size_t(ID)].Offset), ID);
    // The text that ends the data has no byte after it to mark.
    if (Object.Text.data() + Object.Text.size() >= Decoded.Data.data() + Decoded.Data.size())
        return nullptr;
    Count = Object.Text.size();
    Start = Object.Start;
    // The cache holds the decoded streams; only its views are const.
    return const_cast<char*>(Object.Text.data());
}

TPDFAnalyst::TObjectText TPDFAnalyst::ObjectTextInItsStream(int32_t ID) {
    TObjectText Result;
    Result.Text = CompressedObjectText(ID);
    char Number[16];
    Result.Start = std::to_chars(Number, Number + sizeof Number, ID).ptr - Number +
                   int64_t(CopyHeaderEnd.size());
    Result.CopySize = Result.Start + int64_t(Result.Text.size() + CopyEnd.size());
    return Result;
}

std::string_view TPDFAnalyst::CompressedObjectText(int32_t ID) {
    const TXrefEntry& Entry = FEntries[size_t(ID)];
    const TDecodedObjectStream& Decoded = DecodedObjectStream(int32_t(Entry.Offset), ID);
    if (Entry.Index >= Decoded.Objects.size() || Decoded.Objects[Entry.Index].ID != ID)
        Unreadable(ID);
    const TDecodedObjectStream::TObject& Item = Decoded.Objects[Entry.Index];
    return std::string_view(Decoded.Data).substr(Item.Begin, Item.End - Item.Begin);
}

const TDecodedObjectStream& TPDFAnalyst::DecodedObjectStream(int32_t Number, int32_t ID) {
    auto& Cache = *FObjectStreams;
    if (Cache.Last && Cache.Last->Number == Number)
        return *Cache.Last;
    const auto Found = Cache.ByNumber.find(Number);
    if (Found != Cache.ByNumber.end()) {
        Cache.Last = &*Found->second;
        return *Found->second;
    }
    if (FPrefetch)
        if (std::optional<TDecodedObjectStream> Ready = FPrefetch->Take(Number))
            return KeepDecodedObjectStream(std::move(*Ready));
    // The data of an encrypted file's object streams is encrypted as a
    // whole (the strings inside are plain): it needs the key.
    if (FTrailer.Encrypt) {
        OpenSecurityHandler();
        if (!FSecurity || !FSecurity->HasKey())
            throw EPasswordRequired("このファイルはパスワードで保護されています。ページを読むには"
                                    "パスワードが必要です。");
    }
    TStreamPositionGuard Guard(*FStream);
    return KeepDecodedObjectStream(DecodeObjectStream(*FStream, Number, ID, false));
}

TDecodedObjectStream TPDFAnalyst::DecodeObjectStream(TFileStream& Stream, int32_t Number,
                                                     int32_t ID, bool Alone) {
    TDecodedObjectStream Decoded;
    Decoded.Number = Number;
    // The object stream itself must be a top-level object: one inside
    // another could nest without end.
    if (!IsValidObjectID(Number) || FEntries[size_t(Number)].Kind != TXrefEntry::TKind::InUse ||
        ObjectOffset(Number) < 0)
        Unreadable(ID);
    Stream.Seek(ObjectOffset(Number));
    std::string Token;
    ReadToken(Stream, Token);
    if (Token != std::to_string(Number))
        Unreadable(ID);
    ReadToken(Stream, Token);
    const int32_t Generation = StrToIntDef(Token, 0);
    ReadToken(Stream, Token);
    if (Token != "obj")
        Unreadable(ID);
    const TPDFValue Dictionary = ReadPDFValue(Stream);
    const TPDFValue* Type = Dictionary.Find("Type");
    const TPDFValue* N = Dictionary.Find("N");
    const TPDFValue* First = Dictionary.Find("First");
    const TPDFValue* Length = Dictionary.Find("Length");
    if (!Type || Type->Type != TType::Name || Type->Text != "ObjStm" || !N || !N->IsInteger() ||
        !First || !First->IsInteger() || !Length)
        throw Exception("オブジェクトストリーム " + std::to_string(Number) +
                        " が正しくありません。");
    int64_t Bytes = Length->Integer;
    if (Length->Type == TType::Reference) {
        // Its /Length may live in another object, but not inside an
        // object stream, which would have to be decoded first. Read alone,
        // the stream leaves that to the walk: the value is read through
        // the analyser's own stream and kept in its table.
        if (Alone || Length->Integer > INT32_MAX || IsCompressedObject(int32_t(Length->Integer)))
            Unreadable(ID);
        const int64_t After = Stream.Position();
        Stream.Seek(Length->Begin);
        Bytes = ReadIntegerValue(Stream);
        Stream.Seek(After);
    } else if (!Length->IsInteger()) {
        Unreadable(ID);
    }
    ReadToken(Stream, Token);
    if (Token != "stream")
        Unreadable(ID);
    SkipStreamLineEnd(Stream);
    Decoded.Data =
        ReadStreamData(Stream, Dictionary, Bytes,
                       Alone ? limits::MaxPrefetchedObjectStream : limits::MaxDecodedStream,
                       FTrailer.Encrypt ? Number : -1, Generation);
    const int64_t Size = int64_t(Decoded.Data.size());
    if (N->Integer < 0 || N->Integer > Size / limits::MinBytesPerObjectPair || First->Integer < 0 ||
        First->Integer > Size)
        throw Exception("オブジェクトストリーム " + std::to_string(Number) +
                        " が正しくありません。");
    const auto Pairs =
        ReadPairs(std::string_view(Decoded.Data).substr(0, size_t(First->Integer)), N->Integer);
    // Each object's text runs to where the next one in the data begins:
    // the next pair's, when the offsets ascend, as writers put them.
    std::vector<int64_t> Starts;
    for (const auto& Pair : Pairs)
        Starts.push_back(Pair.second);
    const bool Ascending =
        std::adjacent_find(Starts.begin(), Starts.end(), std::greater_equal<>()) == Starts.end();
    if (!Ascending)
        std::sort(Starts.begin(), Starts.end());
    Decoded.Objects.reserve(Pairs.size());
    for (size_t K = 0; K < Pairs.size(); ++K) {
        const auto [Object, Offset] = Pairs[K];
        TDecodedObjectStream::TObject Item;
        Item.ID = Object;
        if (Offset <= Size - First->Integer) {
            Item.Begin = size_t(First->Integer + Offset);
            const auto Next = Ascending ? Starts.begin() + std::ptrdiff_t(K + 1)
                                        : std::upper_bound(Starts.begin(), Starts.end(), Offset);
            Item.End = Next == Starts.end() ? size_t(Size)
                                            : size_t(std::min(Size, First->Integer + *Next));
        } else {
            Item.ID = -1; // outside the data: unreadable
        }
        Decoded.Objects.push_back(Item);
    }
    return Decoded;
}

void TPDFAnalyst::StartObjectStreamPrefetch() {
    // An encrypted file's streams need the key, which the analyser reads as
    // it goes; a single core would only take turns at the work.
    if (!FOptions.Modern || FForgoPrefetch || FTrailer.Encrypt || !FObjectStreams ||
        (std::thread::hardware_concurrency() < 2 && !FAwaitPrefetch))
        return;
    // The object streams in the order a walk in number order first wants
    // them, but for those decoded already.
    std::vector<int32_t> Order;
    std::vector<bool> Listed(FEntries.size(), false);
    for (const TXrefEntry& Entry : FEntries) {
        const int64_t Number = Entry.Offset;
        if (Entry.Kind != TXrefEntry::TKind::Compressed || Number < 0 ||
            Number >= int64_t(FEntries.size()) || Listed[size_t(Number)])
            continue;
        Listed[size_t(Number)] = true;
        if (!FObjectStreams->ByNumber.count(int32_t(Number)))
            Order.push_back(int32_t(Number));
    }
    if (Order.size() < limits::MinPrefetchedObjectStreams)
        return;
    std::unique_ptr<TFileStream> Twin = FStream->OpenTwin();
    if (!Twin)
        return;
    try {
        FPrefetch = std::make_unique<TObjectStreamPrefetch>(
            std::move(Order), std::move(Twin), [this](TFileStream& Stream, int32_t Number) {
                return DecodeObjectStream(Stream, Number, Number, true);
            });
    } catch (const std::system_error&) {
        // No thread to be had: the walk decodes alone.
        return;
    }
    if (FAwaitPrefetch)
        FPrefetch->AwaitReady();
}

const TDecodedObjectStream& TPDFAnalyst::KeepDecodedObjectStream(TDecodedObjectStream Decoded) {
    auto& Cache = *FObjectStreams;
    const int32_t Number = Decoded.Number;
    Cache.Bytes += Decoded.Data.size();
    Cache.Streams.push_back(std::move(Decoded));
    Cache.ByNumber[Number] = std::prev(Cache.Streams.end());
    while (Cache.Bytes > limits::MaxCachedObjectStreams && Cache.Streams.size() > 1) {
        Cache.Bytes -= Cache.Streams.front().Data.size();
        Cache.ByNumber.erase(Cache.Streams.front().Number);
        Cache.Streams.pop_front();
    }
    Cache.Last = &Cache.Streams.back();
    return Cache.Streams.back();
}

} // namespace quirla
