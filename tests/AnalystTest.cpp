// The document analyser: header, version, end marker, catalog, page count.
#include "support/Loading.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quirla;
using namespace quirla::test;

namespace {

// A good small file whose header and tail a case can replace.
std::string GoodBody() {
    // Cutting after the first newline drops the header line, whatever its length; on a text
    // without any newline, npos + 1 wraps to 0 and the whole text would be kept.
    std::string Text = SimpleDocument(2).Text();
    return Text.substr(Text.find('\n') + 1); // without the header line
}

// The body is joined to the given header by one newline and only then passed through
// ResolveOffsets, so headers shorter or longer than the good one still give a file that the
// passing rows load without error.
std::string WithHeader(const std::string& Header) {
    return ResolveOffsets(Header + "\n" + GoodBody());
}

// The good file with its last line "%%EOF\n" replaced by Tail.
std::string WithTail(const std::string& Tail) {
    std::string Text = SimpleDocument(2).Text();
    // Everything from the last "startxref" to the end is dropped, so Tail supplies that keyword,
    // the offset and any end marker itself, as each row in the table does; on a text without
    // "startxref", rfind would return npos and resize would throw.
    Text.resize(Text.rfind("startxref"));
    return ResolveOffsets(Text + Tail);
}

} // namespace

TEST(Analyze, RefusesFilesWithTheirMessages) {
    struct Case {
        const char* Name;
        std::string Bytes;
        std::string Message; // "" for a load that succeeds
    } Cases[] = {
        {"a file of 4 bytes", "%PDF", "このファイルは壊れています"},
        {"an empty file", "", "このファイルは壊れています"},
        {"text before the header", "x" + WithHeader("%PDF-1.4"),
         "このファイルはPDFファイルではありません。"},
        {"a byte-order mark", "\xEF\xBB\xBF" + WithHeader("%PDF-1.4"),
         "このファイルはPDFファイルではありません。"},
        {"version 1.4 passes", WithHeader("%PDF-1.4"), ""},
        {"version 1.0 passes", WithHeader("%PDF-1.0"), ""},
        {"version 1.10 passes as 11", WithHeader("%PDF-1.10"), ""},
        {"a comment after the version", WithHeader("%PDF-1.3%comment"), ""},
        {"version 1.5", WithHeader("%PDF-1.5"), "このファイルは未対応の形式です。"},
        {"version 2.0", WithHeader("%PDF-2.0"), "このファイルは未対応の形式です。"},
        {"version x.y", WithHeader("%PDF-x.y"), "このファイルは未対応の形式です。"},
        {"a version of one byte", WithHeader("%PDF-1"),
         "このファイルはPDFファイルではありません。"},
        {"end marker followed by CR, LF and blanks", WithTail("startxref\n{{xref}}\n%%EOF\r\n  \n"),
         ""},
        {"end marker followed by NUL", WithTail(std::string("startxref\n{{xref}}\n%%EOF\n\0", 27)),
         "%%EOFがありません。"},
        {"end marker followed by TAB", WithTail("startxref\n{{xref}}\n%%EOF\t"),
         "%%EOFがありません。"},
        {"end marker followed by text", WithTail("startxref\n{{xref}}\n%%EOF\nmore\n"),
         "%%EOFがありません。"},
        {"no end marker", WithTail("startxref\n{{xref}}\n"), "%%EOFがありません。"},
        {"startxref, number and marker on one line", WithTail("startxref {{xref}} %%EOF"), ""},
        {"number directly before the marker", WithTail("startxref\n{{xref}}%%EOF"), ""},
        {"number with leading zeros", WithTail("startxref\n000{{xref}}\n%%EOF\n"), ""},
        {"a comment line between number and marker", WithTail("startxref\n{{xref}}\n%c\n%%EOF\n"),
         "相互参照テーブルの位置を正確に取得できませんでした。"},
        {"a number beyond 32 bits", WithTail("startxref\n99999999999\n%%EOF\n"),
         "相互参照テーブルの位置を正確に取得できませんでした。"},
        {"nothing but the header before the marker", "%PDF-1.4 %%EOF",
         "相互参照テーブルの位置を正確に取得できませんでした。"},
    };
    for (const Case& C : Cases) {
        TLoadedFile File(C.Bytes);
        EXPECT_EQ(File.Error, C.Message) << C.Name;
        // Every refusal in this table goes through the analyst's failure state, so Failed() must
        // agree with whether a message was expected; the object-ID refusals further down are
        // raised without it.
        EXPECT_EQ(File.Analyst.Failed(), !C.Message.empty()) << C.Name;
    }
}

