// Rewriting one page object with a new /Rotate entry.
#include "Convert.h"
#include "Exceptions.h"
#include "PDFQuirla.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <string>

namespace quirla {

using namespace std::string_view_literals;

int32_t RotatedAngle(int32_t Current, int32_t Direction) {
    switch (Direction) {
    case RotateRight:
        return Current + 90 >= 360 ? Current - 270 : Current + 90;
    case RotateLeft:
        if (int64_t(Current) - 90 >= 0)
            return Current - 90;
        // A negative multiple of 90 is a valid angle (-90 shows as 270), and
        // its left turn is the same angle brought into 0 to 270; any other
        // value that would go below 0 becomes 270.
        if (Current % 90 == 0)
            return int32_t(((int64_t(Current) - 90) % 360 + 360) % 360);
        return 270;
    case Rotate180:
        return Current + 180 >= 360 ? Current - 180 : Current + 180;
    default:
        return 0;
    }
}

namespace {

// A short line put together in place and written at once, without building
// strings: every turned page writes two.
class TLine {
public:
    TLine& operator<<(std::string_view Text) {
        assert(FLength + Text.size() <= sizeof FBytes);
        std::memcpy(FBytes + FLength, Text.data(), Text.size());
        FLength += Text.size();
        return *this;
    }
    TLine& operator<<(int32_t Value) {
        FLength =
            size_t(std::to_chars(FBytes + FLength, FBytes + sizeof FBytes, Value).ptr - FBytes);
        return *this;
    }
    operator std::string_view() const { return std::string_view(FBytes, FLength); }

private:
    // Room for the longest: "\n/Rotate ", a number, "\n>>\n" and a keyword.
    char FBytes[64];
    size_t FLength = 0;
};

// The state of one rewrite. Bytes of the source are copied lazily, in as few
// pieces as possible: CopyStart is where the source bytes not yet written
// begin, and they are written only when something else must follow them (the
// blank for a comment, a new angle, an inserted entry) or the object ends.
class TPageRewriter {
public:
    TPageRewriter(TFileStream& Output, TPDFAnalyst& Analyst, TFileStream& Source, int32_t ID,
                  int32_t Direction, int32_t Target)
        : FOutput(Output), FSource(Source), FAnalyst(Analyst), FID(ID), FRotationCode(Direction),
          FTarget(Target) {}

    void Run(int32_t NewNumber, int32_t Generation);
    // Run for a page whose shape a walk noted: reads on from its "/Page".
    void Resume(int32_t NewNumber, int32_t Generation, const TPDFAnalyst::TPageShape& Shape);
    // Resume for a page of an object stream, from its text there; false,
    // with nothing written, where the copy is needed (see the definition).
    bool ResumeInText(const TPDFAnalyst::TObjectText& Object, const TPDFAnalyst::TPageShape& Shape);

private:
    void WriteHeader(int32_t NewNumber, int32_t Generation);
    // Takes the tokens from the source's position on until the page is written.
    void ReadOn();
    bool TakePlainEnd();
    void WriteNewEntry(std::string_view Keyword);
    static inline bool IsPlainToken(std::string_view Token) __attribute__((always_inline));
    inline void TakePlainToken(std::string_view Token, int64_t Start, int64_t End)
        __attribute__((always_inline));
    bool TakeToken(std::string_view Token, int64_t AfterPreviousToken);
    void CopySourceTo(int64_t End);
    int32_t NewAngle(int32_t Current) const {
        return FTarget == -1 ? RotatedAngle(Current, FRotationCode) : FTarget;
    }
    void ReplaceRotateValue();
    void InsertRotate(std::string_view Keyword);

