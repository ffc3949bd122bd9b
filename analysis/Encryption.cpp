// The standard security handler: the encryption dictionary, passwords, keys
// and the encryption of strings and streams, through Nettle.
#include "Encryption.h"

#include "ModernLimits.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"
#include "StreamDecode.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>
#include <string.h> // explicit_bzero
#include <sys/random.h>

namespace quirla {

// Self-assignment is skipped because Assign wipes the target first: with both sides the same
// object, the wipe would zero and clear the very bytes that Other.View() points at before they
// could be copied.
TSecret& TSecret::operator=(const TSecret& Other) {
    if (this != &Other)
        Assign(Other.View());
    return *this;
}

void TSecret::Assign(std::string_view Bytes) {
    // The old value is zeroed across its whole capacity before anything else, so that neither it
    // nor stale bytes in its spare capacity can outlive the assignment, even when reserve then
    // moves to a larger buffer.
    Wipe();
    // Room for all of it at once, so that no shorter buffer with part of
    // the secret is freed unwiped on the way.
    FBytes.reserve(Bytes.size());
    FBytes.assign(Bytes);
}

void TSecret::Wipe() {
    // The whole capacity: a shorter value may have followed a longer one.
    FBytes.resize(FBytes.capacity());
    // explicit_bzero rather than memset, so that the zeroing is not dropped as a dead store before
    // clear.
    explicit_bzero(FBytes.data(), FBytes.size());
    // clear keeps the capacity, so the zeroed buffer is the one the next Assign writes into when
    // it is large enough.
    FBytes.clear();
}

namespace {

using TType = TPDFValue::TType;

// What a password shorter than 32 bytes is padded with (revisions 2 to 4).
constexpr uint8_t Padding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                 0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// A password's first 127 bytes count from revision 5 on.
constexpr size_t MaxPasswordBytesR5to6 = 127;

// No copy is made: the pointer is into the view's own bytes and lives only as long as they do.
const uint8_t* Bytes(std::string_view Text) {
    return reinterpret_cast<const uint8_t*>(Text.data());
}

// The nettle contexts hold key schedules: wiped when they go.
template <typename T> struct TWiped {
    // Passed by address to nettle's set_key, init, update and digest calls; the wrapper adds
    // nothing else.
    T Context;
    // Runs on every exit from the scope, thrown exceptions included, so no key schedule or hash
    // state is left on the stack.
    ~TWiped() { explicit_bzero(&Context, sizeof Context); }
};

// Keeps at most the first 32 bytes and fills the rest from the start of Padding. A 5-byte password
// gives those 5 bytes and Padding's first 27. A password of 40 bytes keeps its first 32 and adds
// nothing. An empty password gives all of Padding.
std::string PaddedPassword(std::string_view Password) {
    std::string Padded(Password.substr(0, 32));
    Padded.append(reinterpret_cast<const char*>(Padding), 32 - Padded.size());
    return Padded;
}

// A fresh key schedule for each call, so no cipher state carries from one call to the next. RC4 is
// its own inverse, so the same call both encrypts and decrypts, and its output is as long as Data.
std::string Rc4(std::string_view Key, std::string_view Data) {
    TWiped<arcfour_ctx> Rc4;
    arcfour_set_key(&Rc4.Context, Key.size(), Bytes(Key));
    std::string Out(Data.size(), '\0');
    arcfour_crypt(&Rc4.Context, Out.size(), reinterpret_cast<uint8_t*>(Out.data()), Bytes(Data));
    return Out;
}

// The key with every byte XORed with I, for the 19 or 20 rounds of RC4 in
// revisions 3 and 4.
TSecret KeyXor(std::string_view Key, uint8_t I) {
    TSecret Out(Key);
    std::string Bytes(Key);
    // Example: a key byte 0x3C with I = 1 becomes 0x3D, and with I = 0 every byte stays as it was.
    for (char& B : Bytes)
        B = char(uint8_t(B) ^ I);
    Out.Assign(Bytes);
    // The plain copy is zeroed here, since only the TSecret wipes itself when it goes.
    explicit_bzero(Bytes.data(), Bytes.size());
    return Out;
}

void Md5Update(md5_ctx& Context, std::string_view Data) {
    md5_update(&Context, Data.size(), Bytes(Data));
}

// The digest is always computed in full, and its first Length bytes are kept, so Length must be at
// most MD5_DIGEST_SIZE.
TSecret Md5Digest(md5_ctx& Context, size_t Length = MD5_DIGEST_SIZE) {
    uint8_t Digest[MD5_DIGEST_SIZE];
    md5_digest(&Context, MD5_DIGEST_SIZE, Digest);
    TSecret Out(std::string_view(reinterpret_cast<const char*>(Digest), Length));
    // The stack copy of the digest is zeroed once the TSecret holds its bytes.
    explicit_bzero(Digest, sizeof Digest);
    return Out;
}

// The 50 extra rounds of MD5 over the first Length bytes from revision 3 on.
TSecret Md5Rounds(TSecret Digest, size_t Length) {
    // Each round hashes only the first Length bytes of the previous digest but keeps all 16 of the
    // new one. With a 40-bit key, Length is 5, so every round hashes 5 bytes. Length must not
    // exceed the digest's 16 bytes.
    for (int I = 0; I < 50; ++I) {
        TWiped<md5_ctx> Md5;
        md5_init(&Md5.Context);
        md5_update(&Md5.Context, Length, Digest.Data());
        Digest = Md5Digest(Md5.Context);
    }
    return Digest;
}

std::string LittleEndian(uint32_t Value, int Bytes) {
    std::string Out;
    // Least significant byte first. Example: Value 0x12345 with Bytes 3 gives 45 23 01, and a
    // fourth byte would be 00.
    for (int I = 0; I < Bytes; ++I)
        Out.push_back(char(Value >> (8 * I) & 0xFF));
    return Out;
}

// AES-256 decryption of whole blocks without chaining (an IV of zeros):
// how /OE, /UE and /Perms are unwrapped.
std::string Aes256Unwrap(const TSecret& Key, std::string_view Data) {
    // Key must hold the 32 bytes of an AES-256 key. Nettle updates Iv in place, so it is a local
    // copy.
    TWiped<aes256_ctx> Aes;
    aes256_set_decrypt_key(&Aes.Context, Key.Data());
    uint8_t Iv[AES_BLOCK_SIZE] = {};
    // Only whole blocks are decrypted: 40 bytes of Data give 32 bytes out, and a trailing partial
    // block is dropped.
    std::string Out(Data.size() / AES_BLOCK_SIZE * AES_BLOCK_SIZE, '\0');
    cbc_decrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE,
                Iv, Out.size(), reinterpret_cast<uint8_t*>(Out.data()), Bytes(Data));
    return Out;
}

// Strings and streams under AES: a 16-byte initialisation vector, then the
// data in CBC mode, padded to whole blocks with PKCS#5 padding. Damaged data
// (too short, not whole blocks, padding that does not read) is decrypted as
// far as it goes, as readers do.
std::string AesCbcDecrypt(const TSecret& Key, std::string_view Data) {
    // Anything shorter than the IV plus one block gives an empty result, so the padding check
    // below always has at least 16 bytes to look at. Example: 20 bytes give nothing.
    if (Data.size() < 2 * AES_BLOCK_SIZE)
        return std::string();
    uint8_t Iv[AES_BLOCK_SIZE];
    std::memcpy(Iv, Data.data(), AES_BLOCK_SIZE);
    Data.remove_prefix(AES_BLOCK_SIZE);
    // The bytes after the IV are rounded down to whole blocks: 50 of them decrypt as 48.
    std::string Out(Data.size() / AES_BLOCK_SIZE * AES_BLOCK_SIZE, '\0');
    // A 32-byte key selects AES-256, and any other size is taken as an AES-128 key. ObjectKey
    // gives 32 bytes from revision 5 on and at most 16 bytes before it.
    if (Key.Size() == 32) {
        TWiped<aes256_ctx> Aes;
        aes256_set_decrypt_key(&Aes.Context, Key.Data());
        cbc_decrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt),
                    AES_BLOCK_SIZE, Iv, Out.size(), reinterpret_cast<uint8_t*>(Out.data()),
                    Bytes(Data));
    } else {
        TWiped<aes128_ctx> Aes;
        aes128_set_decrypt_key(&Aes.Context, Key.Data());
        cbc_decrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt),
                    AES_BLOCK_SIZE, Iv, Out.size(), reinterpret_cast<uint8_t*>(Out.data()),
                    Bytes(Data));
    }
    // Padding is removed only when the last byte is from 1 to 16 and that many trailing bytes all
    // equal it. Example: a last block ending 04 04 04 04 loses 4 bytes, while one ending 04 03 is
    // kept whole. Out holds at least 16 bytes here, so Out.end() - Pad stays in range.
    const uint8_t Pad = Out.empty() ? 0 : uint8_t(Out.back());
    if (Pad >= 1 && Pad <= AES_BLOCK_SIZE &&
        std::all_of(Out.end() - Pad, Out.end(), [Pad](char B) { return uint8_t(B) == Pad; }))
        Out.resize(Out.size() - Pad);
    return Out;
}

