// The standard security handler: hostile encryption dictionaries refused
// with their reason, and the strings of an object taken out of an object
// stream encrypted for that object. The key derivation itself is held
// against the keys qpdf shows, in EncryptedRealPdfTest.
#include "Encryption.h"
#include "Exceptions.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"
#include "PDFQuirla.h"
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

// FirstID is 32 hex digits, so 16 bytes once read as a string; both /ID entries are the same.
// Every key in this file is derived from StringBytes("<" + FirstID + ">"), so a dictionary only
// authenticates against the same first ID.
const std::string FirstID = "0123456789abcdef0123456789abcdef";
const std::string ID = "[<" + FirstID + "><" + FirstID + ">]";

// Each byte becomes two lowercase hex digits. The uint8_t cast keeps bytes above 0x7F from being
// sign-extended into "ffffff..". For example, 'A' (0x41) gives "41", so the 32 "A" bytes of an /O
// give 64 characters.
std::string Hex(std::string_view Bytes) {
    std::string Text;
    char Digits[3];
    for (const char B : Bytes) {
        std::snprintf(Digits, sizeof Digits, "%02x", uint8_t(B));
        Text += Digits;
    }
    return Text;
}

// A two-page file with its pages and page tree in object stream 90 and
// Encrypt as object 20.
std::string EncryptedFile(const std::string& Encrypt, bool EncryptInObjectStream = false) {
    // CompressedDocument(2) gives the object-stream layout described above. The third field of the
    // pushed object decides whether the encryption dictionary joins that stream or stays
    // top-level.
    TModernPdf Pdf = CompressedDocument(2);
    Pdf.Objects.push_back({20, Encrypt, EncryptInObjectStream});
    Pdf.Trailer = "/Encrypt 20 0 R /ID " + ID;
    return Pdf.Bytes();
}

// Returns an empty string when the load succeeds and the Exception's message when it fails. Any
// other exception type is not caught, so it escapes and fails the test.
std::string LoadMessage(const std::string& Bytes) {
    try {
        TPDFAnalyst Analyst;
        Analyst.LoadFromStream(TFileStream::FromBytes(Bytes), {.Modern = true});
        return "";
    } catch (const Exception& E) {
        return E.Message();
    }
}

// A dictionary of revision R (3 or 4) whose user password is User, with
// O made of 32 bytes "A" and the /U that goes with them; Extra adds entries.
std::string UserDictionary(int R, const std::string& Extra, const std::string& User) {
    // O is fixed bytes, not derived from any owner password. The file key depends on O, so /U has
    // to be computed from this same O. The key length 16, permissions -4 and encrypted metadata
    // (true) must match the /Length 128, /P -4 and absent /EncryptMetadata written below; if any
    // differs, the computed /U no longer authenticates.
    const std::string O(32, 'A');
    // For revision 4, this chooses the /CFM of the standard crypt filter: AESV2 only when Extra
    // names it, otherwise RC4 (V2).
    const bool Aes = Extra.find("AESV2") != std::string::npos;
    const TSecret Key =
        crypt::FileKeyR2to4(User, R, 16, O, -4, crypt::StringBytes("<" + FirstID + ">"), true);
    // The value from UserValueR2to4 is padded with 16 zero bytes to make the 32 bytes a /U of
    // revisions 2 to 4 holds.
    const std::string U = crypt::UserValueR2to4(Key, R, crypt::StringBytes("<" + FirstID + ">")) +
                          std::string(16, '\0');
    // Revision 4 is written as /V 4 with StdCF applied to both streams and strings. Revision 3 is
    // written as /V 2 with no crypt filters.
    return "<< /Filter /Standard /V " + std::string(R == 4 ? "4" : "2") + " /R " +
           std::to_string(R) + " /Length 128 /P -4 /O <" + Hex(O) + "> /U <" + Hex(U) + "> " +
           (R == 4 ? std::string("/CF << /StdCF << /CFM /") + (Aes ? "AESV2" : "V2") +
                         " /Length 16 >> >> /StmF /StdCF /StrF /StdCF "
                   : "") +
           Extra + " >>";
}

// With an empty user password, a load given no password authenticates as user.
std::string EmptyUserDictionary(int R, const std::string& Extra) {
    return UserDictionary(R, Extra, "");
}

