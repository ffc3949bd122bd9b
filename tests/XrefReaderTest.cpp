// The cross-reference reader: sections, subsections, entries and trailers.
#include "support/Loading.h"

#include <gtest/gtest.h>

using namespace quirla;
using namespace quirla::test;

namespace {

// Catalog 1 and page-tree root 2 at the start of every fixture here.
const std::string Objects = "%PDF-1.4\n"
                            "{{@1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "{{@2}}2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";

// A file of the two objects and a last section Xref (from "xref" through the
// trailer's "startxref"), marked {{@x}}.
std::string File(const std::string& Xref) {
    // ResolveOffsets replaces {{@x}} with the offset where Xref starts and puts that number after
    // startxref. Each fixture's startxref thus points at Xref exactly as given, even when Xref
    // does not begin with xref.
    return ResolveOffsets(Objects + "{{@x}}" + Xref + "\n{{x}}\n%%EOF\n");
}

// One subsection of three 20-byte entries: object 0 is free with generation 65535, and objects 1
// and 2 are in use at their offsets, padded to ten digits.
const std::string GoodEntries = "0 3\n"
                                "0000000000 65535 f \n"
                                "{{1:10}} 00000 n \n"
                                "{{2:10}} 00000 n \n";

// Gives the offset for each object number below ObjectCount. The expectations show -1 for numbers
// no subsection lists and, for a free entry, its first field.
std::vector<int32_t> Table(const TPDFAnalyst& A) {
    std::vector<int32_t> Offsets;
    for (int32_t I = 0; I < A.ObjectCount(); ++I)
        Offsets.push_back(A.ObjectOffset(I));
    return Offsets;
}

std::vector<int32_t> FreeBits(const TPDFAnalyst& A) {
    std::vector<int32_t> Bits;
    for (int32_t I = 0; I < A.ObjectCount(); ++I)
        if (A.IsFreeObject(I))
            Bits.push_back(I);
    return Bits;
}

} // namespace

// Only the good case and the two trailer-layout cases load; each other case stops with its own
// fixed message. The order of checks decides which message: in the comment case, the line after
// the entries is neither trailer nor a subsection header. It is therefore refused as a first
// object number, and an entry field that is no number gets the entry-count message.
TEST(ReadXrefSection, FailsWithItsMessages) {
    struct Case {
        const char* Name;
        std::string Xref;
        std::string Message;
    } Cases[] = {
        {"a good section", "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R >>\nstartxref", ""},
        {"a line end before xref at the offset",
         "\nxref\n" + GoodEntries + "trailer\n<< /Root 1 0 R >>\nstartxref",
         "相互参照テーブルの位置が不正です。"},
        {"a cross-reference stream",
         "3 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\nstartxref",
         "相互参照テーブルの位置が不正です。"},
        {"first object number not a number", "xref\nx 3\n",
         "相互参照テーブルの先頭オブジェクト番号が不正です。"},
        {"first object number negative", "xref\n-2 3\n",
         "相互参照テーブルの先頭オブジェクト番号が不正です。"},
        {"number of entries not a number", "xref\n0 y\n", "相互参照テーブルの項目数が不正です。"},
        {"number of entries -1", "xref\n0 -1\n", "相互参照テーブルの項目数が不正です。"},
        {"first plus entries negative", "xref\n2 -5\n", "相互参照テーブルの項目数が不正です。"},
        {"first plus entries beyond the format's limit", "xref\n8388600 8\n",
         "相互参照テーブルの項目数が不正です。"},
        {"first plus entries beyond 32 bits", "xref\n2147483647 2147483647\n",
         "相互参照テーブルの項目数が不正です。"},
        {"an entry whose first field is no number",
         "xref\n0 3\n0000000000 65535 f \n00000000x9 00000 n \n",
         "相互参照テーブルの項目数が不正です。"},
        {"a comment line before trailer",
         "xref\n" + GoodEntries + "% end of table\ntrailer\n<< /Root 1 0 R >>\nstartxref",
         "相互参照テーブルの先頭オブジェクト番号が不正です。"},
        {"trailer without <<", "xref\n" + GoodEntries + "trailer\n/Root 1 0 R >>\nstartxref",
         "trailerが正しくありません。"},
        {"root not a number", "xref\n" + GoodEntries + "trailer\n<< /Root /R >>\nstartxref",
         "RootIDの取得に失敗しました。"},
        {"info not a number",
         "xref\n" + GoodEntries + "trailer\n<< /Info x /Root 1 0 R >>\nstartxref",
         "InfoIDの取得に失敗しました。"},
        {"prev not a number",
         "xref\n" + GoodEntries + "trailer\n<< /Prev -1 /Root 1 0 R >>\nstartxref",
         "PrevIDの取得に失敗しました。"},
        {"no root in any trailer", "xref\n" + GoodEntries + "trailer\n<< /Size 3 >>\nstartxref",
         "RootIDが正確に取得できませんでした。"},
        {"a prev leading back to itself",
         "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R /Prev {{x}} >>\nstartxref",
         "相互参照テーブルの/Prevが循環しています。"},
        {"a prev that is negative",
         "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R /Prev -7 >>\nstartxref",
         "相互参照テーブルの位置が不正です。"},
        {"a hybrid file with XRefStm",
         "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R /XRefStm 9 >>\nstartxref",
         "このファイルは未対応の形式です。"},
        {"trailer on the same line", "xref\n" + GoodEntries + "trailer<</Root 1 0 R>>startxref",
         ""},
        {"trailer and << on separate lines",
         "xref\n" + GoodEntries + "trailer\r\n\r\n<</Root 1 0 R>>\nstartxref", ""},
    };
    // An empty message means the load succeeded, and Failed must agree with that in both
    // directions.
    for (const Case& C : Cases) {
        TLoadedFile Loaded(File(C.Xref));
        EXPECT_EQ(Loaded.Error, C.Message) << C.Name;
        EXPECT_EQ(Loaded.Analyst.Failed(), !C.Message.empty()) << C.Name;
    }
}

