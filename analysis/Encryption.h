// The standard security handler of encrypted PDF files, revisions 2 to 6:
// reading the encryption dictionary, checking a password as the owner's or
// the user's, the file key each revision derives from it, and the key of
// each object that decrypts its strings and streams (RC4 or AES-CBC).
//
// Our copies keep every encrypted object byte for byte under its number and
// generation, and keep /Encrypt and /ID, so they still decrypt with the
// same passwords; the key is needed only to read an object stream (whose
// data is encrypted as a whole) and to encrypt the strings of an object
// taken out of one, which as a top-level object must carry its strings
// encrypted under its own key. The cryptography is Nettle's; this unit only
// names the format's steps.
//
// Secrets (passwords, keys) live in TSecret, which wipes its bytes when it
// is replaced or goes; none of them ever reaches a message.
#pragma once

#include "Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quirla {

struct TPDFValue;

// A byte string holding a secret. Its bytes are wiped when it is assigned
// again, cleared or destroyed; copies are secrets of their own.
class TSecret {
public:
    TSecret() = default;
    explicit TSecret(std::string_view Bytes) { Assign(Bytes); }
    TSecret(const TSecret& Other) { Assign(Other.View()); }
    TSecret& operator=(const TSecret& Other);
    ~TSecret() { Wipe(); }

    void Assign(std::string_view Bytes);
    void Wipe();
    std::string_view View() const { return FBytes; }
    bool Empty() const { return FBytes.empty(); }
    size_t Size() const { return FBytes.size(); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(FBytes.data()); }

private:
    std::string FBytes;
};

// A password that is missing or wrong where the key is needed: the reader
// of an encrypted object stream, a password given that opens nothing. The
// desktop program asks for the password when it catches this.
class EPasswordRequired : public Exception {
public:
    using Exception::Exception;
};

// How strings or streams are encrypted: not at all (the /Identity filter),
// RC4 with the object's key, AES-128 with the object's key, AES-256 with
// the file key itself.
enum class TCryptMethod : uint8_t { Identity, RC4, AES128, AES256 };

class TSecurityHandler {
public:
    // Reads Dictionary, the file's /Encrypt dictionary, for a file whose
    // identifier's first string holds FirstID (its bytes; empty when the
    // file has none). Raises ERefusal, with a message saying why, for a
    // handler other than /Standard, a revision or method this handler does
    // not know, and entries missing or out of bounds.
    TSecurityHandler(const TPDFValue& Dictionary, std::string_view FirstID);

    int32_t Revision() const { return FRevision; }
    int32_t Version() const { return FVersion; }
    int32_t KeyBytes() const { return FKeyBytes; }
    int32_t Permissions() const { return FPermissions; }
    TCryptMethod StreamMethod() const { return FStreamMethod; }
    TCryptMethod StringMethod() const { return FStringMethod; }
    // The method as users name it: "RC4 40-bit", "RC4 128-bit", "AES-128",
    // "AES-256".
    std::string MethodName() const;

    // Whether /P lets a user without the owner password turn pages: the
    // permission to assemble the document (bit 11) from revision 3 on, to
    // modify it (bit 4) in revision 2, where assembling had no bit of its own.
    bool PermitsTurningPages() const;

    enum class TAccess : uint8_t { None, User, Owner };
    // Checks Password first as the owner's, then as the user's; on success
    // keeps the file key. An empty password is the usual user password of
    // files that open without asking. Revisions 5 and 6 also check /Perms
    // against /P with the key, and refuse a file where they differ.
    TAccess Authenticate(std::string_view Password);
    TAccess Access() const { return FAccess; }
    bool HasKey() const { return FAccess != TAccess::None; }

