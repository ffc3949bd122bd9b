// The modern reader: cross-reference streams, hybrid files, mixed chains of
// revisions and objects inside object streams, and what it refuses.
#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quirla;
using namespace quirla::test;

namespace {

// Loads Bytes from memory; the message that ended the load, or "".
std::string Load(TPDFAnalyst& Analyst, const std::string& Bytes, bool Modern = true) {
    // Any Exception from the load becomes its message, so the tests compare refusals as plain
    // strings and an empty result means the load finished; other exception types still propagate.
    try {
        Analyst.LoadFromStream(TFileStream::FromBytes(Bytes), {.Modern = Modern});
        return "";
    } catch (const Exception& E) {
        return E.Message();
    }
}

// Pages 3 and 4 of a two-page document, the second turned by its parent.
TModernPdf TwoPages(TModernPdf::TEncoding Encoding) {
    TModernPdf Pdf;
    Pdf.Xref = Encoding;
    // The bodies are listed out of numeric order (5 before 4) and number 6 is never defined; the
    // tests rely on 6 reading as free and on 5 being an intermediate /Pages node whose /Rotate 180
    // page 4 inherits, while page 3 sets its own 90.
    Pdf.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 300] >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"},
                   {5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 180 >>"},
                   {4, "<< /Type /Page /Parent 5 0 R >>"}};
    return Pdf;
}

} // namespace

// Every encoding carries the same document, so one set of expectations is checked for each;
// SCOPED_TRACE names the encoding in any failure.
TEST(ModernReader, ReadsCrossReferenceStreamsInEveryEncoding) {
    using E = TModernPdf::TEncoding;
    const struct {
        const char* Name;
        E Encoding;
    } Rows[] = {{"unfiltered", E::Plain},
                {"Flate", E::Flate},
                {"Flate with the PNG Up predictor", E::FlatePng},
                {"Flate with every PNG filter", E::FlatePngEachFilter},
                {"Flate with the TIFF predictor", E::FlateTiff}};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TPDFAnalyst A;
        ASSERT_EQ(Load(A, TwoPages(Row.Encoding).Bytes()), "");
        // TwoPages never sets Version, so the fixture's default header is what is read here.
        EXPECT_EQ(A.Version(), "1.5");
        EXPECT_EQ(A.ObjectCount(), 92); // up to the stream's own number
        EXPECT_EQ(A.PageCount(), 2);
        // Leaf pages come in tree order: 3 directly under 2, then 4 reached through node 5.
        EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4}));
        EXPECT_EQ(A.MediaBox(), (TPDFRect{0, 0, 200, 300}));
        // GetNodeRotate reports node 5's own /Rotate, not page 3's value or anything from the
        // root.
        EXPECT_EQ(A.GetNodeRotate(5), 180);
        EXPECT_TRUE(A.IsFreeObject(6));
        EXPECT_EQ(A.XrefStreamObjects(), (std::vector<int32_t>{91}));
    }
}

// With Modern false, the 1.5 header alone gets a refusal; lowering the header to 1.4 gets past
// that check, and the load then fails at the cross-reference stage with a different message, since
// startxref names a stream rather than a table.
TEST(ModernReader, WithoutTheSwitchTheFileIsRefusedAsBefore) {
    TPDFAnalyst A;
    EXPECT_EQ(Load(A, TwoPages(TModernPdf::TEncoding::Plain).Bytes(), false),
              "このファイルは未対応の形式です。");
    TModernPdf Pdf = TwoPages(TModernPdf::TEncoding::Plain);
    Pdf.Version = "1.4";
    EXPECT_EQ(Load(A, Pdf.Bytes(), false), "相互参照テーブルの位置が不正です。");
}

// Headers from 1.0 through 2.0 load; anything above 2.0, below 1.0, or not of the digit-dot-digit
// form such as "1x5" gets the same refusal the classic mode gives a 1.5 file.
TEST(ModernReader, VersionsUpTo20) {
    for (const char* Version : {"1.0", "1.4", "1.7", "2.0"}) {
        TModernPdf Pdf = TwoPages(TModernPdf::TEncoding::Plain);
        Pdf.Version = Version;
        TPDFAnalyst A;
        EXPECT_EQ(Load(A, Pdf.Bytes()), "") << Version;
    }
    for (const char* Version : {"2.1", "3.0", "0.9", "1x5"}) {
        TModernPdf Pdf = TwoPages(TModernPdf::TEncoding::Plain);
        Pdf.Version = Version;
        TPDFAnalyst A;
        EXPECT_EQ(Load(A, Pdf.Bytes()), "このファイルは未対応の形式です。") << Version;
    }
}