// Running out of bytes or reading past the end of the file shows up as ReadError while Analyst
// stays not failed, unlike the format errors above.
TEST(ReadXrefSection, ReadErrorsPassUnchanged) {
    struct Case {
        const char* Name;
        std::string Xref;
    } Cases[] = {
        {"a trailer without startxref", "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R >>\n"},
        {"prev beyond the end of the file",
         "xref\n" + GoodEntries + "trailer\n<< /Root 1 0 R /Prev 99999 >>\nstartxref"},
    };
    for (const Case& C : Cases) {
        TLoadedFile Loaded(File(C.Xref));
        EXPECT_TRUE(Loaded.ReadError) << C.Name << ": " << Loaded.Error;
        EXPECT_FALSE(Loaded.Analyst.Failed()) << C.Name;
    }
    TLoadedFile BeyondEnd(ResolveOffsets(Objects + "startxref\n99999\n%%EOF\n"));
    EXPECT_TRUE(BeyondEnd.ReadError);
    // The tail "startxref n%%EOF" is shorter than one entry.
    TLoadedFile PastTheEnd(ResolveOffsets(Objects + "{{@x}}xref\n0 9\n" + GoodEntries.substr(4) +
                                          "startxref {{x}}%%EOF"));
    // The header announces nine entries but only three follow. The fourth would be read from the
    // tail, which is too short.
    EXPECT_TRUE(PastTheEnd.ReadError) << PastTheEnd.Error;
}

// Entries end in two bytes (CR LF, blank LF, blank CR, CR CR), which makes 20, or in one (LF, CR,
// blank), which makes 19. Either way each entry must be read from its own start.
TEST(ReadXrefSection, EntriesOf19And20BytesStayInStep) {
    struct Case {
        const char* Name;
        const char* LineEnd;
    } Cases[] = {
        {"CR LF", "\r\n"}, {"blank LF", " \n"}, {"blank CR", " \r"}, {"CR CR", "\r\r"},
        {"LF", "\n"},      {"CR", "\r"},        {"blank", " "},
    };
    for (const Case& C : Cases) {
        std::string Xref = "xref\n0 3\n0000000000 65535 f" + std::string(C.LineEnd) +
                           "{{1:10}} 00000 n" + C.LineEnd + "{{2:10}} 00000 n" + C.LineEnd +
                           "trailer\n<< /Root 1 0 R >>\nstartxref";
        // A single blank as the last line end is followed by "trailer", which
        // is given back and read as the next token.
        TLoadedFile Loaded(File(Xref));
        // ASSERT ends the whole test at the first failing case, not just this iteration.
        ASSERT_EQ(Loaded.Error, "") << C.Name;
        // 9 is the length of "%PDF-1.4\n"; 58 adds the 49 bytes of object 1, from its header
        // through endobj and its LF.
        EXPECT_EQ(Table(Loaded.Analyst), (std::vector<int32_t>{0, 9, 58})) << C.Name;
    }
}

