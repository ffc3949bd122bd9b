// The rotated copy writer: the offset table, the page range and Execute.
#include "PDFQuirla.h"

#include "CopyRun.h"

#include "Convert.h"
#include "Exceptions.h"
#include "ReplacementFile.h"

#include <cstdlib>
#include <vector>

namespace quirla {

TPDFObjMemManager::TPDFObjMemManager(int32_t InitialCapacity, int32_t Delta) {
    if (InitialCapacity == 0 || Delta == 0)
        throw EInvalidOperation("初期サイズは0にはできません。");
    FCapacity = uint32_t(InitialCapacity);
    FDelta = Delta;
    FMemory = std::malloc(size_t(FCapacity) * 4);
    if (!FMemory)
        throw EOutOfMemory();
    Items = static_cast<int32_t*>(FMemory);
}

TPDFObjMemManager::~TPDFObjMemManager() {
    std::free(FMemory);
}

void TPDFObjMemManager::CheckCapacity() {
    if (Count < FCapacity)
        return;
    FCapacity += uint32_t(FDelta);
    void* Grown = std::realloc(FMemory, size_t(FCapacity) * 4);
    if (!Grown)
        throw EOutOfMemory();
    FMemory = Grown;
    Items = static_cast<int32_t*>(FMemory);
}

void CheckPageRange(int32_t FirstPage, int32_t LastPage, int32_t PageCount) {
    if (FirstPage < 1 || LastPage < 1)
        throw Exception("ページ番号が小さすぎます。");
    if (FirstPage > PageCount || LastPage > PageCount)
        throw Exception("ページ番号が大きすぎます。");
}

TPageRange ConvertPageRange(std::string_view FromText, std::string_view ToText, int32_t PageCount) {
    const int32_t From = StrToIntDef(FromText, -1);
    const int32_t To = StrToIntDef(ToText, -1);
    if (From == -1 || To == -1)
        throw Exception("整数値ではない値が含まれています。");
    CheckPageRange(From, To, PageCount);
    return To < From ? TPageRange{To, From} : TPageRange{From, To};
}

TRotationPlan TRotationPlan::ForRange(int32_t FirstPage, int32_t LastPage, int32_t Direction) {
    TRotationPlan Plan;
    if (FirstPage < 1 || LastPage < FirstPage)
        return Plan;
    Plan.RangeFirst = FirstPage;
    Plan.RangeLast = LastPage;
    Plan.RangeTurn = Direction;
    return Plan;
}

// A source just below 2 GiB can grow past that by its placeholders and new
// entries.
int32_t OutputOffset(TFileStream& Output) {
    const int64_t Position = Output.Position();
    if (Position > INT32_MAX)
        throw Exception("出力ファイルが2GBを超えるため保存できません。");
    return int32_t(Position);
}

namespace {

bool IsGenerationInRange(int32_t Generation) {
    // A cross-reference entry has room for five digits and no sign.
    return Generation >= 0 && Generation <= 65535;
}

void CopyMeasuredObject(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID,
                        const TPDFAnalyst::TObjectExtent& Extent,
                        const std::function<void(int64_t Coming)>& CheckOutputLimit) {
    CheckOutputLimit(Extent.Size);
    TFileStream& Source = Analyst.SeekToObject(ID);
    Output.CopyFrom(Source, Extent.Size);
    // An object that runs into the next one's header is closed here, so
    // that the copy holds whole objects.
    if (Extent.Unclosed)
        Output.WriteExact("endobj");
    Output.WriteExact("\n");
}

} // namespace

int32_t ReadObjectGeneration(TPDFAnalyst& Analyst, int32_t ID, std::string& Token) {
    TFileStream& Source = Analyst.SeekToObject(ID);
    ReadTokenView(Source, Token); // the object number, not compared
    const int32_t Generation = StrToInt(ReadTokenView(Source, Token));
    if (!IsGenerationInRange(Generation))
        throw Exception("オブジェクト " + std::to_string(ID) + " の世代番号 " +
                        std::to_string(Generation) + " は範囲外です。");
    return Generation;
}

void WriteSourceObject(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t NewNumber,
                       int32_t Generation, const TPageChange& Change,
                       const std::function<void(int64_t Coming)>& CheckOutputLimit) {
    // A page to turn is read token by token as it is rewritten, which finds
    // its end as measuring it would; every other object is measured and copied.
    if (Change.Changes()) {
        WriteRotatedPage(Output, Analyst, ID, NewNumber, Generation, Change.Turn, Change.Target);
        CheckOutputLimit(0);
        Output.WriteExact("\n");
    } else {
        CopyMeasuredObject(Output, Analyst, ID, Analyst.GetObjectExtent(ID, true),
                           CheckOutputLimit);
    }
}

void WriteSourceObjectPlaced(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID,
                             int32_t NewNumber, const TPageChange& Change, std::string& Token,
                             const std::function<void(int32_t Generation)>& Place,
                             const std::function<void(int64_t Coming)>& CheckOutputLimit) {
    // Nearly every object is unchanged and plain: measuring it from the read
    // buffer reads its generation on the way, and it is read once.
    TPDFAnalyst::TObjectExtent Extent;
    if (!Change.Changes() && Analyst.MeasurePlainObject(ID, Extent, true) &&
        IsGenerationInRange(Extent.Generation)) {
        Place(Extent.Generation);
        CopyMeasuredObject(Output, Analyst, ID, Extent, CheckOutputLimit);
        return;
    }
    // A page to turn that the walk noted had its generation read there.
    const TPDFAnalyst::TPageShape* Shape = Change.Changes() ? Analyst.PageShape(ID) : nullptr;
    const int32_t Generation = Shape && IsGenerationInRange(Shape->Generation)
                                   ? Shape->Generation
                                   : ReadObjectGeneration(Analyst, ID, Token);
    Place(Generation);
    WriteSourceObject(Output, Analyst, ID, NewNumber, Generation, Change, CheckOutputLimit);
}

std::vector<TPageChange> ChangesByObject(TPDFAnalyst& Analyst, const TRotationPlan& Plan) {
    std::vector<TPageChange> Changes(size_t(std::max(Analyst.ObjectCount(), 0)));
    // The pages are turned soon after: the walk notes what their rewrite needs.
    Analyst.NotePageShapes();
    const std::vector<int32_t> Pages = Analyst.GetPageObjects();
    auto ChangeOf = [&](size_t Index) { return TPageChange{Plan.Turn(Index), Plan.Target(Index)}; };
    // The page that first gave each object its change.
    std::vector<int32_t> ChangedBy(Changes.size(), 0);
    for (size_t Index = 0; Index < Plan.Length(); ++Index) {
        // Past the plan's lists only its range names pages: a range far out
        // (a page a damaged /Count claims) is reached in one step.
        if (Index >= Plan.Turns.size() && Index >= Plan.Targets.size() && Plan.RangeFirst > 0 &&
            Index + 1 < size_t(Plan.RangeFirst))
            Index = size_t(Plan.RangeFirst) - 1;
        const TPageChange Change = ChangeOf(Index);
        if (!Change.Changes())
            continue;
        if (Index >= Pages.size())
            throw EListError(ListIndexMessage(int32_t(Index)));
        const int32_t ID = Pages[Index];
        if (Analyst.IsValidObjectID(ID) && !Changes[size_t(ID)].Changes()) {
            Changes[size_t(ID)] = Change;
            ChangedBy[size_t(ID)] = int32_t(Index) + 1;
        }
    }
    // A damaged tree may list one page object as several pages; turning it
    // for one of them turns it for all, so a run that would turn them
    // differently cannot do what it was asked.
    for (size_t Index = 0; Index < Pages.size(); ++Index) {
        const int32_t ID = Pages[Index];
        if (!Analyst.IsValidObjectID(ID) || !Changes[size_t(ID)].Changes())
            continue;
        const TPageChange Change = ChangeOf(Index);
        if (Change == Changes[size_t(ID)])
            continue;
        throw Exception("ページ " + std::to_string(ChangedBy[size_t(ID)]) + " とページ " +
                        std::to_string(Index + 1) + " は同じページオブジェクト " +
                        std::to_string(ID) +
                        (Change.Changes() ? " なので、別々の向きに回転することはできません。"
                                          : " なので、一方だけを回転することはできません。"));
    }
    return Changes;
}

namespace {

constexpr int64_t OutputBytesPerObject = 128;
constexpr int64_t OutputSlack = 64 * 1024;

} // namespace

TOutputLimit::TOutputLimit(const TPDFAnalyst& Analyst, int64_t SourceCopies)
    : FLimit(SourceCopies * Analyst.Stream()->Size() +
             OutputBytesPerObject * Analyst.ObjectCount() + OutputSlack) {}

void TOutputLimit::Check(const TFileStream& Output, int64_t Coming) const {
    if (Output.Position() + Coming > FLimit)
        throw Exception("オブジェクトの位置が重なっているため、このファイルは処理できません。");
}

namespace {

// One run of Execute after its checks.
class TRotatedCopy : public TCopyRun {
public:
    TRotatedCopy(TPDFAnalyst& Analyst, TFileStream& Output)
        : FAnalyst(Analyst), FOutput(Output), FOffsets(Analyst.ObjectCount(), 1000),
          FOutputLimit(Analyst) {}