std::string AesCbcEncrypt(const TSecret& Key, std::string_view Plain) {
    uint8_t Iv[AES_BLOCK_SIZE];
    // Any short or failed read throws, so no string is encrypted with an IV that was not filled.
    if (getrandom(Iv, sizeof Iv, 0) != ssize_t(sizeof Iv))
        throw Exception("暗号化のための乱数を得られませんでした。");
    std::string Padded(Plain);
    // The padding length is always from 1 to 16. A plain of 20 bytes gets 12 bytes of 0x0C, making
    // 32. A plain of 32 bytes gets a whole block of 0x10, which AesCbcDecrypt's check then
    // removes.
    const size_t Pad = AES_BLOCK_SIZE - Padded.size() % AES_BLOCK_SIZE;
    Padded.append(Pad, char(Pad));
    // The IV is copied into the output before cbc_encrypt runs, because that call overwrites its
    // IV argument with the last cipher block. The result is the IV followed by the cipher text,
    // the layout AesCbcDecrypt reads back.
    std::string Out(reinterpret_cast<const char*>(Iv), AES_BLOCK_SIZE);
    Out.resize(AES_BLOCK_SIZE + Padded.size());
    uint8_t* Cipher = reinterpret_cast<uint8_t*>(Out.data()) + AES_BLOCK_SIZE;
    if (Key.Size() == 32) {
        TWiped<aes256_ctx> Aes;
        aes256_set_encrypt_key(&Aes.Context, Key.Data());
        cbc_encrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt),
                    AES_BLOCK_SIZE, Iv, Padded.size(), Cipher, Bytes(Padded));
    } else {
        TWiped<aes128_ctx> Aes;
        aes128_set_encrypt_key(&Aes.Context, Key.Data());
        cbc_encrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt),
                    AES_BLOCK_SIZE, Iv, Padded.size(), Cipher, Bytes(Padded));
    }
    return Out;
}

