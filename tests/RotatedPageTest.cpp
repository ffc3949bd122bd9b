// Rewriting a page object with a new /Rotate: source bytes in, output out.
#include "PDFQuirla.h"
#include "support/Loading.h"

#include <gtest/gtest.h>

using namespace quirla;
using namespace quirla::test;

namespace {

// A document whose page is object 3, written from PageText (the whole object,
// header to endobj), with the page-tree root 2 carrying RootExtra and further
// objects 4, 5, ... after the page.
struct TPageFixture {
    // Tests WriteRotatedPage, which copies one page object from a loaded source to an output
    // stream under a new object number, with a /Rotate entry turned, inserted or replaced. Each
    // case builds a small document around the page text and loads it. It then rewrites the page
    // twice: once reading the page whole, and once after a walk has noted page shapes. Both
    // results must be identical. The expected texts show the header rewritten as "12 0 obj", a new
    // entry placed just before the closing ">>", an existing value replaced in place, and endobj
    // written at the end. A malformed page raises instead, with the source position left
    // unchanged.
    std::string PageText;
    std::string RootExtra;
    std::vector<std::string> More;
};

// Rewrites page 3 as object 12 of generation 0, followed by the line end the
// writer adds; the message of an exception instead, prefixed with "!". With
// Walked, a walk that notes page shapes has listed the pages first, as a
// run's does, so that a plain page is written from what the walk noted.
std::string RewriteOnce(const TPageFixture& Fixture, int32_t Direction, bool Walked) {
    TPdfText Pdf;
    // Object 3 starts as the placeholder "PAGE" so that Pdf.Text can lay out the file.
    Pdf.Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 " + Fixture.RootExtra + ">>", "PAGE"};
    // The fixture's further objects follow the page as objects 4, 5 and so on, which the reference
    // cases point at.
    Pdf.Objects.insert(Pdf.Objects.end(), Fixture.More.begin(), Fixture.More.end());
    std::string Text = Pdf.Text();
    const std::string Placeholder = "3 0 obj\nPAGE\nendobj";
    // The page text replaces the whole placeholder object, header to endobj, so a case controls
    // the header and the ending too, including leaving endobj out.
    Text.replace(Text.find(Placeholder), Placeholder.size(), Fixture.PageText);
    TLoadedFile Source(ResolveOffsets(Text));
    // Loading must succeed, so every failure checked later comes from the rewrite itself.
    EXPECT_EQ(Source.Error, "");
    if (Walked) {
        // NotePageShapes is called before GetPageObjects, the order a run uses, so that the
        // listing walk notes the page's shape.
        Source.Analyst.NotePageShapes();
        Source.Analyst.GetPageObjects();
    }
    TTempDir Dir;
    auto Output = TFileStream::CreateNew(Dir.File("out"), "out");
    const int64_t SourcePosition = 5;
    // A source position of 5 set beforehand must be back in place after the rewrite, whether it
    // succeeds or raises.
    Source.Analyst.Stream()->Seek(SourcePosition);
    try {
        // Object number 12 and generation 0 show up in every expected header as "12 0 obj".
        WriteRotatedPage(*Output, Source.Analyst, 3, 12, 0, Direction);
    } catch (const Exception& E) {
        EXPECT_EQ(Source.Analyst.Stream()->Position(), SourcePosition);
        // A failure returns its message marked with "!", so results and errors compare as one
        // string.
        return "!" + E.Message();
    }
    EXPECT_EQ(Source.Analyst.Stream()->Position(), SourcePosition);
    // On success the output position must sit at the output's end.
    EXPECT_EQ(Output->Position(), Output->Size());
    Output->WriteExact("\n");
    Output->Flush();
    return ReadFile(Dir.File("out"));
}

// Both ways must write the same bytes.
std::string Rewrite(const TPageFixture& Fixture, int32_t Direction) {
    // The plain read is the reference result, and the walked run must equal it.
    const std::string Read = RewriteOnce(Fixture, Direction, false);
    // Because every case runs both ways here, each expected text below holds for the walked path
    // too.
    EXPECT_EQ(RewriteOnce(Fixture, Direction, true), Read) << Fixture.PageText;
    return Read;
}

std::string Rewrite(const std::string& PageText, int32_t Direction = RotateRight) {
    // A bare page text gives the root no extra entries and adds no objects after the page.
    return Rewrite(TPageFixture{PageText, "", {}}, Direction);
}

} // namespace

