// Object access and the page tree: measuring objects, listing the pages in
// document order, the first page and inherited attributes.
#include "Convert.h"
#include "Exceptions.h"
#include "ObjectScan.h"
#include "PDFAnalyst.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace quirla {

namespace {

// Bounds on reading the page tree, so that no walk takes more than linear
// time. A well-formed tree visits each node once and reads its bytes once
// (its /Kids array twice). A tree whose nodes reference the same subtrees
// over and over (a few hundred bytes whose walk would visit billions of
// nodes), or whose cross-reference entries point many objects into one huge
// region, is stopped once a walk has read sixteen times the file or visited
// eight times as many nodes as the file has objects. The same byte bound
// applies to the /Parent chains read for media boxes and inherited /Rotate.
constexpr int64_t WalkBytesPerFileByte = 16;
constexpr int64_t WalkVisitsPerObject = 8;
constexpr int64_t WalkSlack = 64 * 1024;

// A /MediaBox text keeps at most this many bytes; the four numbers of any
// real box fit many times over, and a key without a closing "]" cannot make
// us hold the rest of the file.
constexpr size_t MaxMediaBoxText = 4096;

} // namespace

TPDFAnalyst::TObjectExtent TPDFAnalyst::GetObjectExtent(int32_t ID) {
    CheckObjectID(ID);
    const int32_t Offset = ObjectOffset(ID);
    if (IsFreeObject(ID) || Offset < 0)
        return {};
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObject(ID);
    std::string Token;
    const TScanEnd End =
        ScanObject<false>(*this, Stream, true, Token, [](std::string_view) { return true; });
    return {int32_t(Stream.Position() - Offset), End == TScanEnd::NextHeader};
}

void TPDFAnalyst::GetPageList(TStringList* PageList) {
    if (!FStream)
        throw Exception("ストリームが不正です。");
    if (FFirstPagesID == -1)
        throw Exception("FirstPagesが存在しません。");
    if (!PageList)
        return;
    for (int32_t ID : GetPageObjects())
        PageList->Add(std::to_string(ID));
}

std::vector<int32_t> TPDFAnalyst::GetPageObjects() {
    if (!FStream)
        throw Exception("ストリームが不正です。");
    if (FFirstPagesID == -1)
        throw Exception("FirstPagesが存在しません。");
    std::vector<int32_t> Pages;
    WalkPageTree(TWalk::AllPages, &Pages);
    return Pages;
}

void TPDFAnalyst::FindFirstPage() {
    FInheritBytes = ByteBudget();
    FFirstPageID = -1;
    WalkPageTree(TWalk::FirstPage, nullptr);
    if (FFirstPageID != -1)
        FMediaBox = ParseBox(GetMediaBoxText(FFirstPageID));
}

int64_t TPDFAnalyst::ByteBudget() const {
    return WalkBytesPerFileByte * FStream->Size() + WalkSlack;
}

void TPDFAnalyst::StartPageTreeWalk() {
    FWalkBytes = ByteBudget();
    FWalkVisits = WalkVisitsPerObject * int64_t(FObjectCount) + WalkSlack;
}

void TPDFAnalyst::ChargePageTreeWalk(int64_t Bytes, int64_t Visits) {
    FWalkBytes -= Bytes;
    FWalkVisits -= Visits;
    if (FWalkBytes < 0 || FWalkVisits < 0)
        throw Exception("ページツリーが複雑すぎるため読み込めません。");
}