// -1 marks a byte that is not a hex digit, and HexString passes over it.
int HexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// The bytes of the literal string that begins at Text[At], "(": escapes
// undone, an unescaped line end read as LF; At is left after its ")" (or at
// the end of a string cut off).
std::string LiteralString(std::string_view Text, size_t& At) {
    std::string Out;
    // Depth counts unescaped parentheses, so balanced ones stay in the string: "(a(b)c)" gives
    // a(b)c, and only the ")" that brings Depth to zero ends it.
    int Depth = 1;
    ++At;
    while (At < Text.size()) {
        const char C = Text[At++];
        if (C == '(') {
            ++Depth;
        } else if (C == ')') {
            if (--Depth == 0)
                return Out;
        } else if (C == '\r') {
            if (At < Text.size() && Text[At] == '\n')
                ++At;
            Out.push_back('\n');
            continue;
        } else if (C == '\\' && At < Text.size()) {
            const char E = Text[At++];
            switch (E) {
            case 'n':
                Out.push_back('\n');
                break;
            case 'r':
                Out.push_back('\r');
                break;
            case 't':
                Out.push_back('\t');
                break;
            case 'b':
                Out.push_back('\b');
                break;
            case 'f':
                Out.push_back('\f');
                break;
            // An escaped line end adds nothing, and a CR LF after the backslash is consumed as a
            // single line end.
            case '\r': // an escaped line end continues the line
                if (At < Text.size() && Text[At] == '\n')
                    ++At;
                break;
            case '\n':
                break;
            default:
                // One to three octal digits, and the value is masked to a byte. Example: \12 gives
                // 10, \0053 gives byte 5 followed by '3', and \777 (511) gives 0xFF.
                if (E >= '0' && E <= '7') {
                    int Value = E - '0';
                    for (int Digits = 1;
                         Digits < 3 && At < Text.size() && Text[At] >= '0' && Text[At] <= '7';
                         ++Digits)
                        Value = Value * 8 + (Text[At++] - '0');
                    Out.push_back(char(Value & 0xFF));
                } else {
                    Out.push_back(E); // \( \) \\ and any other byte as itself
                }
            }
            continue;
        } else if (C == '\\') {
            continue;
        }
        Out.push_back(C);
    }
    // Reached only when the text ends before the closing parenthesis, in which case the bytes read
    // so far are returned.
    return Out;
}

// The bytes of the hexadecimal string that begins at Text[At], "<"; white
// space passed over, a last odd digit followed by 0. At is left after ">".
std::string HexString(std::string_view Text, size_t& At) {
    // Digits pair up into bytes: "<1A2B3>" gives 1A 2B 30, with the lone 3 taken as the high half
    // of a last byte.
    std::string Out;
    int High = -1;
    for (++At; At < Text.size();) {
        const char C = Text[At++];
        if (C == '>')
            break;
        const int Digit = HexDigit(C);
        // White space, and any other byte that is not a hex digit, is passed over without breaking
        // a pair.
        if (Digit < 0)
            continue;
        if (High < 0) {
            High = Digit;
        } else {
            Out.push_back(char(High << 4 | Digit));
            High = -1;
        }
    }
    if (High >= 0)
        Out.push_back(char(High << 4));
    return Out;
}

// Lower-case digits, two per byte, between angle brackets: bytes 01 AB give "<01ab>". Cipher text
// can hold any byte, so encrypted strings are written this way.
std::string HexText(std::string_view Data) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Out = "<";
    for (const char B : Data) {
        Out.push_back(Digits[uint8_t(B) >> 4]);
        Out.push_back(Digits[uint8_t(B) & 15]);
    }
    return Out + ">";
}

[[noreturn]] void BadEntry(const char* Key) {
    throw ERefusal(std::string("暗号化辞書の /") + Key + " が正しくありません。");
}

// An absent key gives null. A key present with any other type is refused, so callers need only
// test for null.
const TPDFValue* FindOfType(const TPDFValue& Dictionary, const char* Key, TType Type) {
    const TPDFValue* Value = Dictionary.Find(Key);
    if (Value && Value->Type != Type)
        BadEntry(Key);
    return Value;
}

// A string entry of at least Minimum bytes, of which its first Used count.
std::string KeyString(const TPDFValue& Dictionary, const char* Key, size_t Minimum, size_t Used) {
    const TPDFValue* Value = FindOfType(Dictionary, Key, TType::String);
    if (!Value)
        throw ERefusal(std::string("暗号化辞書に /") + Key + " がありません。");
    // The raw text is bounded before anything is decoded: a hex string of the maximum length takes
    // twice that many digits plus its two brackets.
    if (Value->Text.size() > 2 * limits::MaxEncryptionValueBytes + 2)
        BadEntry(Key);
    std::string Bytes = crypt::StringBytes(Value->Text);
    if (Bytes.size() < Minimum || Bytes.size() > limits::MaxEncryptionValueBytes)
        BadEntry(Key);
    Bytes.resize(Used);
    return Bytes;
}

