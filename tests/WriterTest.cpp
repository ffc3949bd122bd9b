// The writer's small parts: the offset table, the angle table and the page
// range typed by a user.
#include "Exceptions.h"
#include "PDFQuirla.h"

#include <gtest/gtest.h>

using namespace quirla;

TEST(ObjMemManager, RefusesZeroSizes) {
    for (auto [Initial, Delta] : {std::pair{0, 1000}, std::pair{5, 0}}) {
        try {
            TPDFObjMemManager Table(Initial, Delta);
            FAIL();
        } catch (const EInvalidOperation& E) {
            EXPECT_EQ(E.Message(), "初期サイズは0にはできません。");
        }
    }
}

TEST(ObjMemManager, GrowsByOneDeltaWhenFullAndKeepsEntries) {
    TPDFObjMemManager Table(5, 1000);
    EXPECT_EQ(Table.Count, 0u);
    Table.Items[0] = 42; // the first slot may be written right away
    for (int I = 0; I < 5; ++I) {
        Table.Items[Table.Count] = I * 10;
        ++Table.Count;
        Table.CheckCapacity();
        EXPECT_EQ(Table.Capacity(), I < 4 ? 5u : 1005u);
    }
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Table.Items[I], I * 10);
    Table.CheckCapacity();
    Table.CheckCapacity();
    EXPECT_EQ(Table.Capacity(), 1005u);
}

TEST(RotatedAngle, FollowsTheTableForEachDirection) {
    struct Case {
        int32_t Direction, Current, Expected;
    } Cases[] = {
        {1, 0, 90},  {1, 90, 180}, {1, 180, 270}, {1, 270, 0},   {1, 450, 180},
        {2, 0, 270}, {2, 90, 0},   {2, 180, 90},  {2, 270, 180}, {2, 45, 270}, // below 0 gives 270
        {3, 0, 180}, {3, 90, 270}, {3, 180, 0},   {3, 270, 90},  {0, 90, 0},
        {4, 180, 0}, {-1, 270, 0}, {90, 0, 0}, // any other code
    };
    for (const Case& C : Cases)
        EXPECT_EQ(RotatedAngle(C.Current, C.Direction), C.Expected)
            << "direction " << C.Direction << " from " << C.Current;
}

// A negative multiple of 90 is a valid angle (-90 shows as 270): a left turn
// brings it into 0 to 270, as qpdf does; right and half turns keep the table.
TEST(RotatedAngle, NegativeMultiplesOf90TurnLeftWithinTheCircle) {
    struct Case {
        int32_t Direction, Current, Expected;
    } Cases[] = {
        {2, -90, 180}, {2, -180, 90}, {2, -270, 0},    {2, -450, 180}, {2, -2147483610, 180},
        {2, -45, 270}, {1, -90, 0},   {1, -270, -180}, {3, -90, 90},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(RotatedAngle(C.Current, C.Direction), C.Expected)
            << "direction " << C.Direction << " from " << C.Current;
}

TEST(ConvertPageRange, ChecksInOrderAndSwapsAReversedRange) {
    struct Case {
        const char *From, *To;
        int32_t FirstPage, LastPage; // for a valid range
        std::string Message;         // for a refused one
    } Cases[] = {
        {"5", "2", 2, 5, ""},
        {"3", "3", 3, 3, ""},
        {"10", "007", 7, 10, ""},
        {"1", "10", 1, 10, ""},
        {"", "3", 0, 0, "整数値ではない値が含まれています。"},
        {"1.5", "3", 0, 0, "整数値ではない値が含まれています。"},
        {"2", "x", 0, 0, "整数値ではない値が含まれています。"},
        {"-1", "3", 0, 0, "整数値ではない値が含まれています。"},
        {"0", "3", 0, 0, "ページ番号が小さすぎます。"},
        {"0", "11", 0, 0, "ページ番号が小さすぎます。"}, // the lower bound first
        {"-5", "2", 0, 0, "ページ番号が小さすぎます。"},
        {"11", "1", 0, 0, "ページ番号が大きすぎます。"},
        {"1", "2147483647", 0, 0, "ページ番号が大きすぎます。"},
        {"1", "2147483648", 0, 0, "整数値ではない値が含まれています。"},
    };
    for (const Case& C : Cases) {
        try {
            const TPageRange Range = ConvertPageRange(C.From, C.To, 10);
            EXPECT_EQ(C.Message, "") << C.From << "-" << C.To;
            EXPECT_EQ(Range.FromPage, C.FirstPage) << C.From << "-" << C.To;
            EXPECT_EQ(Range.ToPage, C.LastPage) << C.From << "-" << C.To;
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message) << C.From << "-" << C.To;
        }
    }
}
