// The append-only copy: the source's bytes unchanged, then one update that
// holds only the turned pages, each a new revision under its own number, and
// a cross-reference section that follows the source's newest one. Every
// byte a signature covers stays where it was, so every signature stays
// valid for the revision it signed; and where the file system shares
// blocks between files, the copy of the source costs next to nothing.
#include "CopyRun.h"

#include "Convert.h"
#include "Exceptions.h"

#include <algorithm>
#include <cstring>

namespace quirla {

namespace {

using TKind = TXrefEntry::TKind;

// The source is copied in pieces of this size where it cannot be cloned,
// with a progress call (and a look at the cancel flag) after each.
constexpr int64_t CopyPiece = 64 * 1024 * 1024;

class TIncrementalCopy : public TCopyRun {
public:
    TIncrementalCopy(TPDFAnalyst& Analyst, TFileStream& Output)
        : FAnalyst(Analyst), FOutput(Output), FOutputLimit(Analyst, 2) {}

    void SelectPages(const TRotationPlan& Plan) override {
        FChanges = ChangesByObject(FAnalyst, Plan);
    }
    bool WriteObjects(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel) override;
    void WriteXrefAndTrailer() override;

private:
    bool CopySource(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel);
    void WritePage(int32_t ID);
    void WriteOrphans();
    uint16_t GenerationOf(int32_t ID) const {
        return FAnalyst.IsValidObjectID(ID) && FAnalyst.Entries()[size_t(ID)].Kind == TKind::InUse
                   ? FAnalyst.Entries()[size_t(ID)].Generation
                   : 0;
    }

