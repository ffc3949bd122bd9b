// Object extents and the page tree: page lists, the first page and its
// media box.
#include "support/Loading.h"

#include <gtest/gtest.h>

using namespace quirla;
using namespace quirla::test;

namespace {

// Objects from 1: the catalog pointing at 2, then the given objects 2, 3, ...
std::string Document(const std::vector<std::string>& FromTwo) {
    // Object 2, the node the catalog names, is the tree root in every document built here, so each
    // case's first string is the root and its references count from that.
    TPdfText Pdf;
    Pdf.Objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    Pdf.Objects.insert(Pdf.Objects.end(), FromTwo.begin(), FromTwo.end());
    return Pdf.Bytes();
}

// Copies the list's strings in order; the cases expect them to be the page objects' numbers in
// decimal.
std::vector<std::string> PageList(TPDFAnalyst& Analyst) {
    TStringList List;
    Analyst.GetPageList(&List);
    std::vector<std::string> Pages;
    for (int32_t I = 0; I < List.Count(); ++I)
        Pages.push_back(List.Strings(I));
    return Pages;
}

// Its /Parent names object 2, the root in every Document, so the same text serves as a leaf at any
// number.
const std::string Leaf = "<< /Type /Page /Parent 2 0 R >>";

} // namespace

// The cases show that listing follows /Kids from the root and keeps nodes whose /Type is exactly
// /Page, duplicates included; /Kids may be an array object, and a bare number inside one counts as
// a reference, so "[4]" lists 4; strings, comments and stream data are skipped, and reading one
// node stops at the next object's header or at endobj.
TEST(GetPageList, ListsLeavesInDocumentOrder) {
    struct Case {
        const char* Name;
        std::vector<std::string> Objects; // from object 2
        std::vector<std::string> Pages;
    } Cases[] = {
        {"two leaves", {"<< /Kids [4 0 R 5 0 R] >>", "<< >>", Leaf, Leaf}, {"4", "5"}},
        {"a subtree before a leaf",
         {"<< /Kids [3 0 R 6 0 R] >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] >>", Leaf, Leaf, Leaf},
         {"4", "5", "6"}},
        {"kids in an array object", {"<< /Kids 3 0 R >>", "[4 0 R 5 0 R]", Leaf, Leaf}, {"4", "5"}},
        {"kids referencing a page itself", {"<< /Kids 3 0 R >>", Leaf}, {"3"}},
        {"an array object of one number", {"<< /Kids 3 0 R >>", "[4]", Leaf}, {"4"}},
        {"kids outside the table are dropped", {"<< /Kids [3 0 R 99 0 R] >>", Leaf}, {"3"}},
        {"an empty kids array", {"<< /Kids [] >>"}, {}},
        {"a leaf without /Page is not listed",
         {"<< /Kids [3 0 R 4 0 R] >>", "<< /Type /Pagex >>", Leaf},
         {"4"}},
        {"/Pages is not /Page", {"<< /Kids [3 0 R] >>", "<< /Type /Pages >>"}, {}},
        {"a page listed twice", {"<< /Kids [3 0 R 3 0 R] >>", Leaf}, {"3", "3"}},
        {"references with leading zeros, line ends and no blanks",
         {"<< /Kids[003 0 R\r\n4 00 R]>>", Leaf, Leaf},
         {"3", "4"}},
        {"a number of ten digits and a reference that runs on",
         {"<< /Kids [3 0 Rx 0000000004 0 R] >>", Leaf, Leaf},
         {"3", "4"}},
        {"a reference and a number before obj are no header",
         {"<< /Kids [3 0 R] >>", "<< /Parent 2 0 R 0 obj /Type /Page >>"},
         {"3"}},
        {"kids after /Page in a leaf are not followed",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /Kids [4 0 R] >>", Leaf},
         {"3"}},
        {"kids before /Page in a leaf are followed",
         {"<< /Kids [3 0 R] >>", "<< /Kids [4 0 R] /Type /Page >>", Leaf},
         {"3", "4"}},
        {"a string, a comment and stream data hide nothing",
         {"<< /T (/Page /Kids [9 0 R]) % /Kids [9 0 R]\n/Length 7 >>\nstream\n/Page "
          "[\nendstream\n/Kids [3 0 R] >>",
          Leaf},
         {"3"}},
        {"the next object's header before /Page",
         {"<< /Kids [3 0 R] >>", "<< /A 1 4 0 obj /Page"},
         {}},
        {"/Page after endobj", {"<< /Kids [3 0 R] >>", "<< /A 1 >> endobj /Type /Page"}, {}},
    };
    // Each case is loaded twice: once listed through GetPageList, and once walked after
    // NotePageShapes, whose GetPageObjects must give the same numbers in the same order.
    for (const Case& C : Cases) {
        TLoadedFile File(Document(C.Objects));
        ASSERT_EQ(File.Error, "") << C.Name;
        EXPECT_EQ(PageList(File.Analyst), C.Pages) << C.Name;
        // A run's walk, which notes the shapes of the pages, reads them its
        // own way: it must list the same.
        TLoadedFile Noting(Document(C.Objects));
        Noting.Analyst.NotePageShapes();
        std::vector<std::string> Noted;
        for (int32_t ID : Noting.Analyst.GetPageObjects())
            Noted.push_back(std::to_string(ID));
        EXPECT_EQ(Noted, C.Pages) << C.Name << " (noting the shapes)";
    }
}