// Builds a security handler straight from dictionary text, with no file around it. It gets the
// same first-ID bytes the dictionaries were keyed with, so Authenticate can succeed.
TSecurityHandler Handler(const std::string& Dictionary) {
    const auto Stream = TFileStream::OverBytes(Dictionary);
    return TSecurityHandler(ReadPDFValue(*Stream), crypt::StringBytes("<" + FirstID + ">"));
}

} // namespace

TEST(Encryption, HostileDictionariesAreRefusedWithTheirReason) {
    // O and U are 32 bytes each (64 hex digits), the right size for revisions 2 to 4, and Key is
    // 32 bytes. Each row therefore breaks one thing: 62 digits give a 31-byte /U, 4096 digits give
    // a 2048-byte /O, 96 digits give the 48 bytes revision 6 wants, and 32 digits give a 16-byte
    // /UE.
    const std::string O = "<" + std::string(64, '4') + ">", U = O,
                      Key = "<" + std::string(64, '5') + ">";
    const struct {
        const char* Name;
        std::string Dictionary;
        std::string Message;
    } Rows[] = {
        {"a public-key handler",
         "<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /Recipients [<00>] >>",
         "このファイルは公開鍵（証明書）で暗号化されているので対応できません。"},
        {"an unknown handler", "<< /Filter /FooBar /V 2 /R 3 >>",
         "このファイルは標準以外のセキュリティハンドラ /FooBar "
         "で暗号化されているので対応できません。"},
        {"no handler at all", "<< /V 2 /R 3 >>", "暗号化辞書に /Filter がありません。"},
        {"not a dictionary", "null", "暗号化辞書が正しくありません。"},
        {"no revision", "<< /Filter /Standard /V 2 /P -4 /O " + O + " /U " + U + " >>",
         "暗号化辞書に /R がありません。"},
        {"no permissions", "<< /Filter /Standard /V 2 /R 3 /O " + O + " /U " + U + " >>",
         "暗号化辞書に /P がありません。"},
        {"a revision from the future", "<< /Filter /Standard /V 2 /R 7 /P -4 >>",
         "暗号化のリビジョン 7 には対応していません。"},
        {"a huge revision", "<< /Filter /Standard /V 2 /R 99999999999 /P -4 >>",
         "暗号化のリビジョン 99 には対応していません。"},
        {"the unpublished version 3", "<< /Filter /Standard /V 3 /R 3 /P -4 >>",
         "暗号化のバージョン /V 3 には対応していません。"},
        {"revision 6 with version 4", "<< /Filter /Standard /V 4 /R 6 /P -4 >>",
         "暗号化辞書の /V と /R が合っていません。"},
        {"a huge /Length",
         "<< /Filter /Standard /V 2 /R 3 /Length 4096 /P -4 /O " + O + " /U " + U + " >>",
         "暗号化辞書の /Length 4096 は範囲外です。"},
        {"a /Length that is no number of bytes",
         "<< /Filter /Standard /V 2 /R 3 /Length 41 /P -4 /O " + O + " /U " + U + " >>",
         "暗号化辞書の /Length 41 は範囲外です。"},
        {"a /Length that is no integer",
         "<< /Filter /Standard /V 2 /R 3 /Length (128) /P -4 /O " + O + " /U " + U + " >>",
         "暗号化辞書の /Length が正しくありません。"},
        {"a /P past 32 bits",
         "<< /Filter /Standard /V 2 /R 3 /P 4294967296 /O " + O + " /U " + U + " >>",
         "暗号化辞書の /P が正しくありません。"},
        {"no /O", "<< /Filter /Standard /V 2 /R 3 /P -4 /U " + U + " >>",
         "暗号化辞書に /O がありません。"},
        {"no /U", "<< /Filter /Standard /V 2 /R 3 /P -4 /O " + O + " >>",
         "暗号化辞書に /U がありません。"},
        {"a /U one byte short",
         "<< /Filter /Standard /V 2 /R 3 /P -4 /O " + O + " /U <" + std::string(62, '4') + "> >>",
         "暗号化辞書の /U が正しくありません。"},
        {"an /O that is no string", "<< /Filter /Standard /V 2 /R 3 /P -4 /O 12 /U " + U + " >>",
         "暗号化辞書の /O が正しくありません。"},
        {"an /O of two kilobytes",
         "<< /Filter /Standard /V 2 /R 3 /P -4 /O <" + std::string(4096, '4') + "> /U " + U + " >>",
         "暗号化辞書の /O が正しくありません。"},
        {"revision 6 with the /O of revision 4",
         "<< /Filter /Standard /V 5 /R 6 /P -4 /O " + O + " /U " + U + " /OE " + Key + " /UE " +
             Key + " /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF >>",
         "暗号化辞書の /O が正しくありません。"},
        {"revision 6 with a short /UE",
         "<< /Filter /Standard /V 5 /R 6 /P -4 /O <" + std::string(96, '4') + "> /U <" +
             std::string(96, '4') + "> /OE " + Key + " /UE <" + std::string(32, '5') +
             "> /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF >>",
         "暗号化辞書の /UE が正しくありません。"},
        {"revision 6 without /OE",
         "<< /Filter /Standard /V 5 /R 6 /P -4 /O <" + std::string(96, '4') + "> /U <" +
             std::string(96, '4') + "> /UE " + Key +
             " /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF >>",
         "暗号化辞書に /OE がありません。"},
        {"a crypt filter the file does not define",
         "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /Missing /O " + O + " /U " + U + " >>",
         "暗号化辞書の /StmF /Missing にあたる暗号フィルタがありません。"},
        {"a crypt filter the application decrypts",
         "<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /StdCF << /CFM /None >> >> /StmF /StdCF "
         "/O " +
             O + " /U " + U + " >>",
         "暗号化方式 /CFM /None には対応していません。"},
        {"AES-256 under version 4",
         "<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF "
         "/O " +
             O + " /U " + U + " >>",
         "暗号化辞書の暗号フィルタと /V が合っていません。"},
    };
    // Each row's dictionary becomes object 20 of the two-page file, and the load must fail with
    // exactly that row's message.
    for (const auto& Row : Rows)
        EXPECT_EQ(LoadMessage(EncryptedFile(Row.Dictionary)), Row.Message) << Row.Name;
}

