/*
 * Reads the page lists and angles of the --turn and --set options and folds them into a rotation
 * plan. ReadPageList does all of the reading. ParsePageList calls it with every page listable, and
 * CheckPlanOptions calls it with a page count of -1, so only the form is checked before any file
 * is open. MakePlan calls it with a limit: pages past that limit are never expanded one by one,
 * and only the first one named is reported. Every refusal is an EPageListError built by Bad, which
 * names the whole text and the part at fault.
 */
#include "PageList.h"

#include <algorithm>
#include <charconv>

namespace quirla::cli {

namespace {

[[noreturn]] void Bad(std::string_view Text, std::string_view Part, std::string_view Why) {
    throw EPageListError("page list '" + std::string(Text) + "': '" + std::string(Part) + "' " +
                         std::string(Why));
}

// Always yields at least one part, empty ones included: an empty text gives one empty part, 1,,2
// gives 1, an empty part and 2, and 3-5 gives 3 and 5.
std::vector<std::string_view> Split(std::string_view Text, char Separator) {
    std::vector<std::string_view> Parts;
    for (size_t Start = 0;;) {
        const size_t End = Text.find(Separator, Start);
        Parts.push_back(Text.substr(Start, End == std::string_view::npos ? End : End - Start));
        if (End == std::string_view::npos)
            return Parts;
        Start = End + 1;
    }
}

// At most 12 digits keeps every value far inside int64, so sums such as PageCount + 1 - N cannot
// overflow. Trailing text, as in 3a, is refused because from_chars must consume all of it.
bool ParseNumber(std::string_view Digits, int64_t& Value) {
    if (Digits.empty() || Digits.size() > 12)
        return false;
    const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    return Error == std::errc() && End == Digits.data() + Digits.size();
}

} // namespace

namespace {

// Reads Text; with PageCount -1, only its form is checked and no page is
// listed, since a range like 1-z would otherwise be expanded for a page
// count that is not known yet. Only pages up to Limit are listed: the
// smallest page past it that the list keeps goes to FirstPast (0: none).
// Pages past Limit are never landscape.
std::vector<int32_t> ReadPageList(std::string_view Text, int32_t PageCount, int32_t Limit,
                                  const std::function<bool(int32_t Page)>& IsLandscape,
                                  int32_t& FirstPast) {
    // With PageCount -1, Limit also becomes -1, so no loop below lists a page and IsLandscape,
    // passed empty by CheckPlanOptions, is never called.
    const bool FormOnly = PageCount < 0;
    Limit = std::min(Limit, PageCount);
    FirstPast = 0;
    auto Landscape = [&](int64_t Page) { return Page <= Limit && IsLandscape(int32_t(Page)); };
    // The smallest page from From (past Limit) to To that Keep keeps. Past
    // Limit every filter gives the same every other page, so that the
    // first two pages tell.
    auto NameFirstKept = [&](int64_t From, int64_t To, auto Keep) {
        // For even with Limit 1000, page 1001 is skipped and 1002 becomes FirstPast, unless an
        // earlier call already named a smaller page.
        for (int64_t Page = From; Page <= std::min(To, From + 1); ++Page)
            if (Keep(Page)) {
                if (FirstPast == 0 || Page < FirstPast)
                    FirstPast = int32_t(Page);
                return;
            }
    };
    auto Whole = [&](auto Keep) {
        std::vector<int32_t> Pages;
        for (int64_t Page = 1; Page <= Limit; ++Page)
            if (Keep(Page))
                Pages.push_back(int32_t(Page));
        NameFirstKept(int64_t(Limit) + 1, PageCount, Keep);
        return Pages;
    };
    if (Text == "odd")
        return Whole([](int64_t Page) { return Page % 2 == 1; });
    if (Text == "even")
        return Whole([](int64_t Page) { return Page % 2 == 0; });
    if (Text == "landscape")
        return Whole([&](int64_t Page) { return Landscape(Page); });
    if (Text == "portrait")
        return Whole([&](int64_t Page) { return !Landscape(Page); });

    // Everything after the first colon must be one of the four filters; an empty one, as in 1-3:,
    // is refused too.
    const size_t Colon = Text.find(':');
    const std::string_view List = Text.substr(0, Colon);
    const std::string_view Filter =
        Colon == std::string_view::npos ? std::string_view() : Text.substr(Colon + 1);
    if (Colon != std::string_view::npos && Filter != "odd" && Filter != "even" &&
        Filter != "landscape" && Filter != "portrait")
        Bad(Text, Filter, "is not odd, even, landscape or portrait");
    auto End = [&](std::string_view Part) {
        int64_t Value;
        if (Part == "z")
            Value = PageCount;
        else if (!Part.empty() && Part[0] == 'r' && ParseNumber(Part.substr(1), Value))
            Value = PageCount + 1 - Value;
        else if (!ParseNumber(Part, Value))
            Bad(Text, Part, "is not a page number, z or rN");
        // Page 0 and pages past the count are refused only when the count is known.
        if (!FormOnly && (Value < 1 || Value > PageCount))
            Bad(Text, Part, "is not a page of this file (1-" + std::to_string(PageCount) + ")");
        return int32_t(Value);
    };
    // :odd and :even go by where a page stands in the whole list.
    auto Keep = [&](int64_t Page, int64_t Position) {
        return Filter.empty() || (Filter == "odd"         ? Position % 2 == 0
                                  : Filter == "even"      ? Position % 2 == 1
                                  : Filter == "landscape" ? Landscape(Page)
                                                          : !Landscape(Page));
    };
    std::vector<int32_t> Pages;
    int64_t Position = 0; // of the item's first page in the whole list
    for (std::string_view Item : Split(List, ',')) {
        const std::vector<std::string_view> Ends = Split(Item, '-');
        // An empty item comes from a leading, trailing or doubled comma, and 1-2-3 has three ends;
        // a single page gives one end that serves as both First and Last.
        if (Item.empty() || Ends.size() > 2)
            Bad(Text, Item, "is not a page or a range");
        const int64_t First = End(Ends.front());
        const int64_t Last = End(Ends.back());
        if (FormOnly)
            continue;
        const int64_t Step = First <= Last ? 1 : -1;
        auto PositionOf = [&](int64_t Page) { return Position + (Page - First) * Step; };
        auto Take = [&](int64_t Page) {
            if (Keep(Page, PositionOf(Page)))
                Pages.push_back(int32_t(Page));
        };
        // Both loops stop at Limit, so a range that reaches past it lists only its pages up to
        // Limit.
        if (Step == 1)
            for (int64_t Page = First; Page <= std::min<int64_t>(Last, Limit); ++Page)
                Take(Page);
        else
            for (int64_t Page = std::min<int64_t>(First, Limit); Page >= Last; --Page)
                Take(Page);
        // The part of the range past Limit only names its first kept page. Positions are still
        // counted from First, so a reversed range keeps its parity.
        NameFirstKept(std::max(std::min(First, Last), int64_t(Limit) + 1), std::max(First, Last),
                      [&](int64_t Page) { return Keep(Page, PositionOf(Page)); });
        // Position moves by the whole range, pages past Limit included, so 1,4-6:even gives
        // positions 0 to 3 and keeps 4 and 6.
        Position += (Last - First) * Step + 1;
    }
    return Pages;
}

} // namespace

std::vector<int32_t> ParsePageList(std::string_view Text, int32_t PageCount,
                                   const std::function<bool(int32_t Page)>& IsLandscape) {
    int32_t FirstPast;
    // A negative count is read as zero pages, so form-only reading is never reached from here and
    // every page number is refused. With Limit equal to the count, no page is past it.
    return ReadPageList(Text, std::max(PageCount, 0), std::max(PageCount, 0), IsLandscape,
                        FirstPast);
}

void CheckPlanOptions(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets) {
    int32_t FirstPast;
    // ParseAngle throws on a bad angle; without a colon the whole option is the angle and no pages
    // are read.
    auto Check = [&](const std::string& Option, auto ParseAngle) {
        const size_t Colon = Option.find(':');
        ParseAngle(std::string_view(Option).substr(0, Colon));
        if (Colon != std::string::npos)
            ReadPageList(std::string_view(Option).substr(Colon + 1), -1, -1, nullptr, FirstPast);
    };
    for (const std::string& Option : Turns)
        Check(Option, ParseTurn);
    for (const std::string& Option : Sets)
        Check(Option, ParseTarget);
}

int32_t ParseTurn(std::string_view Angle) {
    if (Angle == "right" || Angle == "+90" || Angle == "90")
        return 90;
    if (Angle == "left" || Angle == "-90" || Angle == "270")
        return 270;
    if (Angle == "180")
        return 180;
    throw EPageListError("turn '" + std::string(Angle) +
                         "': not right, left, 180, +90, -90, 90 or 270");
}

int32_t ParseTarget(std::string_view Angle) {
    // Compared with the decimal text of each target, so 00 or +90 are refused.
    for (const int32_t Target : {0, 90, 180, 270})
        if (Angle == std::to_string(Target))
            return Target;
    throw EPageListError("rotation '" + std::string(Angle) + "': not 0, 90, 180 or 270");
}

TRotationPlan MakePlan(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets,
                       int32_t PageCount, const std::function<bool(int32_t Page)>& IsLandscape,
                       int32_t Limit) {
    // Never below 0 nor above the page count, and passed on as ReadPageList's limit, so every page
    // Use receives indexes inside Degrees and Targets.
    const int32_t Listed = std::clamp(Limit, 0, std::max(PageCount, 0));
    int32_t FirstPast = 0;
    auto NamePast = [&](int32_t Page) {
        if (Page != 0 && (FirstPast == 0 || Page < FirstPast))
            FirstPast = Page;
    };
    // Each option's pages: all of them without ":PAGES".
    auto Apply = [&](const std::string& Option, auto ParseAngle, auto Use) {
        const size_t Colon = Option.find(':');
        const int32_t Angle = ParseAngle(std::string_view(Option).substr(0, Colon));
        if (Colon == std::string::npos) {
            for (int64_t Page = 1; Page <= Listed; ++Page)
                Use(int32_t(Page), Angle);
            // Without PAGES every page is named, so when the file has more pages than Listed, page
            // Listed + 1 is the first past the limit.
            if (PageCount > Listed)
                NamePast(Listed + 1);
            return;
        }
        int32_t Past;
        for (const int32_t Page : ReadPageList(std::string_view(Option).substr(Colon + 1),
                                               std::max(PageCount, 0), Listed, IsLandscape, Past))
            Use(Page, Angle);
        NamePast(Past);
    };
    std::vector<int32_t> Degrees(size_t(Listed), 0);
    for (const std::string& Option : Turns)
        Apply(Option, ParseTurn,
              [&](int32_t Page, int32_t Turn) { Degrees[size_t(Page - 1)] += Turn; });
    TRotationPlan Plan;
    Plan.Turns.assign(Degrees.size(), 0);
    for (size_t I = 0; I < Degrees.size(); ++I) {
        // Each turn adds 90, 180 or 270, so the sum modulo 360 is 0, 90, 180 or 270. Right plus
        // left makes 360 and leaves the entry at the 0 it was given.
        switch (Degrees[I] % 360) {
        case 90:
            Plan.Turns[I] = RotateRight;
            break;
        case 180:
            Plan.Turns[I] = Rotate180;
            break;
        case 270:
            Plan.Turns[I] = RotateLeft;
            break;
        }
    }
    // Targets stays empty without --set. Otherwise -1 marks a page that no set names, and a later
    // --set overwrites an earlier one for the same page.
    if (!Sets.empty())
        Plan.Targets.assign(Degrees.size(), -1);
    for (const std::string& Option : Sets)
        Apply(Option, ParseTarget,
              [&](int32_t Page, int32_t Target) { Plan.Targets[size_t(Page - 1)] = Target; });
    // A page past Limit is one the file's tree cannot hold: the plan names
    // the first one as a range of its own, and the run refuses it as it
    // refuses any page the tree lacks.
    if (FirstPast != 0) {
        Plan.RangeFirst = Plan.RangeLast = FirstPast;
        Plan.RangeTurn = RotateRight;
    }
    return Plan;
}

} // namespace quirla::cli