// Each case changes one spot in the table or in object 4's header so that kid 4 no longer resolves
// to a "4 0 obj" header at its offset; loading still succeeds, and only listing every page must
// throw.
TEST(GetPageList, ANodeThatIsNotTheObjectWantedIsRefused) {
    struct Case {
        const char* Name;
        std::string From, To;
    } Cases[] = {
        {"a header written with a leading zero", "{{@4}}4 0 obj", "{{@4}}04 0 obj"},
        {"a kid with a negative offset", "{{4:10}} 00000 n", "-000000005 00000 n"},
        {"a kid in a gap between subsections",
         "0 5\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n{{3:10}} 00000 n "
         "\n{{4:10}} 00000 n \n",
         "0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n{{3:10}} 00000 n \n5 "
         "0\n"},
        {"a kid that is free", "{{4:10}} 00000 n", "0000000000 00000 f"},
    };
    for (const Case& C : Cases) {
        TPdfText Pdf;
        Pdf.Objects = {"<< /Pages 2 0 R >>", "<< /Kids [3 0 R 4 0 R] >>", Leaf, Leaf};
        std::string Text = Pdf.Text();
        // Only the first occurrence of From is replaced, and the edit comes before ResolveOffsets,
        // so the offsets it fills in match the edited text.
        Text.replace(Text.find(C.From), C.From.size(), C.To);
        TLoadedFile File(ResolveOffsets(Text));
        ASSERT_EQ(File.Error, "") << C.Name; // the first page is 3
        // Listing must throw the ID error; reaching ADD_FAILURE means the bad kid was listed or
        // skipped without a word.
        try {
            PageList(File.Analyst);
            ADD_FAILURE() << C.Name;
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "オブジェクトIDが不正です。") << C.Name;
        }
    }
}

// A kid naming the root, 2, and a kid naming its own node, 3, both make loading itself fail with
// the cycle message, before any listing is asked for.
TEST(GetPageList, ACycleInTheTreeIsReported) {
    for (const char* Kids : {"[2 0 R]", "[3 0 R]"}) {
        TLoadedFile File(
            Document({"<< /Kids [3 0 R] >>", std::string("<< /Kids ") + Kids + " >>"}));
        EXPECT_EQ(File.Error, "ページツリーが循環しているため読み込めません。") << Kids;
    }
}