TEST(WriteRotatedPage, TheThreeExamples) {
    // Without /Rotate, the entry goes just before ">>", after the blank that stood there.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj"),
              "12 0 obj\n<< /Type /Page /Parent 3 0 R \n/Rotate 90\n>>\nendobj\n");
    // 270 turned right becomes 0 and is written in place, followed by a line end before the rest
    // of the dictionary.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page /Rotate 270 /Parent 3 0 R >>\nendobj"),
              "12 0 obj\n<< /Type /Page /Rotate 0\n /Parent 3 0 R >>\nendobj\n");
    // Even with no blanks at all, the header gets its line end and the new entry gets a line of
    // its own.
    EXPECT_EQ(Rewrite("3 0 obj<</Type/Page>>endobj"),
              "12 0 obj\n<</Type/Page\n/Rotate 90\n>>\nendobj\n");
}

TEST(WriteRotatedPage, ExistingValuesTurnByTheTable) {
    struct Case {
        const char* Value;
        int32_t Direction;
        const char* Written;
    } Cases[] = {
        {"0", 1, "90"},      {"90", 1, "180"}, {"270", 1, "0"},  {"0", 2, "270"},
        {"90", 2, "0"},      {"180", 2, "90"}, {"90", 3, "270"}, {"180", 3, "0"},
        {"270", 3, "90"},    {"90", 7, "0"},   {"x", 1, "90"}, // not a number: counts as 0
        {"4 0 R", 1, "180"}, // a reference is resolved and replaced whole
        {"99 0 R", 1, "90"}, // a reference outside the table counts as 0
    };
    // Worked: 270 turned right gives (270 + 90) % 360 = 0, 90 turned left gives 0, and 180 turned
    // by 180 gives 0. The direction code 7 turns 90 to 0. "4 0 R" resolves to object 4, which
    // holds 90, and the whole reference is replaced by 180.
    for (const Case& C : Cases) {
        const std::string Page =
            std::string("3 0 obj\n<</Type/Page/Rotate ") + C.Value + ">>\nendobj";
        // Object 4 holds "90", the target of the reference cases; 99 lies outside the table.
        EXPECT_EQ(Rewrite(TPageFixture{Page, "", {"90"}}, C.Direction),
                  std::string("12 0 obj\n<</Type/Page/Rotate ") + C.Written + "\n>>\nendobj\n")
            << C.Value << " turned by " << C.Direction;
    }
}

