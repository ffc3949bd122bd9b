// Encrypted files qpdf wrote (see make-encrypted-corpus), turned in the
// modern mode with no password, the user password and the owner password:
// each run turns the file or refuses it as its protection says, a refused
// run writes nothing, and every copy keeps its protection as qpdf reads it
// (same revision, method and permissions), turns exactly the chosen pages
// and keeps every other object, decrypted, as it was. The file keys our
// derivation computes are those qpdf shows.
#include "Encryption.h"
#include "Exceptions.h"
#include "ObjectReader.h"
#include "PDFQuirla.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

std::vector<std::string> CorpusFiles() {
    return PdfFilesIn(QUIRLA_ENCRYPTED_CORPUS_DIR);
}

// What a file's name says about it (see make-encrypted-corpus).
struct TProtection {
    bool EmptyUser;
    bool ObjectStreams;
    bool Allowed;
};
TProtection ProtectionOf(const std::string& File) {
    const std::string Name = std::filesystem::path(File).filename().string();
    return {Name.find("-empty-") != std::string::npos, Name.find("-objstm-") != std::string::npos,
            Name.find("-allowed") != std::string::npos};
}

// Every object of File as qpdf reads it with Password, strings decrypted,
// by "obj:N G R".
nlohmann::json Objects(const std::string& File, const std::string& Password) {
    const TToolResult Qpdf =
        RunTool({"qpdf", "--json=2", "--json-key=qpdf", "--password=" + Password, File});
    EXPECT_EQ(Qpdf.ExitCode, 0) << Qpdf.Errors;
    return nlohmann::json::parse(Qpdf.Output)["qpdf"][1];
}

std::string ShowEncryption(const std::string& File) {
    const TToolResult Qpdf = RunTool({"qpdf", "--show-encryption", "--password=owner", File});
    EXPECT_EQ(Qpdf.ExitCode, 0) << Qpdf.Errors;
    return Qpdf.Output;
}

std::optional<TSecret> PasswordOf(const std::string& Name) {
    if (Name.empty())
        return std::nullopt;
    return TSecret(Name);
}

// Pages 2 and 3 turned right; the refusal's message, or empty.
std::string Turn(const std::string& Source, const std::string& Output, const std::string& Password,
                 bool Incremental = false) {
    try {
        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(Source, {.Modern = true, .Password = PasswordOf(Password)});
        TRunRequest Request;
        Request.Analyst = &Analyst;
        Request.Plan = TRotationPlan::ForRange(2, 3, RotateRight);
        Request.FileName = Output;
        Request.Incremental = Incremental;
        EXPECT_TRUE(TPDFQuirla().Run(Request));
        return "";
    } catch (const Exception& E) {
        return E.Message();
    }
}

void CheckCopy(const std::string& Source, const std::string& Copy, const std::string& Password) {
    const TToolResult Check = RunTool({"qpdf", "--check", "--password=owner", Copy});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Output << Check.Errors;
    EXPECT_EQ(Check.Errors, "");
    EXPECT_EQ(ShowEncryption(Copy), ShowEncryption(Source));

    const std::string Opens = Password.empty() ? "owner" : Password;
    std::vector<int> Expected = EffectiveRotations(Source, "owner");
    for (size_t Page : {1, 2})
        Expected[Page] = (Expected[Page] + 90) % 360;
    EXPECT_EQ(EffectiveRotations(Copy, Opens), Expected);

    // Every object decrypts to what it did; the turned pages differ only in
    // /Rotate; what the copy leaves out is the old cross-reference stream
    // (qpdf does not list object streams).
    const nlohmann::json Was = Objects(Source, "owner"), Now = Objects(Copy, Opens);
    const nlohmann::json Pages =
        nlohmann::json::parse(
            RunTool({"qpdf", "--json=2", "--json-key=pages", "--password=owner", Source}).Output)
            .at("pages");
    const std::string Turned[] = {Pages[1]["object"], Pages[2]["object"]};
    for (const auto& [Key, Object] : Was.items()) {
        if (!Key.starts_with("obj:"))
            continue;
        if (!Now.contains(Key)) {
            EXPECT_EQ(Object["stream"]["dict"].value("/Type", ""), "/XRef") << Key;
            continue;
        }
        const std::string Reference = Key.substr(4);
        if (Reference != Turned[0] && Reference != Turned[1]) {
            EXPECT_EQ(Now[Key], Object) << Key;
            continue;
        }
        nlohmann::json Before = Object["value"], After = Now[Key]["value"];
        Before.erase("/Rotate");
        After.erase("/Rotate");
        EXPECT_EQ(After, Before) << Key;
    }
}

} // namespace

TEST(EncryptedRealPdf, TheCorpusHoldsEveryKind) {
    EXPECT_EQ(CorpusFiles().size(), 54u);
}

TEST(EncryptedRealPdf, EachRunTurnsOrRefusesAsTheProtectionSays) {
    for (const std::string& Source : CorpusFiles()) {
        const TProtection File = ProtectionOf(Source);
        for (const std::string Password : {"", "user", "owner"}) {
            if (Password == "user" && File.EmptyUser)
                continue;
            SCOPED_TRACE(Source + " with password '" + Password + "'");
            TTempDir Dir;
            const std::string Message = Turn(Source, Dir.File("out.pdf"), Password);
            if (Password.empty() && !File.EmptyUser && File.ObjectStreams) {
                // The pages live in encrypted object streams.
                EXPECT_NE(Message.find("パスワード"), std::string::npos) << Message;
            } else if (Password != "owner" && !File.Allowed) {
                EXPECT_EQ(Message, "このファイルはページの回転（文書の組み立て）が許可されていませ"
                                   "ん。所有者パスワードを指定すると回転できます。");
            } else {
                EXPECT_EQ(Message, "");
                CheckCopy(Source, Dir.File("out.pdf"), Password);
                continue;
            }
            EXPECT_TRUE(Dir.List().empty());
        }
    }
}