// With nothing loaded, GetPageList throws the stream error; with a file loaded, it is only checked
// that a null list is taken without a throw.
TEST(GetPageList, WithoutStreamOrRoot) {
    TPDFAnalyst Analyst;
    TStringList List;
    try {
        Analyst.GetPageList(&List);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "ストリームが不正です。");
    }
    TLoadedFile File(SimpleDocument(2).Bytes());
    File.Analyst.GetPageList(nullptr); // does nothing
}

// Object 3 sits between a root with no kids and object 4, which is "6"; its size runs from "3 0
// obj" through its own endobj, stream data is skipped by /Length, read indirectly from object 4 in
// one case, so an "endobj" inside the data, a comment or a string does not end it early.
TEST(GetObjectSize, MeasuresHeaderThroughEndobj) {
    struct Case {
        const char* Name;
        std::string Body; // object 3, between "3 0 obj\n" and "\nendobj"
    } Cases[] = {
        {"a stream with CR LF", "<< /Length 10 >>\nstream\r\n0123456789\nendstream"},
        {"a stream with LF", "<< /Length 10 >>\nstream\n0123456789\nendstream"},
        {"endobj inside the stream data", "<< /Length 6 >>\nstream\nendobj\nendstream"},
        {"endobj in a comment and a string", "% endobj (\n(endobj) 1"},
        {"an indirect length", "<< /Length 4 0 R >>\nstream\nendobj\nendstream"},
        {"a negative length counts as 0", "<< /Length -30 >>\nstream\nendstream"},
        {"the last length counts", "<< /Length 2 /Length 8 >>\nstream\nX endobj\nendstream"},
        // The byte after a CR is taken as part of the line end.
        {"a lone CR after stream", "<< /Length 1 >>\nstream\rXendobj\nendstream"},
        {"stream data longer than the read buffer",
         "<< /Length 100000 >>\nstream\n" + std::string(99985, 'x') + "endobj 1 0 obj\nendstream"},
        {"no stream", "<< /A [1 2 0 R] /B <41> >>"},
        // The usual end after the data, and ends that only look like it.
        {"endstream and endobj with CR LF", "<< /Length 3 >>\nstream\nabc\r\nendstream\r"},
        {"a word between endstream and endobj", "<< /Length 3 >>\nstream\nabc\nendstream x"},
        {"endobj running on into a longer word",
         "<< /Length 3 >>\nstream\nabc\nendstream\nendobjx endstream"},
        {"endstream running on into a longer word",
         "<< /Length 3 >>\nstream\nabc\nendstreamx endobj1 endstream"},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(Document({"<< /Kids [] >>", C.Body, "6"}));
        ASSERT_EQ(File.Error, "") << C.Name;
        TFileStream& Stream = *File.Analyst.Stream();
        // The position is set to 3 before measuring and checked afterwards: GetObjectSize must
        // leave the stream where it found it.
        Stream.Seek(3);
        // The whole object "3 0 obj\n" Body "\nendobj", not the line end after it.
        EXPECT_EQ(File.Analyst.GetObjectSize(3), int32_t(8 + C.Body.size() + 7)) << C.Name;
        EXPECT_EQ(Stream.Position(), 3) << C.Name;
    }
}