TEST(Analyze, TheOffsetScanStopsAtTheFirstByteOfTheFile) {
    // No white space anywhere before the marker: the whole file up to it is
    // taken as the number, and it is not one.
    TLoadedFile File("%PDF-1.4%%EOF");
    // The table's "%PDF-1.4 %%EOF" row gives the same message with a blank that ends the backward
    // scan; this row shows that reaching byte 0 ends it too and still gives the ordinary refusal.
    EXPECT_EQ(File.Error, "相互参照テーブルの位置を正確に取得できませんでした。");
}

TEST(Analyze, AGoodFileGivesItsNumbers) {
    TPdfText Pdf = SimpleDocument(3);
    // The pushed dictionary becomes object 6, after the catalog 1, the root node 2 and the pages 3
    // to 5 of SimpleDocument(3), and the trailer names it as /Info.
    Pdf.Objects.push_back("<< /Producer (test) >>");
    Pdf.Trailer = "/Info 6 0 R";
    TLoadedFile File(Pdf.Bytes());
    ASSERT_EQ(File.Error, "");
    const TPDFAnalyst& A = File.Analyst;
    EXPECT_EQ(A.Version(), "1.4");
    // Seven counts the free entry 0 together with objects 1 to 6.
    EXPECT_EQ(A.ObjectCount(), 7);
    EXPECT_EQ(A.PageCount(), 3);
    EXPECT_EQ(A.RootID(), 1);
    EXPECT_EQ(A.InfoID(), 6);
    EXPECT_EQ(A.FirstPagesID(), 2);
    EXPECT_FALSE(A.Encrypted());
    EXPECT_FALSE(A.Failed());
    ASSERT_NE(A.Stream(), nullptr);
    // Object 1 follows the 9 bytes of "%PDF-1.4\n", so the header is the only line before it.
    EXPECT_EQ(A.ObjectOffset(1), 9);
}

TEST(Analyze, AFileOfTwoGigabytesIsRefused) {
    TTempDir Dir;
    const std::string Name = Dir.File("huge.pdf");
    WriteFile(Name, SimpleDocument(1).Bytes());
    // Exactly 2^31 bytes, one more than the largest signed 32-bit value, so the refusal must
    // already apply at this size; the appended zeros would also spoil the document, but the size
    // message is the one expected.
    ASSERT_EQ(::truncate(Name.c_str(), int64_t(1) << 31), 0); // sparse: costs no disk
    TPDFAnalyst Analyst;
    try {
        Analyst.LoadFromFile(Name);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(),
                  "このファイルは大きすぎます。2GB以上のファイルには対応していません。");
    }
    // The refusal is raised as an exception and still leaves the analyst in its failed state.
    EXPECT_TRUE(Analyst.Failed());
}