TEST(ModernReader, EverythingTheEngineReadsMayLiveInAnObjectStream) {
    // Objects[1] is the /Pages node, object 2; the third field puts 6 and 7 inside the object
    // stream and keeps 8 at top level, so /Count and /MediaBox resolve from the stream and /Rotate
    // from an ordinary object.
    TModernPdf Pdf = CompressedDocument(3);
    // The count indirect, inside the stream too; the last page with its own
    // box and an inherited /Rotate from an indirect value.
    Pdf.Objects[1].Body = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 6 0 R "
                          "/MediaBox 7 0 R /Rotate 8 0 R >>";
    Pdf.Objects.push_back({6, "3", true});
    Pdf.Objects.push_back({7, "[0 0 595 842]", true});
    Pdf.Objects.push_back({8, "270", false});
    // The PNG-predicted cross-reference stream is combined with the object stream so both decoders
    // run in one load.
    Pdf.Xref = TModernPdf::TEncoding::FlatePng;
    TPDFAnalyst A;
    ASSERT_EQ(Load(A, Pdf.Bytes()), "");
    EXPECT_EQ(A.PageCount(), 3);
    EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(A.MediaBox(), (TPDFRect{0, 0, 595, 842}));
    // Node 2 gets 270 through the indirect reference to object 8.
    EXPECT_EQ(A.GetNodeRotate(2), 270);
    EXPECT_TRUE(A.IsCompressedObject(3));
    // A compressed object has no byte position in the file, and 0 is what ObjectStart reports for
    // it.
    EXPECT_EQ(A.ObjectStart(3), 0);
    // The object as every reader sees it.
    TFileStream& Page = A.SeekToObject(4);
    // SeekToObject hands back a stream holding the object as "N 0 obj ... endobj" text, so code
    // written for top-level objects can parse a compressed one; its Size covers exactly that text.
    std::string Text(size_t(Page.Size()), '\0');
    Page.ReadExact(Text.data(), Text.size());
    EXPECT_EQ(Text, "4 0 obj\n<< /Type /Page /Parent 2 0 R >>\n\nendobj\n");
    // The size leaves out the final newline after endobj: for text of length L, GetObjectSize
    // returns L - 1.
    EXPECT_EQ(A.GetObjectSize(4), int32_t(Text.size() - 1));
}

TEST(ModernReader, ManyPagesInObjectStreamsAreWalkedWithFewCopiesHeld) {
    TPDFAnalyst A;
    // Only the counts are checked here: all 500 pages must be found through the object streams.
    ASSERT_EQ(Load(A, CompressedDocument(500).Bytes()), "");
    EXPECT_EQ(A.PageCount(), 500);
    EXPECT_EQ(A.GetPageObjects().size(), 500u);
}

namespace {

// The two-page document with Edit applied to the text of its
// cross-reference stream's dictionary.
std::string WithXrefDictionary(const std::string& From, const std::string& To) {
    std::string Bytes = TwoPages(TModernPdf::TEncoding::Plain).Bytes();
    // The search starts at "/Type /XRef", so matching text in earlier objects, such as their own
    // /Length, is left untouched.
    const size_t At = Bytes.find(From, Bytes.find("/Type /XRef"));
    EXPECT_NE(At, std::string::npos) << From;
    return Bytes.replace(At, From.size(), To);
}

} // namespace

// A /Prev equal to the stream's own offset (rfind gives where "91 0 obj" starts) loops on the
// first step, and the load refuses it instead of rebuilding.
TEST(ModernReader, RefusesCrossReferenceStreamsItCannotRead) {
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Message;
    } Rows[] = {
        {"another filter", WithXrefDictionary("/W [1 4 2]", "/W [1 4 2] /Filter /LZWDecode"),
         "フィルタ /LZWDecode の相互参照ストリーム・オブジェクトストリームには対応していません。"},
        {"a /Prev to itself",
         WithXrefDictionary(
             "/W [1 4 2]",
             "/W [1 4 2] /Prev " +
                 std::to_string(TwoPages(TModernPdf::TEncoding::Plain).Bytes().rfind("91 0 obj"))),
         "相互参照テーブルの/Prevが循環しています。"},
    };
    for (const auto& Row : Rows) {
        TPDFAnalyst A;
        EXPECT_EQ(Load(A, Row.Bytes), Row.Message) << Row.Name;
    }
}