// Without endobj, object 3 ends where object 4's header begins, and Unclosed is set: "3 0 obj\n<<
// /A 1 >>\n" measures 19, its last line end included, while a closed object measures through
// endobj, as 24 for the string case; a header counts only outside strings and stream data, and "-4
// 0 obj" is no header because of its sign.
TEST(GetObjectExtent, AnObjectWithoutEndobjEndsWhereTheNextHeaderBegins) {
    struct Case {
        const char* Name;
        std::string Object3; // what stands between object 3's offset and object 4
        int32_t Size;
        bool Unclosed;
    } Cases[] = {
        {"a dictionary", "3 0 obj\n<< /A 1 >>\n", 19, true},
        {"numbers before the header", "3 0 obj\n[1 2 3]\n", 16, true},
        {"a stream", "3 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\n", 45, true},
        {"an object header in a string is no header", "3 0 obj\n(4 0 obj)\nendobj\n", 24, false},
        {"an object header in stream data is no header",
         "3 0 obj\n<< /Length 7 >>\nstream\n4 0 obj\nendstream\nendobj\n", 55, false},
        {"a signed number is no object number", "3 0 obj\n-4 0 obj\nendobj\n", 23, false},
    };
    for (const Case& C : Cases) {
        TPdfText Pdf;
        Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [] >>", "THREE", "4"};
        // Object 3's whole text, header included, is swapped for the case's, while object 4 stays
        // "4" with its own endobj.
        TLoadedFile File(Pdf.BytesWith("3 0 obj\nTHREE\nendobj\n", C.Object3));
        ASSERT_EQ(File.Error, "") << C.Name;
        const TPDFAnalyst::TObjectExtent Extent = File.Analyst.GetObjectExtent(3);
        EXPECT_EQ(Extent.Size, C.Size) << C.Name;
        EXPECT_EQ(Extent.Unclosed, C.Unclosed) << C.Name;
        // Its own header never ends an object.
        EXPECT_FALSE(File.Analyst.GetObjectExtent(4).Unclosed) << C.Name;
    }
}

// Object 3's table entry is made free: a free object measures 0 and leaves the position at 7,
// while 4, past the table of a one-page document, and -1 throw EListError.
TEST(GetObjectSize, FreeObjectsAndBadIDs) {
    TPdfText Pdf = SimpleDocument(1);
    std::string Text = Pdf.Text();
    Text.replace(Text.find("{{3:10}} 00000 n"), 16, "0000000000 00001 f");
    TLoadedFile File(ResolveOffsets(Text));
    File.Analyst.Stream()->Seek(7);
    EXPECT_EQ(File.Analyst.GetObjectSize(3), 0);
    EXPECT_EQ(File.Analyst.Stream()->Position(), 7);
    EXPECT_THROW(File.Analyst.GetObjectSize(4), EListError);
    EXPECT_THROW(File.Analyst.GetObjectSize(-1), EListError);
}

// The box comes from the first leaf in document order or from its nearest ancestor through
// /Parent; a parent cycle or a parent with no offset gives zeros, a reference is followed only to
// an array object, and a bad reference on the page gives zeros even when its parent has a box;
// FirstPageID is -1 with no leaf.
TEST(FindFirstPage, TakesTheMediaBoxOfTheFirstLeafOrItsAncestors) {
    struct Case {
        const char* Name;
        std::vector<std::string> Objects;
        TPDFRect Box;
        int32_t FirstPage;
    } Cases[] = {
        {"its own box",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /MediaBox [0 0 612 792] >>"},
         {0, 0, 612, 792},
         3},
        {"the parent's box",
         {"<< /Kids [3 0 R] /MediaBox [0 0 595 842] >>", "<< /Type /Page /Parent 2 0 R >>"},
         {0, 0, 595, 842},
         3},
        {"the first leaf in document order",
         {"<< /Kids [3 0 R 4 0 R] >>", "<< /Kids [5 0 R] >>",
          "<< /Type /Page /MediaBox [1 1 2 2] >>", "<< /Type /Page /MediaBox [0 0 10 20] >>"},
         {0, 0, 10, 20},
         5},
        {"no box anywhere",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /Parent 2 0 R >>"},
         {0, 0, 0, 0},
         3},
        {"a cycle of parents",
         {"<< /Kids [3 0 R] /Parent 3 0 R >>", "<< /Type /Page /Parent 2 0 R >>"},
         {0, 0, 0, 0},
         3},
        {"a parent without an offset",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /Parent 99 0 R >>"},
         {0, 0, 0, 0},
         3},
        {"a box given by reference is the array object it names",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /MediaBox 4 0 R /Rect [7 8] >>", "[0 0 1 1]"},
         {0, 0, 1, 1},
         3},
        {"a reference to an object that is no array gives no box",
         {"<< /Kids [3 0 R] >>", "<< /Type /Page /MediaBox 4 0 R /Rect [7 8] >>", "612"},
         {0, 0, 0, 0},
         3},
        {"a reference to an object the file lacks gives no box",
         {"<< /Kids [3 0 R] /MediaBox [0 0 5 5] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox 99 0 R /Rect [7 8] >>"},
         {0, 0, 0, 0},
         3},
        {"no leaf", {"<< /Kids [] >>"}, {0, 0, 0, 0}, -1},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(Document(C.Objects));
        ASSERT_EQ(File.Error, "") << C.Name;
        EXPECT_EQ(File.Analyst.MediaBox(), C.Box) << C.Name;
        EXPECT_EQ(File.Analyst.FirstPageID(), C.FirstPage) << C.Name;
    }
}

