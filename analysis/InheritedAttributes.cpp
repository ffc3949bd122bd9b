// Attributes a page inherits from its ancestors through /Parent: the media
// box and /Rotate; and the media box's rectangle.
#include "Convert.h"
#include "Exceptions.h"
#include "ObjectScan.h"
#include "PDFAnalyst.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace quirla {

namespace {

// A /MediaBox text keeps at most this many bytes; the four numbers of any
// real box fit many times over, and a key without a closing "]" cannot make
// us hold the rest of the file.
constexpr size_t MaxMediaBoxText = 4096;

} // namespace

// Scans object ID for Key (ending the scan there) and for /Parent. The raw
// bytes after a /MediaBox key, through the first "]", go to RawValue; the
// value of any other key is read as ReadIntegerValue reads it into Value.
// Bytes is what the scan of the object read.
bool TPDFAnalyst::ScanForInheritable(int32_t ID, std::string_view Key, int32_t& Parent,
                                     std::string* RawValue, int32_t* Value, int64_t& Bytes) {
    TFileStream& Stream = SeekToObject(ID);
    const int64_t Start = Stream.Position();
    Parent = -1;
    bool Found = false;
    std::string Token;
    ScanObject(*this, Stream, true, Token, [&](std::string_view Name) {
        if (Name == std::string_view("/Parent")) {
            ReadToken(Stream, Token);
            Parent = StrToIntDef(Token, -1);
        } else if (Name == std::string_view("/Kids")) {
            // Nothing looked for lies inside, and a flat tree's root has
            // thousands of kids.
            SkipPlainArray(Stream);
        } else if (Name == Key) {
            Found = true;
            if (RawValue) {
                ReadRawArrayText(Stream, *RawValue);
            } else {
                *Value = ReadIntegerValue(Stream);
            }
            return false;
        }
        return true;
    });
    Bytes = Stream.Position() - Start;
    return Found;
}

// Called just after a key whose value is an array: the raw bytes from the
// stream's position up to and including the first "]". A value given as a
// reference "n g R" is resolved to the array object it names (qpdf writes
// media boxes that way in linearized files); a reference to anything but an
// array, or to an object that cannot be read, gives the empty text.
void TPDFAnalyst::ReadRawArrayText(TFileStream& Stream, std::string& Text) {
    int32_t Referenced = -1;
    {
        TStreamPositionGuard Guard(Stream);
        try {
            std::string Number, Generation, Keyword;
            ReadToken(Stream, Number);
            ReadToken(Stream, Generation);
            ReadToken(Stream, Keyword);
            if (TObjectHeaderWatch::IsUnsignedInteger(Generation) && Keyword == "R")
                Referenced = StrToIntDef(Number, -1);
        } catch (const EReadError&) {
            // Too few tokens for a reference: a direct value.
        }
    }
    auto ReadThroughBracket = [&](TFileStream& From) {
        for (;;) {
            const uint8_t B = From.ReadByte();
            if (Text.size() < MaxMediaBoxText)
                Text.push_back(char(B));
            if (B == ']')
                break;
        }
    };
    if (Referenced == -1) {
        ReadThroughBracket(Stream);
        return;
    }
    if (ObjectOffset(Referenced) < 0 || IsFreeObject(Referenced))
        return;
    try {
        TFileStream& Array = SeekToObject(Referenced);
        SkipObjectHeader(Array);
        SkipSpaces(Array);
        if (Array.ReadByte() != '[')
            return;
        Text.assign(1, '[');
        ReadThroughBracket(Array);
    } catch (const EReadError&) {
        Text.clear();
    }
}

// The /Parent chain is followed in a loop; an ID met twice means a cycle,
// which gives empty text like a chain that ends without a media box.
std::string TPDFAnalyst::GetMediaBoxText(int32_t ID) {
    return GetInheritedBoxText(ID, "/MediaBox");
}

std::string TPDFAnalyst::GetInheritedBoxText(int32_t ID, std::string_view Key) {
    std::string Result;
    if (!IsValidObjectID(ID) || !FStream)
        return Result;
    TStreamPositionGuard Guard(*FStream);
    std::vector<bool> Seen(size_t(FObjectCount), false);
    int64_t Bytes = ByteBudget();
    while (IsValidObjectID(ID) && !Seen[size_t(ID)] && ObjectOffset(ID) >= 0 && Bytes >= 0) {
        Seen[size_t(ID)] = true;
        int32_t Parent;
        int64_t Scanned;
        if (ScanForInheritable(ID, Key, Parent, &Result, nullptr, Scanned))
            return Result;
        Bytes -= Scanned;
        ID = Parent;
    }
    return std::string();
}

