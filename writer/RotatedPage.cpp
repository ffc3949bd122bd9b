// Rewriting one page object with a new /Rotate entry.
#include "Convert.h"
#include "Exceptions.h"
#include "PDFQuirla.h"

#include <string>

namespace quirla {

using namespace std::string_view_literals;

int32_t RotatedAngle(int32_t Current, int32_t Direction) {
    switch (Direction) {
    case RotateRight:
        return Current + 90 >= 360 ? Current - 270 : Current + 90;
    case RotateLeft:
        return Current - 90 < 0 ? 270 : Current - 90;
    case Rotate180:
        return Current + 180 >= 360 ? Current - 180 : Current + 180;
    default:
        return 0;
    }
}

namespace {

// The state of one rewrite. Bytes of the source are copied lazily: CopyStart
// is where the bytes not yet written begin, and Flush writes them up to the
// current source position.
class TPageRewriter {
public:
    TPageRewriter(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t Direction)
        : FOutput(Output), FSource(*Analyst.Stream()), FAnalyst(Analyst), FID(ID),
          FRotationCode(Direction) {}

    void Run(int32_t NewNumber, int32_t Generation);

private:
    void FlushSource();
    void ReplaceRotateValue();
    void InsertRotate(const char* Keyword);
    void SkipStreamData();

    TFileStream& FOutput;
    TFileStream& FSource;
    TPDFAnalyst& FAnalyst;
    const int32_t FID;
    int64_t FBodyStart = 0;           // output position of the first byte after the header
    int64_t FLastBracket = -1;        // output position of the last ">" token copied
    bool FTokensAfterBracket = false; // other tokens were copied after it
    int64_t FCopyStart = 0;
    bool FRotationWritten = false;
    int32_t FStreamLength = 0;
    // Starts as the direction and becomes every angle written, so a second
    // /Rotate key in the object is turned from the first one's new angle.
    int32_t FRotationCode;
    std::string FToken;
};

void TPageRewriter::Run(int32_t NewNumber, int32_t Generation) {
    FSource.Seek(FAnalyst.ObjectOffset(FID));
    SkipObjectHeader(FSource);
    FOutput.WriteExact(std::to_string(NewNumber) + " " + std::to_string(Generation) + " obj\n");
    FBodyStart = FOutput.Position();
    for (;;) {
        FCopyStart = FSource.Position();
        ReadToken(FSource, FToken);
        if (FToken == "%"sv) {
            // The comment is dropped; a blank stands in for it, so that the
            // tokens on either side never join.
            SkipLine(FSource);
            FOutput.WriteExact(" ");
        } else if (FToken == "("sv) {
            SkipString(FSource);
            FlushSource();
            FTokensAfterBracket = true;
        } else if (FToken == "/Rotate"sv) {
            ReplaceRotateValue();
        } else if (FToken == "/Length"sv) {
            FStreamLength = FAnalyst.ReadIntegerValue(FSource);
            FlushSource();
            FTokensAfterBracket = true;
        } else if (FToken == "stream"sv) {
            FlushSource();
            if (!FRotationWritten)
                InsertRotate("stream");
            SkipStreamData();
        } else if (FToken == "endobj"sv) {
            FlushSource();
            if (!FRotationWritten)
                InsertRotate("endobj");
            return;
        } else {
            FlushSource();
            FTokensAfterBracket = FToken != ">"sv;
            if (FToken == ">"sv)
                FLastBracket = FOutput.Position() - 1;
        }
    }
}

void TPageRewriter::FlushSource() {
    const int64_t Now = FSource.Position();
    if (Now == FCopyStart)
        return;
    FSource.Seek(FCopyStart);
    FOutput.CopyFrom(FSource, Now - FCopyStart);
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
    try {
        std::string Generation, Keyword;
        ReadToken(FSource, Generation);
        ReadToken(FSource, Keyword);
        if (StrToIntDef(Generation, -1) != -1 && Keyword == "R"sv)
            ValueEnd = FSource.Position();
    } catch (const EReadError&) {
        // Nothing after the value: it is a plain value.
    }
    FSource.Seek(ValueStart);
    // A direct number, a resolved reference, and 0 for anything else.
    const int32_t Current = FAnalyst.ReadIntegerValue(FSource);
    FlushSource();
    FRotationCode = RotatedAngle(Current, FRotationCode);
    FOutput.WriteExact(std::to_string(FRotationCode) + "\n");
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
void TPageRewriter::InsertRotate(const char* Keyword) {
    if (FLastBracket <= FBodyStart || FTokensAfterBracket)
        throw Exception("オブジェクト " + std::to_string(FID) +
                        " のページ辞書が正しくないため回転できません。");
    // Cut at the byte before the ">" found: the first ">" of ">>".
    FOutput.Seek(FLastBracket - 1);
    FOutput.Truncate();
    FRotationCode = RotatedAngle(FAnalyst.GetInheritedRotate(FID), FRotationCode);
    FOutput.WriteExact("\n/Rotate " + std::to_string(FRotationCode) + "\n>>\n" + Keyword);
    FRotationWritten = true;
}

// The line end after "stream" and the stream data are copied as they stand.
void TPageRewriter::SkipStreamData() {
    FCopyStart = FSource.Position();
    if (FSource.ReadByte() == '\r')
        FSource.ReadByte();
    if (FStreamLength > 0)
        FSource.Seek(FSource.Position() + FStreamLength);
    FlushSource();
}

} // namespace

void WriteRotatedPage(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t NewNumber,
                      int32_t Generation, int32_t Direction) {
    TStreamPositionGuard Guard(*Analyst.Stream());
    TPageRewriter(Output, Analyst, ID, Direction).Run(NewNumber, Generation);
}

} // namespace quirla
