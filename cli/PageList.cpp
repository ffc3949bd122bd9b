#include "PageList.h"

#include <charconv>

namespace quirla::cli {

namespace {

[[noreturn]] void Bad(std::string_view Text, std::string_view Part, std::string_view Why) {
    throw EPageListError("page list '" + std::string(Text) + "': '" + std::string(Part) + "' " +
                         std::string(Why));
}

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
// count that is not known yet.
std::vector<int32_t> ReadPageList(std::string_view Text, int32_t PageCount,
                                  const std::function<bool(int32_t Page)>& IsLandscape) {
    const bool FormOnly = PageCount < 0;
    auto Whole = [&](auto Keep) {
        std::vector<int32_t> Pages;
        for (int32_t Page = 1; Page <= PageCount; ++Page)
            if (Keep(Page))
                Pages.push_back(Page);
        return Pages;
    };
    if (Text == "odd")
        return Whole([](int32_t Page) { return Page % 2 == 1; });
    if (Text == "even")
        return Whole([](int32_t Page) { return Page % 2 == 0; });
    if (Text == "landscape")
        return Whole([&](int32_t Page) { return IsLandscape(Page); });
    if (Text == "portrait")
        return Whole([&](int32_t Page) { return !IsLandscape(Page); });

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
        if (!FormOnly && (Value < 1 || Value > PageCount))
            Bad(Text, Part, "is not a page of this file (1-" + std::to_string(PageCount) + ")");
        return int32_t(Value);
    };
    std::vector<int32_t> Pages;
    for (std::string_view Item : Split(List, ',')) {
        const std::vector<std::string_view> Ends = Split(Item, '-');
        if (Item.empty() || Ends.size() > 2)
            Bad(Text, Item, "is not a page or a range");
        const int32_t First = End(Ends.front());
        const int32_t Last = End(Ends.back());
        for (int32_t Page = First; !FormOnly; Page += First <= Last ? 1 : -1) {
            Pages.push_back(Page);
            if (Page == Last)
                break;
        }
    }
    if (Filter.empty())
        return Pages;
    std::vector<int32_t> Kept;
    for (size_t I = 0; I < Pages.size(); ++I) {
        const bool Keep = Filter == "odd"         ? I % 2 == 0
                          : Filter == "even"      ? I % 2 == 1
                          : Filter == "landscape" ? IsLandscape(Pages[I])
                                                  : !IsLandscape(Pages[I]);
        if (Keep)
            Kept.push_back(Pages[I]);
    }
    return Kept;
}

} // namespace

std::vector<int32_t> ParsePageList(std::string_view Text, int32_t PageCount,
                                   const std::function<bool(int32_t Page)>& IsLandscape) {
    return ReadPageList(Text, std::max(PageCount, 0), IsLandscape);
}

void CheckPlanOptions(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets) {
    auto Check = [](const std::string& Option, auto ParseAngle) {
        const size_t Colon = Option.find(':');
        ParseAngle(std::string_view(Option).substr(0, Colon));
        if (Colon != std::string::npos)
            ReadPageList(std::string_view(Option).substr(Colon + 1), -1, nullptr);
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
    for (const int32_t Target : {0, 90, 180, 270})
        if (Angle == std::to_string(Target))
            return Target;
    throw EPageListError("rotation '" + std::string(Angle) + "': not 0, 90, 180 or 270");
}

TRotationPlan MakePlan(const std::vector<std::string>& Turns, const std::vector<std::string>& Sets,
                       int32_t PageCount, const std::function<bool(int32_t Page)>& IsLandscape) {
    // Each option's pages: all of them without ":PAGES".
    auto Apply = [&](const std::string& Option, auto ParseAngle, auto Use) {
        const size_t Colon = Option.find(':');
        const int32_t Angle = ParseAngle(std::string_view(Option).substr(0, Colon));
        if (Colon == std::string::npos) {
            for (int32_t Page = 1; Page <= PageCount; ++Page)
                Use(Page, Angle);
            return;
        }
        for (const int32_t Page :
             ParsePageList(std::string_view(Option).substr(Colon + 1), PageCount, IsLandscape))
            Use(Page, Angle);
    };
    std::vector<int32_t> Degrees(size_t(std::max(PageCount, 0)), 0);
    for (const std::string& Option : Turns)
        Apply(Option, ParseTurn,
              [&](int32_t Page, int32_t Turn) { Degrees[size_t(Page - 1)] += Turn; });
    TRotationPlan Plan;
    Plan.Turns.assign(Degrees.size(), 0);
    for (size_t I = 0; I < Degrees.size(); ++I) {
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
    if (!Sets.empty())
        Plan.Targets.assign(Degrees.size(), -1);
    for (const std::string& Option : Sets)
        Apply(Option, ParseTarget,
              [&](int32_t Page, int32_t Target) { Plan.Targets[size_t(Page - 1)] = Target; });
    return Plan;
}

} // namespace quirla::cli