// The value of each page-tree node is read once and kept: in a flat tree
// every page asks the same parent, and reading a parent with thousands of
// kids once per page would take quadratic time.
int32_t TPDFAnalyst::GetNodeRotate(int32_t ID, int32_t Page) {
    if (!FStream)
        return 0;
    // Most pages ask a parent already read: that answer costs no set, and
    // pages one after another mostly ask the same parent.
    if (ID == FLastInheritedRotate.first && ID != Page)
        return FLastInheritedRotate.second;
    const auto Known = FInheritedRotate.find(ID);
    if (Known != FInheritedRotate.end() && ID != Page) {
        FLastInheritedRotate = *Known;
        return Known->second;
    }
    TStreamPositionGuard Guard(*FStream);
    // The nodes read on the way up, which all inherit what is found last.
    std::vector<int32_t> Chain;
    int32_t Value = 0;
    try {
        // A set of the chain's own size: a table as large as the object
        // count, once per page, would cost time proportional to pages times
        // objects. A chain that comes back to the page is a cycle too.
        std::unordered_set<int32_t> Seen{Page};
        for (int32_t Parent; IsValidObjectID(ID) && !Seen.count(ID) && ObjectOffset(ID) >= 0;
             ID = Parent) {
            const auto Known = FInheritedRotate.find(ID);
            if (Known != FInheritedRotate.end()) {
                Value = Known->second;
                break;
            }
            if (FInheritBytes < 0)
                break;
            Seen.insert(ID);
            Chain.push_back(ID);
            int64_t Scanned;
            const bool Found = ScanForInheritable(ID, "/Rotate", Parent, nullptr, &Value, Scanned);
            FInheritBytes -= Scanned;
            if (Found)
                break;
            Value = 0;
        }
    } catch (const EPasswordRequired&) {
        throw; // unknown, not 0: see ReadIntegerValue
    } catch (const Exception&) {
        // An ancestor that cannot be read passes nothing on.
        Value = 0;
    }
    for (int32_t Node : Chain)
        FInheritedRotate.emplace(Node, Value);
    return Value;
}

namespace {

// Decimal notation with an optional sign, decimal point and exponent, the
// whole text and nothing else.
bool TextToFloat(const std::string& Text, double& Value) {
    size_t I = 0;
    auto Digits = [&] {
        const size_t Start = I;
        while (I < Text.size() && Text[I] >= '0' && Text[I] <= '9')
            ++I;
        return I - Start;
    };
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-'))
        ++I;
    size_t Mantissa = Digits();
    if (I < Text.size() && Text[I] == '.') {
        ++I;
        Mantissa += Digits();
    }
    if (Mantissa == 0)
        return false;
    if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
        ++I;
        if (I < Text.size() && (Text[I] == '+' || Text[I] == '-'))
            ++I;
        if (Digits() == 0)
            return false;
    }
    if (I != Text.size())
        return false;
    Value = std::strtod(Text.c_str(), nullptr);
    return std::isfinite(Value);
}

} // namespace

TPDFRect ParseBox(std::string_view Text) {
    size_t Position = 0;
    auto At = [&](size_t I) { return I < Text.size() ? Text[I] : '\0'; };
    // The next number: from the next sign or digit up to white space, "]" or
    // the end; every other byte on the way belongs to it.
    auto NextNumberText = [&] {
        std::string Number;
        for (char C = At(Position); C != '\0' && C != '+' && C != '-' && !(C >= '0' && C <= '9');
             C = At(++Position)) {
        }
        for (char C = At(Position); C != '\0' && C != '\n' && C != '\r' && C != ' ' && C != ']';
             C = At(++Position))
            Number.push_back(C);
        return Number.empty() ? std::string("0") : Number;
    };
    TPDFRect Rect;
    int32_t* Fields[] = {&Rect.Left, &Rect.Bottom, &Rect.Right, &Rect.Top};
    for (int32_t* Field : Fields) {
        double Value;
        if (!TextToFloat(NextNumberText(), Value))
            return TPDFRect();
        // Halves go to the even neighbour (the default rounding mode).
        const double Rounded = std::nearbyint(Value);
        if (Rounded < double(INT32_MIN) || Rounded > double(INT32_MAX))
            return TPDFRect();
        *Field = int32_t(Rounded);
    }
    return Rect;
}

TPDFAnalyst::TPageInfo TPDFAnalyst::GetPageInfo(int32_t ID) {
    TPageInfo Info;
    Info.ID = ID;
    const int32_t Rotate = GetNodeRotate(ID);
    // Only multiples of 90 turn a page; readers show any other value as 0.
    Info.Rotation = Rotate % 90 == 0 ? (Rotate % 360 + 360) % 360 : 0;
    // The box a reader shows: the crop box, else the media box.
    std::string Text = GetInheritedBoxText(ID, "/CropBox");
    if (Text.empty())
        Text = GetMediaBoxText(ID);
    Info.Box = ParseBox(Text);
    const int64_t Width = std::abs(int64_t(Info.Box.Right) - Info.Box.Left);
    const int64_t Height = std::abs(int64_t(Info.Box.Top) - Info.Box.Bottom);
    Info.Landscape = (Info.Rotation % 180 == 0) ? Width > Height : Height > Width;
    return Info;
}

} // namespace quirla
