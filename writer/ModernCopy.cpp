// The modern copy: every object of the newest revision in number order
// under its own number, top-level objects and object streams byte for byte,
// a turned page from an object stream as an object of its own, free numbers
// as free entries, and one fresh cross-reference section: a table, or a
// stream while objects remain inside object streams.
#include "CopyRun.h"

#include "Convert.h"
#include "Exceptions.h"
#include "ObjectReader.h"

#include <algorithm>

namespace quirla {

namespace {

using TKind = TXrefEntry::TKind;

class TModernCopy : public TCopyRun {
public:
    TModernCopy(TPDFAnalyst& Analyst, TFileStream& Output)
        : FAnalyst(Analyst), FOutput(Output), FOutputLimit(Analyst) {}

    void SelectPages(const TRotationPlan& Plan) override {
        FChanges = ChangesByObject(FAnalyst, Plan);
        // It walked every page.
        FTreeNodes = FAnalyst.PageTreeNodes();
    }
    bool WriteObjects(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel) override;
    void WriteXrefAndTrailer() override;

private:
    void FindStructureObjects();
    bool IsXrefStream(int32_t ID);
    void FindLinearization();
    void CopyObject(int32_t ID);
    void WriteOutOfItsStream(int32_t ID, TXrefRow& Row);

    TPDFAnalyst& FAnalyst;
    TFileStream& FOutput;
    TOutputLimit FOutputLimit;
    std::vector<TPageChange> FChanges;
    // The objects the walk of the pages entered.
    std::vector<int32_t> FTreeNodes;
    // Objects that describe only the source's structure, left out.
    std::vector<bool> FLeftOut;
    // The objects the walk of the pages entered, which the copy keeps even
    // where their entries are free: the walks read a free entry's object as
    // any other (its header decides), so the copy's tree must hold it too.
    std::vector<bool> FEntered;
    std::vector<TXrefRow> FRows;
    std::string FToken;
    // Holds each page taken out of its object stream on the way.
    std::unique_ptr<TFileStream> FPageCopy = TFileStream::OverBytes({});
};

// The old cross-reference streams, and in a linearized file its
// linearization dictionary and hint stream: a copy that kept them would
// claim a layout it no longer has. A damaged file may call a page, or a
// node of its page tree, what it calls structure: every object the walk of
// the pages entered is kept, so that the copy's tree reads as the source's.
void TModernCopy::FindStructureObjects() {
    FLeftOut.assign(size_t(FAnalyst.ObjectCount()), false);
    for (int32_t ID : FAnalyst.XrefStreamObjects())
        if (FAnalyst.IsValidObjectID(ID) && FAnalyst.Entries()[size_t(ID)].Kind == TKind::InUse &&
            IsXrefStream(ID))
            FLeftOut[size_t(ID)] = true;
    FindLinearization();
    FEntered.assign(size_t(FAnalyst.ObjectCount()), false);
    for (int32_t ID : FTreeNodes)
        if (FAnalyst.IsValidObjectID(ID)) {
            FEntered[size_t(ID)] = true;
            FLeftOut[size_t(ID)] = false;
        }
}

// The number a cross-reference stream's header gave may name another
// object in the table (a header read from the middle of "11 0 obj", say):
// only the object the entry points at, when it is such a stream, is left out.
bool TModernCopy::IsXrefStream(int32_t ID) {
    TStreamPositionGuard Guard(*FAnalyst.Stream());
    try {
        TFileStream& Stream = FAnalyst.SeekToObject(ID);
        SkipObjectHeader(Stream);
        const TPDFValue Dictionary = ReadPDFValue(Stream);
        const TPDFValue* Type = Dictionary.Find("Type");
        return Type && Type->Type == TPDFValue::TType::Name && Type->Text == "XRef";
    } catch (const Exception&) {
        // An object that cannot be read is copied like any other.
        return false;
    }
}

// The linearization dictionary is the first object of the file; the hint
// stream is the one it names by offset.
void TModernCopy::FindLinearization() {
    const int32_t Count = FAnalyst.ObjectCount();
    int32_t First = -1;
    for (int32_t ID = 1; ID < Count; ++ID)
        if (FAnalyst.Entries()[size_t(ID)].Kind == TKind::InUse && FAnalyst.ObjectOffset(ID) >= 0 &&
            (First == -1 || FAnalyst.ObjectOffset(ID) < FAnalyst.ObjectOffset(First)))
            First = ID;
    if (First == -1)
        return;
    TStreamPositionGuard Guard(*FAnalyst.Stream());
    try {
        TFileStream& Stream = FAnalyst.SeekToObject(First);
        SkipObjectHeader(Stream);
        const TPDFValue Dictionary = ReadPDFValue(Stream);
        if (!Dictionary.Find("Linearized"))
            return;
        FLeftOut[size_t(First)] = true;
        const TPDFValue* Hints = Dictionary.Find("H");
        if (!Hints || Hints->Type != TPDFValue::TType::Array || Hints->Items.empty() ||
            !Hints->Items[0].IsInteger())
            return;
        for (int32_t ID = 1; ID < Count; ++ID)
            if (FAnalyst.Entries()[size_t(ID)].Kind == TKind::InUse &&
                FAnalyst.ObjectOffset(ID) == Hints->Items[0].Integer)
                FLeftOut[size_t(ID)] = true;
    } catch (const Exception&) {
        // A first object that cannot be read is copied like any other.
    }
}

bool TModernCopy::WriteObjects(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel) {
    FindStructureObjects();
    FOutput.WriteExact("%PDF-" + FAnalyst.Version() + "\n");
    const int32_t ObjectCount = FAnalyst.ObjectCount();
    // With room for the cross-reference stream's own row.
    FRows.reserve(size_t(std::max(ObjectCount, 1)) + 1);
    FRows.assign(size_t(std::max(ObjectCount, 1)), TXrefRow());
    for (int32_t N = 1; N < ObjectCount; ++N) {
        const TXrefEntry& Entry = FAnalyst.Entries()[size_t(N)];
        TXrefRow& Row = FRows[size_t(N)];
        const bool TopLevel =
            Entry.Kind == TKind::InUse || (Entry.Kind == TKind::Free && FEntered[size_t(N)]);
        if (TopLevel && FAnalyst.ObjectOffset(N) >= 0 && !FLeftOut[size_t(N)]) {
            CopyObject(N);
        } else if (Entry.Kind == TKind::Compressed) {
            // Only an object stream that is itself copied keeps its objects.
            const int64_t Holder = Entry.Offset;
            const bool Kept =
                Holder < ObjectCount && FAnalyst.Entries()[size_t(Holder)].Kind == TKind::InUse &&
                FAnalyst.ObjectOffset(int32_t(Holder)) >= 0 && !FLeftOut[size_t(Holder)];
            if (FChanges[size_t(N)].Changes()) {
                Row = {TXrefRow::TKind::InUse, OutputOffset(FOutput), 0};
                FOutputLimit.Allow(WritePageOutOfObjectStream(FOutput, FAnalyst, *FPageCopy, N,
                                                              FChanges[size_t(N)].Turn,
                                                              FChanges[size_t(N)].Target));
                FOutput.WriteExact("\n");
                FOutputLimit.Check(FOutput);
            } else if (Kept) {
                Row = {TXrefRow::TKind::Compressed, Holder, Entry.Index};
            } else {
                WriteOutOfItsStream(N, Row);
            }
        } else if (Entry.Kind == TKind::Free) {
            Row.Field3 = Entry.Generation;
        }

        if (Progress && N % 10 == 0) {
            Progress(0, 100, MulDiv(N, 100, ObjectCount - 1), false);
            if (Cancel && Cancel->load())
                return false;
        }
    }
    return true;
}

// An object whose object stream is not copied (a stream the file lost the
// end of, say) would be lost with it: it is written as a top-level object,
// its text as its stream holds it. One that cannot be read at all stays a
// free number, which readers take as null, as they take the source's.
void TModernCopy::WriteOutOfItsStream(int32_t ID, TXrefRow& Row) {
    std::unique_ptr<TFileStream> Source;
    try {
        Source = TopLevelCopyOfObject(FAnalyst, ID);
    } catch (const EPasswordRequired&) {
        throw;
    } catch (const Exception&) {
        return;
    }
    FOutputLimit.Allow(Source->Size());
    Row = {TXrefRow::TKind::InUse, OutputOffset(FOutput), 0};
    Source->Seek(0);
    FOutput.CopyFrom(*Source, Source->Size());
    FOutput.WriteExact("\n");
    FOutputLimit.Check(FOutput);
}

// A top-level object: the bytes from its header through "endobj", or a
// turned page rewritten; its generation is the one its header carries.
void TModernCopy::CopyObject(int32_t ID) {
    WriteSourceObjectPlaced(
        FOutput, FAnalyst, ID, ID, FChanges[size_t(ID)], FToken,
        [this, ID](int32_t Generation) {
            FRows[size_t(ID)] = {TXrefRow::TKind::InUse, OutputOffset(FOutput),
                                 uint32_t(Generation)};
        },
        [this](int64_t Coming) { FOutputLimit.Check(FOutput, Coming); });
}

void TModernCopy::WriteXrefAndTrailer() {
    OutputOffset(FOutput);
    TTrailerOutput Trailer;
    Trailer.Info = FAnalyst.InfoID();
    Trailer.InfoText = FAnalyst.InfoText();
    Trailer.Root = FAnalyst.RootID();
    // The file identifier names the document, so it is kept as written.
    Trailer.ID = FAnalyst.DocumentID();
    // The encryption dictionary is copied as it stands, so every string and
    // stream copied decrypts as before.
    Trailer.Encrypt = FAnalyst.Trailer().EncryptText;
    WriteXrefSection(FOutput, std::move(FRows), Trailer);
}

} // namespace

std::unique_ptr<TCopyRun> MakeModernCopy(TPDFAnalyst& Analyst, TFileStream& Output) {
    return std::make_unique<TModernCopy>(Analyst, Output);
}

} // namespace quirla
