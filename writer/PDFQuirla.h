// Writing the rotated copy: a complete new PDF file from an analysed source,
// every object copied byte for byte in ascending number, free entries as
// empty placeholders, the selected pages with a new /Rotate, and one fresh
// cross-reference table and trailer.
#pragma once

#include "Classes.h"
#include "FileStream.h"
#include "PDFAnalyst.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirla {

// Progress callback: Min is always 0, Max 100, Position a percentage; Done is
// true only in the one final call of a run.
using TPDFProgressProc = std::function<void(int32_t Min, int32_t Max, int32_t Position, bool Done)>;

// A growable table of signed 32-bit integers in one block. Its user writes
// Items[Count], raises Count and calls CheckCapacity, which grows the block by
// Delta entries once it is full; so Items[Count] may always be written.
class TPDFObjMemManager : public TPersistent {
public:
    TPDFObjMemManager(int32_t InitialCapacity, int32_t Delta);
    ~TPDFObjMemManager() override;
    TPDFObjMemManager(const TPDFObjMemManager&) = delete;
    TPDFObjMemManager& operator=(const TPDFObjMemManager&) = delete;

    void CheckCapacity();
    uint32_t Capacity() const { return FCapacity; }

    int32_t* Items = nullptr;
    uint32_t Count = 0;

private:
    void* FMemory = nullptr;
    uint32_t FCapacity = 0;
    int32_t FDelta = 0;
};

// Rotation codes chosen by the user.
enum TDirection : int32_t { RotateRight = 1, RotateLeft = 2, Rotate180 = 3 };

// The /Rotate value that replaces Current when the page turns by the code
// Direction (1 right 90°, 2 left 90°, 3 180°; any other code gives 0).
int32_t RotatedAngle(int32_t Current, int32_t Direction);

// Writes page object ID of the analysed source to Output, positioned at its
// end, with the header "NewNumber Generation obj" and a /Rotate turned by
// Direction: an existing value is replaced, or an entry is inserted before
// the dictionary's closing ">>". Everything else is copied byte for byte,
// except comments, each of which becomes one blank. On return Output ends
// with "endobj" and stands at its end; the source position is restored on
// every path. A Target other than -1 is written as the page's /Rotate
// instead, whatever it was.
void WriteRotatedPage(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t NewNumber,
                      int32_t Generation, int32_t Direction, int32_t Target = -1);

// The same for a page whose text stands at the start of Source, a stream
// of its own (the copy of an object from an object stream).
void WriteRotatedPageFrom(TFileStream& Output, TPDFAnalyst& Analyst, TFileStream& Source,
                          int32_t ID, int32_t NewNumber, int32_t Generation, int32_t Direction,
                          int32_t Target = -1);

// Object ID of the source, which lives inside an object stream, as a stream
// of its own holding "ID 0 obj\n<text>\nendobj\n", ready to be written as a
// top-level object of generation 0. In an encrypted file its strings, plain
// inside the object stream (whose data is encrypted as a whole), come
// encrypted under the key of object ID, generation 0, as every top-level
// object's strings must be; the key is the analyser's (see Encryption.h).
std::unique_ptr<TFileStream> TopLevelCopyOfObject(TPDFAnalyst& Analyst, int32_t ID);
// The same into Copy, a stream over bytes (see TFileStream::Refill).
void TopLevelCopyOfObjectInto(TPDFAnalyst& Analyst, int32_t ID, TFileStream& Copy);

// Writes page ID, which lives inside an object stream, to Output as the
// top-level object "ID 0 obj" with its /Rotate turned as WriteRotatedPage
// turns it, its strings encrypted as TopLevelCopyOfObject says. Copy, a
// stream over bytes that a copy keeps for every such page, holds the page's
// text on the way. Returns the size of that text, which the output grows by
// beside the source.
int64_t WritePageOutOfObjectStream(TFileStream& Output, TPDFAnalyst& Analyst, TFileStream& Copy,
                                   int32_t ID, int32_t Direction, int32_t Target = -1);

// Raises the message of the first check that the page range FirstPage to
// LastPage fails against PageCount: a page below 1, then a page past the end.
void CheckPageRange(int32_t FirstPage, int32_t LastPage, int32_t PageCount);

