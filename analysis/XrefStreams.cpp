// The modern reader's cross-reference streams: a stream object whose data
// holds one row of binary fields per object number, and whose dictionary
// is the section's trailer.
#include "Convert.h"
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"
#include "StreamDecode.h"

#include <utility>

namespace quirla {

namespace {

constexpr int64_t MaxObjectCount = 8388607; // as for classic tables

using TType = TPDFValue::TType;

// The raw text of Value, as it stands in Stream. The position is restored.
std::string RawText(TFileStream& Stream, const TPDFValue& Value) {
    TStreamPositionGuard Guard(Stream);
    std::string Text(size_t(Value.End - Value.Begin), '\0');
    Stream.Seek(Value.Begin);
    Stream.ReadExact(Text.data(), Text.size());
    return Text;
}

uint64_t Field(const std::string& Data, size_t& At, int64_t Width) {
    uint64_t Value = 0;
    for (int64_t I = 0; I < Width; ++I)
        Value = Value << 8 | uint8_t(Data[At++]);
    return Value;
}

} // namespace

int64_t TPDFAnalyst::ReadXrefStreamSection(int64_t Offset, bool Hybrid) {
    TFileStream& Stream = *FStream;
    Stream.Seek(Offset);
    std::string Token;
    ReadToken(Stream, Token);
    const int32_t Number = StrToIntDef(Token, -1);
    ReadToken(Stream, Token);
    const int32_t Generation = StrToIntDef(Token, -1);
    ReadToken(Stream, Token);
    if (Number < 0 || Generation < 0 || Token != "obj")
        Fail("相互参照テーブルの位置が不正です。");
    const TPDFValue Dictionary = ReadPDFValue(Stream);
    const TPDFValue* Type = Dictionary.Find("Type");
    if (!Type || Type->Type != TType::Name || Type->Text != "XRef")
        Fail("相互参照テーブルの位置が不正です。");
    ReadToken(Stream, Token);
    if (Token != "stream")
        Fail("相互参照ストリームが正しくありません。");
    SkipStreamLineEnd(Stream);
    // Its /Length cannot name another object: no table is there yet to find it.
    const TPDFValue* Length = Dictionary.Find("Length");
    if (!Length || !Length->IsInteger())
        Fail("相互参照ストリームの/Lengthが正しくありません。");
    const std::string Data =
        ReadStreamData(Stream, Dictionary, Length->Integer, limits::MaxDecodedStream);

    const TPDFValue* W = Dictionary.Find("W");
    if (!W || W->Type != TType::Array || W->Items.size() != 3)
        Fail("相互参照ストリームの/Wが正しくありません。");
    int64_t Widths[3];
    int64_t RowWidth = 0;
    for (size_t I = 0; I < 3; ++I) {
        const TPDFValue& Item = W->Items[I];
        if (!Item.IsInteger() || Item.Integer < 0 || Item.Integer > limits::MaxXrefFieldWidth)
            Fail("相互参照ストリームの/Wが正しくありません。");
        Widths[I] = Item.Integer;
        RowWidth += Item.Integer;
    }
    if (RowWidth == 0)
        Fail("相互参照ストリームの/Wが正しくありません。");
    const TPDFValue* Size = Dictionary.Find("Size");
    if (!Size || !Size->IsInteger() || Size->Integer < 0 || Size->Integer > MaxObjectCount)
        Fail("相互参照ストリームの/Sizeが正しくありません。");

    // The subsections: /Index pairs of first number and count, or one from
    // 0 through /Size.
    std::vector<std::pair<int64_t, int64_t>> Ranges;
    const TPDFValue* Index = Dictionary.Find("Index");
    if (Index) {
        if (Index->Type != TType::Array || Index->Items.size() % 2 != 0)
            Fail("相互参照ストリームの/Indexが正しくありません。");
        for (size_t I = 0; I < Index->Items.size(); I += 2) {
            const TPDFValue& First = Index->Items[I];
            const TPDFValue& Count = Index->Items[I + 1];
            // Each range must lie within the numbers the format allows, so
            // that no claim can grow the object table past them.
            if (!First.IsInteger() || !Count.IsInteger() || First.Integer < 0 ||
                Count.Integer < 0 || First.Integer > MaxObjectCount ||
                Count.Integer > MaxObjectCount - First.Integer)
                Fail("相互参照ストリームの/Indexが正しくありません。");
            Ranges.emplace_back(First.Integer, Count.Integer);
        }
    } else {
        Ranges.emplace_back(0, Size->Integer);
    }

    // In a hybrid file the stream's entries replace the free entries of the
    // table it accompanies; those are opened for it here and closed again
    // where it has nothing.
    std::vector<std::pair<int32_t, TXrefEntry>> Opened;
    if (Hybrid)
        for (int32_t ID : FSectionFree) {
            Opened.emplace_back(ID, FEntries[size_t(ID)]);
            FEntries[size_t(ID)] = TXrefEntry();
        }

    size_t At = 0;
    for (const auto& [First, Count] : Ranges) {
        if (uint64_t(Count) * uint64_t(RowWidth) > Data.size() - At)
            Fail("相互参照ストリームのデータが足りません。");
        if (FObjectCount == -1 || First + Count > FObjectCount)
            GrowObjectTable(int32_t(First + Count));
        for (int64_t I = 0; I < Count; ++I) {
            // A type field of width 0 means every row is an object in use.
            const uint64_t Kind = Widths[0] == 0 ? 1 : Field(Data, At, Widths[0]);
            const uint64_t Second = Field(Data, At, Widths[1]);
            const uint64_t Third = Field(Data, At, Widths[2]);
            TXrefEntry& Slot = FEntries[size_t(First + I)];
            if (Slot.Kind != TXrefEntry::TKind::Missing)
                continue;
            switch (Kind) {
            case 0:
                Slot.Kind = TXrefEntry::TKind::Free;
                Slot.Offset = int64_t(std::min<uint64_t>(Second, INT32_MAX));
                Slot.Generation = uint16_t(std::min<uint64_t>(Third, 65535));
                break;
            case 1:
                Slot.Kind = TXrefEntry::TKind::InUse;
                // An offset the file cannot have is no offset at all.
                Slot.Offset = Second > uint64_t(INT32_MAX) ? -1 : int64_t(Second);
                Slot.Generation = uint16_t(std::min<uint64_t>(Third, 65535));
                break;
            case 2:
                if (Second > uint64_t(MaxObjectCount) || Third > uint64_t(INT32_MAX))
                    Fail("相互参照ストリームの項目が正しくありません。");
                Slot.Kind = TXrefEntry::TKind::Compressed;
                Slot.Offset = int64_t(Second);
                Slot.Index = uint32_t(Third);
                break;
            default:
                // Row types the format may add later stand for the null
                // object: nothing to read, as for a free number.
                Slot.Kind = TXrefEntry::TKind::Free;
                Slot.Offset = 0;
                break;
            }
        }
    }
    for (const auto& [ID, Entry] : Opened)
        if (FEntries[size_t(ID)].Kind == TXrefEntry::TKind::Missing)
            FEntries[size_t(ID)] = Entry;
    FXrefStreamObjects.push_back(Number);
    if (Hybrid)
        return -1;

    // The dictionary is the section's trailer; each key from the newest.
    TTrailerKeys& Keys = FTrailer;
    if (const TPDFValue* Root = Dictionary.Find("Root"); Root && Keys.Root == -1) {
        if (Root->Type != TType::Reference || Root->Integer > INT32_MAX)
            Fail("RootIDの取得に失敗しました。");
        Keys.Root = int32_t(Root->Integer);
    }
    if (const TPDFValue* Info = Dictionary.Find("Info"); Info && Keys.Info == -1) {
        if (Info->Type == TType::Reference && Info->Integer <= INT32_MAX)
            Keys.Info = int32_t(Info->Integer);
        else if (Info->Type == TType::Dictionary && Keys.InfoText.empty())
            Keys.InfoText = RawText(Stream, *Info);
    }
    if (Keys.Size == -1)
        Keys.Size = int32_t(Size->Integer);
    if (const TPDFValue* ID = Dictionary.Find("ID"); ID && !Keys.IDRead) {
        Keys.IDRead = true;
        bool TwoStrings = ID->Type == TType::Array && ID->Items.size() == 2;
        for (const TPDFValue& Item : ID->Items)
            TwoStrings = TwoStrings && Item.Type == TType::String;
        if (TwoStrings)
            Keys.ID = RawText(Stream, *ID);
    }
    if (const TPDFValue* Encrypt = Dictionary.Find("Encrypt")) {
        if (!Keys.Encrypt && Encrypt->Type == TType::Reference && Encrypt->Integer <= INT32_MAX)
            Keys.EncryptID = int32_t(Encrypt->Integer);
        if (!Keys.Encrypt)
            Keys.EncryptText = RawText(Stream, *Encrypt);
        Keys.Encrypt = true;
    }
    const TPDFValue* Prev = Dictionary.Find("Prev");
    if (!Prev)
        return -1;
    if (!Prev->IsInteger() || Prev->Integer < 0)
        Fail("PrevIDの取得に失敗しました。");
    return Prev->Integer;
}

} // namespace quirla