    // The data of a stream or the bytes of a string of object Number,
    // Generation, decrypted; the key must be known (HasKey).
    std::string DecryptStream(std::string_view Data, int32_t Number, int32_t Generation) const;
    std::string DecryptString(std::string_view Data, int32_t Number, int32_t Generation) const;
    // A string's bytes encrypted for object Number, Generation (AES with a
    // fresh random initialisation vector).
    std::string EncryptString(std::string_view Plain, int32_t Number, int32_t Generation) const;

    // The text of an object whose strings are plain (as an object stream's
    // decrypted data holds them) with every literal and hexadecimal string
    // encrypted for object Number, Generation and written as a hexadecimal
    // string; everything else byte for byte. Comments are passed over, so a
    // parenthesis in one starts no string.
    std::string EncryptStringsIn(std::string_view Text, int32_t Number, int32_t Generation) const;

private:
    std::string Crypt(TCryptMethod Method, std::string_view Data, int32_t Number,
                      int32_t Generation, bool Encrypt) const;
    bool CheckUserPassword(std::string_view Password);
    bool CheckOwnerPassword(std::string_view Password);
    void CheckPerms();

    int32_t FVersion = 0;
    int32_t FRevision = 0;
    int32_t FKeyBytes = 0;
    int32_t FPermissions = 0;
    bool FEncryptMetadata = true;
    TCryptMethod FStreamMethod = TCryptMethod::Identity;
    TCryptMethod FStringMethod = TCryptMethod::Identity;
    std::string FOwner, FUser, FOwnerKey, FUserKey, FPerms; // /O /U /OE /UE /Perms
    std::string FFirstID;
    TAccess FAccess = TAccess::None;
    TSecret FKey;
};

// The format's algorithms, each a small function named after its step, so
// that tests can hold them against files another tool wrote.
namespace crypt {

// The bytes of a string as it stands in a file, with its delimiters: a
// literal string "(...)" with its escapes undone, or a hexadecimal string
// "<...>". Anything else gives no bytes.
std::string StringBytes(std::string_view Raw);
// The bytes of the first string of a file identifier's raw text "[<..><..>]".
std::string FirstIDBytes(std::string_view RawID);

// Revisions 2 to 4: the file key from the user password (its first 32
// bytes, padded), /O, /P and the identifier's first string.
TSecret FileKeyR2to4(std::string_view UserPassword, int32_t Revision, int32_t KeyBytes,
                     std::string_view Owner, int32_t Permissions, std::string_view FirstID,
                     bool EncryptMetadata);
// Revisions 2 to 4: what /U holds for a file key (all 32 bytes in revision
// 2; the first 16 count from revision 3 on).
std::string UserValueR2to4(const TSecret& FileKey, int32_t Revision, std::string_view FirstID);
// Revisions 2 to 4: the user password (padded to 32 bytes) that /O holds
// under the key made from the owner password.
TSecret UserPasswordFromOwnerR2to4(std::string_view OwnerPassword, int32_t Revision,
                                   int32_t KeyBytes, std::string_view Owner);
// Revisions 5 and 6: the hash of a password (its first 127 bytes) with an
// eight-byte salt and, for the owner, the 48 bytes of /U; SHA-256 alone in
// revision 5, the iterated hash of SHA-256, -384 and -512 with AES-128 in
// revision 6.
TSecret HashR5to6(std::string_view Password, std::string_view Salt, std::string_view UserData,
                  int32_t Revision);
// Revisions 5 and 6: /OE or /UE (32 bytes) decrypted with the hash as
// AES-256 key, without chaining: the file key.
TSecret UnwrapFileKeyR5to6(const TSecret& Hash, std::string_view Wrapped);
// The key of one object: the file key itself from revision 5 on; before,
// MD5 of the file key, the number's low three bytes, the generation's low
// two bytes and, for AES, "sAlT", cut to the file key's length plus five
// (at most 16 bytes).
TSecret ObjectKey(const TSecret& FileKey, int32_t Revision, int32_t Number, int32_t Generation,
                  bool Aes);

} // namespace crypt

} // namespace quirla