// Depth first, a node before its children, children in /Kids order: that is
// document order. The walk keeps its own stack instead of recursing, so that
// a tree thousands of levels deep cannot exhaust the call stack, and it marks
// the nodes on the current path: a /Kids entry that leads back to one of them
// would make the walk endless. A page that the tree references twice is
// still listed twice.
void TPDFAnalyst::WalkPageTree(TWalk Walk, std::vector<int32_t>* Pages) {
    StartPageTreeWalk();
    struct TLevel {
        int32_t ID;
        std::vector<int32_t> Kids;
        size_t Next = 0;
    };
    std::vector<TLevel> Path;
    std::vector<bool> OnPath(size_t(std::max(FObjectCount, 0)), false);

    auto Enter = [&](int32_t ID) {
        if (!IsValidObjectID(ID))
            throw Exception("オブジェクトIDが不正です。");
        if (OnPath[size_t(ID)])
            throw Exception("ページツリーが循環しているため読み込めません。");
        std::vector<int32_t> Kids;
        if (VisitPageTreeNode(ID, Kids)) {
            if (Walk == TWalk::FirstPage && FFirstPageID == -1)
                FFirstPageID = ID;
            if (Pages)
                Pages->push_back(ID);
        }
        OnPath[size_t(ID)] = true;
        Path.push_back({ID, std::move(Kids)});
    };

    Enter(FFirstPagesID);
    while (!Path.empty()) {
        TLevel& Level = Path.back();
        const bool Descend = Walk == TWalk::AllPages || FFirstPageID == -1;
        if (Descend && Level.Next < Level.Kids.size()) {
            Enter(Level.Kids[Level.Next++]);
        } else {
            OnPath[size_t(Level.ID)] = false;
            Path.pop_back();
        }
    }
}

// Reads one node of the page tree: its header must carry its ID, /Kids
// entries go to Kids, and the token "/Page" marks a leaf and ends the scan.
bool TPDFAnalyst::VisitPageTreeNode(int32_t ID, std::vector<int32_t>& Kids) {
    const int32_t Offset = ObjectOffset(ID);
    // The walks do not look at the free bit: the header check decides.
    TFileStream& Stream = SeekToObjectHeader(ID, false);
    bool IsPage = false;
    std::string Token;
    ScanObject(*this, Stream, false, Token, [&](std::string_view Key) {
        if (Key == "/Kids") {
            ReadKids(Stream, Kids);
        } else if (Key == "/Page") {
            IsPage = true;
            return false;
        }
        return true;
    });
    ChargePageTreeWalk(Stream.Position() - Offset, 1);
    return IsPage;
}

// Called just after "/Kids": a direct array of references, or a reference
// to an array object (or, failing that, to a kid itself). Only numbers that
// are valid IDs are kept. The position is restored: the caller's scan then
// passes over the value's tokens.
void TPDFAnalyst::ReadKids(TFileStream& Stream, std::vector<int32_t>& Kids) {
    TStreamPositionGuard Guard(Stream);
    std::string Token;
    ReadToken(Stream, Token);
    if (Token == "[") {
        bool WholeTriple = false;
        ReadKidTriples(Stream, Kids, WholeTriple);
    } else {
        const int32_t ID = StrToIntDef(Token, -1);
        if (IsValidObjectID(ID) && !ReadArrayObject(ID, Kids))
            Kids.push_back(ID);
    }
    ChargePageTreeWalk(Stream.Position() - Guard.Saved());
}

// An array object [a 0 R b 0 R ...]; true when at least one whole triple was
// read. Neither the free bit nor the header number is looked at.
bool TPDFAnalyst::ReadArrayObject(int32_t ID, std::vector<int32_t>& Kids) {
    const int32_t Offset = ObjectOffset(ID);
    if (Offset < 0)
        return false;
    TStreamPositionGuard Guard(*FStream);
    TFileStream& Stream = SeekToObject(ID);
    SkipObjectHeader(Stream);
    std::string Token;
    ReadToken(Stream, Token);
    bool WholeTriple = false;
    if (Token == "[")
        ReadKidTriples(Stream, Kids, WholeTriple);
    ChargePageTreeWalk(Stream.Position() - Offset);
    return WholeTriple;
}

// Reads "n g R" triples up to "]", "endobj" or the header "n g obj" of the
// next object (an array never closed); the first of each three is taken as
// an object number, the second is not examined.
void TPDFAnalyst::ReadKidTriples(TFileStream& Stream, std::vector<int32_t>& Kids,
                                 bool& WholeTriple) {
    std::string Token;
    auto Next = [&] {
        ReadToken(Stream, Token);
        return Token != "]" && Token != "endobj";
    };
    while (Next()) {
        const int32_t ID = StrToIntDef(Token, -1);
        const bool Whole = Next() && Next();
        if (Whole && Token == "obj")
            return;
        if (IsValidObjectID(ID))
            Kids.push_back(ID);
        if (!Whole)
            return;
        WholeTriple = true;
    }
}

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
        if (ScanForInheritable(ID, "/MediaBox", Parent, &Result, nullptr, Scanned))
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

} // namespace quirla