// The method of a crypt filter named Name in /CF (version 4 and 5).
TCryptMethod FilterMethod(const TPDFValue& Dictionary, const char* Entry) {
    const TPDFValue* Name = FindOfType(Dictionary, Entry, TType::Name);
    if (!Name || Name->Text == "Identity")
        return TCryptMethod::Identity;
    const TPDFValue* Filters = FindOfType(Dictionary, "CF", TType::Dictionary);
    const TPDFValue* Filter = Filters ? Filters->Find(Name->Text) : nullptr;
    if (!Filter || Filter->Type != TType::Dictionary)
        throw ERefusal("暗号化辞書の /" + std::string(Entry) + " /" + Name->Text +
                       " にあたる暗号フィルタがありません。");
    const TPDFValue* Method = Filter->Find("CFM");
    const std::string Text = Method && Method->Type == TType::Name ? Method->Text : "None";
    if (Text == "V2")
        return TCryptMethod::RC4;
    if (Text == "AESV2")
        return TCryptMethod::AES128;
    if (Text == "AESV3")
        return TCryptMethod::AES256;
    throw ERefusal("暗号化方式 /CFM /" + Text + " には対応していません。");
}

} // namespace

// ---------------------------------------------------------------------------
// The format's algorithms

namespace crypt {

// Raw is a whole string token as written. Text that starts with neither "(" nor "<" gives an empty
// result.
std::string StringBytes(std::string_view Raw) {
    size_t At = 0;
    if (Raw.starts_with("("))
        return LiteralString(Raw, At);
    if (Raw.starts_with("<"))
        return HexString(Raw, At);
    return std::string();
}

// Decodes the first string found in the raw /ID text: "[<0A1B><2C3D>]" gives the bytes 0A 1B. If
// no string is found, the result is empty.
std::string FirstIDBytes(std::string_view RawID) {
    size_t At = RawID.find_first_of("(<");
    if (At == std::string_view::npos)
        return std::string();
    return RawID[At] == '(' ? LiteralString(RawID, At) : HexString(RawID, At);
}

// MD5 over the padded password, the first 32 bytes of /O, /P as four bytes least significant
// first, the first ID and, from revision 4 when metadata is left clear, four FF bytes. Revision 3
// and later then add 50 rounds over Length bytes. Revision 2 keys are always 5 bytes. Example:
// revision 3 with KeyBytes 16 keeps the whole final digest.
TSecret FileKeyR2to4(std::string_view UserPassword, int32_t Revision, int32_t KeyBytes,
                     std::string_view Owner, int32_t Permissions, std::string_view FirstID,
                     bool EncryptMetadata) {
    const size_t Length = Revision == 2 ? 5 : size_t(KeyBytes);
    TWiped<md5_ctx> Md5;
    md5_init(&Md5.Context);
    TSecret Padded(PaddedPassword(UserPassword));
    Md5Update(Md5.Context, Padded.View());
    Md5Update(Md5.Context, Owner.substr(0, 32));
    Md5Update(Md5.Context, LittleEndian(uint32_t(Permissions), 4));
    Md5Update(Md5.Context, FirstID);
    if (Revision >= 4 && !EncryptMetadata)
        Md5Update(Md5.Context, "\xFF\xFF\xFF\xFF");
    TSecret Digest = Md5Digest(Md5.Context);
    if (Revision >= 3)
        Digest = Md5Rounds(Digest, Length);
    return TSecret(Digest.View().substr(0, Length));
}

// Revision 2 encrypts Padding itself with RC4, and all 32 bytes are compared with /U. Later
// revisions take MD5 over Padding and the first ID, apply RC4 under the key, and then apply 19
// more passes under the key XORed with 1 to 19, and only the first 16 bytes are compared.
std::string UserValueR2to4(const TSecret& FileKey, int32_t Revision, std::string_view FirstID) {
    const std::string_view Pad(reinterpret_cast<const char*>(Padding), 32);
    if (Revision == 2)
        return Rc4(FileKey.View(), Pad);
    TWiped<md5_ctx> Md5;
    md5_init(&Md5.Context);
    Md5Update(Md5.Context, Pad);
    Md5Update(Md5.Context, FirstID);
    std::string Value(Md5Digest(Md5.Context).View());
    Value = Rc4(FileKey.View(), Value);
    for (uint8_t I = 1; I <= 19; ++I)
        Value = Rc4(KeyXor(FileKey.View(), I).View(), Value);
    return Value;
}

// Recovers the padded user password from /O. The owner key is the MD5 of the padded owner
// password, with revision 3 and later taking 50 rounds over all 16 bytes. /O is then decrypted
// once for revision 2, or with the key XORed with 19 down to 0. The result is 32 bytes, which
// PaddedPassword leaves as they are when CheckUserPassword uses them.
TSecret UserPasswordFromOwnerR2to4(std::string_view OwnerPassword, int32_t Revision,
                                   int32_t KeyBytes, std::string_view Owner) {
    const size_t Length = Revision == 2 ? 5 : size_t(KeyBytes);
    TWiped<md5_ctx> Md5;
    md5_init(&Md5.Context);
    TSecret Padded(PaddedPassword(OwnerPassword));
    Md5Update(Md5.Context, Padded.View());
    TSecret Digest = Md5Digest(Md5.Context);
    if (Revision >= 3)
        Digest = Md5Rounds(Digest, MD5_DIGEST_SIZE);
    const TSecret Key(Digest.View().substr(0, Length));
    std::string Value(Owner.substr(0, 32));
    if (Revision == 2) {
        Value = Rc4(Key.View(), Value);
    } else {
        for (int I = 19; I >= 0; --I)
            Value = Rc4(KeyXor(Key.View(), uint8_t(I)).View(), Value);
    }
    TSecret User(Value);
    explicit_bzero(Value.data(), Value.size());
    return User;
}

// Revision 5 uses a single SHA-256 over the password, the 8-byte salt and the user data. Revision
// 6 feeds that into the rounds below. Either way, the first 32 bytes come back.
TSecret HashR5to6(std::string_view Password, std::string_view Salt, std::string_view UserData,
                  int32_t Revision) {
    Password = Password.substr(0, MaxPasswordBytesR5to6);
    // Sized for the longest digest, 64 bytes. KLength says how many of its bytes the current hash
    // fills.
    uint8_t K[SHA512_DIGEST_SIZE];
    size_t KLength = SHA256_DIGEST_SIZE;
    {
        TWiped<sha256_ctx> Sha;
        sha256_init(&Sha.Context);
        sha256_update(&Sha.Context, Password.size(), Bytes(Password));
        sha256_update(&Sha.Context, Salt.size(), Bytes(Salt));
        sha256_update(&Sha.Context, UserData.size(), Bytes(UserData));
        sha256_digest(&Sha.Context, SHA256_DIGEST_SIZE, K);
    }
    if (Revision >= 6) {
        std::string K1, E;
        for (int Round = 1; Round <= limits::MaxHashRounds; ++Round) {
            // The password, the hash so far and the user data, 64 times,
            // encrypted with AES-128 (key and IV the hash's two halves).
            const size_t Part = Password.size() + KLength + UserData.size();
            // Example: a 5-byte password, a 32-byte hash and no user data give Part 37 and K1 2368
            // bytes. Since 64 times any Part is a multiple of 16, cbc_encrypt always gets whole
            // blocks.
            K1.resize(64 * Part);
            for (size_t I = 0; I < 64; ++I) {
                char* To = K1.data() + I * Part;
                // copy_n, not memcpy: an empty password or user data may
                // have no storage at all.
                To = std::copy_n(Password.data(), Password.size(), To);
                To = std::copy_n(reinterpret_cast<const char*>(K), KLength, To);
                std::copy_n(UserData.data(), UserData.size(), To);
            }
            E.resize(K1.size());
            {
                TWiped<aes128_ctx> Aes;
                // The AES key is the hash's first 16 bytes and the IV its next 16. Every digest
                // used here fills at least 32 bytes of K.
                aes128_set_encrypt_key(&Aes.Context, K);
                uint8_t Iv[AES_BLOCK_SIZE];
                std::memcpy(Iv, K + 16, AES_BLOCK_SIZE);
                cbc_encrypt(&Aes.Context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt),
                            AES_BLOCK_SIZE, Iv, K1.size(), reinterpret_cast<uint8_t*>(E.data()),
                            Bytes(K1));
            }
            // The first 16 bytes of E as a number modulo 3 (256 is 1
            // modulo 3, so the sum of the bytes will do) choose the hash.
            unsigned Sum = 0;
            for (size_t I = 0; I < 16; ++I)
                Sum += uint8_t(E[I]);
            if (Sum % 3 == 0) {
                TWiped<sha256_ctx> Sha;
                sha256_init(&Sha.Context);
                sha256_update(&Sha.Context, E.size(), Bytes(E));
                // KLength is set inside each digest call, so the next round's K1 takes this
                // round's digest length of 32, 48 or 64 bytes.
                sha256_digest(&Sha.Context, KLength = SHA256_DIGEST_SIZE, K);
            } else if (Sum % 3 == 1) {
                TWiped<sha512_ctx> Sha;
                sha384_init(&Sha.Context);
                sha384_update(&Sha.Context, E.size(), Bytes(E));
                sha384_digest(&Sha.Context, KLength = SHA384_DIGEST_SIZE, K);
            } else {
                TWiped<sha512_ctx> Sha;
                sha512_init(&Sha.Context);
                sha512_update(&Sha.Context, E.size(), Bytes(E));
                sha512_digest(&Sha.Context, KLength = SHA512_DIGEST_SIZE, K);
            }
            // No round before the 64th ends the loop. From there, the loop stops once E's last
            // byte is at most Round - 32. Example: at round 64, a last byte of 31 stops it, while
            // 64 goes on to round 65, whose bound is 33.
            if (Round >= 64 && uint8_t(E.back()) <= Round - 32)
                break;
        }
        explicit_bzero(K1.data(), K1.size());
        explicit_bzero(E.data(), E.size());
    }
    // Only the first 32 bytes count, whichever digest came last.
    TSecret Hash(std::string_view(reinterpret_cast<const char*>(K), 32));
    explicit_bzero(K, sizeof K);
    return Hash;
}