TEST(WriteRotatedPage, AKeyWithoutAValueKeepsWhatFollowsIt) {
    // A name or a delimiter after /Rotate is the next key or the dictionary's
    // end: the angle goes between, and nothing of the page is cut.
    struct Case {
        const char* Page;
        const char* Expected;
    } Cases[] = {
        {"3 0 obj\n<</Type/Page/Rotate /Count 1>>\nendobj",
         "12 0 obj\n<</Type/Page/Rotate 90\n/Count 1>>\nendobj\n"},
        {"3 0 obj\n<</Type/Page/Rotate>>\nendobj",
         "12 0 obj\n<</Type/Page/Rotate 90\n>>\nendobj\n"},
        {"3 0 obj\n<</Type/Page/Rotate /Ninety>>\nendobj",
         "12 0 obj\n<</Type/Page/Rotate 90\n/Ninety>>\nendobj\n"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Rewrite(C.Page), C.Expected) << C.Page;
}

TEST(WriteRotatedPage, PagesWithoutTheirOwnRotate) {
    struct Case {
        const char* Name;
        int32_t Direction;
        std::string Page;
        std::string Expected;
    } Cases[] = {
        {"left inserts 270", 2, "3 0 obj\n<</Type/Page>>\nendobj",
         "12 0 obj\n<</Type/Page\n/Rotate 270\n>>\nendobj\n"},
        {"180 inserts 180", 3, "3 0 obj\n<</Type/Page>>\nendobj",
         "12 0 obj\n<</Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"another code inserts 0", 0, "3 0 obj\n<</Type/Page>>\nendobj",
         "12 0 obj\n<</Type/Page\n/Rotate 0\n>>\nendobj\n"},
        {"a string holding /Rotate is no entry", 1,
         "3 0 obj\n<</Type/Page/T (/Rotate 90)>>\nendobj",
         "12 0 obj\n<</Type/Page/T (/Rotate 90)\n/Rotate 90\n>>\nendobj\n"},
        {"a comment becomes one blank", 1,
         "3 0 obj\n<</Type/Page/Contents [4 0 R\n% fourth\n5 0 R]>>\nendobj",
         "12 0 obj\n<</Type/Page/Contents [4 0 R 5 0 R]\n/Rotate 90\n>>\nendobj\n"},
        {"a comment after obj goes with the header", 1, "3 0 obj % page\n<</Type/Page>>\nendobj",
         "12 0 obj\n<</Type/Page\n/Rotate 90\n>>\nendobj\n"},
        {"a second /Rotate is turned from the first one's angle", 1,
         "3 0 obj\n<</Rotate 0/Rotate 90>>\nendobj",
         "12 0 obj\n<</Rotate 90\n/Rotate 0\n>>\nendobj\n"},
        {"line ends between tokens are copied", 1, "3 0 obj\r\n<</Rotate 0>>\r\nendobj",
         "12 0 obj\n<</Rotate 90\n>>\r\nendobj\n"},
    };
    // The string case shows that "(/Rotate 90)" is passed over as a string, so a new entry is
    // still inserted. A comment inside the body is written as one blank, and a comment after obj
    // is dropped along with the header. CR LF between tokens is kept, but the header's own line
    // end becomes "\n".
    for (const Case& C : Cases)
        EXPECT_EQ(Rewrite(C.Page, C.Direction), C.Expected) << C.Name;
}

TEST(WriteRotatedPage, APageThatIsAStream) {
    // The data holds "endobj", ">>" and "(", and the copy must pass over them as raw bytes counted
    // by /Length.
    const std::string Data = "q 1 0 0 1 0 0 cm Q\r\nendobj >> (";
    // The length is the exact byte count of the data, written as text.
    const std::string Length = std::to_string(Data.size());
    // With a line end before "stream", the entry is inserted before ">>", and everything from
    // "stream" onwards is copied unchanged.
    EXPECT_EQ(Rewrite("3 0 obj\n<</Type/Page/Length " + Length + ">>\nstream\r\n" + Data +
                      "\nendstream\nendobj"),
              "12 0 obj\n<</Type/Page/Length " + Length + "\n/Rotate 90\n>>\nstream\r\n" + Data +
                  "\nendstream\nendobj\n");
    // Here ">>stream" is written without a gap: the existing 90 is replaced by 180, and ">>" stays
    // on the value's line.
    EXPECT_EQ(Rewrite("3 0 obj\n<</Type/Page/Rotate 90/Length " + Length + ">>stream\n" + Data +
                      "\nendstream\nendobj"),
              "12 0 obj\n<</Type/Page/Rotate 180\n/Length " + Length + ">>stream\n" + Data +
                  "\nendstream\nendobj\n");
    // A negative length counts as 0: the copy never runs backwards.
    EXPECT_EQ(Rewrite("3 0 obj\n<</Length -20>>stream\nendstream\nendobj"),
              "12 0 obj\n<</Length -20\n/Rotate 90\n>>\nstream\nendstream\nendobj\n");
}

TEST(WriteRotatedPage, APageInheritsItsAncestorsRotate) {
    struct Case {
        const char* Name;
        std::string RootExtra;
        std::vector<std::string> More;
        int32_t Direction;
        const char* Inserted;
    } Cases[] = {
        {"parent at 90 turned right", "/Rotate 90", {}, 1, "180"},
        {"parent at 90 turned left", "/Rotate 90", {}, 2, "0"},
        {"parent at 270 turned by 180", "/Rotate 270", {}, 3, "90"},
        {"parent value by reference", "/Rotate 4 0 R", {"180"}, 1, "270"},
        {"parent at -90 turned left", "/Rotate -90", {}, 2, "180"},
        {"nothing inherited", "", {}, 1, "90"},
    };
    // The page's /Parent 2 0 R points to the root, whose /Rotate from RootExtra is the starting
    // angle. Worked: an inherited 270 turned by 180 is 450 % 360 = 90, an inherited -90 turned
    // left gives 180, and a reference to object 4, which holds 180, turned right gives 270.
    for (const Case& C : Cases) {
        const TPageFixture Fixture{"3 0 obj\n<</Type/Page/Parent 2 0 R>>\nendobj", C.RootExtra,
                                   C.More};
        // An inherited angle is never copied as an entry of the page; only the inserted line
        // carries the turned result.
        EXPECT_EQ(Rewrite(Fixture, C.Direction),
                  std::string("12 0 obj\n<</Type/Page/Parent 2 0 R\n/Rotate ") + C.Inserted +
                      "\n>>\nendobj\n")
            << C.Name;
    }
}

TEST(WriteRotatedPage, APageWithoutEndobjEndsWhereTheNextObjectBegins) {
    struct Case {
        const char* Name;
        std::string Page; // followed by a line end and "4 0 obj"
        std::string Expected;
    } Cases[] = {
        {"an entry is inserted", "3 0 obj\n<</Type/Page>>",
         "12 0 obj\n<</Type/Page\n/Rotate 90\n>>\nendobj\n"},
        {"a value is replaced", "3 0 obj\n<</Type/Page/Rotate 90>>",
         "12 0 obj\n<</Type/Page/Rotate 180\n>>\nendobj\n"},
        {"a stream", "3 0 obj\n<</Type/Page/Length 3>>\nstream\nabc\nendstream",
         "12 0 obj\n<</Type/Page/Length 3\n/Rotate 90\n>>\nstream\nabc\nendstream\nendobj\n"},
    };
    // The page lacks endobj, and object 4, "(four)", follows it. The copy stops before "4 0 obj",
    // and endobj is still written.
    for (const Case& C : Cases)
        EXPECT_EQ(Rewrite(TPageFixture{C.Page, "", {"(four)"}}, RotateRight), C.Expected) << C.Name;
}

TEST(WriteRotatedPage, AMalformedPageDictionaryFailsWithoutCuttingAnyOutput) {
    // There is no "<<" at all, so the rewrite raises the malformed-dictionary message for object
    // 3.
    EXPECT_EQ(Rewrite("3 0 obj\n/Type /Page\nendobj"),
              "!オブジェクト 3 のページ辞書が正しくないため回転できません。");
    // A ">" inside a string is no bracket: cutting there would leave the
    // string open in the copy.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page /T (a> b) endobj"),
              "!オブジェクト 3 のページ辞書が正しくないため回転できません。");
    // Tokens between the dictionary's end and endobj would be cut away.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page >> ] endobj"),
              "!オブジェクト 3 のページ辞書が正しくないため回転できません。");
    // A string after ">>" also counts as a token before endobj.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page >> (x) endobj"),
              "!オブジェクト 3 のページ辞書が正しくないため回転できません。");
    // A lone ">" token still makes way for the entry.
    EXPECT_EQ(Rewrite("3 0 obj\n<< /Type /Page >\nendobj"),
              "12 0 obj\n<< /Type /Page\n/Rotate 90\n>>\nendobj\n");
    // The object runs to the end of the file without ">>", so the stream's own read error is
    // passed on as the message.
    EXPECT_EQ(Rewrite("3 0 obj\n<</MediaBox [0 0 1 1]/Type/Page"),
              "!ストリームからの読み込みエラー");
}