// One subsection of a classic cross-reference table to write: the entries of
// the numbers First, First + 1, ... The first may be the head of the free
// list ("0000000000 65535 f", for number 0); every other entry is in use,
// at Offsets[i] with Generations[i].
struct TXrefSubsection {
    int32_t First = 0;
    bool StartsWithFreeHead = false;
    std::span<const int32_t> Offsets;
    std::span<const int32_t> Generations;
};

// What a written trailer holds; -1 and empty leave a key out.
struct TTrailerOutput {
    int32_t Size = -1;
    int32_t Info = -1;
    int32_t Root = -1;
    std::string InfoText; // a direct /Info dictionary, written where Info is -1
    std::string ID;       // the raw text of the file identifier, written as it is
    std::string Encrypt;  // the raw text of /Encrypt, written as it is
    int64_t Prev = -1;
    int64_t XRefStm = -1; // a hybrid section's stream
    // The generations the references to Info and Root carry.
    uint16_t InfoGeneration = 0;
    uint16_t RootGeneration = 0;
};

// Writes, at Output's position, the cross-reference table of Subsections,
// the trailer and the end of the file ("startxref", its offset, "%%EOF").
// Offsets and generations are never negative; a generation has at most five
// digits.
void WriteXrefTable(TFileStream& Output, std::span<const TXrefSubsection> Subsections,
                    const TTrailerOutput& Trailer);

// One row of a cross-reference section of the modern copy, by object
// number. Free rows give their generation in Field3 (the writer links them
// into the free list); in-use rows their offset and generation; compressed
// rows the object stream's number and the index in it.
struct TXrefRow {
    enum class TKind : uint8_t { Free, InUse, Compressed };
    TXrefRow() = default;
    TXrefRow(TKind RowKind, int64_t Second, uint32_t Third)
        : Field2(Second), Field3(Third), Kind(RowKind) {}
    // The kind last: 16 bytes a row instead of 24, and a file has a row for
    // every object.
    int64_t Field2 = 0;
    uint32_t Field3 = 0;
    TKind Kind = TKind::Free;
};

// Writes, at Output's position, one section for Rows (row 0 is the head of
// the free list, whatever it holds) with the trailer's /Info, /Root and
// /ID, and the end of the file. A classic table and trailer when no row is
// compressed; otherwise a cross-reference stream, unfiltered, under the
// next free number, Rows.size(), which lists itself after Rows (Rows with
// room for one more row are not copied for that). /Size is the writer's own.
void WriteXrefSection(TFileStream& Output, std::vector<TXrefRow> Rows,
                      const TTrailerOutput& Trailer);

// One object of an update appended to a file: its number, where it begins,
// its generation.
struct TUpdateEntry {
    int32_t Number = 0;
    int64_t Offset = 0;
    uint16_t Generation = 0;
};

// The forms of cross-reference section an update may take: a classic
// table, a cross-reference stream, or a table whose trailer names, with
// /XRefStm, a stream beside it (a hybrid).
enum class TXrefForm : uint8_t { Table, Stream, Hybrid };

// An object inside an object stream, as the stream of a hybrid update lists
// it: its number, the object stream's number, its index there.
struct THiddenEntry {
    int32_t Number = 0;
    int32_t Stream = 0;
    uint32_t Index = 0;
};

// Writes, at Output's position, the cross-reference section of an update
// appended to a file, and the end of the file. Entries, in ascending number
// and each number once, go in one subsection per run of consecutive
// numbers. A Stream takes the number Trailer.Size for itself, lists itself,
// and says /Size one more; a Table says Trailer.Size, and holds the head of
// the free list when Entries is empty. A Hybrid is a Table after a stream
// under the number Trailer.Size that lists Hidden (ascending, below
// Trailer.Size) and itself, which the table lists too and its trailer names
// with /XRefStm; /Size one more. Trailer.Prev names the section the update
// follows.
void WriteUpdateSection(TFileStream& Output, std::span<const TUpdateEntry> Entries, TXrefForm Form,
                        const TTrailerOutput& Trailer, std::span<const THiddenEntry> Hidden = {});

// A page range typed by a user, as two texts: each converted as a whole to an
// integer and checked against PageCount; a reversed range is swapped. Raises
// Exception with the message of the first check that fails.
struct TPageRange {
    int32_t FromPage;
    int32_t ToPage;
};
TPageRange ConvertPageRange(std::string_view FromText, std::string_view ToText, int32_t PageCount);