    TPDFAnalyst& FAnalyst;
    TFileStream& FOutput;
    TOutputLimit FOutputLimit;
    std::vector<TPageChange> FChanges;
    std::vector<TUpdateEntry> FWritten;
    std::vector<int32_t> FOrphansLost; // numbers a rebuilt source cannot give
    std::string FToken;
    // Holds each page taken out of its object stream on the way.
    std::unique_ptr<TFileStream> FPageCopy = TFileStream::OverBytes({});
};

// Progress runs to 90 while the source is copied; the pages take the rest.
bool TIncrementalCopy::CopySource(const TPDFProgressProc& Progress,
                                  const std::atomic<bool>* Cancel) {
    TFileStream& Source = *FAnalyst.Stream();
    TStreamPositionGuard Guard(Source);
    const int64_t Size = Source.Size();
    if (!FOutput.CloneFrom(Source)) {
        Source.Seek(0);
        for (int64_t Done = 0; Done < Size;) {
            const int64_t Piece = std::min(CopyPiece, Size - Done);
            FOutput.CopyFrom(Source, Piece);
            Done += Piece;
            if (Progress && Done < Size) {
                Progress(0, 100, int32_t(Done * 90 / Size), false);
                if (Cancel && Cancel->load())
                    return false;
            }
        }
    }
    // An update begins on a line of its own.
    if (Size > 0) {
        Source.Seek(Size - 1);
        const uint8_t Last = Source.ReadByte();
        if (Last != '\n' && Last != '\r')
            FOutput.WriteExact("\n");
    }
    return true;
}

bool TIncrementalCopy::WriteObjects(const TPDFProgressProc& Progress,
                                    const std::atomic<bool>* Cancel) {
    if (!CopySource(Progress, Cancel))
        return false;
    const int32_t ObjectCount = FAnalyst.ObjectCount();
    int32_t Pages = 0;
    for (int32_t ID = 1; ID < ObjectCount; ++ID) {
        if (!FChanges[size_t(ID)].Changes())
            continue;
        WritePage(ID);
        if (Progress && ++Pages % 10 == 0) {
            Progress(0, 100, 90 + MulDiv(ID, 10, ObjectCount - 1), false);
            if (Cancel && Cancel->load())
                return false;
        }
    }
    if (FAnalyst.StartXref() < 0)
        WriteOrphans();
    return true;
}

// A rebuilt source may hold objects of an object stream that has no entry
// of its own (a stream the file lost the end of, say), which the update's
// section could not name: they are written as top-level objects, their
// text as that stream holds it, as the modern copy writes them; one that
// cannot be read stays out, and readers take it as null.
void TIncrementalCopy::WriteOrphans() {
    const int32_t ObjectCount = FAnalyst.ObjectCount();
    for (int32_t ID = 1; ID < ObjectCount; ++ID) {
        const TXrefEntry& Entry = FAnalyst.Entries()[size_t(ID)];
        if (Entry.Kind != TKind::Compressed || FChanges[size_t(ID)].Changes())
            continue;
        const int64_t Holder = Entry.Offset;
        if (Holder < ObjectCount && FAnalyst.Entries()[size_t(Holder)].Kind == TKind::InUse &&
            FAnalyst.ObjectOffset(int32_t(Holder)) >= 0)
            continue;
        std::unique_ptr<TFileStream> Source;
        try {
            Source = TopLevelCopyOfObject(FAnalyst, ID);
        } catch (const Exception&) {
            FOrphansLost.push_back(ID);
            continue;
        }
        FOutputLimit.Allow(Source->Size());
        FWritten.push_back({ID, FOutput.Position(), 0});
        Source->Seek(0);
        FOutput.CopyFrom(*Source, Source->Size());
        FOutput.WriteExact("\n");
    }
    // The section lists its objects in ascending number.
    std::sort(FWritten.begin(), FWritten.end(),
              [](const TUpdateEntry& A, const TUpdateEntry& B) { return A.Number < B.Number; });
}

// A page at an offset keeps the generation its header carries; one from an
// object stream becomes a plain object of generation 0, as the format has
// it for objects that leave an object stream. A page without either (a
// free number a damaged tree names) is left as it is, as the other copies
// leave it.
void TIncrementalCopy::WritePage(int32_t ID) {
    const TPageChange& Change = FChanges[size_t(ID)];
    const TXrefEntry& Entry = FAnalyst.Entries()[size_t(ID)];
    if (Entry.Kind == TKind::Compressed) {
        // Its strings encrypted under its own number in an encrypted file.
        FWritten.push_back({ID, FOutput.Position(), 0});
        FOutputLimit.Allow(WritePageOutOfObjectStream(FOutput, FAnalyst, *FPageCopy, ID,
                                                      Change.Turn, Change.Target));
    } else if (Entry.Kind == TKind::InUse && FAnalyst.ObjectOffset(ID) >= 0) {
        const int32_t Generation = ReadObjectGeneration(FAnalyst, ID, FToken);
        FWritten.push_back({ID, FOutput.Position(), uint16_t(Generation)});
        WriteRotatedPage(FOutput, FAnalyst, ID, ID, Generation, Change.Turn, Change.Target);
    } else {
        return;
    }
    FOutput.WriteExact("\n");
    FOutputLimit.Check(FOutput);
}

void TIncrementalCopy::WriteXrefAndTrailer() {
    TTrailerOutput Trailer;
    Trailer.Info = FAnalyst.InfoID();
    Trailer.InfoGeneration = GenerationOf(Trailer.Info);
    Trailer.InfoText = FAnalyst.InfoText();
    Trailer.Root = FAnalyst.RootID();
    Trailer.RootGeneration = GenerationOf(Trailer.Root);
    // The file identifier names the document; the update is the same one.
    Trailer.ID = FAnalyst.DocumentID();
    // The same encryption dictionary, the very object the source names (or
    // the same direct dictionary), so every string keeps its key.
    Trailer.Encrypt = FAnalyst.Trailer().EncryptText;

    // A source whose sections the modern reader had to rebuild has no
    // section an update could follow: the update lists every object of
    // the file instead, as the rebuild found them.
    if (FAnalyst.StartXref() < 0) {
        const int32_t Count = std::max(FAnalyst.ObjectCount(), FAnalyst.Trailer().Size);
        std::vector<TXrefRow> Rows(size_t(std::max(Count, 1)));
        for (int32_t N = 1; N < FAnalyst.ObjectCount(); ++N) {
            const TXrefEntry& Entry = FAnalyst.Entries()[size_t(N)];
            if (Entry.Kind == TKind::InUse && Entry.Offset >= 0)
                Rows[size_t(N)] = {TXrefRow::TKind::InUse, Entry.Offset, Entry.Generation};
            else if (Entry.Kind == TKind::Compressed)
                Rows[size_t(N)] = {TXrefRow::TKind::Compressed, Entry.Offset, Entry.Index};
            else if (Entry.Kind == TKind::Free)
                Rows[size_t(N)].Field3 = Entry.Generation;
        }
        for (int32_t N : FOrphansLost)
            Rows[size_t(N)] = TXrefRow();
        for (const TUpdateEntry& Page : FWritten)
            Rows[size_t(Page.Number)] = {TXrefRow::TKind::InUse, Page.Offset, Page.Generation};
        WriteXrefSection(FOutput, std::move(Rows), Trailer);
        return;
    }

    // /Size never shrinks: numbers the source has used stay used.
    Trailer.Size = std::max(FAnalyst.ObjectCount(), FAnalyst.Trailer().Size);
    Trailer.Prev = FAnalyst.StartXref();
    // An update takes the form of the section it follows: a stream after a
    // stream, a table after a table (a table after a stream is what some
    // readers cannot open). A hybrid file's newest section is a table whose
    // trailer names a stream beside it; readers of streams (Ghostscript
    // among them) look for that name in the newest trailer only, and do not
    // follow it in one that /Prev leads to, so the update is a hybrid of its
    // own: a table for the turned pages, beside a stream that lists again
    // every object inside an object stream. So is the update of any table
    // whose file has objects inside object streams.
    TFileStream& Source = *FAnalyst.Stream();
    TStreamPositionGuard Guard(Source);
    Source.Seek(FAnalyst.StartXref());
    char Keyword[4] = {};
    const bool Table =
        !FAnalyst.Modern() || (Source.ReadCounted(Keyword, sizeof Keyword) == sizeof Keyword &&
                               std::memcmp(Keyword, "xref", 4) == 0);
    std::vector<THiddenEntry> Hidden;
    if (Table)
        for (int32_t N = 1; N < FAnalyst.ObjectCount(); ++N) {
            const TXrefEntry& Entry = FAnalyst.Entries()[size_t(N)];
            if (Entry.Kind == TKind::Compressed && !FChanges[size_t(N)].Changes())
                Hidden.push_back({N, int32_t(Entry.Offset), Entry.Index});
        }
    const TXrefForm Form = !Table           ? TXrefForm::Stream
                           : Hidden.empty() ? TXrefForm::Table
                                            : TXrefForm::Hybrid;
    WriteUpdateSection(FOutput, FWritten, Form, Trailer, Hidden);
}

} // namespace

std::unique_ptr<TCopyRun> MakeIncrementalCopy(TPDFAnalyst& Analyst, TFileStream& Output) {
    return std::make_unique<TIncrementalCopy>(Analyst, Output);
}

} // namespace quirla