TEST(WriteRotatedPage, ReadingOnFromWhatTheWalkNotedWritesWhatReadingItWholeDoes) {
    // Every case above runs both ways; these are the ones where what the
    // walk notes up to "/Page" could go wrong: where the body begins, the
    // last ">", the /Parent an inherited angle comes from, what makes the
    // tokens before "/Page" not plain, and what follows it.
    std::string Numbers; // tokens that run past the read buffer's end
    // 35000 copies of "1 " make 70000 bytes, which the last case puts between "/X[" and "/Parent".
    for (int I = 0; I < 35000; ++I)
        Numbers += "1 ";
    struct Case {
        const char* Name;
        std::string Page;
        std::string Expected;
    } Cases[] = {
        {"a bracket before /Page and none after",
         "3 0 obj\n<< /R << /A 1 >> /Type /Page /Parent 2 0 R\nendobj\n4 0 obj 1",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        {"a blank between the closing brackets", "3 0 obj\n<</Parent 2 0 R/Type/Page> >\nendobj",
         "12 0 obj\n<</Parent 2 0 R/Type/Page>\n/Rotate 180\n>>\nendobj\n"},
        {"endobj running on", "3 0 obj\n<</Parent 2 0 R/Type/Page>>endobjx\n4 0 obj 1 endobj",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        {"/Rotate after /Page", "3 0 obj\n<</Type/Page/Rotate 90/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Type/Page/Rotate 180\n/Parent 2 0 R>>\nendobj\n"},
        {"the next object's header right after /Page", "3 0 obj\n<</Type/Page\n4 0 obj",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        {"/Type last", "3 0 obj\n<< /Parent 2 0 R /Type /Page >>\nendobj",
         "12 0 obj\n<< /Parent 2 0 R /Type /Page \n/Rotate 180\n>>\nendobj\n"},
        {"blanks before the body", "3 0 obj   \r\n  <</Type/Page/Parent 2 0 R>>endobj",
         "12 0 obj\n<</Type/Page/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"the last /Parent counts", "3 0 obj\n<</Parent 9 0 R/Type/Page/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Parent 9 0 R/Type/Page/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"a /Parent that names nothing", "3 0 obj\n<</Type/Page/Parent/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Type/Page/Parent/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"hex strings and nested dictionaries",
         "3 0 obj\n<</Type/Page/ID<41>/R<</A<</B 1>>>>/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Type/Page/ID<41>/R<</A<</B 1>>>>/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"a stray obj in the body", "3 0 obj\n<</Type/Page/X obj/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Type/Page/X obj/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"/Kids before /Page", "3 0 obj\n<</Kids[]/Type/Page/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Kids[]/Type/Page/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"a header without obj", "3 0 <</Type/Page/Parent 2 0 R>>\nendobj",
         "12 0 obj\n</Type/Page/Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"a comment after /Page", "3 0 obj\n<</Type/Page % here\n/Parent 2 0 R>>\nendobj",
         "12 0 obj\n<</Type/Page /Parent 2 0 R\n/Rotate 180\n>>\nendobj\n"},
        {"tokens after the dictionary", "3 0 obj\n<</Type/Page/Parent 2 0 R>> x endobj",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        // The walk passes references "n g R" in one go.
        {"/Parent first in a run of references",
         "3 0 obj\n<</Parent 2 0 R 9 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 2 0 R 9 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"/Parent after other references",
         "3 0 obj\n<</Contents 9 0 R/Annots[7 0 R 8 0 R]/Parent 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Contents 9 0 R/Annots[7 0 R 8 0 R]/Parent 2 0 R/Type/Page\n/Rotate "
         "180\n>>\nendobj\n"},
        {"/Parent after a run of numbers",
         "3 0 obj\n<</Box[0 0 5 0]/Parent 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Box[0 0 5 0]/Parent 2 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"/Parent of a number run that is no reference",
         "3 0 obj\n<</Parent 1 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 1 2 0 R/Type/Page\n/Rotate 90\n>>\nendobj\n"},
        {"/Parent with leading zeros", "3 0 obj\n<</Parent 002 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 002 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"/Parent of ten digits", "3 0 obj\n<</Parent 0000000002 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 0000000002 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"a reference first in the body", "3 0 obj 2 0 R<</Parent 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n2 0 R<</Parent 2 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"a reference then the next header", "3 0 obj<</Type/Page/Parent 2 0 R 4 0 obj",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        // The walk reads a page in one pass only up to its first token that
        // the object scan acts on itself.
        {"a comment before /Page", "3 0 obj\n<</Parent 2 0 R % >\n/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 2 0 R /Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"a bracket in a string before /Page and none after",
         "3 0 obj\n<</T(a>)/Parent 2 0 R/Type/Page\nendobj",
         "!オブジェクト 3 のページ辞書が正しくないため回転できません。"},
        {"/Rotate before /Page", "3 0 obj\n<</Rotate 90/Parent 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</Rotate 180\n/Parent 2 0 R/Type/Page>>\nendobj\n"},
        {"a /Parent in a string after /Parent",
         "3 0 obj\n<</Parent 2 0 R/T(/Parent 9 0 R)/Type/Page>>\nendobj",
         "12 0 obj\n<</Parent 2 0 R/T(/Parent 9 0 R)/Type/Page\n/Rotate 180\n>>\nendobj\n"},
        {"/Length before /Page of a page that is a stream",
         "3 0 obj\n<</Length 7/Parent 2 0 R/Type/Page>>stream\nendobj\nendstream\nendobj",
         "12 0 obj\n<</Length 7/Parent 2 0 R/Type/Page\n/Rotate "
         "180\n>>\nstream\nendobj\nendstream\nendobj\n"},
        {"a page longer than the read buffer",
         "3 0 obj\n<</X[" + Numbers + "]/Parent 2 0 R/Type/Page>>\nendobj",
         "12 0 obj\n<</X[" + Numbers + "]/Parent 2 0 R/Type/Page\n/Rotate 180\n>>\nendobj\n"},
    };
    // Every case gives the root /Rotate 90 and turns right. A page whose /Parent resolves to
    // object 2, even when written as "002" or with ten digits, therefore gets 180. When two
    // /Parent entries appear, the last one counts. A run such as "1 2 0 R", which the walk does
    // not take as a reference to 2, gets 90.
    for (const Case& C : Cases)
        EXPECT_EQ(Rewrite(TPageFixture{C.Page, "/Rotate 90", {}}, RotateRight), C.Expected)
            << C.Name;
}