TSecret UnwrapFileKeyR5to6(const TSecret& Hash, std::string_view Wrapped) {
    // Only the first WrappedKeyBytes of /UE or /OE are decrypted, with the intermediate hash as
    // the AES-256 key. The plain copy is zeroed once the TSecret holds it.
    std::string Key = Aes256Unwrap(Hash, Wrapped.substr(0, limits::WrappedKeyBytes));
    TSecret Out(Key);
    explicit_bzero(Key.data(), Key.size());
    return Out;
}

// From revision 5 on, every object uses the file key as it is. Before that, the key is the MD5 of
// the file key, three bytes of the object number, two of the generation and, for AES, the four
// bytes "sAlT", keeping n + 5 bytes up to 16. Example: a 5-byte key gives 10 bytes, and a 16-byte
// key gives 16.
TSecret ObjectKey(const TSecret& FileKey, int32_t Revision, int32_t Number, int32_t Generation,
                  bool Aes) {
    if (Revision >= 5)
        return FileKey;
    TWiped<md5_ctx> Md5;
    md5_init(&Md5.Context);
    Md5Update(Md5.Context, FileKey.View());
    Md5Update(Md5.Context, LittleEndian(uint32_t(Number), 3));
    Md5Update(Md5.Context, LittleEndian(uint32_t(Generation), 2));
    if (Aes)
        Md5Update(Md5.Context, "sAlT");
    return Md5Digest(Md5.Context, std::min<size_t>(FileKey.Size() + 5, 16));
}

} // namespace crypt