// Subsections "0 1", "5 3" and "1 0" give a table of 5 + 3 = 8 numbers. Numbers 1 to 4 stay
// unlisted, 5 and 6 get the offsets 9 and 58, and 7 is free with generation 1.
TEST(ReadXrefSection, SubsectionsGapsAndTypes) {
    TLoadedFile Loaded(File("xref\n0 1\n0000000000 65535 f \n"
                            "5 3\n{{1:10}} 00000 n \n{{2:10}} 00000 x \n0000000000 00001 f \n"
                            "1 0\n" // an empty subsection changes nothing
                            "trailer\n<< /Root 5 0 R >>\nstartxref"));
    // Object 5 is the catalog's bytes, but its header says 1: the catalog
    // check refuses it, after the table was read.
    EXPECT_EQ(Loaded.Error, "オブジェクトIDが不正です。");
    EXPECT_EQ(Loaded.Analyst.ObjectCount(), 8);
    EXPECT_EQ(Table(Loaded.Analyst), (std::vector<int32_t>{0, -1, -1, -1, -1, 9, 58, 0}));
    // Only an f entry is free; an unknown type letter such as x is kept as in use, with its
    // offset.
    EXPECT_EQ(FreeBits(Loaded.Analyst), (std::vector<int32_t>{0, 7})); // x counts as in use
}

// A first subsection "0 0" leaves no entries at all, so object 1, the catalog, cannot be found in
// the table.
TEST(ReadXrefSection, AnEmptyFirstSubsectionSetsTheCountToZero) {
    TLoadedFile Loaded(File("xref\n0 0\ntrailer\n<< /Root 1 0 R >>\nstartxref"));
    EXPECT_EQ(Loaded.Error, "オブジェクトIDが不正です。"); // the catalog is outside the table
    EXPECT_EQ(Loaded.Analyst.ObjectCount(), 0);
}

TEST(ReadXrefSection, NewerSectionsWin) {
    // Section A (older) lists 0..3 with 3 in use; section B (newer) frees 3,
    // moves 2, and has /Root 1 while A has a /Root that is no number; /Encrypt
    // only in the oldest trailer still marks the file encrypted.
    const std::string Text =
        Objects +
        "{{@3}}3 0 obj\n<< >>\nendobj\n"
        "{{@a}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n"
        "{{2:10}} 00000 n \n{{3:10}} 00000 n \n"
        "trailer\n<< /Root /Broken /Info 3 0 R /Encrypt 3 0 R >>\nstartxref\n{{a}}\n%%EOF\n"
        "{{@2b}}2 0 obj\n<< /Type /Pages /Kids [] /Count 5 >>\nendobj\n"
        "{{@b}}xref\n0 1\n0000000000 65535 f \n2 2\n{{2b:10}} 00000 n \n"
        "0000000000 00001 f \n"
        "trailer\n<< /Root 1 0 R /Prev {{a}} >>\nstartxref\n{{b}}\n%%EOF\n";
    TLoadedFile Loaded(ResolveOffsets(Text));
    ASSERT_EQ(Loaded.Error, "");
    const TPDFAnalyst& A = Loaded.Analyst;
    // The count of 5 comes from the newer object 2 at 2b, whose entry replaced the older one.
    EXPECT_EQ(A.PageCount(), 5);
    // The newer trailer has a /Root, so the older trailer's /Root, which is no number, raises no
    // error here, unlike in the single-trailer case.
    EXPECT_EQ(A.RootID(), 1);
    // Keys missing from the newer trailer, /Info here and /Encrypt below, are taken from the older
    // one.
    EXPECT_EQ(A.InfoID(), 3);
    EXPECT_TRUE(A.Encrypted());
    EXPECT_EQ(Table(A)[3], 0); // free in the newer section: its first field
    // Object 3 is in use in section a but free here, because section b lists it with f.
    EXPECT_EQ(FreeBits(A), (std::vector<int32_t>{0, 3}));
}

