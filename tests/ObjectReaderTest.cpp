// The reader of PDF values: bytes in, the value and the position after it out.
#include "ObjectReader.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

using namespace quirla;
using TType = TPDFValue::TType;

namespace {

// Reads a value from Bytes; the message of the exception instead, prefixed
// with "!".
std::string Describe(const TPDFValue& V);

// Joins the item descriptions with commas and no blanks, so "[1 2 0 R]" reads back as "1,ref 2.0";
// an empty array gives "" and Describe shows it as "[]".
std::string Items(const TPDFValue& V) {
    std::string Text;
    for (const TPDFValue& Item : V.Items)
        Text += (Text.empty() ? "" : ",") + Describe(Item);
    return Text;
}

// Renders a value as one compact line for the cases to compare as text; arrays and dictionaries
// recurse, so nesting shows as brackets and braces.
std::string Describe(const TPDFValue& V) {
    switch (V.Type) {
    case TType::Null:
        return "null";
    case TType::Boolean:
        return V.Integer ? "true" : "false";
    case TType::Integer:
        return std::to_string(V.Integer);
    case TType::Real:
        // A real is shown by the text it was read from, so "-.5" stays "-.5" instead of a
        // reformatted number.
        return "real " + V.Text;
    case TType::Name:
        return "/" + V.Text;
    case TType::String:
        return "string " + V.Text;
    case TType::Reference:
        // Object number and generation are joined by a dot: "12 0 R" gives "ref 12.0".
        return "ref " + std::to_string(V.Integer) + "." + std::to_string(V.Generation);
    case TType::Array:
        return "[" + Items(V) + "]";
    case TType::Dictionary: {
        std::string Text;
        // Entries appear in the order Entries holds them, each as key=value with the key's slash
        // left off, as in "{W=[1,2,1],Index=[0,3],Root=ref 1.0}".
        for (const auto& [Key, Value] : V.Entries)
            Text += (Text.empty() ? "" : ",") + Key + "=" + Describe(Value);
        return "{" + Text + "}";
    }
    }
    // Reached only for a Type outside the cases above.
    return "?";
}

} // namespace

// Each case reads one value from the start of its bytes and checks both the stream position and
// the value's End against After, so a read that stops early or overruns by a byte fails; "12 0
// obj" must stop at 2, after "12", because two integers form a reference only when R follows them.
TEST(ReadPDFValue, ValuesAndThePositionAfterThem) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Value;
        int64_t After;
    } Cases[] = {
        {"an integer before a keyword", "  42 obj", "42", 4},
        {"a negative integer is no reference", "-3 0 R", "-3", 2},
        {"a real", "-.5]", "real -.5", 3},
        {"a reference", "12 0 R /x", "ref 12.0", 6},
        {"two integers that are no reference", "12 0 obj", "12", 2},
        {"a name ends at a delimiter", "/Type/Page", "/Type", 5},
        {"keywords", "true", "true", 4},
        {"a literal string with nesting and an escaped parenthesis", "(a(b)c\\)) x",
         "string (a(b)c\\))", 9},
        {"a hexadecimal string with white space", "<0A f1\n> x", "string <0A f1\n>", 8},
        {"an array of mixed values", "[1 2 0 R(x)/N[null]]", "[1,ref 2.0,string (x),/N,[null]]",
         20},
        {"a dictionary with comments and every white space",
         std::string("<<\t/W [1 2 1]%c\n\f/Index[0 3]\0/Root 1 0 R>>", 42),
         "{W=[1,2,1],Index=[0,3],Root=ref 1.0}", 42},
        {"an unclosed dictionary", "<< /A 1 /B", "!ストリームからの読み込みエラー", 0},
        {"a key that is no name", "<< 1 2 >>", "!PDFの構文が正しくありません。", 0},
        {"a bad hexadecimal digit", "<0g>", "!PDFの構文が正しくありません。", 0},
        {"a closing bracket alone", "]", "!PDFの構文が正しくありません。", 0},
        {"a word that is no number", "12a", "!PDFの構文が正しくありません。", 0},
        {"arrays nested too deep", std::string(100, '[') + std::string(100, ']'),
         "!PDFの構文が正しくありません。", 0},
    };
    for (const Case& C : Cases) {
        auto Stream = TFileStream::FromBytes(C.Bytes);
        std::string Got;
        // After is checked only when the read succeeds; a case that throws is compared by its "!"
        // message alone, and its After of 0 goes unused.
        try {
            const TPDFValue Value = ReadPDFValue(*Stream);
            Got = Describe(Value);
            EXPECT_EQ(Stream->Position(), C.After) << C.Name;
            EXPECT_EQ(Value.End, C.After) << C.Name;
        } catch (const Exception& E) {
            Got = "!" + E.Message();
        }
        EXPECT_EQ(Got, C.Value) << C.Name;
    }
}

// Find returns the first of a repeated key, null for an absent key, and null when called on a
// value that is no dictionary, here the integer 1.
TEST(ReadPDFValue, FindsTheFirstOfARepeatedKey) {
    auto Stream = TFileStream::FromBytes("<< /A 1 /B 2 /A 3 >>");
    const TPDFValue Value = ReadPDFValue(*Stream);
    ASSERT_NE(Value.Find("A"), nullptr);
    EXPECT_EQ(Value.Find("A")->Integer, 1);
    EXPECT_EQ(Value.Find("C"), nullptr);
    EXPECT_EQ(Value.Find("A")->Find("A"), nullptr); // no dictionary
}

// With a key list, dictionary entries of other keys are dropped while values under a kept key stay
// whole, as Perms keeps A and B; dropped values are still parsed, so a bad token in one throws.
TEST(ReadPDFValue, WithKeysKeepsOnlyTheirEntriesAndStillChecksTheRest) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Value;
    } Cases[] = {
        {"entries of other keys are dropped, nested ones kept whole",
         "<< /PageLabels << /Nums [0 << /S /D >> 4 << /P (x) >>] >> /Perms << /A 1 /B 2 >> "
         "/AcroForm 7 0 R /Pages 2 0 R >>",
         "{Perms={A=1,B=2},AcroForm=ref 7.0}"},
        {"a repeated key is kept in order", "<< /Perms 1 /X 2 /Perms 3 >>", "{Perms=1,Perms=3}"},
        {"a value that is no dictionary is read whole", "[<< /Perms 1 >>]", "[{Perms=1}]"},
        {"a dropped value must still be valid", "<< /Outlines [1 2 x] /Perms 1 >>",
         "!PDFの構文が正しくありません。"},
    };
    for (const Case& C : Cases) {
        auto Stream = TFileStream::FromBytes(C.Bytes);
        std::string Got;
        try {
            const TPDFValue Value = ReadPDFValue(*Stream, {"AcroForm", "Perms"});
            Got = Describe(Value);
            // Every case that reads must end at the last byte, showing that dropped entries are
            // still read through to the closing ">>".
            EXPECT_EQ(Stream->Position(), int64_t(C.Bytes.size())) << C.Name;
        } catch (const Exception& E) {
            Got = "!" + E.Message();
        }
        EXPECT_EQ(Got, C.Value) << C.Name;
    }
}