// ---------------------------------------------------------------------------
// The handler

TSecurityHandler::TSecurityHandler(const TPDFValue& Dictionary, std::string_view FirstID)
    : FFirstID(FirstID) {
    if (Dictionary.Type != TType::Dictionary)
        throw ERefusal("暗号化辞書が正しくありません。");
    const TPDFValue* Filter = Dictionary.Find("Filter");
    const std::string Handler = Filter && Filter->Type == TType::Name ? Filter->Text : "";
    // Certificate encryption is refused even when /Filter names some other handler, if there is a
    // /Recipients entry.
    if (Handler == "Adobe.PubSec" || Dictionary.Find("Recipients"))
        throw ERefusal("このファイルは公開鍵（証明書）で暗号化されているので対応できません。");
    if (Handler.empty())
        throw ERefusal("暗号化辞書に /Filter がありません。");
    if (Handler != "Standard")
        throw ERefusal("このファイルは標準以外のセキュリティハンドラ /" + Handler +
                       " で暗号化されているので対応できません。");

    const TPDFValue* V = FindOfType(Dictionary, "V", TType::Integer);
    const TPDFValue* R = FindOfType(Dictionary, "R", TType::Integer);
    const TPDFValue* P = FindOfType(Dictionary, "P", TType::Integer);
    if (!R)
        throw ERefusal("暗号化辞書に /R がありません。");
    if (!P)
        throw ERefusal("暗号化辞書に /P がありません。");
    // The clamp keeps a huge value from wrapping into the accepted range when it is narrowed.
    // Under a plain cast, 4294967298 would become 2, but clamped it becomes 99 and is refused.
    FVersion = V ? int32_t(std::clamp<int64_t>(V->Integer, -1, 99)) : 0;
    FRevision = int32_t(std::clamp<int64_t>(R->Integer, -1, 99));
    if (FRevision < 2 || FRevision > 6)
        throw ERefusal("暗号化のリビジョン " + std::to_string(FRevision) +
                       " には対応していません。");
    if (FVersion != 1 && FVersion != 2 && FVersion != 4 && FVersion != 5)
        throw ERefusal("暗号化のバージョン /V " + std::to_string(FVersion) +
                       " には対応していません。");
    // Revisions 5 and 6 go only with version 5, and version 5 only with them.
    if ((FRevision >= 5) != (FVersion == 5))
        throw ERefusal("暗号化辞書の /V と /R が合っていません。");
    // /P is a 32-bit field; producers write it signed or unsigned.
    if (P->Integer < INT32_MIN || P->Integer > UINT32_MAX)
        BadEntry("P");
    // Both spellings keep the same 32 bits. Example: 4294967292 and -4 both become -4.
    FPermissions = int32_t(uint32_t(int64_t(P->Integer)));
    if (const TPDFValue* Metadata = FindOfType(Dictionary, "EncryptMetadata", TType::Boolean))
        FEncryptMetadata = Metadata->Integer != 0;

    // The key length: 40 bits for version 1, /Length for versions 2 and 4,
    // 256 bits for version 5.
    int64_t Bits = FVersion == 1 ? 40 : 128;
    // /Length is read for versions 2 and 4 only. Versions 1 and 5 keep their fixed sizes whatever
    // it says.
    if (const TPDFValue* Length = FindOfType(Dictionary, "Length", TType::Integer);
        Length && FVersion != 1 && FVersion != 5) {
        if (Length->Integer < limits::MinKeyBits || Length->Integer > limits::MaxKeyBits ||
            Length->Integer % 8 != 0)
            throw ERefusal("暗号化辞書の /Length " + std::to_string(Length->Integer) +
                           " は範囲外です。");
        Bits = Length->Integer;
    }
    // Example: /V 2 /R 3 /Length 128 gives 16 bytes, while revision 2 gives 5 bytes whatever
    // /Length says.
    FKeyBytes = FVersion == 5 ? 32 : FRevision == 2 ? 5 : int32_t(Bits / 8);

    if (FVersion >= 4) {
        FStreamMethod = FilterMethod(Dictionary, "StmF");
        FStringMethod = FilterMethod(Dictionary, "StrF");
        for (const TCryptMethod Method : {FStreamMethod, FStringMethod})
            if ((Method == TCryptMethod::AES256) != (FVersion == 5) &&
                Method != TCryptMethod::Identity)
                throw ERefusal("暗号化辞書の暗号フィルタと /V が合っていません。");
        // Under version 4, an AESV2 filter sets a 16-byte key, overriding /Length.
        if (FVersion == 4 &&
            (FStreamMethod == TCryptMethod::AES128 || FStringMethod == TCryptMethod::AES128))
            FKeyBytes = 16;
    } else {
        FStreamMethod = FStringMethod = TCryptMethod::RC4;
    }

    if (FRevision <= 4) {
        FOwner = KeyString(Dictionary, "O", limits::OwnerUserBytesR2to4, 32);
        FUser = KeyString(Dictionary, "U", limits::OwnerUserBytesR2to4, 32);
    } else {
        // From revision 5 on, /O and /U are 48 bytes: a 32-byte hash, then an 8-byte validation
        // salt and an 8-byte key salt, which the password checks take apart.
        FOwner = KeyString(Dictionary, "O", limits::OwnerUserBytesR5to6, 48);
        FUser = KeyString(Dictionary, "U", limits::OwnerUserBytesR5to6, 48);
        FOwnerKey = KeyString(Dictionary, "OE", limits::WrappedKeyBytes, limits::WrappedKeyBytes);
        FUserKey = KeyString(Dictionary, "UE", limits::WrappedKeyBytes, limits::WrappedKeyBytes);
        // /Perms only confirms /P; a file without it is read by /P alone.
        if (Dictionary.Find("Perms"))
            FPerms = KeyString(Dictionary, "Perms", limits::PermsBytes, limits::PermsBytes);
    }
}