// Each damage is recovered by scanning the file: the load succeeds, Rebuilt() is set, and the page
// tree still reads fully. "/Length" becoming "/Length 9 0 R /Foo" leaves the old number as /Foo's
// value, so the dictionary stays well formed; "startxref\n9" puts a 9 in front of the offset,
// sending it past the end.
TEST(ModernReader, DamagedCrossReferenceStreamsAreRebuiltFromTheFile) {
    const struct {
        const char* Name;
        std::string Bytes;
    } Rows[] = {
        {"a field wider than eight bytes", WithXrefDictionary("/W [1 4 2]", "/W [1 9 2]")},
        {"four fields", WithXrefDictionary("/W [1 4 2]", "/W [1 4 1 1]")},
        {"an /Index past the largest number",
         WithXrefDictionary("/W [1 4 2]", "/W [1 4 2] /Index [8388600 100]")},
        {"an /Index that claims more rows than the data holds",
         WithXrefDictionary("/W [1 4 2]", "/W [1 4 2] /Index [0 5000]")},
        {"an indirect /Length", WithXrefDictionary("/Length", "/Length 9 0 R /Foo")},
        {"no /Type /XRef", WithXrefDictionary("/Type /XRef", "/Type /XRaf")},
        {"startxref past the end", WithXrefDictionary("startxref\n", "startxref\n9")},
        {"offsets shifted by a line",
         [] {
             std::string Bytes = TwoPages(TModernPdf::TEncoding::Plain).Bytes();
             // "% shifted\n" is 10 bytes, so object 3 and every object after it sit 10 bytes later
             // than their entries say.
             return Bytes.insert(Bytes.find("3 0 obj"), "% shifted\n");
         }()},
    };
    for (const auto& Row : Rows) {
        TPDFAnalyst A;
        EXPECT_EQ(Load(A, Row.Bytes), "") << Row.Name;
        EXPECT_TRUE(A.Rebuilt()) << Row.Name;
        EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4})) << Row.Name;
        EXPECT_EQ(A.GetNodeRotate(5), 180) << Row.Name;
    }
    // The undamaged file must load without a rebuild, so Rebuilt() in the rows reflects the damage
    // and not the fixture.
    TPDFAnalyst Sound;
    ASSERT_EQ(Load(Sound, TwoPages(TModernPdf::TEncoding::Plain).Bytes()), "");
    EXPECT_FALSE(Sound.Rebuilt());
}

TEST(ModernReader, ObjectsInsideObjectStreamsAreFoundWhenRebuilding) {
    std::string Bytes = CompressedDocument(3).Bytes();
    // The cross-reference stream cut off in the middle of its data.
    Bytes.resize(Bytes.rfind("stream\n") + 20);
    TPDFAnalyst A;
    ASSERT_EQ(Load(A, Bytes), "");
    EXPECT_TRUE(A.Rebuilt());
    // Object 4 can only have been found by reading inside the object stream, since the rebuild
    // cannot use the cut-off stream's rows.
    EXPECT_TRUE(A.IsCompressedObject(4));
    EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(A.RootID(), 1);
}

TEST(ModernReader, ADecompressionBombIsStopped) {
    // 100 MB of zeros deflate to about 100 KB.
    const std::string Bomb = Flate(std::string(100 * 1024 * 1024, '\0'));
    std::string Bytes = TwoPages(TModernPdf::TEncoding::Plain).Bytes();
    const size_t Start = Bytes.rfind("91 0 obj");
    Bytes.resize(Start);
    Bytes += "91 0 obj\n<< /Type /XRef /Size 92 /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
             "/Length " +
             std::to_string(Bomb.size()) + " >>\nstream\n" + Bomb +
             "\nendstream\nendobj\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n";
    TPDFAnalyst A;
    // The bomb gets a refusal rather than a rebuild.
    EXPECT_EQ(Load(A, Bytes), "ストリームを展開すると大きすぎます。");
}