// The append-only copy keeps the protection too: the source's bytes, the
// same /Encrypt, and turned pages whose strings are encrypted under their
// own number (those that left an object stream included).
TEST(EncryptedRealPdf, AppendOnlyCopiesKeepTheProtection) {
    for (const std::string& Source : CorpusFiles()) {
        SCOPED_TRACE(Source);
        TTempDir Dir;
        ASSERT_EQ(Turn(Source, Dir.File("out.pdf"), "owner", true), "");
        const std::string Bytes = ReadFile(Source);
        EXPECT_EQ(ReadFile(Dir.File("out.pdf")).substr(0, Bytes.size()), Bytes);
        CheckCopy(Source, Dir.File("out.pdf"), "owner");
    }
}

TEST(EncryptedRealPdf, AWrongPasswordIsRefusedAndWritesNothing) {
    for (const std::string& Source : CorpusFiles()) {
        SCOPED_TRACE(Source);
        TTempDir Dir;
        EXPECT_EQ(Turn(Source, Dir.File("out.pdf"), "wrong"), "パスワードが正しくありません。");
        EXPECT_TRUE(Dir.List().empty());
    }
}

// The file key from the user password (and from the owner password, through
// the user password or /OE) is the one qpdf shows for the file.
TEST(EncryptedRealPdf, FileKeysAreThoseQpdfShows) {
    for (const std::string& Source : CorpusFiles()) {
        SCOPED_TRACE(Source);
        const TToolResult Qpdf = RunTool(
            {"qpdf", "--show-encryption-key", "--show-encryption", "--password=owner", Source});
        const size_t At = Qpdf.Output.find("Encryption key = ");
        ASSERT_NE(At, std::string::npos) << Qpdf.Output;
        const std::string Expected =
            Qpdf.Output.substr(At + 17, Qpdf.Output.find('\n', At) - At - 17);

        TPDFAnalyst Analyst;
        Analyst.LoadFromFile(Source, {.Modern = true, .Password = TSecret("owner")});
        TFileStream& Stream = Analyst.SeekToObject(Analyst.Trailer().EncryptID);
        SkipObjectHeader(Stream);
        const TPDFValue Dictionary = ReadPDFValue(Stream);
        auto Bytes = [&](const char* Key) {
            return crypt::StringBytes(Dictionary.Find(Key)->Text);
        };
        const TSecurityHandler& Security = *Analyst.Security();
        const int32_t R = Security.Revision();
        const std::string ID = crypt::FirstIDBytes(Analyst.DocumentID());
        const std::string User = ProtectionOf(Source).EmptyUser ? "" : "user";
        auto Hex = [](const TSecret& Key) {
            std::string Text;
            char Digits[3];
            for (const uint8_t B : Key.View()) {
                std::snprintf(Digits, sizeof Digits, "%02x", B);
                Text += Digits;
            }
            return Text;
        };
        if (R <= 4) {
            const std::string O = Bytes("O");
            const bool Metadata = !Dictionary.Find("EncryptMetadata") ||
                                  Dictionary.Find("EncryptMetadata")->Integer != 0;
            EXPECT_EQ(Hex(crypt::FileKeyR2to4(User, R, Security.KeyBytes(), O,
                                              Security.Permissions(), ID, Metadata)),
                      Expected);
            const TSecret Recovered =
                crypt::UserPasswordFromOwnerR2to4("owner", R, Security.KeyBytes(), O);
            EXPECT_EQ(Hex(crypt::FileKeyR2to4(Recovered.View(), R, Security.KeyBytes(), O,
                                              Security.Permissions(), ID, Metadata)),
                      Expected);
        } else {
            const std::string U = Bytes("U").substr(0, 48), O = Bytes("O").substr(0, 48);
            EXPECT_EQ(Hex(crypt::UnwrapFileKeyR5to6(crypt::HashR5to6(User, U.substr(40, 8), "", R),
                                                    Bytes("UE"))),
                      Expected);
            EXPECT_EQ(Hex(crypt::UnwrapFileKeyR5to6(
                          crypt::HashR5to6("owner", O.substr(40, 8), U, R), Bytes("OE"))),
                      Expected);
        }
    }
}

// /P changed without the key (every permission granted) no longer matches
// /Perms, which revisions 5 and 6 check.
TEST(EncryptedRealPdf, AChangedPermissionFieldIsCaughtByPerms) {
    for (const std::string& Source : CorpusFiles()) {
        const std::string Name = std::filesystem::path(Source).filename().string();
        if (!(Name.starts_with("r5-empty") || Name.starts_with("r6-empty")) ||
            Name.find("-allowed") == std::string::npos)
            continue;
        SCOPED_TRACE(Source);
        std::string Bytes = ReadFile(Source);
        const size_t At = Bytes.find("/P -4");
        ASSERT_NE(At, std::string::npos);
        Bytes.replace(At, 5, "/P -1");
        TTempDir Dir;
        WriteFile(Dir.File("tampered.pdf"), Bytes);
        TPDFAnalyst Analyst;
        try {
            Analyst.LoadFromFile(Dir.File("tampered.pdf"), {.Modern = true});
            ADD_FAILURE() << "loaded";
        } catch (const Exception& E) {
            EXPECT_NE(E.Message().find("/Perms"), std::string::npos) << E.Message();
        }
    }
}