// What a run does to each page, by page number: Turns[Page - 1] is a
// direction code, or 0 for a page left as it is; Targets[Page - 1], when not
// -1, is the rotation (0, 90, 180 or 270) the page gets whatever it had, and
// takes the place of its turn. Pages past the end of either are left as they
// are.
struct TRotationPlan {
    std::vector<int32_t> Turns;
    std::vector<int32_t> Targets;
    // Pages RangeFirst to RangeLast (counted from 1) turned by RangeTurn,
    // kept as a range rather than listed: the page count of a damaged file
    // may be in the billions, and a run on all its pages must not allocate
    // a list that long before it finds out.
    int32_t RangeFirst = 0;
    int32_t RangeLast = 0;
    int32_t RangeTurn = 0;

    // The number of pages the plan speaks of.
    size_t Length() const {
        return std::max({Turns.size(), Targets.size(), size_t(std::max(RangeLast, 0))});
    }
    int32_t Turn(size_t Index) const {
        if (Index + 1 >= size_t(std::max(RangeFirst, 1)) && Index < size_t(std::max(RangeLast, 0)))
            return RangeTurn;
        return Index < Turns.size() ? Turns[Index] : 0;
    }
    int32_t Target(size_t Index) const { return Index < Targets.size() ? Targets[Index] : -1; }

    // Pages FirstPage to LastPage turned by Direction; none when the range is
    // reversed.
    static TRotationPlan ForRange(int32_t FirstPage, int32_t LastPage, int32_t Direction);
};

// Everything one run needs.
struct TRunRequest {
    TPDFAnalyst* Analyst = nullptr;
    TRotationPlan Plan;
    std::string FileName;
    // Called after every tenth object and once at the end of every run that
    // got past the set-up; may be empty.
    TPDFProgressProc Progress;
    // Read right after each intermediate progress call: once set (from a key
    // handler, a signal handler or another thread), the run stops there and
    // leaves nothing. May be null.
    std::atomic<bool>* Cancel = nullptr;
    // Called once every byte is written, just before the output is made
    // durable and renamed over FileName (which can take a while for a large
    // file); a cancel is no longer looked at from here. May be empty.
    std::function<void()> OnCommitting;
    // The output is the source's bytes unchanged followed by one update
    // holding the turned pages. A signed source is always written so,
    // whatever this says, so that its signatures stay valid.
    bool Incremental = false;
    // A source certified with /DocMDP permissions that forbid turning pages
    // (see TSignatures) is refused unless this is set; then it is written,
    // and its certification no longer holds.
    bool BreakCertification = false;
};

// True when the run writes Analyst's source append-only: asked for, or
// needed because the source is signed.
bool WritesAppendOnly(TPDFAnalyst& Analyst, bool Incremental);
// The message that refuses a certified source (see BreakCertification),
// and the one that says its certification was broken; P is
// TSignatures::Certification.
std::string CertificationRefusal(int32_t P);
std::string CertificationBroken(int32_t P);

// Writes the rotated copy. The output goes to a temporary file beside
// FileName that replaces FileName only after a complete run; a refusal, a
// failure or a cancel leaves whatever was at FileName untouched.
class TPDFQuirla : public TPersistent {
public:
    // One range turned one way. Refusals raise before anything is created.
    // Progress (may be empty) is called as TRunRequest says; right after each
    // intermediate call *Cancel is read, and a cancelled run sets *Cancel and
    // returns normally.
    void Execute(TPDFAnalyst* Analyst, const std::string& FileName, int32_t Direction,
                 int32_t FirstPage, int32_t LastPage, const TPDFProgressProc& Progress,
                 bool* Cancel);

    // Any plan. Refusals raise before anything is created, as Execute's, a
    // plan longer than the document included, except that an output that
    // cannot be written is refused with its own message ("... は読み取り専用
    // です。", "... は使用中です。"). True when the copy replaced FileName,
    // false when the run was cancelled.
    bool Run(const TRunRequest& Request);

    // Execute's OnCommitting, Incremental and BreakCertification (see
    // TRunRequest).
    std::function<void()> OnCommitting;
    bool Incremental = false;
    bool BreakCertification = false;

private:
    // The refusals in their order; CheckPlan comes after the format's. An
    // output that cannot be written is refused with its own message (read
    // only, or in use) with OwnMessages, else with Execute's one message.
    void Refuse(TPDFAnalyst* Analyst, const std::string& FileName,
                const std::function<void(TPDFAnalyst&)>& CheckPlan, bool OwnMessages,
                bool BreakCertification);
    bool Write(const TRunRequest& Request);
};

} // namespace quirla