    void SelectPages(const TRotationPlan& Plan) override;
    bool WriteObjects(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel) override;
    void WriteXrefAndTrailer() override;

private:
    void WritePlaceholder();
    void WriteObject(int32_t ID);

    TPDFAnalyst& FAnalyst;
    TFileStream& FOutput;
    TPDFObjMemManager FOffsets;
    const TOutputLimit FOutputLimit;
    std::vector<int32_t> FGenerations;
    // What happens to each object ID. A lookup per object must not search
    // the page list, or large documents would take quadratic time.
    std::vector<TPageChange> FChanges;
    std::string FToken;
};

void TRotatedCopy::SelectPages(const TRotationPlan& Plan) {
    FGenerations.assign(size_t(std::max(FAnalyst.ObjectCount(), 0)), 0);
    FChanges = ChangesByObject(FAnalyst, Plan);
}

bool TRotatedCopy::WriteObjects(const TPDFProgressProc& Progress, const std::atomic<bool>* Cancel) {
    FOutput.WriteExact("%PDF-" + FAnalyst.Version() + "\n");
    const int32_t ObjectCount = FAnalyst.ObjectCount();
    for (int32_t N = 1; N < ObjectCount; ++N) {
        // Exactly one object is written for each number, so the number of the
        // object being written, Count + 1, is always N.
        if (FAnalyst.IsFreeObject(N) || FAnalyst.ObjectOffset(N) < 0)
            WritePlaceholder();
        else
            WriteObject(N);
        ++FOffsets.Count;
        FOffsets.CheckCapacity();

        if (Progress && N % 10 == 0) {
            Progress(0, 100, MulDiv(N, 100, ObjectCount - 1), false);
            if (Cancel && Cancel->load())
                return false;
        }
    }
    return true;
}

// A free number, or one that no cross-reference section gives an offset,
// becomes an empty object of generation 0.
void TRotatedCopy::WritePlaceholder() {
    FOffsets.Items[FOffsets.Count] = OutputOffset(FOutput);
    FOutput.WriteExact(std::to_string(FOffsets.Count + 1) + " 0 obj\n<<\n>>\nendobj\n");
    FGenerations[FOffsets.Count] = 0;
}

void TRotatedCopy::WriteObject(int32_t ID) {
    WriteSourceObjectPlaced(
        FOutput, FAnalyst, ID, int32_t(FOffsets.Count + 1), FChanges[size_t(ID)], FToken,
        [this](int32_t Generation) {
            FGenerations[FOffsets.Count] = Generation;
            FOffsets.Items[FOffsets.Count] = OutputOffset(FOutput);
        },
        [this](int64_t Coming) { FOutputLimit.Check(FOutput, Coming); });
}

void TRotatedCopy::WriteXrefAndTrailer() {
    // The table's own offset goes where the offset table may always be
    // written, and must fit the 32 bits the others fit.
    FOffsets.Items[FOffsets.Count] = OutputOffset(FOutput);
    const TXrefSubsection Table{
        0, true, {FOffsets.Items, FOffsets.Count}, {FGenerations.data(), FOffsets.Count}};
    TTrailerOutput Trailer;
    Trailer.Size = int32_t(FOffsets.Count + 1);
    Trailer.Info = FAnalyst.InfoID();
    Trailer.Root = FAnalyst.RootID();
    // The file identifier names the document (archive formats require it),
    // so it is kept as it was written.
    Trailer.ID = FAnalyst.DocumentID();
    WriteXrefTable(FOutput, {&Table, 1}, Trailer);
}

} // namespace

namespace {

// Returns when FileName may be written: it does not exist, or it is not
// read-only and nobody else holds it open. Raises otherwise. The file's
// contents are never changed.
void CheckOutputFile(const std::string& FileName) {
    if (!FileExists(FileName))
        return;
    if (IsReadOnlyFile(FileName))
        throw Exception("ファイル " + FileName + " は読み取り専用です。");
    // The analyser holds its source shared for reading only, so choosing the
    // loaded source as the output is refused here.
    if (!CanOpenForWritingExclusively(FileName))
        throw Exception("ファイル " + FileName + " は使用中です。");
}

} // namespace

void TPDFQuirla::Refuse(TPDFAnalyst* Analyst, const std::string& FileName,
                        const std::function<void(TPDFAnalyst&)>& CheckPlan, bool OwnMessages,
                        bool BreakCertification) {
    try {
        CheckOutputFile(FileName);
    } catch (const Exception&) {
        // Execute says one thing for every output it cannot take; a request
        // says which it is.
        if (OwnMessages)
            throw;
        throw Exception("このファイルは使用中です。別名で保存してください。");
    }
    if (!Analyst)
        throw Exception("nilは代入できません。");
    // The modern mode copies encrypted files with their protection; the
    // classic one refuses them.
    const TSecurityHandler* Security = Analyst->Security();
    if ((Analyst->Encrypted() && !Security) || Analyst->Failed())
        throw Exception("対応できない形式です。");
    if (Security && !Security->PermitsTurningPages() &&
        Security->Access() != TSecurityHandler::TAccess::Owner)
        throw Exception("このファイルはページの回転（文書の組み立て）が許可されていません。"
                        "所有者パスワードを指定すると回転できます。");
    CheckPlan(*Analyst);
    if (!Analyst->Stream())
        throw Exception("ストリームが不正です。");
    const int32_t Certification = Analyst->Signatures().Certification;
    if (Certification >= 1 && Certification <= 3 && !BreakCertification)
        throw Exception(CertificationRefusal(Certification));
}

bool WritesAppendOnly(TPDFAnalyst& Analyst, bool Incremental) {
    return Incremental || Analyst.Signed();
}

std::string CertificationRefusal(int32_t P) {
    return "この文書には変更を禁止する証明署名（/DocMDP /P " + std::to_string(P) +
           "）があります。ページを回転すると証明が無効になるため、保存しませんでした。";
}

std::string CertificationBroken(int32_t P) {
    return "証明署名（/DocMDP /P " + std::to_string(P) +
           "）は変更を禁止しているため、保存したファイルでは証明が無効です。"
           "署名そのものは元の版に対して有効なままです。";
}

void TPDFQuirla::Execute(TPDFAnalyst* Analyst, const std::string& FileName, int32_t Direction,
                         int32_t FirstPage, int32_t LastPage, const TPDFProgressProc& Progress,
                         bool* Cancel) {
    const auto CheckRange = [&](TPDFAnalyst& Source) {
        CheckPageRange(FirstPage, LastPage, Source.PageCount());
    };
    Refuse(Analyst, FileName, CheckRange, false, BreakCertification);
    std::atomic<bool> Stop = false;
    TRunRequest Request;
    Request.Analyst = Analyst;
    Request.Plan = TRotationPlan::ForRange(FirstPage, LastPage, Direction);
    Request.FileName = FileName;
    Request.Cancel = &Stop;
    Request.OnCommitting = OnCommitting;
    Request.Incremental = Incremental;
    Request.BreakCertification = BreakCertification;
    // The caller's flag is a plain one, set from inside its own progress call.
    if (Progress)
        Request.Progress = [&](int32_t Min, int32_t Max, int32_t Position, bool Done) {
            Progress(Min, Max, Position, Done);
            if (!Done && Cancel && *Cancel)
                Stop = true;
        };
    if (!Write(Request) && Cancel)
        *Cancel = true;
}

bool TPDFQuirla::Run(const TRunRequest& Request) {
    Refuse(
        Request.Analyst, Request.FileName,
        [&](TPDFAnalyst& Source) {
            if (Request.Plan.Length() > size_t(std::max(Source.PageCount(), 0)))
                throw Exception("ページ番号が大きすぎます。");
        },
        true, Request.BreakCertification);
    return Write(Request);
}

bool TPDFQuirla::Write(const TRunRequest& Request) {
    TPDFAnalyst* Analyst = Request.Analyst;
    const TPDFProgressProc& Progress = Request.Progress;
    // The output is written beside FileName and replaces it only when it is
    // complete; a failure or a cancel leaves the file that was there intact.
    TReplacementFile Output(Request.FileName);
    std::unique_ptr<TCopyRun> Copy;
    try {
        if (WritesAppendOnly(*Analyst, Request.Incremental))
            Copy = MakeIncrementalCopy(*Analyst, Output.Stream());
        else if (Analyst->Modern())
            Copy = MakeModernCopy(*Analyst, Output.Stream());
        else
            Copy = std::make_unique<TRotatedCopy>(*Analyst, Output.Stream());
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    // Every way out from here releases the run, removes an unfinished output
    // and makes the one final progress call.
    auto Finish = [&] {
        Copy.reset();
        Output.Discard();
        if (Progress)
            Progress(0, 100, 100, true);
    };
    bool Aborted = false;
    try {
        Copy->SelectPages(Request.Plan);
        Aborted = !Copy->WriteObjects(Progress, Request.Cancel);
        if (!Aborted) {
            Copy->WriteXrefAndTrailer();
            if (Request.OnCommitting)
                Request.OnCommitting();
            Output.Commit();
        }
    } catch (const std::bad_alloc&) {
        Finish();
        throw EOutOfMemory();
    } catch (...) {
        Finish();
        throw;
    }
    Finish();
    return !Aborted;
}

} // namespace quirla