// Gives the raw text from the first "[" after /MediaBox through the first "]", comments and line
// ends included, and "" for an absent object or a negative ID.
TEST(GetMediaBoxText, RawBytesThroughTheFirstBracket) {
    TLoadedFile File(
        Document({"<< /Kids [3 0 R] >>", "<< /Type /Page /MediaBox[0 0 612 % x\n792]>>"}));
    ASSERT_EQ(File.Error, "");
    EXPECT_EQ(File.Analyst.GetMediaBoxText(3), "[0 0 612 % x\n792]");
    EXPECT_EQ(File.Analyst.GetMediaBoxText(99), "");
    EXPECT_EQ(File.Analyst.GetMediaBoxText(-1), "");
}

// Numbers are separated by spaces and rounded half to even: -10.5 gives -10, 613.5 gives 614,
// 841.9 gives 842; a missing fourth number stays 0, exponents and plus signs are read, while a
// tab, a word that is no number or a value beyond 32 bits zeroes the whole box, and a NUL ends the
// text with the numbers after it left 0.
TEST(ParseBox, TextsAndRectangles) {
    struct Case {
        std::string Text;
        TPDFRect Box;
    } Cases[] = {
        {" [0 0 612 792]", {0, 0, 612, 792}},
        {" [-10.5 0 595.3 841.9]", {-10, 0, 595, 842}}, // halves to even
        {"[612.5 613.5 -0.5 1.5]", {612, 614, 0, 2}},
        {" [0 0 612]", {0, 0, 612, 0}},
        {" [.5 0 1 1]", {5, 0, 1, 1}},
        {"[0\t0\t612\t792]", {0, 0, 0, 0}}, // tabs join the numbers
        {"[1e3 +2 0 0]", {1000, 2, 0, 0}},
        {"[0 0 2147483647 2147483648]", {0, 0, 0, 0}}, // beyond 32 bits
        {"[0 0 1e400 1]", {0, 0, 0, 0}},
        {"[0 0 612x 792]", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {std::string("[1 2\0 3 4]", 10), {1, 2, 0, 0}}, // a NUL ends the text
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ParseBox(C.Text), C.Box) << C.Text;
}

// The tree is 2 (/Rotate 90) over 3 over 4 (/Rotate 180), and 5 is its own parent; a node without
// /Rotate takes its nearest ancestor's, so 3 gives 90 from 2, while the self-parented 5 and the
// absent 99 give 0.
TEST(GetNodeRotate, NearestAncestorThroughParent) {
    TLoadedFile File(Document(
        {"<< /Kids [3 0 R] /Rotate 90 >>", "<< /Kids [4 0 R] /Parent 2 0 R >>",
         "<< /Type /Page /Parent 3 0 R /Rotate 180 >>", "<< /Type /Page /Parent 5 0 R >>"}));
    ASSERT_EQ(File.Error, "");
    EXPECT_EQ(File.Analyst.GetNodeRotate(3, 4), 90); // what page 4 inherits through its parent
    EXPECT_EQ(File.Analyst.GetNodeRotate(5, 5), 0);  // page 5's parent is itself
    EXPECT_EQ(File.Analyst.GetNodeRotate(99), 0);
}