// Entries is added to object stream 90's dictionary and Header replaces its number/offset pairs;
// in the last row the pairs give object 3 offset 9999, outside the data, so only object 3's read
// fails, and the message names it.
TEST(ModernReader, ObjectStreamFaultsMakeTheirObjectsUnreadable) {
    const struct {
        const char* Name;
        std::string Entries, Header, Message;
    } Rows[] = {
        {"/N larger than the data can hold", "/N 3000000", "",
         "オブジェクトストリーム 90 が正しくありません。"},
        {"/First past the data", "/First 99999", "",
         "オブジェクトストリーム 90 が正しくありません。"},
        {"another filter", "/Filter /DCTDecode", "",
         "フィルタ /DCTDecode の相互参照ストリーム・オブジェクトストリームには対応していません。"},
        {"not an object stream", "/Type /ObjStX", "",
         "オブジェクトストリーム 90 が正しくありません。"},
        {"an offset outside the stream", "", "3 9999 1 32 2 66 ",
         "オブジェクト 3 を読み取れません。"},
    };
    for (const auto& Row : Rows) {
        TModernPdf Pdf = CompressedDocument(1);
        // The page first in the stream, so that no other object's text
        // runs over it.
        std::rotate(Pdf.Objects.begin(), Pdf.Objects.begin() + 2, Pdf.Objects.end());
        // An empty Header leaves the generated number/offset pairs as they are, so only the
        // dictionary fault applies.
        Pdf.ObjectStreamEntries = Row.Entries;
        Pdf.ObjectStreamHeader = Row.Header;
        TPDFAnalyst A;
        EXPECT_EQ(Load(A, Pdf.Bytes()), Row.Message) << Row.Name;
    }
}

TEST(ModernReader, AClassicUpdateOverAStreamSectionWins) {
    std::string Bytes = TwoPages(TModernPdf::TEncoding::Flate).Bytes();
    const std::string Previous = std::to_string(Bytes.rfind("91 0 obj"));
    // An incremental update redefines object 3 with /Rotate 270; its table lists only free object
    // 0 and object 3, and /Prev chains back to the cross-reference stream. ResolveOffsets turns
    // the {{...}} markers into byte offsets before loading.
    Bytes += "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R /Rotate 270 >>\nendobj\n"
             "{{@x}}xref\n0 1\n0000000000 65535 f \n3 1\n{{3:10}} 00000 n \n"
             "trailer\n<< /Size 92 /Root 1 0 R /Prev " +
             Previous + " >>\nstartxref\n{{x}}\n%%EOF\n";
    Bytes = ResolveOffsets(Bytes);
    TPDFAnalyst A;
    ASSERT_EQ(Load(A, Bytes), "");
    // The newer section wins: object 3's offset is that of the appended copy, the last "3 0 obj"
    // in the file.
    EXPECT_EQ(A.ObjectOffset(3), int32_t(Bytes.rfind("3 0 obj")));
    // Two sections: the appended table and the stream it chains to.
    EXPECT_EQ(A.Sections().size(), 2u);
    EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(A.GetNodeRotate(3), 270);
}

TEST(ModernReader, AHybridFileReadsTheStreamBesideItsTable) {
    // Page 4 lives only in object stream 5, which the table marks free and
    // the stream named by /XRefStm lists.
    const std::string Data = Flate("4 0 << /Type /Page /Parent 2 0 R /Rotate 90 >>");
    // The stream's single row, for object 4 (/Index [4 1]), has /W [1 2 2]: type 2, object stream
    // 5, index 0. /First 4 skips the 4-byte header "4 0 " to reach the page. The table marks 4
    // free with generation 1, so page 4 can only come from the stream.
    const std::string Bytes = ResolveOffsets(
        "%PDF-1.5\n"
        "{{@1}}1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "{{@2}}2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\nendobj\n"
        "{{@3}}3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        "{{@5}}5 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " +
        std::to_string(Data.size()) + " >>\nstream\n" + Data +
        "\nendstream\nendobj\n"
        "{{@6}}6 0 obj\n<< /Type /XRef /Size 7 /W [1 2 2] /Index [4 1] /Length 5 >>\nstream\n" +
        std::string("\x02\x00\x05\x00\x00", 5) +
        "\nendstream\nendobj\n"
        "{{@x}}xref\n0 7\n0000000000 65535 f \n{{1:10}} 00000 n \n{{2:10}} 00000 n \n"
        "{{3:10}} 00000 n \n0000000000 00001 f \n{{5:10}} 00000 n \n{{6:10}} 00000 n \n"
        "trailer\n<< /Size 7 /Root 1 0 R /XRefStm {{6}} >>\nstartxref\n{{x}}\n%%EOF\n");
    TPDFAnalyst A;
    ASSERT_EQ(Load(A, Bytes), "");
    EXPECT_TRUE(A.IsCompressedObject(4));
    EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(A.GetNodeRotate(4), 90);
    TPDFAnalyst Classic;
    // The classic mode refuses this file on its 1.5 header alone, before any table is read.
    EXPECT_EQ(Load(Classic, Bytes, false), "このファイルは未対応の形式です。");
}