std::string TSecurityHandler::MethodName() const {
    // The stream method is named unless it is Identity, in which case the string method is named.
    // Example: RC4 with a 5-byte key gives "RC4 40-bit".
    const TCryptMethod Method =
        FStreamMethod != TCryptMethod::Identity ? FStreamMethod : FStringMethod;
    switch (Method) {
    case TCryptMethod::RC4:
        return "RC4 " + std::to_string(FKeyBytes * 8) + "-bit";
    case TCryptMethod::AES128:
        return "AES-128";
    case TCryptMethod::AES256:
        return "AES-256";
    default:
        return "none";
    }
}

bool TSecurityHandler::PermitsTurningPages() const {
    constexpr int32_t Modify = 1 << 3, Assemble = 1 << 10;
    // Revision 3 and later test the Assemble bit, and revision 2 tests the Modify bit.
    return (FPermissions & (FRevision >= 3 ? Assemble : Modify)) != 0;
}

// FKey is set only when the password matches, and a mismatch leaves it as it was.
bool TSecurityHandler::CheckUserPassword(std::string_view Password) {
    if (FRevision <= 4) {
        TSecret Key = crypt::FileKeyR2to4(Password, FRevision, FKeyBytes, FOwner, FPermissions,
                                          FFirstID, FEncryptMetadata);
        const std::string Value = crypt::UserValueR2to4(Key, FRevision, FFirstID);
        const size_t Compared = FRevision == 2 ? 32 : 16;
        if (Value.compare(0, Compared, FUser, 0, Compared) != 0)
            return false;
        FKey = Key;
        return true;
    }
    const std::string_view User(FUser);
    // The password is hashed with /U's validation salt and checked against /U's first 32 bytes. On
    // a match, the same password with the key salt unwraps /UE.
    if (crypt::HashR5to6(Password, User.substr(32, 8), "", FRevision).View() != User.substr(0, 32))
        return false;
    FKey = crypt::UnwrapFileKeyR5to6(crypt::HashR5to6(Password, User.substr(40, 8), "", FRevision),
                                     FUserKey);
    return true;
}

// Up to revision 4, the owner password only yields the user password, so the key comes from
// CheckUserPassword. From revision 5, the owner hashes also take all 48 bytes of /U as user data,
// and /OE gives the key.
bool TSecurityHandler::CheckOwnerPassword(std::string_view Password) {
    if (FRevision <= 4) {
        const TSecret User =
            crypt::UserPasswordFromOwnerR2to4(Password, FRevision, FKeyBytes, FOwner);
        return CheckUserPassword(User.View());
    }
    const std::string_view Owner(FOwner), User(FUser);
    if (crypt::HashR5to6(Password, Owner.substr(32, 8), User, FRevision).View() !=
        Owner.substr(0, 32))
        return false;
    FKey = crypt::UnwrapFileKeyR5to6(
        crypt::HashR5to6(Password, Owner.substr(40, 8), User, FRevision), FOwnerKey);
    return true;
}

// /Perms holds /P (its low four bytes, least significant first), then
// four bytes FF, 'T' or 'F' for /EncryptMetadata and "adb", encrypted
// under the file key: a /P changed without the key no longer matches.
void TSecurityHandler::CheckPerms() {
    // With no /Perms, /P is taken unchecked.
    if (FPerms.empty())
        return;
    const std::string Plain = Aes256Unwrap(FKey, FPerms);
    // Bytes 0 to 3 must repeat /P, and bytes 9 to 11 must read "adb". The bytes between them are
    // not compared.
    if (Plain.compare(9, 3, "adb") != 0 || Plain.compare(0, 4, LittleEndian(FPermissions, 4)) != 0)
        throw ERefusal("暗号化辞書の /Perms が /P と合わないため、このファイルは改ざんされている"
                       "おそれがあります。");
}

