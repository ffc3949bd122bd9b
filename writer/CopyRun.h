// The ways of writing a copy, behind one face that TPDFQuirla::Write
// drives: the classic copy (PDFQuirla.cpp) and the modern one
// (ModernCopy.cpp), chosen by how the source was loaded, and the
// append-only copy (IncrementalCopy.cpp) for either, chosen by the run or
// by a signed source.
#pragma once

#include "PDFQuirla.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quirla {

class TCopyRun {
public:
    virtual ~TCopyRun() = default;
    virtual void SelectPages(const TRotationPlan& Plan) = 0;
    // Writes the header and the objects; false when the run was cancelled.
    virtual bool WriteObjects(const TPDFProgressProc& Progress,
                              const std::atomic<bool>* Cancel) = 0;
    virtual void WriteXrefAndTrailer() = 0;
};

// What happens to one page object: a turn by a direction code, or 0; a
// target rotation, or -1.
struct TPageChange {
    int32_t Turn = 0;
    int32_t Target = -1;
    bool Changes() const { return Turn != 0 || Target != -1; }
    friend bool operator==(const TPageChange&, const TPageChange&) = default;
};

// The change of each object ID of Analyst under Plan; raises when Plan asks
// for a page past the end, or for one page object listed as several pages to
// change in different ways.
std::vector<TPageChange> ChangesByObject(TPDFAnalyst& Analyst, const TRotationPlan& Plan);

// The generation that the header of object ID carries; raises for one that
// a cross-reference entry cannot hold (or that is no integer).
int32_t ReadObjectGeneration(TPDFAnalyst& Analyst, int32_t ID, std::string& Token);

// Writes object ID of the source at Output's position under NewNumber and
// Generation: a page to change rewritten, any other object copied byte for
// byte (closed with "endobj" where it ran into the next object's header),
// then a line end; a free entry's object too, from where its entry points,
// as the walks read it. CheckOutputLimit is asked before the bytes that are
// coming are written.
void WriteSourceObject(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID, int32_t NewNumber,
                       int32_t Generation, const TPageChange& Change,
                       const std::function<void(int64_t Coming)>& CheckOutputLimit);
// WriteSourceObject for an object whose generation is not read yet: reads
// it as ReadObjectGeneration does (raising as it does) and hands it to
// Place, which notes where the object goes, before anything is written.
void WriteSourceObjectPlaced(TFileStream& Output, TPDFAnalyst& Analyst, int32_t ID,
                             int32_t NewNumber, const TPageChange& Change, std::string& Token,
                             const std::function<void(int32_t Generation)>& Place,
                             const std::function<void(int64_t Coming)>& CheckOutputLimit);

// The most a copy may write. A well-formed source's objects do not overlap,
// so a copy holds its bytes (the append-only copy twice: the source as it
// is, then its turned pages) plus, per object, at most a placeholder, a line
// end, a new /Rotate entry and a cross-reference entry, and the texts of the
// objects it takes out of object streams (see Allow). Cross-reference
// entries that point many objects into one huge region would make a copy
// read and write that region once for each of them; such a source is
// refused once the output outgrows the limit.
class TOutputLimit {
public:
    explicit TOutputLimit(const TPDFAnalyst& Analyst, int64_t SourceCopies = 1);
    // Room for Bytes more, written besides the source's own objects.
    void Allow(int64_t Bytes) { FLimit += Bytes; }
    // Raises the refusal when Output, with Coming bytes more, passes the limit.
    void Check(const TFileStream& Output, int64_t Coming = 0) const;

private:
    int64_t FLimit;
};

// Output offsets are signed 32-bit numbers like the source's; raises once
// Output has passed that.
int32_t OutputOffset(TFileStream& Output);

std::unique_ptr<TCopyRun> MakeModernCopy(TPDFAnalyst& Analyst, TFileStream& Output);
std::unique_ptr<TCopyRun> MakeIncrementalCopy(TPDFAnalyst& Analyst, TFileStream& Output);

} // namespace quirla