TEST(Encryption, TheDictionaryMustBeATopLevelObject) {
    // A dictionary inside object stream 90 and a dictionary absent from the file get the same
    // message, so the load does not tell the two cases apart.
    const std::string Message = "暗号化辞書（オブジェクト 20）を読み取れません。";
    // Inside an object stream, whose data it would itself have to decrypt.
    EXPECT_EQ(LoadMessage(EncryptedFile(EmptyUserDictionary(3, ""), true)), Message);
    // Named by the trailer, but not in the file.
    TModernPdf Pdf = CompressedDocument(2);
    Pdf.Trailer = "/Encrypt 20 0 R /ID " + ID;
    EXPECT_EQ(LoadMessage(Pdf.Bytes()), Message);
}

TEST(Encryption, AnEmptyUserPasswordOpensWithoutAsking) {
    // Every object top-level, so that no object stream (which the fixture
    // does not encrypt) is read: the load checks the empty password and
    // keeps the key.
    TPDFAnalyst Analyst;
    TModernPdf Pdf = CompressedDocument(2);
    for (auto& Object : Pdf.Objects)
        Object.InObjectStream = false;
    Pdf.Objects.push_back({20, EmptyUserDictionary(3, "")});
    Pdf.Trailer = "/Encrypt 20 0 R /ID " + ID;
    Analyst.LoadFromStream(TFileStream::FromBytes(Pdf.Bytes()), {.Modern = true});
    ASSERT_TRUE(Analyst.Security());
    // The empty password matched /U, so access is User, not Owner.
    EXPECT_EQ(Analyst.Security()->Access(), TSecurityHandler::TAccess::User);
    // Revision 3 with /Length 128 and no crypt filters is reported as RC4 with a 128-bit key.
    EXPECT_EQ(Analyst.Security()->MethodName(), "RC4 128-bit");
    // Two pages means the page tree, now top-level, was read with the key kept from the load.
    EXPECT_EQ(Analyst.PageCount(), 2);
    // A password given must open the file.
    EXPECT_THROW(Analyst.LoadFromStream(TFileStream::FromBytes(Pdf.Bytes()),
                                        {.Modern = true, .Password = TSecret("guess")}),
                 EPasswordRequired);
}

