// The page tree: listing the pages in document order and finding the first,
// within bounds that keep every walk linear.
#include "Convert.h"
#include "Exceptions.h"
#include "ObjectScan.h"
#include "ObjectStreamPrefetch.h"
#include "PDFAnalyst.h"

#include <algorithm>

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

} // namespace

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

int64_t TPDFAnalyst::VisitBudget() const {
    return WalkVisitsPerObject * int64_t(std::max(FObjectCount, 0)) + WalkSlack;
}

int32_t TPDFAnalyst::MaxPageListLength() const {
    return int32_t(std::min<int64_t>(INT32_MAX, VisitBudget()));
}

void TPDFAnalyst::StartPageTreeWalk() {
    FWalkBytes = ByteBudget();
    FWalkVisits = VisitBudget();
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
    // The prefetch lives as long as the walk, however the walk ends.
    struct TPrefetchScope {
        std::unique_ptr<TObjectStreamPrefetch>& Prefetch;
        ~TPrefetchScope() { Prefetch.reset(); }
    } Scope{FPrefetch};
    if (Walk == TWalk::AllPages)
        StartObjectStreamPrefetch();
    struct TLevel {
        int32_t ID;
        std::vector<int32_t> Kids;
        size_t Next = 0;
    };
    std::vector<TLevel> Path;
    std::vector<bool> OnPath(size_t(std::max(FObjectCount, 0)), false);
    if (Walk == TWalk::AllPages)
        FPageTreeNodes.clear();

    auto Enter = [&](int32_t ID) {
        if (!IsValidObjectID(ID))
            throw Exception("オブジェクトIDが不正です。");
        if (OnPath[size_t(ID)])
            throw Exception("ページツリーが循環しているため読み込めません。");
        if (Walk == TWalk::AllPages)
            FPageTreeNodes.push_back(ID);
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

namespace {

// Follows the tokens of a page after its header, up to "/Page", as the page
// rewrite takes them, to learn whether they are plain and what the rewrite
// needs of them (see TPDFAnalyst::TPageShape).
class TPageShapeNote {
public:
    // Token ends at Position. Every token of every page passes here: the
    // tokens that matter are told apart by their size first.
    void Take(std::string_view Token, int64_t Position) __attribute__((always_inline)) {
        using namespace std::string_view_literals;
        if (FTokens < 3 && !TakeHeader(Token, Position))
            return;
        if (FParentNext)
            FShape.Parent = StrToIntDef(Token, -1);
        FParentNext = false;
        switch (Token.size()) {
        case 1:
            if (Token[0] == '>')
                FShape.Bracket = Position - 1;
            break;
        case 3:
            FPlain = FPlain && Token != "obj"sv;
            break;
        case 5:
            FPlain = FPlain && Token != "/Kids"sv;
            break;
        case 7:
            FParentNext = Token == "/Parent"sv;
            FPlain = FPlain && Token != "/Rotate"sv;
            break;
        default:
            FPlain = FPlain && Token.size() < MaxTokenLength;
        }
    }
    // A reference "n g R" instead of its three tokens, once the body has
    // begun: none of them is a ">" or a key, and only n can follow /Parent.
    bool PastBodyStart() const { return FTokens == 3; }
    void TakeReference(int32_t ID) __attribute__((always_inline)) {
        if (FParentNext)
            FShape.Parent = ID;
        FParentNext = false;
    }
    void Spoil() { FPlain = false; }
    // The tokens from Bytes[I] on in the Count bytes of a read buffer (see
    // NotePlainPage) up to "/Page": each taken as Take and TakeReference
    // take it, in one loop that tells the tokens apart once. True with I
    // just after "/Page"; false at anything NotePlainPage leaves to the
    // general way.
    bool TakePlain(const uint8_t* Bytes, size_t Count, size_t& At, int64_t Base);
    // The shape once "/Page" has been taken, ending at Position.
    TPDFAnalyst::TPageShape Shape(int64_t Position) const {
        TPDFAnalyst::TPageShape Shape = FShape;
        Shape.Resume = FPlain && FTokens == 3 ? Position : -1;
        return Shape;
    }

private:
    // What a token ending at Position means to TakePlain, which has taken
    // the header's tokens before it (a token of the body, Body) or not: it
    // ends the loop at "/Page" or gives up at anything the general way must
    // take; otherwise it is noted as Take notes it. Past the header any
    // "obj" may end the next object's header.
    enum class TStep { On, Page, GiveUp };
    template <bool Body>
    __attribute__((always_inline)) TStep TakePlainToken(std::string_view Token, int64_t Position) {
        using namespace std::string_view_literals;
        if (FParentNext)
            FShape.Parent = StrToIntDef(Token, -1);
        FParentNext = false;
        switch (Token.size()) {
        case 1:
            if (Token[0] == '%' || Token[0] == '(')
                return TStep::GiveUp;
            if (Body && Token[0] == '>')
                FShape.Bracket = Position - 1;
            break;
        case 3:
            if (Body && Token == "obj"sv)
                return TStep::GiveUp;
            break;
        case 5:
            if (Token == "/Page"sv)
                return TStep::Page;
            if (Token == "/Kids"sv)
                return TStep::GiveUp;
            break;
        case 6:
            if (Token == "stream"sv || Token == "endobj"sv)
                return TStep::GiveUp;
            break;
        case 7:
            if (Token == "/Length"sv)
                return TStep::GiveUp;
            if (Body) {
                FParentNext = Token == "/Parent"sv;
                FPlain = FPlain && Token != "/Rotate"sv;
            }
            break;
        default:
            if (Token.size() >= MaxTokenLength)
                return TStep::GiveUp;
        }
        return TStep::On;
    }
    // The generation, the header's "obj", and the first token of the body,
    // which the rewrite copies from: true for that last one.
    bool TakeHeader(std::string_view Token, int64_t Position) __attribute__((always_inline)) {
        using namespace std::string_view_literals;
        ++FTokens;
        if (FTokens == 1)
            FShape.Generation = TObjectHeaderWatch::PlainGeneration(Token);
        if (FTokens == 2)
            FPlain = FPlain && Token == "obj"sv;
        if (FTokens < 3)
            return false;
        FShape.BodyStart = Position - int64_t(Token.size());
        return true;
    }

    TPDFAnalyst::TPageShape FShape;
    int FTokens = 0;
    bool FPlain = true;
    bool FParentNext = false;
};

// A page's scan hands the references it passes in one go to its note.
struct TNoteReferences {
    static constexpr bool Passes = true;
    TPageShapeNote& Note;
    bool Ready() const { return Note.PastBodyStart(); }
    void Take(int32_t ID) { Note.TakeReference(ID); }
};

// BufferEnd in the byte At, while the mark lives.
class TEndMark {
public:
    explicit TEndMark(char* At) : FAt(At), FSaved(*At) { *At = char(TFileStream::BufferEnd); }
    ~TEndMark() { *FAt = FSaved; }
    TEndMark(const TEndMark&) = delete;
    TEndMark& operator=(const TEndMark&) = delete;

private:
    char* const FAt;
    const char FSaved;
};

// The usual page, noted in one pass where the read buffer holds it, from
// just after its header's number up to its "/Page": tokens that the object
// scan hands to its handler as they are, and references, each taken to Note
// as VisitNotingPage's scan takes them. Nearly every page is of that kind,
// and this costs a fraction of the scan. True with the position just after
// "/Page"; false for anything else (a keyword the scan acts on, "/Kids",
// the header of another object, a token at the buffer's edge, the end of
// the object), after which the caller starts again the general way.
bool NotePlainPage(TFileStream& Stream, TPageShapeNote& Note) {
    size_t Count;
    const uint8_t* Bytes = Stream.Buffered(Count);
    if (Count == 0)
        return false;
    const int64_t Base = Stream.Position();
    size_t I = 0;
    if (!Note.TakePlain(Bytes, Count, I, Base))
        return false;
    Stream.Seek(Base + int64_t(I));
    return true;
}

bool TPageShapeNote::TakePlain(const uint8_t* Bytes, size_t Count, size_t& At, int64_t Base) {
    // The position lives in a local until the end: the caller's variable
    // could be any of the bytes read, so every step would store it first.
    size_t I = At;
    struct TStore {
        size_t& To;
        const size_t& From;
        ~TStore() { To = From; }
    } Store{At, I};
    size_t First;
    auto Token = [&] {
        return std::string_view(reinterpret_cast<const char*>(Bytes + First), I - First);
    };
    // The header's tokens after its number, then the body's first.
    while (FTokens < 3) {
        if (!ScanBufferedToken(Bytes, Count, I, First))
            return false;
        const TStep Step = TakeHeader(Token(), Base + int64_t(I))
                               ? TakePlainToken<true>(Token(), Base + int64_t(I))
                               : TakePlainToken<false>(Token(), Base + int64_t(I));
        if (Step != TStep::On)
            return Step == TStep::Page;
    }
    bool NumbersTried = false; // as in ScanObject
    for (;;) {
        while (IsWhiteSpace(Bytes[I]))
            ++I;
        if (Bytes[I] < '0' || Bytes[I] > '9') {
            NumbersTried = false;
        } else if (!NumbersTried) {
            if (PassReferences(Bytes, Count, I, [&](int32_t ID) { TakeReference(ID); }) != 0)
                continue;
            NumbersTried = true;
        }
        if (!ScanBufferedToken(Bytes, Count, I, First))
            return false;
        const TStep Step = TakePlainToken<true>(Token(), Base + int64_t(I));
        if (Step != TStep::On)
            return Step == TStep::Page;
    }
}

} // namespace

// Reads one node of the page tree: its header must carry its ID, /Kids
// entries go to Kids, and the token "/Page" marks a leaf and ends the scan.
// A walk that notes page shapes notes what it reads of a page it has not
// read before (VisitNotingPage).
bool TPDFAnalyst::VisitPageTreeNode(int32_t ID, std::vector<int32_t>& Kids) {
    const bool Noting = FNotePageShapes &&
                        (size_t(ID) >= FPageShapeIndex.size() || FPageShapeIndex[size_t(ID)] < 0);
    if (Noting && IsCompressedObject(ID) && NotePlainPageInItsStream(ID))
        return true;
    const int64_t Offset = ObjectStart(ID);
    // The walks do not look at the free bit: the header check decides.
    TFileStream& Stream = SeekToObjectHeader(ID, false);
    bool IsPage = false;
    std::string Token;
    if (Noting)
        return VisitNotingPage(ID, Stream, Offset, Kids);
    ScanObject(
        *this, Stream, false, Token,
        [&](std::string_view Key) {
            if (Key == "/Kids") {
                ReadKids(Stream, Kids);
            } else if (Key == "/Page") {
                IsPage = true;
                return false;
            }
            return true;
        },
        TAnyKeyword(), TAnyReferences());
    ChargePageTreeWalk(Stream.Position() - Offset, 1);
    return IsPage;
}

// VisitPageTreeNode for a node not read before by a walk that notes page
// shapes: the same scan, which also takes each token to the note.
bool TPDFAnalyst::VisitNotingPage(int32_t ID, TFileStream& Stream, int64_t Offset,
                                  std::vector<int32_t>& Kids) {
    TPageShapeNote Note;
    const int64_t Start = Stream.Position();
    bool IsPage = NotePlainPage(Stream, Note);
    if (!IsPage) {
        Note = TPageShapeNote();
        Stream.Seek(Start);
        std::string Token;
        ScanObject(
            *this, Stream, false, Token,
            [&](std::string_view Key) __attribute__((always_inline)) {
                Note.Take(Key, Stream.Position());
                if (Key == "/Kids") {
                    Note.Spoil();
                    ReadKids(Stream, Kids);
                } else if (Key == "/Page") {
                    IsPage = true;
                    return false;
                }
                return true;
            },
            [&](std::string_view) { Note.Spoil(); }, TNoteReferences{Note});
    }
    if (IsPage)
        KeepPageShape(ID, Note.Shape(Stream.Position()));
    ChargePageTreeWalk(Stream.Position() - Offset, 1);
    return IsPage;
}

void TPDFAnalyst::KeepPageShape(int32_t ID, const TPageShape& Shape) {
    // The index grows with the pages' numbers, not with the object count a
    // damaged file may claim.
    if (size_t(ID) >= FPageShapeIndex.size())
        FPageShapeIndex.resize(
            std::min(size_t(FObjectCount), std::max(size_t(ID) + 1, 2 * FPageShapeIndex.size())),
            -1);
    FPageShapeIndex[size_t(ID)] = int32_t(FPageShapes.size());
    FPageShapes.push_back(Shape);
}

bool TPDFAnalyst::NotePlainPageInItsStream(int32_t ID) {
    // What SeekToObjectHeader refuses is left to it.
    if (ObjectOffset(ID) < 0)
        return false;
    size_t Count;
    int64_t Start;
    char* Text = ObjectTextForScan(ID, Count, Start);
    if (!Text)
        return false;
    // The copy SeekToObject would give holds "ID 0 obj\n" and then the text
    // from Start on: the note takes the header's two tokens after the number
    // as they stand there. The byte after the text holds BufferEnd while the
    // note reads it, as the byte after a read buffer does.
    TPageShapeNote Note;
    Note.Take("0", 0);
    Note.Take("obj", 0);
    size_t I = 0;
    {
        const TEndMark Mark(Text + Count);
        if (!Note.TakePlain(reinterpret_cast<const uint8_t*>(Text), Count, I, Start))
            return false;
    }
    KeepPageShape(ID, Note.Shape(Start + int64_t(I)));
    ChargePageTreeWalk(Start + int64_t(I) - ObjectStart(ID), 1);
    return true;
}

// Called just after "/Kids": a direct array of references, or a reference
// to an array object (or, failing that, to a kid itself). Only numbers that
// are valid IDs are kept. A direct array of nothing but numbers and "R",
// closed by "]", is left behind: the root of a flat tree holds thousands of
// kids, and nothing in such an array can matter to the caller's scan.
// Otherwise the position is restored, and the scan passes over the value's
// tokens itself.
void TPDFAnalyst::ReadKids(TFileStream& Stream, std::vector<int32_t>& Kids) {
    TStreamPositionGuard Guard(Stream);
    std::string Token;
    ReadToken(Stream, Token);
    if (Token == "[") {
        bool WholeTriple = false;
        if (ReadKidTriples(Stream, Kids, WholeTriple)) {
            const int64_t End = Stream.Position();
            ChargePageTreeWalk(End - Guard.Saved());
            Guard.Keep();
            return;
        }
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
    if (ObjectOffset(ID) < 0)
        return false;
    const int64_t Offset = ObjectStart(ID);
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
// an object number, the second is not examined. True when the array ended
// at "]" and held nothing but unsigned integers and "R".
bool TPDFAnalyst::ReadKidTriples(TFileStream& Stream, std::vector<int32_t>& Kids,
                                 bool& WholeTriple) {
    // Views: a /Kids array of a flat tree holds thousands of triples.
    std::string Spare;
    std::string_view Token;
    bool Plain = true;
    auto Next = [&] {
        Token = ReadTokenView(Stream, Spare);
        if (Token == "]" || Token == "endobj") {
            Plain = Plain && Token == "]";
            return false;
        }
        Plain = Plain && (Token == "R" || TObjectHeaderWatch::IsUnsignedInteger(Token));
        return true;
    };
    for (;;) {
        if (PassBufferedReferences(Stream, [&](int32_t ID) {
                if (IsValidObjectID(ID))
                    Kids.push_back(ID);
            }))
            WholeTriple = true;
        if (!Next())
            break;
        const int32_t ID = StrToIntDef(Token, -1);
        const bool Whole = Next() && Next();
        if (Whole && Token == "obj")
            return false;
        if (IsValidObjectID(ID))
            Kids.push_back(ID);
        if (!Whole)
            return Plain;
        WholeTriple = true;
    }
    return Plain;
}

} // namespace quirla
