// Page lists and plans as the command line reads them: text in, pages or the
// message naming the bad part out.
#include "PageList.h"

#include <gtest/gtest.h>

using namespace quirla;
using namespace quirla::cli;

namespace {

// Ten pages, of which 4 and 7 show wider than high.
bool Landscape(int32_t Page) {
    return Page == 4 || Page == 7;
}

std::string Read(std::string_view Text) {
    try {
        std::string Pages;
        for (const int32_t Page : ParsePageList(Text, 10, Landscape))
            Pages += (Pages.empty() ? "" : " ") + std::to_string(Page);
        return Pages;
    } catch (const EPageListError& E) {
        return std::string("!") + E.what();
    }
}

} // namespace

TEST(ParsePageList, ListsAndTheirPages) {
    struct Case {
        const char* Text;
        std::string Pages;
    } Cases[] = {
        {"1,3,5-7", "1 3 5 6 7"},
        {"z", "10"},
        {"r1,r3", "10 8"},
        {"9-7", "9 8 7"},
        {"r2-z", "9 10"},
        {"2,2", "2 2"},
        {"odd", "1 3 5 7 9"},
        {"even", "2 4 6 8 10"},
        {"landscape", "4 7"},
        {"portrait", "1 2 3 5 6 8 9 10"},
        {"1-z:odd", "1 3 5 7 9"},
        {"2-8:even", "3 5 7"}, // positions in the list, as qpdf reads them
        {"z-1:odd", "10 8 6 4 2"},
        {"3-8:landscape", "4 7"},
        {"0", "!page list '0': '0' is not a page of this file (1-10)"},
        {"11", "!page list '11': '11' is not a page of this file (1-10)"},
        {"r11", "!page list 'r11': 'r11' is not a page of this file (1-10)"},
        {"1,,2", "!page list '1,,2': '' is not a page or a range"},
        {"", "!page list '': '' is not a page or a range"},
        {"1-2-3", "!page list '1-2-3': '1-2-3' is not a page or a range"},
        {"2-", "!page list '2-': '' is not a page number, z or rN"},
        {"x", "!page list 'x': 'x' is not a page number, z or rN"},
        {"1-3:second", "!page list '1-3:second': 'second' is not odd, even, landscape or portrait"},
        {"1-3:", "!page list '1-3:': '' is not odd, even, landscape or portrait"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Read(C.Text), C.Pages) << C.Text;
}

TEST(MakePlan, TurnsAddUpAndSetsComeLast) {
    const TRotationPlan Plan = MakePlan({"right:1-3", "180:3", "left:r1", "90:2", "270:2"},
                                        {"0:landscape", "90:5"}, 10, Landscape);
    EXPECT_EQ(Plan.Turns, (std::vector<int32_t>{RotateRight, RotateRight, RotateLeft, 0, 0, 0, 0, 0,
                                                0, RotateLeft}));
    EXPECT_EQ(Plan.Targets, (std::vector<int32_t>{-1, -1, -1, 0, 90, -1, 0, -1, -1, -1}));
    // Four quarter turns are none; no --set leaves no targets.
    const TRotationPlan Round = MakePlan({"90", "90", "+90", "right"}, {}, 3, Landscape);
    EXPECT_EQ(Round.Turns, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(Round.Targets.empty());
}

TEST(MakePlan, PagesPastTheLimitAreNotListedAndTheFirstNamedStandsAsARange) {
    // A damaged /Count of a billion, of which a walk could list four pages
    // at most: the plan lists those and names the first page past them that
    // an option keeps; without pages past the limit it is as before.
    constexpr int32_t Billion = 1000000000;
    struct Case {
        std::vector<std::string> Turns, Sets;
        std::vector<int32_t> PlanTurns, PlanTargets;
        int32_t FirstPast;
    } Cases[] = {
        {{"right"}, {}, {RotateRight, RotateRight, RotateRight, RotateRight}, {}, 5},
        {{"right:2,1000000000"}, {}, {0, RotateRight, 0, 0}, {}, Billion},
        {{"right:1-z:odd"}, {}, {RotateRight, 0, RotateRight, 0}, {}, 5},
        {{"right:z-1:even"}, {}, {RotateRight, 0, RotateRight, 0}, {}, 5},
        {{"right:z-1:odd"}, {}, {0, RotateRight, 0, RotateRight}, {}, 6},
        {{"right:even"}, {}, {0, RotateRight, 0, RotateRight}, {}, 6},
        {{"right:landscape"}, {}, {0, 0, 0, RotateRight}, {}, 0},
        {{"right:portrait"}, {}, {RotateRight, RotateRight, RotateRight, 0}, {}, 5},
        {{"right:1-3"}, {"0:9-7"}, {RotateRight, RotateRight, RotateRight, 0}, {-1, -1, -1, -1}, 7},
        {{"right:1-3"}, {}, {RotateRight, RotateRight, RotateRight, 0}, {}, 0},
    };
    for (const Case& C : Cases) {
        const TRotationPlan Plan = MakePlan(C.Turns, C.Sets, Billion, Landscape, 4);
        EXPECT_EQ(Plan.Turns, C.PlanTurns) << C.Turns[0];
        EXPECT_EQ(Plan.Targets, C.PlanTargets) << C.Turns[0];
        EXPECT_EQ(Plan.RangeFirst, C.FirstPast) << C.Turns[0];
        EXPECT_EQ(Plan.RangeLast, C.FirstPast) << C.Turns[0];
        EXPECT_EQ(Plan.RangeTurn, C.FirstPast ? RotateRight : 0) << C.Turns[0];
    }
}

TEST(CheckPlanOptions, ChecksTheFormBeforeAnyFileIsRead) {
    EXPECT_NO_THROW(CheckPlanOptions({"right:1-z", "-90:r5-r1:odd"}, {"0:999"}));
    for (const auto& [Turns, Sets] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"up"}, {}}, {{"90:a"}, {}}, {{}, {"45"}}, {{}, {"right:1"}}, {{"180:1,"}, {}}})
        EXPECT_THROW(CheckPlanOptions(Turns, Sets), EPageListError);
}