// Access and key are reset, so a failed call leaves no key from an earlier one. The owner check
// runs first, so a password that passes both checks gives Owner. On a match from revision 5 on, a
// /Perms mismatch throws.
TSecurityHandler::TAccess TSecurityHandler::Authenticate(std::string_view Password) {
    FAccess = TAccess::None;
    FKey.Wipe();
    if (CheckOwnerPassword(Password))
        FAccess = TAccess::Owner;
    else if (CheckUserPassword(Password))
        FAccess = TAccess::User;
    if (FAccess != TAccess::None && FRevision >= 5)
        CheckPerms();
    return FAccess;
}

std::string TSecurityHandler::Crypt(TCryptMethod Method, std::string_view Data, int32_t Number,
                                    int32_t Generation, bool Encrypt) const {
    // Identity data passes through even when no key was found, so only encrypted data needs a
    // password.
    if (Method == TCryptMethod::Identity)
        return std::string(Data);
    if (!HasKey())
        throw EPasswordRequired("このファイルを読むにはパスワードが必要です。");
    const TSecret Key =
        crypt::ObjectKey(FKey, FRevision, Number, Generation, Method != TCryptMethod::RC4);
    // RC4 serves both directions. AES encrypts with a fresh IV and decrypts taking the IV from the
    // data's first block.
    if (Method == TCryptMethod::RC4)
        return Rc4(Key.View(), Data);
    return Encrypt ? AesCbcEncrypt(Key, Data) : AesCbcDecrypt(Key, Data);
}

std::string TSecurityHandler::DecryptStream(std::string_view Data, int32_t Number,
                                            int32_t Generation) const {
    return Crypt(FStreamMethod, Data, Number, Generation, false);
}

std::string TSecurityHandler::DecryptString(std::string_view Data, int32_t Number,
                                            int32_t Generation) const {
    return Crypt(FStringMethod, Data, Number, Generation, false);
}

std::string TSecurityHandler::EncryptString(std::string_view Plain, int32_t Number,
                                            int32_t Generation) const {
    return Crypt(FStringMethod, Plain, Number, Generation, true);
}

// Walks the text of an object, replacing each literal or hex string with the hex form of its
// encrypted bytes. Comments are copied up to their line end, so parentheses in them are left
// alone. Example: under AES, "(ab)" becomes a hex string of 32 bytes, the IV and one block.
std::string TSecurityHandler::EncryptStringsIn(std::string_view Text, int32_t Number,
                                               int32_t Generation) const {
    if (FStringMethod == TCryptMethod::Identity)
        return std::string(Text);
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 2);
    size_t At = 0;
    while (At < Text.size()) {
        const char C = Text[At];
        if (C == '%') {
            const size_t End = Text.find_first_of("\r\n", At);
            const size_t Stop = End == std::string_view::npos ? Text.size() : End;
            Out.append(Text.substr(At, Stop - At));
            At = Stop;
        } else if (C == '(') {
            Out += HexText(EncryptString(LiteralString(Text, At), Number, Generation));
        } else if (C == '<' && At + 1 < Text.size() && Text[At + 1] == '<') {
            Out += "<<";
            At += 2;
        } else if (C == '<') {
            Out += HexText(EncryptString(HexString(Text, At), Number, Generation));
        } else {
            Out.push_back(C);
            ++At;
        }
    }
    return Out;
}

// ---------------------------------------------------------------------------
// The analyser's side

void TPDFAnalyst::OpenSecurityHandler() {
    // Runs only once, and only for a file whose trailer names an encryption dictionary when the
    // Modern option is set.
    if (FSecurity || !FTrailer.Encrypt || !FOptions.Modern)
        return;
    TPDFValue Dictionary;
    const int32_t ID = FTrailer.EncryptID;
    if (ID >= 0) {
        // The dictionary's strings are never encrypted, while an object
        // stream's data always is: it must be a top-level object.
        if (!IsValidObjectID(ID) || FEntries[size_t(ID)].Kind != TXrefEntry::TKind::InUse ||
            ObjectOffset(ID) < 0)
            throw ERefusal("暗号化辞書（オブジェクト " + std::to_string(ID) +
                           "）を読み取れません。");
        // The guard puts the stream back where it was after the dictionary is read.
        TStreamPositionGuard Guard(*FStream);
        FStream->Seek(ObjectOffset(ID));
        SkipObjectHeader(*FStream);
        Dictionary = ReadPDFValue(*FStream);
    } else {
        // A dictionary written directly in the trailer is read from its own text, through a stream
        // over those bytes.
        const auto Text = TFileStream::OverBytes(FTrailer.EncryptText);
        try {
            Dictionary = ReadPDFValue(*Text);
        } catch (const EReadError&) {
            // No value at all: the handler refuses it below.
        }
    }
    auto Handler = std::make_unique<TSecurityHandler>(Dictionary, crypt::FirstIDBytes(FTrailer.ID));
    const bool Given = FOptions.Password.has_value();
    const TSecurityHandler::TAccess Access =
        Handler->Authenticate(Given ? FOptions.Password->View() : std::string_view());
    // The password is dropped once it is used, whether it matched or not.
    FOptions.Password.reset();
    FSecurity = std::move(Handler);
    // With no password given and no match, the handler is still kept without a key, so a later
    // read of encrypted data throws EPasswordRequired from Crypt.
    if (Given && Access == TSecurityHandler::TAccess::None)
        throw EPasswordRequired("パスワードが正しくありません。");
}

} // namespace quirla