// Each row's Objects are numbered from 1: the catalog is 1, "/Pages 2 0 R" names the second string
// and "/Count 3 0 R" the third. A /Count that is a name, or a reference outside the table or to 0,
// a negative or a real number, gives a page count of 0, and a missing /Count gives -1; neither
// stops the load, while a catalog without a usable /Pages does.
TEST(Analyze, CatalogAndPageCount) {
    struct Case {
        const char* Name;
        std::vector<std::string> Objects;
        int32_t PageCount;
        std::string Message;
    } Cases[] = {
        {"count as a reference", {"<< /Pages 2 0 R >>", "<< /Count 3 0 R >>", "7"}, 7, ""},
        {"count referencing an object outside the table",
         {"<< /Pages 2 0 R >>", "<< /Count 99 0 R >>"},
         0,
         ""},
        {"count referencing an object holding 0",
         {"<< /Pages 2 0 R >>", "<< /Count 3 0 R >>", "0"},
         0,
         ""},
        {"count referencing a negative integer",
         {"<< /Pages 2 0 R >>", "<< /Count 3 0 R >>", "-4"},
         0,
         ""},
        {"count referencing a real number",
         {"<< /Pages 2 0 R >>", "<< /Count 3 0 R >>", "3.5"},
         0,
         ""},
        {"count that is a name", {"<< /Pages 2 0 R >>", "<< /Count /Five >>"}, 0, ""},
        {"no count", {"<< /Pages 2 0 R >>", "<< /Type /Pages >>"}, -1, ""},
        {"the last count wins", {"<< /Pages 2 0 R >>", "<< /Count 1 /Count 2 >>"}, 2, ""},
        {"a comment hides a count", {"<< /Pages 2 0 R >>", "<< % /Count 9\n/Count 4 >>"}, 4, ""},
        {"pages in a string are skipped",
         {"<< /Title (/Pages 99) /Pages 2 0 R >>", "<< /Count 1 >>"},
         1,
         ""},
        {"catalog stream data is skipped by its length",
         {"<< /Length 18 /Pages 2 0 R >>\nstream\r\n/Pages 99 endobj \nendstream",
          "<< /Count 1 >>"},
         1,
         ""},
        {"catalog stream with an indirect length",
         {"<< /Length 3 0 R /Pages 2 0 R >>\nstream\n/Pages 99 endobj \nendstream",
          "<< /Count 1 >>", "18"},
         1,
         ""},
        {"no pages entry",
         {"<< /Type /Catalog >>", "<< /Count 1 >>"},
         -1,
         "FirstPagesIDが正確に取得できませんでした。"},
        {"pages entry that is no number",
         {"<< /Pages /P >>", "<< /Count 1 >>"},
         -1,
         "FirstPagesIDが正確に取得できませんでした。"},
        {"pages outside the table", {"<< /Pages 9 0 R >>"}, -1, "オブジェクトIDが不正です。"},
    };
    // In the stream rows /Length 18 covers "/Pages 99 endobj \n", the 18 bytes before "endstream",
    // given directly or through object 3, so the /Pages 99 inside the data is not taken.
    for (const Case& C : Cases) {
        TPdfText Pdf;
        Pdf.Objects = C.Objects;
        TLoadedFile File(Pdf.Bytes());
        EXPECT_EQ(File.Error, C.Message) << C.Name;
        // PageCount is compared only for loads that succeed; the -1 written in refused rows is not
        // checked.
        if (C.Message.empty()) {
            EXPECT_EQ(File.Analyst.PageCount(), C.PageCount) << C.Name;
        }
    }
}

TEST(Analyze, AnObjectThatIsNotTheOneWantedIsRefusedDirectly) {
    struct Case {
        const char* Name;
        std::string From, To; // replaced in the good file's text
    } Cases[] = {
        {"catalog header with another number", "{{@1}}1 0 obj", "{{@1}}7 0 obj"},
        {"root node header with another number", "{{@2}}2 0 obj", "{{@2}}3 0 obj"},
        {"the number written with a leading zero", "{{@2}}2 0 obj", "{{@2}}02 0 obj"},
        {"catalog entry free", "{{1:10}} 00000 n", "0000000000 00001 f"},
        {"root node without offset in a gap",
         "0 5\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n",
         "0 2\n0000000000 65535 f \n{{1:10}} 00000 n \n3 2\n"},
    };
    // Each edit is made on the text before ResolveOffsets, so From and To can contain the same
    // markers as the good file's text.
    for (const Case& C : Cases) {
        std::string Text = SimpleDocument(2).Text();
        const size_t At = Text.find(C.From);
        // Stops the row if From no longer occurs, before replace would be given npos and throw.
        ASSERT_NE(At, std::string::npos) << C.Name;
        Text.replace(At, C.From.size(), C.To);
        TLoadedFile File(ResolveOffsets(Text));
        // All five end in the object-ID message: a header numbered otherwise than the entry that
        // led to it, even 02 for 2, a catalog entry marked free, and a root node left out of a
        // table split into the subsections "0 2" and "3 2".
        EXPECT_EQ(File.Error, "オブジェクトIDが不正です。") << C.Name;
        EXPECT_FALSE(File.Analyst.Failed()) << C.Name; // raised directly, not through Fail
    }
}