namespace {

std::string ReplaceAll(std::string Text, std::string_view From, std::string_view To) {
    // The search resumes after the inserted text, so a To that contains From is not rewritten
    // again.
    for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
        Text.replace(At, From.size(), To);
    return Text;
}

} // namespace

// The first flag tells whether the reader had to rebuild, and the second whether the classic mode
// refuses the same bytes. Junk before the header keeps offsets right only because ResolveOffsets
// runs after the junk is prefixed, whereas the byte-order mark is added after resolving, so every
// offset is 3 bytes short and forces a rebuild. " n \r\n" makes 21-byte rows and " n\n" 19-byte
// rows, which the classic mode also accepts.
TEST(ModernReader, ForgivesTheSmallFaultsReadersForgive) {
    const TPdfText Pdf = SimpleDocument(2);
    TPdfText WithInfo = Pdf;
    WithInfo.Trailer = "/Info << /Title (A direct one) >>";
    TPdfText WithUnused = Pdf;
    WithUnused.Objects.push_back("null"); // object 5, whose entry becomes offset 0
    const struct {
        const char* Name;
        std::string Bytes;
        bool Rebuilt;
        bool ClassicRefuses;
    } Rows[] = {
        {"junk before the header, offsets from the file's start",
         ResolveOffsets("Received: by a mail gateway\r\n" + Pdf.Text()), false, true},
        {"a byte-order mark, offsets from the header", "\xEF\xBB\xBF" + Pdf.Bytes(), true, true},
        {"bytes after %%EOF", Pdf.Bytes() + "\n\x01\x02 appended by a download tool\n", false,
         true},
        {"21-byte rows", ResolveOffsets(ReplaceAll(Pdf.Text(), " n \n", " n \r\n")), false, true},
        {"rows without their blank", ResolveOffsets(ReplaceAll(Pdf.Text(), " n \n", " n\n")), false,
         false},
        {"an in-use entry at offset 0",
         ResolveOffsets(ReplaceAll(WithUnused.Text(), "{{5:10}} 00000 n", "0000000000 00000 n")),
         false, false},
        {"a direct /Info dictionary", WithInfo.Bytes(), false, true},
    };
    for (const auto& Row : Rows) {
        TPDFAnalyst A;
        ASSERT_EQ(Load(A, Row.Bytes), "") << Row.Name;
        EXPECT_EQ(A.Rebuilt(), Row.Rebuilt) << Row.Name;
        EXPECT_EQ(A.GetPageObjects(), (std::vector<int32_t>{3, 4})) << Row.Name;
        TPDFAnalyst Classic;
        EXPECT_EQ(Load(Classic, Row.Bytes, false) != "", Row.ClassicRefuses) << Row.Name;
    }
    TPDFAnalyst A;
    // The same analyst is loaded twice to check the direct /Info text and object 5's entry.
    ASSERT_EQ(Load(A, Rows[6].Bytes), "");
    EXPECT_EQ(A.InfoText(), "<< /Title (A direct one) >>");
    ASSERT_EQ(Load(A, Rows[5].Bytes), "");
    // The in-use entry with offset 0 reads as a free object.
    EXPECT_TRUE(A.IsFreeObject(5));
}

TEST(ModernReader, EncryptedFilesNeedTheirEncryptionDictionary) {
    // The modern mode reads encrypted files (see EncryptionTest.cpp); one
    // whose /Encrypt names no object cannot say how it is protected, with
    // its objects in object streams or not.
    TModernPdf Compressed = CompressedDocument(1);
    // No object 99 exists, so the encryption dictionary cannot be read, whether the other objects
    // are compressed or not.
    Compressed.Trailer = "/Encrypt 99 0 R";
    TPDFAnalyst A;
    EXPECT_EQ(Load(A, Compressed.Bytes()), "暗号化辞書（オブジェクト 99）を読み取れません。");
    TModernPdf TopLevel = TwoPages(TModernPdf::TEncoding::Flate);
    TopLevel.Trailer = "/Encrypt 99 0 R";
    EXPECT_EQ(Load(A, TopLevel.Bytes()), "暗号化辞書（オブジェクト 99）を読み取れません。");
}
