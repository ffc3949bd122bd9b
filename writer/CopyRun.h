// The two ways of writing a copy, behind one face that TPDFQuirla::Write
// drives: the classic copy (PDFQuirla.cpp) and the modern one
// (ModernCopy.cpp), chosen by how the source was loaded.
#pragma once

#include "PDFQuirla.h"

#include <atomic>
#include <memory>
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

// The turn of each object ID of Analyst under Plan, 0 for none; raises
// when Plan asks for a page past the end, or for one page object listed as
// several pages to turn in different ways.
std::vector<int32_t> TurnsByObject(TPDFAnalyst& Analyst, const TRotationPlan& Plan);

// Output offsets are signed 32-bit numbers like the source's; raises once
// Output has passed that.
int32_t OutputOffset(TFileStream& Output);

std::unique_ptr<TCopyRun> MakeModernCopy(TPDFAnalyst& Analyst, TFileStream& Output);

} // namespace quirla