TEST(Analyze, ACatalogWithoutEndobjEndsWhereTheNextHeaderBegins) {
    // The copy ends such a catalog there: a /Pages value that is the next
    // object's number is none, else the copy would lack the root it names.
    struct Case {
        const char* Name;
        std::string Catalog; // replaces "/Pages 2 0 R >>\nendobj\n"
        std::string Message;
    } Cases[] = {
        {"the value begins the next header", "/Pages\n",
         "FirstPagesIDが正確に取得できませんでした。"},
        {"the value before the next header", "/Pages 2 0 R\n", ""},
    };
    // With "/Pages\n" the catalog's text runs straight into "2 0 obj"; that number is not taken as
    // the /Pages value, while "/Pages 2 0 R\n" before the next header still gives object 2.
    for (const Case& C : Cases) {
        std::string Text = SimpleDocument(1).Text();
        const std::string Closed = "/Pages 2 0 R >>\nendobj\n";
        Text.replace(Text.find(Closed), Closed.size(), C.Catalog);
        // The root node names no /Pages of its own that a catalog read past
        // its end would find.
        Text.erase(Text.find("/Type /Pages "), 13);
        TLoadedFile File(ResolveOffsets(Text));
        EXPECT_EQ(File.Error, C.Message) << C.Name;
    }
}

TEST(Analyze, AnEncryptedFileLoads) {
    TPdfText Pdf = SimpleDocument(1);
    Pdf.Objects.push_back("<< /Filter /Standard /V 1 >>");
    // Object 4, after the three of SimpleDocument(1); the load succeeds and Encrypted() reflects
    // the trailer's /Encrypt.
    Pdf.Trailer = "/Encrypt 4 0 R";
    TLoadedFile File(Pdf.Bytes());
    EXPECT_EQ(File.Error, "");
    EXPECT_TRUE(File.Analyst.Encrypted());
}

TEST(Analyze, AFailureClosesTheFileAReadErrorKeepsItOpen) {
    {
        TLoadedFile File(WithHeader("%PDF-1.7"));
        // Version 1.7 is refused through the failure path, which also releases the file: no stream
        // is left and the file can be opened exclusively.
        EXPECT_TRUE(File.Analyst.Failed());
        EXPECT_EQ(File.Analyst.Stream(), nullptr);
        EXPECT_TRUE(CanOpenForWritingExclusively(File.FileName()));
    }
    {
        // Entries running past the end of the file.
        TLoadedFile File("%PDF-1.4\nxref\n0 3\n0000000000 65535 f \nstartxref\n9\n%%EOF\n");
        // The subsection "0 3" promises three entries where one follows, so reading them runs past
        // the end; that sets ReadError without marking the analyst failed, and the file stays open
        // until Clear.
        EXPECT_TRUE(File.ReadError);
        EXPECT_FALSE(File.Analyst.Failed());
        EXPECT_FALSE(CanOpenForWritingExclusively(File.FileName()));
        File.Analyst.Clear();
        EXPECT_TRUE(CanOpenForWritingExclusively(File.FileName()));
    }
}