    TFileStream& FOutput;
    TFileStream& FSource;
    TPDFAnalyst& FAnalyst;
    const int32_t FID;
    int64_t FBodyStart = 0; // output position of the first byte after the header
    int64_t FCopyStart = 0;
    // The last ">" token of the body: where it is in the source, and in the
    // output once it has been copied; whether other tokens followed it.
    int64_t FBracketInSource = -1;
    int64_t FLastBracket = -1;
    bool FTokensAfterBracket = false;
    // The page's /Parent, noted on the way (the token after the key), so
    // that an inherited /Rotate needs no second reading of the page.
    int32_t FParent = -1;
    bool FParentNext = false;
    bool FRotationWritten = false;
    int32_t FStreamLength = 0;
    // Starts as the direction and then holds the last angle written, which a
    // second /Rotate key in the same object takes as its direction code. An
    // angle is no direction code (1, 2 or 3), so such a key gets 0.
    int32_t FRotationCode;
    // An absolute rotation that every /Rotate of the page gets, or -1.
    const int32_t FTarget;
    std::string FToken;
    // A page without "endobj" ends where the next object's header begins.
    // That header's two numbers have already counted as tokens after the
    // ">"; what FTokensAfterBracket was before each of the last two tokens
    // takes them back out.
    TObjectHeaderWatch FHeaders{false};
    bool FAfterBracketBefore[2] = {false, false};
};

void TPageRewriter::Run(int32_t NewNumber, int32_t Generation) {
    SkipObjectHeader(FSource);
    WriteHeader(NewNumber, Generation);
    FCopyStart = FSource.Position();
    ReadOn();
}

// The state Run reaches once it has taken the token "/Page" of a page whose
// tokens up to there are plain is what the walk noted: where the body
// begins, the last ">", the /Parent; "/Page" itself is no ">" and no number
// that could begin the next object's header. The rewrite reads on from there.
void TPageRewriter::Resume(int32_t NewNumber, int32_t Generation,
                           const TPDFAnalyst::TPageShape& Shape) {
    WriteHeader(NewNumber, Generation);
    FCopyStart = Shape.BodyStart;
    FBracketInSource = Shape.Bracket;
    FParent = Shape.Parent;
    FTokensAfterBracket = true;
    FHeaders.Note(-1);
    FHeaders.Note(Shape.Resume - int64_t(std::string_view("/Page").size()));
    FSource.Seek(Shape.Resume);
    if (!TakePlainEnd())
        ReadOn();
}

// The usual end after "/Page": the dictionary's two ">" and "endobj", with
// only blanks between them, whole in the read buffer. Taking those tokens
// would copy the page up to "endobj" and then cut it before the last ">" to
// insert the entry: the same bytes are written here at once. False, with
// nothing written, for any other end.
bool TPageRewriter::TakePlainEnd() {
    size_t Count;
    const uint8_t* Bytes = FSource.Buffered(Count);
    size_t I = 0, First = 0;
    for (int Bracket = 0; Bracket < 2; ++Bracket)
        if (Count == 0 || !ScanBufferedToken(Bytes, Count, I, First) || I - First != 1 ||
            Bytes[First] != '>')
            return false;
    const int64_t LastBracket = FSource.Position() + int64_t(First);
    if (!ScanBufferedToken(Bytes, Count, I, First) ||
        std::string_view(reinterpret_cast<const char*>(Bytes + First), I - First) != "endobj"sv)
        return false;
    FSource.Seek(FCopyStart);
    FOutput.CopyFrom(FSource, LastBracket - 1 - FCopyStart);
    WriteNewEntry("endobj");
    return true;
}

// The usual page of an object stream, whose text after "/Page" is the
// dictionary's two ">" with only blanks around them, up to its end, is
// written straight from that text: the copy the walk read ends the text with
// "\nendobj\n", so TakePlainEnd would write the same bytes from the copy.
// False, with nothing written, for any other end, which the copy takes.
bool TPageRewriter::ResumeInText(const TPDFAnalyst::TObjectText& Object,
                                 const TPDFAnalyst::TPageShape& Shape) {
    const std::string_view Text = Object.Text;
    const int64_t Body = Shape.BodyStart - Object.Start;
    if (Body < 0 || Shape.Resume - Object.Start < Body ||
        Shape.Resume - Object.Start > int64_t(Text.size()))
        return false;
    size_t I = size_t(Shape.Resume - Object.Start), LastBracket = 0;
    for (int Bracket = 0; Bracket < 2; ++Bracket) {
        while (I < Text.size() && IsWhiteSpace(uint8_t(Text[I])))
            ++I;
        if (I == Text.size() || Text[I] != '>')
            return false;
        LastBracket = I++;
    }
    while (I < Text.size() && IsWhiteSpace(uint8_t(Text[I])))
        ++I;
    if (I != Text.size())
        return false;
    WriteHeader(FID, 0);
    // The text is written before the inherited /Rotate is looked up, which
    // may decode another object stream and so end the view.
    FOutput.WriteExact(Text.substr(size_t(Body), LastBracket - 1 - size_t(Body)));
    FParent = Shape.Parent;
    WriteNewEntry("endobj");
    return true;
}

void TPageRewriter::WriteHeader(int32_t NewNumber, int32_t Generation) {
    FOutput.WriteExact(TLine() << NewNumber << " " << Generation << " obj\n");
    FBodyStart = FOutput.Position();
}

void TPageRewriter::ReadOn() {
    // Every page of a run passes here, so the tokens that lie whole in the
    // read buffer are taken from it in one loop, as the object scan does;
    // only a token at the buffer's edge, or one after which the rewrite read
    // elsewhere, takes the general way.
    for (;;) {
        size_t Count;
        const uint8_t* Bytes = FSource.Buffered(Count);
        const int64_t Base = FSource.Position();
        size_t I = 0, First;
        size_t PreviousEnd = 0;
        bool AtEdge = true;
        while (Count != 0 && ScanBufferedToken(Bytes, Count, I, First)) {
            const std::string_view Token(reinterpret_cast<const char*>(Bytes + First), I - First);
            if (IsPlainToken(Token)) {
                TakePlainToken(Token, Base + int64_t(First), Base + int64_t(I));
                PreviousEnd = I;
                continue;
            }
            FSource.Seek(Base + int64_t(I));
            if (!TakeToken(Token, Base + int64_t(PreviousEnd)))
                return;
            AtEdge = false;
            break;
        }
        if (AtEdge) {
            // From just after the last token, as a comment's white space is
            // measured from there.
            const int64_t AfterPreviousToken = Base + int64_t(PreviousEnd);
            FSource.Seek(AfterPreviousToken);
            // A view: valid until the source is read again, which no branch
            // does before it is done with the token.
            const std::string_view Token = ReadTokenView(FSource, FToken);
            if (!TakeToken(Token, AfterPreviousToken))
                return;
        }
    }
}

// A token the rewrite only notes: no keyword it acts on, and nothing that
// makes it read.
inline bool TPageRewriter::IsPlainToken(std::string_view Token) {
    switch (Token.size()) {
    case 1:
        return Token != "%"sv && Token != "("sv;
    case 3:
        return Token != "obj"sv;
    case 6:
        return Token != "stream"sv && Token != "endobj"sv;
    case 7:
        return Token != "/Rotate"sv && Token != "/Length"sv;
    default:
        return Token.size() < MaxTokenLength;
    }
}

// Notes a plain token that begins at Start and ends at End: where it began
// (for the next object's header), the /Parent it names, and the last ">".
inline void TPageRewriter::TakePlainToken(std::string_view Token, int64_t Start, int64_t End) {
    FHeaders.Note(Start);
    FAfterBracketBefore[0] = FAfterBracketBefore[1];
    FAfterBracketBefore[1] = FTokensAfterBracket;
    if (FParentNext)
        FParent = StrToIntDef(Token, -1);
    FParentNext = Token == "/Parent"sv;
    FTokensAfterBracket = Token != ">"sv;
    if (Token == ">"sv)
        FBracketInSource = End - 1;
}

// Acts on Token, which the source stands just after; AfterPreviousToken is
// where the token before it ended. False once the page is written.
bool TPageRewriter::TakeToken(std::string_view Token, int64_t AfterPreviousToken) {
    if (Token == "obj"sv && FHeaders.EndsHeader(FSource)) {
        FTokensAfterBracket = FAfterBracketBefore[0];
        CopySourceTo(FHeaders.HeaderStart());
        if (FRotationWritten)
            FOutput.WriteExact("endobj");
        else
            InsertRotate("endobj");
        return false;
    }
    if (IsPlainToken(Token)) {
        // A token cut at MaxTokenLength has lost where it began.
        TakePlainToken(
            Token, Token.size() < MaxTokenLength ? FSource.Position() - int64_t(Token.size()) : -1,
            FSource.Position());
        return true;
    }
    FHeaders.Note(Token.size() < MaxTokenLength ? FSource.Position() - int64_t(Token.size()) : -1);
    FAfterBracketBefore[0] = FAfterBracketBefore[1];
    FAfterBracketBefore[1] = FTokensAfterBracket;
    if (Token == "%"sv) {
        // The comment and the white space before it are dropped; a blank
        // stands in for them, so that the tokens on either side never join.
        CopySourceTo(AfterPreviousToken);
        SkipLine(FSource);
        FCopyStart = FSource.Position();
        FOutput.WriteExact(" ");
    } else if (Token == "("sv) {
        SkipString(FSource);
        FTokensAfterBracket = true;
    } else if (Token == "/Rotate"sv) {
        ReplaceRotateValue();
    } else if (Token == "/Length"sv) {
        FStreamLength = FAnalyst.ReadIntegerValue(FSource);
        FTokensAfterBracket = true;
    } else if (Token == "stream"sv) {
        if (!FRotationWritten) {
            CopySourceTo(FSource.Position());
            InsertRotate("stream");
        }
        // Passed over here, the data is copied as it stands with the
        // bytes after it.
        SkipStreamData(FSource, FStreamLength);
    } else if (Token == "endobj"sv) {
        CopySourceTo(FSource.Position());
        if (!FRotationWritten)
            InsertRotate("endobj");
        return false;
    } else {
        // "obj" that ends no header, and a token cut at MaxTokenLength.
        if (FParentNext)
            FParent = StrToIntDef(Token, -1);
        FParentNext = false;
        FTokensAfterBracket = true;
    }
    return true;
}

// Writes the source bytes from CopyStart to End; the source position is
// left where it was.
void TPageRewriter::CopySourceTo(int64_t End) {
    if (End <= FCopyStart)
        return;
    if (FBracketInSource >= FCopyStart && FBracketInSource < End)
        FLastBracket = FOutput.Position() + (FBracketInSource - FCopyStart);
    const int64_t Now = FSource.Position();
    FSource.Seek(FCopyStart);
    FOutput.CopyFrom(FSource, End - FCopyStart);
    FCopyStart = End;
    FSource.Seek(Now);
}

// Called just after "/Rotate": the white space before the key, the key and
// the white space after it are copied, then the new angle replaces the old
// value. A value given as a reference "n g R" is resolved, and the whole
// reference is replaced.
void TPageRewriter::ReplaceRotateValue() {
    FRotationWritten = true;
    const size_t Length = ReadToken(FSource, FToken);
    int64_t ValueEnd = FSource.Position();
    const int64_t ValueStart = ValueEnd - int64_t(Length);
    // A name or a delimiter is no value but what follows a key without one
    // (the next key, the dictionary's end): replacing it would cut that key
    // or the dictionary's end out of the page. The new angle goes after the
    // key instead, and the token stays.
    if (ByteClasses[uint8_t(FToken[0])] == TByteClass::Delimiter) {
        CopySourceTo(ValueStart);
        // A blank keeps the angle from joining the key into another name.
        FSource.Seek(ValueStart - 1);
        const bool AfterKey = !IsWhiteSpace(FSource.ReadByte());
        FRotationCode = NewAngle(0);
        FOutput.WriteExact((AfterKey ? " " : "") + std::to_string(FRotationCode) + "\n");
        FSource.Seek(ValueStart);
        return;
    }
    try {
        std::string Generation, Keyword;
        ReadToken(FSource, Generation);
        ReadToken(FSource, Keyword);
        if (StrToIntDef(Generation, -1) != -1 && Keyword == "R"sv)
            ValueEnd = FSource.Position();
        // No value, and the next object's header right after the key: the
        // new angle goes after the key, and the header ends the page.
        if (Keyword == "obj"sv && TObjectHeaderWatch::IsUnsignedInteger(FToken) &&
            TObjectHeaderWatch::IsUnsignedInteger(Generation))
            ValueEnd = ValueStart;
    } catch (const EReadError&) {
        // Nothing after the value: it is a plain value.
    }
    FSource.Seek(ValueStart);
    // A direct number, a resolved reference, and 0 for anything else.
    const int32_t Current = FAnalyst.ReadIntegerValue(FSource);
    CopySourceTo(ValueStart);
    FRotationCode = NewAngle(Current);
    FOutput.WriteExact(std::to_string(FRotationCode) + "\n");
    FCopyStart = ValueEnd;
    FSource.Seek(ValueEnd);
}

// The page has no /Rotate of its own: the dictionary's closing ">>" makes way
// for a new entry. The angle turns the value the page inherits from its
// ancestors, 0 when none.
//
// The ">" looked for is the last ">" token copied from this object's body,
// which in a well-formed page is the second ">" of the closing ">>", and only
// white space and comments stand between it and the keyword. A ">" inside a
// literal string never counts: cutting there, in a page whose dictionary is
// not closed, would leave a string open that swallows the objects after it.
// Tokens after the ">" would be cut away with it. Such a page cannot take an
// entry safely, and the search never reaches into the objects before it.
void TPageRewriter::InsertRotate(std::string_view Keyword) {
    if (FLastBracket <= FBodyStart || FTokensAfterBracket)
        throw Exception("オブジェクト " + std::to_string(FID) +
                        " のページ辞書が正しくないため回転できません。");
    // Cut at the byte before the ">" found: the first ">" of ">>".
    FOutput.Seek(FLastBracket - 1);
    FOutput.Truncate();
    WriteNewEntry(Keyword);
}

// The new entry where the dictionary's closing ">>" stood (see
// InsertRotate), then that end and Keyword.
void TPageRewriter::WriteNewEntry(std::string_view Keyword) {
    FRotationCode = NewAngle(FTarget == -1 ? FAnalyst.GetNodeRotate(FParent, FID) : 0);
    FOutput.WriteExact(TLine() << "\n/Rotate " << FRotationCode << "\n>>\n" << Keyword);
    FRotationWritten = true;
}

} // namespace

void WriteRotatedPage(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t NewNumber,
                      int32_t Generation, int32_t Direction, int32_t Target) {
    TStreamPositionGuard Guard(*Analyst.Stream());
    TPageRewriter Rewriter(Output, Analyst, Analyst.SeekToObject(ID), ID, Direction, Target);
    if (const TPDFAnalyst::TPageShape* Shape = Analyst.PageShape(ID))
        Rewriter.Resume(NewNumber, Generation, *Shape);
    else
        Rewriter.Run(NewNumber, Generation);
}

void WriteRotatedPageFrom(TFileStream& Output, TPDFAnalyst& Analyst, TFileStream& Source,
                          int32_t ID, int32_t NewNumber, int32_t Generation, int32_t Direction,
                          int32_t Target) {
    TStreamPositionGuard Guard(*Analyst.Stream());
    Source.Seek(0);
    TPageRewriter(Output, Analyst, Source, ID, Direction, Target).Run(NewNumber, Generation);
}

std::unique_ptr<TFileStream> TopLevelCopyOfObject(TPDFAnalyst& Analyst, int32_t ID) {
    std::unique_ptr<TFileStream> Copy = TFileStream::OverBytes({});
    TopLevelCopyOfObjectInto(Analyst, ID, *Copy);
    return Copy;
}

void TopLevelCopyOfObjectInto(TPDFAnalyst& Analyst, int32_t ID, TFileStream& Copy) {
    Analyst.CopyObjectInto(ID, Copy);
    const TSecurityHandler* Security = Analyst.Security();
    if (!Security)
        return;
    std::string Text(size_t(Copy.Size()), '\0');
    Copy.ReadExact(Text.data(), Text.size());
    Copy.Refill({Security->EncryptStringsIn(Text, ID, 0)});
}

int64_t WritePageOutOfObjectStream(TFileStream& Output, TPDFAnalyst& Analyst, TFileStream& Copy,
                                   int32_t ID, int32_t Direction, int32_t Target) {
    // The walk read the page as its object stream holds it; in an encrypted
    // file the copy's strings are encrypted, so its bytes differ from those.
    const TPDFAnalyst::TPageShape* Shape = Analyst.PageShape(ID);
    if (Shape && !Analyst.Security()) {
        const TPDFAnalyst::TObjectText Object = Analyst.ObjectTextInItsStream(ID);
        TStreamPositionGuard Guard(*Analyst.Stream());
        TPageRewriter Rewriter(Output, Analyst, Copy, ID, Direction, Target);
        if (Rewriter.ResumeInText(Object, *Shape))
            return Object.CopySize;
        TopLevelCopyOfObjectInto(Analyst, ID, Copy);
        Rewriter.Resume(ID, 0, *Shape);
    } else {
        TopLevelCopyOfObjectInto(Analyst, ID, Copy);
        WriteRotatedPageFrom(Output, Analyst, Copy, ID, ID, 0, Direction, Target);
    }
    return Copy.Size();
}

} // namespace quirla