TEST(Encryption, StringsAreEncryptedForTheirOwnObject) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Skeleton; // the text with each string as "<>"
        std::vector<std::string> Plain;
    } Rows[] = {
        {"literal and hexadecimal strings in a dictionary",
         "<< /A (plain) /B <48 65 6C 6c 6> >>",
         "<< /A <> /B <> >>",
         {"plain", "Hell`"}},
        {"escapes, nested parentheses and octal bytes",
         "[(a\\(b\\)c) (x(y)z) (\\101\\n\\\r\nq\\7)]",
         "[<> <> <>]",
         {"a(b)c", "x(y)z", std::string("A\nq\x07")}},
        {"an unescaped line end is read as LF", "(line\r\nend\rx)", "<>", {"line\nend\nx"}},
        {"a parenthesis in a comment starts no string",
         "% (not a string\n(yes)",
         "% (not a string\n<>",
         {"yes"}},
        {"an empty string", "()", "<>", {""}},
        {"a string cut off by the end of the object", "(cut", "<>", {"cut"}},
        {"no strings", "<< /Type /Page /Rotate 90 >>", "<< /Type /Page /Rotate 90 >>", {}},
    };
    // An empty filter gives revision 3 (plain RC4). The two others give revision 4 with an RC4 or
    // an AESV2 crypt filter, so string encryption is checked under all three methods.
    for (const std::string Filter :
         {"", "/CF << /StdCF << /CFM /V2 >> >>", "/CF << /StdCF << /CFM /AESV2 >> >>"}) {
        // Authenticating with the empty password sets the file key that EncryptStringsIn and
        // DecryptString use.
        TSecurityHandler Security = Handler(EmptyUserDictionary(Filter.empty() ? 3 : 4, Filter));
        ASSERT_EQ(Security.Authenticate(""), TSecurityHandler::TAccess::User);
        for (const auto& Row : Rows) {
            SCOPED_TRACE(std::string(Row.Name) + " " + Filter);
            // Strings are encrypted as object 7, generation 0. Each one comes out as a hex string
            // "<...>", and the scan below depends on that. For example, "<48 65 6C 6c 6>" has an
            // odd final digit, which reads as 0x60 and gives "Hell`".
            const std::string Out = Security.EncryptStringsIn(Row.Text, 7, 0);
            std::string Skeleton;
            std::vector<std::string> Plain;
            for (size_t At = 0; At < Out.size();) {
                // "<<" and every character other than '<' are copied to the skeleton unchanged, so
                // dictionary brackets and comment text survive. A lone '<' opens an encrypted hex
                // string, which contains no '>' before its end.
                if (Out.compare(At, 2, "<<") == 0 || Out[At] != '<') {
                    const size_t Step = Out.compare(At, 2, "<<") == 0 ? 2 : 1;
                    Skeleton += Out.substr(At, Step);
                    At += Step;
                    continue;
                }
                const size_t End = Out.find('>', At);
                ASSERT_NE(End, std::string::npos);
                const std::string Cipher = crypt::StringBytes(Out.substr(At, End + 1 - At));
                // Decrypting with the same object and generation numbers must return the plain
                // bytes, as read by PDF rules. For example, \101 gives 'A', a backslash before
                // CRLF drops the line end, and \7 gives byte 7.
                Plain.push_back(Security.DecryptString(Cipher, 7, 0));
                // Under another object's key the string does not decrypt.
                if (!Plain.back().empty()) {
                    EXPECT_NE(Security.DecryptString(Cipher, 8, 0), Plain.back());
                }
                Skeleton += "<>";
                At = End + 1;
            }
            EXPECT_EQ(Skeleton, Row.Skeleton);
            EXPECT_EQ(Plain, Row.Plain);
        }
    }
}