// The newer section covers only 0 and 1; reading the older "0 4" subsection afterwards extends the
// table to four objects. 110 is object 2's offset: 58 plus its 52 bytes.
TEST(ReadXrefSection, AnOlderSectionWithALargerRangeGrowsTheTable) {
    const std::string Text = Objects +
                             "{{@3}}3 0 obj\n<< >>\nendobj\n"
                             "{{@a}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n"
                             "{{2:10}} 00000 n \n{{3:10}} 00000 n \n"
                             "trailer\n<< /Size 4 >>\nstartxref\n{{a}}\n%%EOF\n"
                             "{{@b}}xref\n0 2\n0000000000 65535 f \n{{1:10}} 00000 n \n"
                             "trailer\n<< /Root 1 0 R /Prev {{a}} >>\nstartxref\n{{b}}\n%%EOF\n";
    TLoadedFile Loaded(ResolveOffsets(Text));
    ASSERT_EQ(Loaded.Error, "");
    EXPECT_EQ(Table(Loaded.Analyst), (std::vector<int32_t>{0, 9, 58, 110}));
}

TEST(ReadXrefSection, KeepsKindsGenerationsTrailerKeysAndSections) {
    // Section a (older) and b (newer): b's keys win where both have one.
    const std::string Text =
        Objects + "{{@3}}3 2 obj\n<< >>\nendobj\n"
                  "{{@a}}xref\n0 4\n0000000000 65535 f \n{{1:10}} 00000 n \n"
                  "{{2:10}} 00000 n \n{{3:10}} 00002 n \n"
                  "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R /Encrypt 3 2 R /ID [<01><02>] >>\n"
                  "startxref\n{{a}}\n%%EOF\n"
                  "{{@b}}xref\n0 1\n0000000000 65535 f \n3 1\n0000000005 00007 f \n"
                  "trailer\n<< /Size 5 /Root 1 0 R /Prev {{a}} >>\nstartxref\n{{b}}\n%%EOF\n";
    TLoadedFile Loaded(ResolveOffsets(Text));
    ASSERT_EQ(Loaded.Error, "");
    const TPDFAnalyst& A = Loaded.Analyst;
    using TKind = TXrefEntry::TKind;
    const std::vector<TXrefEntry>& E = A.Entries();
    ASSERT_EQ(E.size(), 4u);
    EXPECT_EQ(E[0].Kind, TKind::Free);
    EXPECT_EQ(E[0].Generation, 65535);
    EXPECT_EQ(E[1].Kind, TKind::InUse);
    EXPECT_EQ(E[2].Kind, TKind::InUse);
    EXPECT_EQ(E[2].Generation, 0);
    EXPECT_EQ(E[3].Kind, TKind::Free); // freed by the newer section
    // For a free entry, Offset is the first field, here 5, and Generation is the second, here 7.
    EXPECT_EQ(E[3].Offset, 5);
    EXPECT_EQ(E[3].Generation, 7);
    // Size 5 comes from the newer trailer while the table holds four entries, so Size does not set
    // the table's length.
    EXPECT_EQ(A.Trailer().Size, 5);
    EXPECT_EQ(A.Trailer().Info, 3);
    EXPECT_EQ(A.Trailer().EncryptID, 3);
    EXPECT_EQ(A.Trailer().ID, "[<01><02>]");
    const std::string Bytes = ResolveOffsets(Text);
    const int64_t NewerSection = int64_t(Bytes.rfind("xref\n0 1"));
    EXPECT_EQ(A.StartXref(), NewerSection);
    // Sections lists each section read, newest first, in the order the /Prev links lead.
    EXPECT_EQ(A.Sections(), (std::vector<int64_t>{NewerSection, int64_t(Bytes.find("xref\n0 4"))}));
}