TEST(Analyze, LoadingAgainStartsFromClear) {
    TTempDir Dir;
    WriteFile(Dir.File("a.pdf"), SimpleDocument(3).Bytes());
    WriteFile(Dir.File("b.pdf"), SimpleDocument(1).Bytes());
    TPDFAnalyst Analyst;
    Analyst.LoadFromFile(Dir.File("a.pdf"));
    // The second load replaces all of the first: b.pdf's single page and its objects 0 to 3 are
    // reported, and a.pdf is no longer held open.
    Analyst.LoadFromFile(Dir.File("b.pdf"));
    EXPECT_EQ(Analyst.PageCount(), 1);
    EXPECT_EQ(Analyst.ObjectCount(), 4);
    EXPECT_TRUE(CanOpenForWritingExclusively(Dir.File("a.pdf")));
    // A file that cannot be opened raises EFOpenError and leaves the analyst cleared, with no
    // stream and an object count of -1.
    EXPECT_THROW(Analyst.LoadFromFile(Dir.File("missing.pdf")), EFOpenError);
    EXPECT_EQ(Analyst.Stream(), nullptr);
    EXPECT_EQ(Analyst.ObjectCount(), -1);
}

TEST(ReadIntegerValue, ResolvesAndLeavesThePositionUnchanged) {
    TPdfText Pdf = SimpleDocument(1);
    Pdf.Objects.push_back("% a comment first\n 042"); // object 4: the first token from 1 to 9 wins
    Pdf.Objects.push_back("0 -3 12");                 // object 5
    Pdf.Objects.push_back("/Name");                   // object 6
    TLoadedFile File(Pdf.Bytes());
    ASSERT_EQ(File.Error, "");
    struct Case {
        const char* Bytes;
        int32_t Value;
    } Cases[] = {
        {" 5 /Kids [3 0 R] ", 5},
        {" 4 0 R ", 0},
        {" 5 0 R ", 12},
        {" 6 0 R ", 0},
        {" 99 0 R ", 0},
        {" -1 0 R ", 0},
        {" /Five 0 R ", 0},
        {" 7 x R ", 7},
        {" 12", 0}, // runs into the end
        {" 3.0 0 obj ", 0},
        // A plain number before the next key or the dictionary's end.
        {" 50 /Filter /X ", 50},
        {" 0050>> ", 50},
        {" 5\t/X /Y ", 0}, // a tab is no blank here
        {" 1234567890 /X /Y ", 1234567890},
        {" 7 0 R>> ", 0},
        {" 50 /Filter ", 0}, // the file ends before a third token
    };
    // References are resolved in the file the analyst loaded, not in Stream, which holds only the
    // row's bytes: " 5 0 R " gives 12 from object 5 "0 -3 12", and " 7 0 R>> " gives 0 because the
    // file's objects end at 6.
    for (const Case& C : Cases) {
        // Read once token by token, and once from a read buffer that holds
        // the whole text, where a plain number is read in one pass.
        for (bool Buffered : {false, true}) {
            auto Stream = TFileStream::FromBytes(C.Bytes);
            if (Buffered)
                Stream->ReadByte();
            // Position 1 is the byte after each row's leading blank; the call must put the stream
            // back there whatever it read, whether it resolved a reference or ran into the end.
            Stream->Seek(1);
            EXPECT_EQ(File.Analyst.ReadIntegerValue(*Stream), C.Value) << C.Bytes << Buffered;
            EXPECT_EQ(Stream->Position(), 1) << C.Bytes;
        }
    }
}

TEST(CheckObjectID, RaisesWithoutStreamOrOutsideTheTable) {
    TPDFAnalyst Analyst;
    try {
        // With nothing loaded the check raises the stream message.
        Analyst.CheckObjectID(0);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "ストリームが不正です。");
    }
    TLoadedFile File(SimpleDocument(1).Bytes());
    EXPECT_NO_THROW(File.Analyst.CheckObjectID(3));
    // SimpleDocument(1) has the table 0 to 3, so 3 passes while 4 and -1 raise EListError naming
    // the ID in parentheses.
    for (int32_t ID : {4, -1}) {
        try {
            File.Analyst.CheckObjectID(ID);
            FAIL();
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), "Indexの指定が不正です。(" + std::to_string(ID) + ")");
        }
    }
}