// The copy's trailer names the same encryption dictionary, a reference or a
// direct dictionary, as it stands; qpdf opens the copy with the empty user
// password the dictionary was made for.
TEST(Encryption, TheCopyKeepsEncryptAsItStands) {
    // The dictionary uses revision 3 with an empty user password, so both the load here and qpdf's
    // check need no password.
    const std::string Dictionary = EmptyUserDictionary(3, "");
    for (const bool Direct : {false, true}) {
        SCOPED_TRACE(Direct ? "direct" : "reference");
        TModernPdf Pdf = CompressedDocument(2);
        for (auto& Object : Pdf.Objects)
            Object.InObjectStream = false;
        // In the direct case the trailer carries the dictionary inline and there is no object 20.
        // Otherwise the trailer refers to object 20, which holds the same dictionary.
        const std::string Encrypt = Direct ? Dictionary : "20 0 R";
        if (!Direct)
            Pdf.Objects.push_back({20, Dictionary});
        Pdf.Trailer = "/Encrypt " + Encrypt + " /ID " + ID;
        TTempDir Dir;
        WriteFile(Dir.File("in.pdf"), Pdf.Bytes());
        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(Dir.File("in.pdf"), {.Modern = true});
        TRunRequest Request;
        Request.Analyst = &Analyst;
        Request.Plan = TRotationPlan::ForRange(1, 2, RotateRight);
        Request.FileName = Dir.File("out.pdf");
        ASSERT_TRUE(TPDFQuirla().Run(Request));
        const std::string Out = ReadFile(Dir.File("out.pdf"));
        // The copy's trailer must repeat the /Encrypt entry exactly as written, followed by a line
        // end, whether it is a reference or a dictionary.
        EXPECT_NE(Out.find("/Encrypt " + Encrypt + "\n"), std::string::npos);
        EXPECT_NE(Out.find("/ID " + ID + "\n"), std::string::npos);
        const TToolResult Check = RunTool({"qpdf", "--check", Dir.File("out.pdf")});
        EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
        // qpdf --check lists the encryption parameters, and "R = 3" shows it opened the copy under
        // the same revision.
        EXPECT_NE(Check.Output.find("R = 3"), std::string::npos) << Check.Output;
        // Both pages start without /Rotate, so turning them right gives 90 each.
        EXPECT_EQ(EffectiveRotations(Dir.File("out.pdf")), (std::vector<int>{90, 90}));
    }
}

// Pages of their own whose /Rotate is an integer inside an encrypted object
// stream: without the password its value is unknown, and the run asks for
// the password instead of turning from 0; with it the stream decrypts.
TEST(Encryption, ARotateBehindAnEncryptedObjectStreamNeedsThePassword) {
    // The user password is "user", so an empty password cannot authenticate.
    const std::string Dictionary = UserDictionary(3, "", "user");
    TModernPdf Pdf;
    // Page 3's /Rotate refers to object 30, the integer 90, which sits in the object stream (third
    // field true). All the other objects are top-level.
    Pdf.Objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 300] >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /Rotate 30 0 R >>"},
                   {4, "<< /Type /Page /Parent 2 0 R >>"},
                   {20, Dictionary},
                   {30, "90", true}};
    Pdf.Trailer = "/Encrypt 20 0 R /ID " + ID;
    std::string Bytes = Pdf.Bytes();
    // The object stream's data encrypted in place (RC4 keeps its length).
    TSecurityHandler Security = Handler(Dictionary);
    ASSERT_EQ(Security.Authenticate("user"), TSecurityHandler::TAccess::User);
    // Adding 7 skips "stream\n", and End stops before "\nendstream", so only the data bytes are
    // replaced.
    const size_t Data = Bytes.find("stream\n", Bytes.find("\n90 0 obj")) + 7;
    const size_t End = Bytes.find("\nendstream", Data);
    Bytes.replace(Data, End - Data, Security.DecryptStream(Bytes.substr(Data, End - Data), 90, 0));
    TTempDir Dir;
    WriteFile(Dir.File("in.pdf"), Bytes);

    for (const std::string Password : {"", "user"}) {
        SCOPED_TRACE("password '" + Password + "'");
        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(
            Dir.File("in.pdf"),
            {.Modern = true,
             .Password = Password.empty() ? std::nullopt : std::optional(TSecret(Password))});
        // Both loads count two pages, since the page objects are top-level. Only the /Rotate value
        // sits behind encryption.
        EXPECT_EQ(Analyst.PageCount(), 2);
        TRunRequest Request;
        Request.Analyst = &Analyst;
        Request.Plan = TRotationPlan::ForRange(1, 2, RotateRight);
        Request.FileName = Dir.File("out.pdf");
        if (Password.empty()) {
            // Without the key, object 30 cannot be read, so the run refuses rather than assuming
            // 0, and no output file is created.
            EXPECT_THROW(TPDFQuirla().Run(Request), EPasswordRequired);
            EXPECT_FALSE(std::filesystem::exists(Dir.File("out.pdf")));
            continue;
        }
        ASSERT_TRUE(TPDFQuirla().Run(Request));
        // Page 1 had 90 through object 30, and 90 plus 90 gives 180. Page 2 had no /Rotate, so it
        // goes from 0 to 90.
        EXPECT_EQ(EffectiveRotations(Dir.File("out.pdf"), "user"), (std::vector<int>{180, 90}));
    }
}
