// Page lists and angles as command-line users write them, and the rotation
// plan they make.
//
//   PAGES  := LIST [":odd" | ":even" | ":landscape" | ":portrait"]
//           | "odd" | "even" | "landscape" | "portrait"
//   LIST   := ITEM ("," ITEM)*
//   ITEM   := END ["-" END]          a reversed range counts down
//   END    := digits | "z" | "r" digits   z and r1: the last page, r2 the one before
//
// ":odd" and ":even" keep the first, third, ... or the second, fourth, ...
// page of the list before them, as qpdf reads them; "odd" and "even" alone
// are the odd and even page numbers. Landscape and portrait pages are those
// that show wider, or not wider, than high (see TPDFAnalyst::GetPageInfo).
#pragma once

#include "PDFQuirla.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quirla::cli {

// A page list, an angle or a plan option that cannot be read; the message
// names the part that is wrong. A usage error.
class EPageListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pages of Text, by number, in the list's order; a page may come twice.
std::vector<int32_t> ParsePageList(std::string_view Text, int32_t PageCount,
                                   const std::function<bool(int32_t Page)>& IsLandscape);

// Checks the form of --turn and --set options, "ANGLE[:PAGES]", before any
// file is read: page numbers are checked against a file's pages only when
// its plan is made.
void CheckPlanOptions(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets);

// The turn of ANGLE in "--turn ANGLE[:PAGES]" right, +90 and 90 give 90;
// left, -90 and 270 give 270; 180 gives 180.
int32_t ParseTurn(std::string_view Angle);
// The rotation of ANGLE in "--set ANGLE[:PAGES]": 0, 90, 180 or 270.
int32_t ParseTarget(std::string_view Angle);

// The plan of a run's --turn and --set options, each "ANGLE[:PAGES]" (all
// pages without PAGES): turns add up per page, and a set page gets its
// rotation whatever its turns were. Pages past Limit, the most a walk of
// the file's tree can list, are never listed one by one: a damaged /Count
// may claim billions. The first of them that an option names stands in the
// plan as a range of one page turned, which the run refuses, as it refuses
// every page the tree lacks (turns that would add up to nothing there are
// not looked at). Pages past Limit are portrait.
TRotationPlan MakePlan(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets,
                       int32_t PageCount, const std::function<bool(int32_t Page)>& IsLandscape,
                       int32_t Limit = INT32_MAX);

} // namespace quirla::cli
