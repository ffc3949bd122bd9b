// Reading the structure of a PDF file without loading it: by default a
// classic file (version 1.0 to 1.4, plain cross-reference tables chained by
// /Prev); in the modern mode also cross-reference streams, hybrid files and
// object streams, up to version 2.0. The parts: a token reader
// over the file stream, the document analyser TPDFAnalyst with its table of
// cross-reference entries, trailer keys and page-tree walks, and the media
// box parser. ObjectReader.h reads whole values where the format's own
// syntax is wanted.
#pragma once

#include "Classes.h"
#include "Encryption.h"
#include "FileStream.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quirla {

// ---------------------------------------------------------------------------
// Token reader
//
// Only LF, CR and space are white space; % ( ) / < > [ ] are the other
// delimiters; every other byte (TAB, NUL, braces, 0x80 and up) is regular.
// A token is a run of regular bytes, a slash followed by such a run, or one
// delimiter byte. Comments and strings are the caller's: "%" and "(" come
// back as one-byte tokens.
//
// Position contract: each routine works on the stream's position alone and
// leaves it as stated below; none restores it after an exception. Every
// routine but SkipString raises EReadError when it needs a byte at the end of
// the file.

// Leaves the position at the first byte that is not white space.
void SkipSpaces(TFileStream& Stream);
// Leaves the position just after the first CR or LF at or after it (for CR LF
// only the CR is consumed).
void SkipLine(TFileStream& Stream);
// Reads the next token into Token and leaves the position just after its last
// byte; returns the token's length in the file, so that position minus that
// length is its first byte. A token of regular bytes longer than
// MaxTokenLength keeps only its first MaxTokenLength bytes in Token (such a
// token is no keyword and no number any PDF producer writes), but it is
// consumed whole.
size_t ReadToken(TFileStream& Stream, std::string& Token);
constexpr size_t MaxTokenLength = 4096;
// ReadTokenView, the fast path for loops over every token: BufferedTokens.h.
} // namespace quirla

#include "BufferedTokens.h"

namespace quirla {

// Called just after a "(" token: leaves the position after the right
// parenthesis that closes the literal string, or at the end of the file. It
// never raises for the end of the file. Nested parentheses are not counted.
void SkipString(TFileStream& Stream);
// Called just after the keyword "stream": passes over the line end after the
// keyword (CR LF, LF or CR) and then Length bytes of stream data, which are
// never read. A negative Length counts as 0, so a scan never moves backwards.
void SkipStreamData(TFileStream& Stream, int32_t Length);
// Called at the start of an indirect object ("n g obj"): leaves the position
// at the first token after obj, or, when a comment follows obj, just after the
// line-end byte that ends that comment.
void SkipObjectHeader(TFileStream& Stream);
// Called just after a key: passes over a direct array of nothing but
// unsigned integers and "R", closed by "]" (the /Kids of a page-tree node,
// thousands of entries in a flat tree), and returns true. Any other value
// leaves the position where it was, for the caller's scan to read.
bool SkipPlainArray(TFileStream& Stream);

// Watches the tokens of an object's body for the header of another object,
// "N G obj" (two unsigned integers and the keyword obj). In a damaged file an
// object whose "endobj" is missing runs straight into the next object; every
// reader of an object ends it where such a header begins, as PDF readers
// recover these files, so that the next object's keys are never read as its
// own.
class TObjectHeaderWatch {
public:
    // A scan that starts at an object's offset passes true: the first header
    // it meets is the object's own, also where a damaged cross-reference
    // entry points a few bytes before it.
    explicit TObjectHeaderWatch(bool StartsAtOwnHeader) : FOwnHeaderAhead(StartsAtOwnHeader) {}

    // Notes where a token begins (-1 when that is not known), after
    // EndsHeader was asked. Every token of every object passes here, so it
    // only keeps where the last two began.
    void Note(int64_t Start) {
        FFirst = FSecond;
        FSecond = Start;
    }
    // Asked at a token "obj", before it is noted: true when the two tokens
    // noted before it are unsigned integers, so that the three are the header
    // of another object, which begins at HeaderStart(). Reads those two
    // tokens again; the position is restored.
    bool EndsHeader(TFileStream& Stream);
    int64_t HeaderStart() const { return FFirst; }

    // Inline: every object's header passes here, twice.
    static bool IsUnsignedInteger(std::string_view Token) {
        if (Token.empty() || Token.size() >= MaxTokenLength)
            return false;
        for (char C : Token)
            if (C < '0' || C > '9')
                return false;
        return true;
    }
    // A header's generation read from its token where that is plain
    // digits, at most nine, mostly the one digit 0; -1 for anything else.
    static int32_t PlainGeneration(std::string_view Token) {
        if (Token.size() == 1)
            return Token[0] >= '0' && Token[0] <= '9' ? Token[0] - '0' : -1;
        if (Token.size() > 9 || !IsUnsignedInteger(Token))
            return -1;
        int32_t Value = 0;
        for (char C : Token)
            Value = Value * 10 + (C - '0');
        return Value;
    }

private:
    bool FOwnHeaderAhead;
    int64_t FFirst = -1, FSecond = -1; // where the last two tokens begin
};

// ---------------------------------------------------------------------------

// A PDF rectangle in the order of its array: Left, Bottom, Right, Top.
struct TPDFRect {
    int32_t Left = 0;
    int32_t Bottom = 0;
    int32_t Right = 0;
    int32_t Top = 0;
    friend bool operator==(const TPDFRect&, const TPDFRect&) = default;
};

// Where one object lives, as the newest cross-reference section that lists
// its number says.
struct TXrefEntry {
    enum class TKind : uint8_t {
        Missing, // no section lists the number
        Free,
        InUse,      // at Offset in the file
        Compressed, // inside object stream Offset, at Index
    };
    // In use: the byte offset of the object. Free: the first field of the
    // entry, the next free number, which the page-tree walks still follow.
    // Compressed: the number of the object stream. Missing: -1.
    int64_t Offset = -1;
    uint32_t Index = 0;      // compressed: the object's index in its stream
    uint16_t Generation = 0; // free and in use
    TKind Kind = TKind::Missing;
};

// The keys of the trailers, each from the newest trailer that has it.
struct TTrailerKeys {
    int32_t Root = -1;
    int32_t Info = -1;
    // Modern mode: a direct /Info dictionary's raw text, where Info is -1.
    std::string InfoText;
    int32_t Size = -1;
    bool Encrypt = false;
    int32_t EncryptID = -1; // the object /Encrypt refers to, when it is a reference
    // Modern mode: the raw text of the newest /Encrypt value, a reference or
    // a dictionary, which the copy's trailer keeps as it stands.
    std::string EncryptText;
    // The file identifier's raw text from "[" through "]"; empty when the
    // newest /ID is not an array of two strings, or no trailer has one.
    std::string ID;
    bool IDRead = false; // a trailer with /ID has been read
};

// The digital signatures of a file (see Signatures.cpp).
struct TSignatures {
    // Fields whose value is a signature: a dictionary with /ByteRange and
    // /Contents.
    int32_t Count = 0;
    // A certification signature (/Perms /DocMDP): the changes it allows,
    // /P 1 (none), 2 (filling in forms, signing) or 3 (also annotations);
    // 0 when the file has none. Turning pages is none of those changes.
    int32_t Certification = 0;
};

// How a file is read. The default is the classic reader, which refuses
// anything past PDF 1.4; Modern also reads versions up to 2.0,
// cross-reference streams, hybrid files and object streams.
struct TLoadOptions {
    bool Modern = false;
    // Modern mode, an encrypted file: the password to check as the owner's
    // or the user's. Without one the empty user password is tried, which
    // opens most files; the analyser wipes its copy once it is checked.
    std::optional<TSecret> Password = std::nullopt;
};

class TObjectStreamCache;
class TObjectStreamPrefetch;
struct TDecodedObjectStream;

// The analyser of one source file. LoadFromFile opens the file (shared for
// reading only) and analyses it; the file stays open until Clear or the
// destructor, because the page-tree walks and the writer read objects from it
// on demand through Stream().
class TPDFAnalyst : public TPersistent {
public:
    TPDFAnalyst();
    ~TPDFAnalyst() override;

    // Clears, opens the file and analyses it; returns only after a complete
    // analysis and raises otherwise.
    void LoadFromFile(const std::string& FileName, TLoadOptions Options = {});
    // The same for a stream that is already open (an in-memory one, say),
    // which the analyser then owns.
    void LoadFromStream(std::unique_ptr<TFileStream> Stream, TLoadOptions Options = {});
    bool Modern() const { return FOptions.Modern; }
    // True when the modern reader found the cross-reference information
    // unusable and rebuilt the object table by scanning the file.
    bool Rebuilt() const { return FRebuilt; }
    // Back to the cleared state; closes the file.
    void Clear();

    bool IsValidObjectID(int32_t ID) const { return ID >= 0 && ID < FObjectCount; }
    // Raises unless a stream is open and ID is valid.
    void CheckObjectID(int32_t ID) const;

    // The integer at Stream's position: a direct integer, or an indirect
    // reference "n g R" resolved to the first integer inside object n; 0 on
    // any failure. The position is left unchanged on every path.
    int32_t ReadIntegerValue(TFileStream& Stream);

    // Bytes of object ID from its offset through the "j" of its "endobj",
    // or, for an object without "endobj", up to the header of the object
    // after it (see TObjectHeaderWatch), which Unclosed then tells; 0 for a
    // free object (unless EvenFree: then it is measured where its entry
    // points, as the walks read it) or one without an offset. Raises through
    // CheckObjectID for an ID outside the table. The position is unchanged.
    // Generation is the one the header gives where the measuring read it as
    // plain digits on the way, and -1 where it did not.
    struct TObjectExtent {
        int32_t Size = 0;
        bool Unclosed = false;
        int32_t Generation = -1;
    };
    TObjectExtent GetObjectExtent(int32_t ID, bool EvenFree = false);
    // GetObjectExtent's fast way alone, for the usual object whose tokens
    // it can judge from the read buffer: false for any other, and for a
    // free object (unless EvenFree) or one without an offset.
    bool MeasurePlainObject(int32_t ID, TObjectExtent& Extent, bool EvenFree = false);
    int32_t GetObjectSize(int32_t ID) { return GetObjectExtent(ID).Size; }
    // Appends the IDs of the leaf page objects, in document order, as decimal
    // text. Leaves the position where the walk ended.
    void GetPageList(TStringList* PageList);
    // The IDs of the leaf page objects, in document order; raises as
    // GetPageList does.
    std::vector<int32_t> GetPageObjects();
    // The most pages a walk of the page tree can list (each costs a visit
    // of its budget), whatever /Count claims.
    int32_t MaxPageListLength() const;
    // The objects the last walk of every page (GetPageList, GetPageObjects)
    // entered: the pages and the nodes above them, in the order entered.
    const std::vector<int32_t>& PageTreeNodes() const { return FPageTreeNodes; }
    // The raw bytes after the /MediaBox key of object ID or of its nearest
    // ancestor through /Parent that has one, up to and including the first
    // "]"; empty when there is none or the chain cannot be read.
    std::string GetMediaBoxText(int32_t ID);
    // The same for another inheritable box key, such as "/CropBox".
    std::string GetInheritedBoxText(int32_t ID, std::string_view Key);

    // One page as a reader shows it: its effective rotation (its own or
    // inherited /Rotate, brought into 0 to 270; 0 for a value that is no
    // multiple of 90), its box (the crop box, else the media box) and
    // whether it shows wider than high.
    struct TPageInfo {
        int32_t ID = -1;
        int32_t Rotation = 0;
        TPDFRect Box;
        bool Landscape = false;
    };
    TPageInfo GetPageInfo(int32_t ID);

    // What a walk learned of a page on its way to the page's "/Page", so
    // that turning the page reads on from there instead of from its start:
    // the tokens after its header "ID G obj" up to "/Page" are all plain (no
    // comment, string, stream, /Length, /Kids, /Rotate or further "obj";
    // none cut at MaxTokenLength). Positions are in the stream SeekToObject
    // gives for it; Parent is the token after the last /Parent key before
    // "/Page" as a number, -1 when it is none.
    struct TPageShape {
        int64_t BodyStart = 0; // the first token after the header
        int64_t Resume = -1;   // just after "/Page"; -1: the page is not plain
        int64_t Bracket = -1;  // the last ">" before it, -1 when none
        int32_t Parent = -1;
        int32_t Generation = -1; // the header's, where it is plain digits
    };
    // From now on, the walks that list every page note the shape of each
    // page they read (once per page). Only a writer that turns pages asks
    // for it; the walk reads nothing more for it.
    void NotePageShapes() { FNotePageShapes = !FForgoPageShapes; }
    // The walks never note page shapes, whoever asks: every page to turn is
    // then read again from its start as it is written. For comparing the
    // two ways.
    void ForgoPageShapes() { FForgoPageShapes = true; }
    // The walks decode every object stream themselves, as they come to it;
    // or, awaiting the prefetch, they begin only once the streams are
    // decoded ahead, and then take them all from there. For comparing the
    // ways.
    void ForgoPrefetch() { FForgoPrefetch = true; }
    void AwaitPrefetch() { FAwaitPrefetch = true; }
    // The shape noted for page ID, or null.
    const TPageShape* PageShape(int32_t ID) const {
        if (ID < 0 || size_t(ID) >= FPageShapeIndex.size() || FPageShapeIndex[size_t(ID)] < 0)
            return nullptr;
        const TPageShape& Shape = FPageShapes[size_t(FPageShapeIndex[size_t(ID)])];
        return Shape.Resume < 0 ? nullptr : &Shape;
    }
    // The /Rotate that page-tree node ID holds, or else inherits from its
    // nearest ancestor through /Parent; 0 when none has it, the chain cannot
    // be read, or it comes back to Page, the page asking.
    int32_t GetNodeRotate(int32_t ID, int32_t Page = -1);

    // Every reader of an object's bytes asks here: the stream that holds
    // object ID, positioned at the object's offset, its header. That is the
    // file's own stream for every object but one inside an object stream
    // (modern mode), which comes as an in-memory stream of its own holding
    // "ID 0 obj\n<its text>\nendobj\n". Such a stream stays valid until a
    // few more objects of object streams have been asked for (see
    // ObjectStreams.cpp); a reader that holds one for long takes
    // CopyOfObject instead. Only for an ID whose ObjectOffset is not -1.
    TFileStream& SeekToObject(int32_t ID);
    // Where object ID begins in the stream SeekToObject gives for it.
    int64_t ObjectStart(int32_t ID) const { return IsCompressedObject(ID) ? 0 : ObjectOffset(ID); }
    // An in-memory stream of its own holding the text of object ID, which
    // lives inside an object stream, as SeekToObject gives it.
    std::unique_ptr<TFileStream> CopyOfObject(int32_t ID);
    // The same into Copy, a stream over bytes (see TFileStream::Refill),
    // for readers that take one object after another.
    void CopyObjectInto(int32_t ID, TFileStream& Copy);
    // The text of object ID, which lives inside an object stream, without
    // a copy: a view into its decoded stream, valid until another object
    // stream is decoded; where the text begins in the stream SeekToObject
    // gives for the object, and that stream's size.
    struct TObjectText {
        std::string_view Text;
        int64_t Start = 0;
        int64_t CopySize = 0;
    };
    TObjectText ObjectTextInItsStream(int32_t ID);
    bool IsCompressedObject(int32_t ID) const {
        return IsValidObjectID(ID) && FEntries[size_t(ID)].Kind == TXrefEntry::TKind::Compressed;
    }
    // The object numbers of the cross-reference streams read (modern mode):
    // they describe the source's structure only.
    const std::vector<int32_t>& XrefStreamObjects() const { return FXrefStreamObjects; }

    // The read-only view of the analysis.
    TFileStream* Stream() const { return FStream.get(); }
    // The object table: the entry of each object ID, ObjectCount of them.
    const std::vector<TXrefEntry>& Entries() const { return FEntries; }
    // The offset of object ID: the first field of its newest entry, free or
    // in use; -1 when ID is out of range or no section lists it.
    int32_t ObjectOffset(int32_t ID) const {
        if (!IsValidObjectID(ID))
            return -1;
        const int64_t Offset = FEntries[size_t(ID)].Offset;
        return Offset < 0 || Offset > INT32_MAX ? -1 : int32_t(Offset);
    }
    bool IsFreeObject(int32_t ID) const {
        return IsValidObjectID(ID) && FEntries[size_t(ID)].Kind == TXrefEntry::TKind::Free;
    }
    // The keys of the trailers; where the newest cross-reference section
    // begins (the number after the last startxref), and where each section
    // read begins, newest first.
    const TTrailerKeys& Trailer() const { return FTrailer; }
    int64_t StartXref() const { return FStartXref; }
    const std::vector<int64_t>& Sections() const { return FSections; }
    const std::string& Version() const { return FVersion; }
    int32_t ObjectCount() const { return FObjectCount; }
    int32_t PageCount() const { return FPageCount; }
    int32_t RootID() const { return FTrailer.Root; }
    int32_t InfoID() const { return FTrailer.Info; }
    const std::string& InfoText() const { return FTrailer.InfoText; }
    int32_t FirstPageID() const { return FFirstPageID; }
    int32_t FirstPagesID() const { return FFirstPagesID; }
    bool Encrypted() const { return FTrailer.Encrypt; }
    // Modern mode, an encrypted file: its security handler (see
    // Encryption.h), whose key is known when the password given, or the
    // empty user password, opened the file. Null otherwise.
    const TSecurityHandler* Security() const { return FSecurity.get(); }
    // The file identifier (see TTrailerKeys::ID).
    const std::string& DocumentID() const { return FTrailer.ID; }
    bool Failed() const { return FFailed; }
    // The signatures, looked for on the first call (a handful of small
    // objects from the catalog on); parts that cannot be read count as
    // absent. The position of Stream() is unchanged.
    const TSignatures& Signatures();
    bool Signed() { return Signatures().Count > 0 || Signatures().Certification > 0; }
    const TPDFRect& MediaBox() const { return FMediaBox; }

private:
    void Analyze(TFileStream& Stream);
    // Clears, marks the analyser failed and raises Exception(Message).
    [[noreturn]] void Fail(const std::string& Message);

    int32_t ReadOffsetBeforeEOF(TFileStream& Stream);
    // The chain of sections from Offset; see XrefReader.cpp.
    void ReadXrefChain(int64_t Offset);
    // One classic section: its entries go into the object table where no
    // newer section has one, its trailer's keys into FTrailer; returns /Prev,
    // -1 when there is none.
    int64_t ReadClassicSection(int64_t Offset);
    void ReadXrefSubsectionEntries(int32_t First, int32_t Entries);
    int64_t ReadTrailer();
    // Modern mode: one cross-reference stream at Offset; returns /Prev, -1
    // when there is none. With Hybrid, the stream of a classic section's
    // /XRefStm, whose entries also replace the free entries of that section.
    int64_t ReadXrefStreamSection(int64_t Offset, bool Hybrid);
    // The bytes of a stream whose dictionary is Dictionary and whose data
    // begins at the stream's position, unfiltered, at most Limit of them;
    // see StreamDecode.cpp. The data of an encrypted file's object stream is
    // decrypted first with the key of object Number, Generation (-1: none).
    std::string ReadStreamData(TFileStream& Stream, const struct TPDFValue& Dictionary,
                               int64_t Length, size_t Limit, int32_t Number = -1,
                               int32_t Generation = 0);
    // The text of object ID in its decoded object stream, valid until the
    // next object stream is decoded (which may drop this one from the cache).
    std::string_view CompressedObjectText(int32_t ID);
    // Object stream Number decoded, from the cache, the prefetch or read
    // now; raises for ForID, the object wanted, when it cannot be read.
    const TDecodedObjectStream& DecodedObjectStream(int32_t Number, int32_t ForID);
    // Object stream Number read from Stream and decoded; raises for ForID.
    // Alone, it runs on a thread of its own beside a walk: it then reads
    // only the object table and the trailer, which no walk changes, gives
    // up on a /Length by reference (read through the analyser's stream and
    // kept in its table) and inflates at most limits::MaxPrefetchedObjectStream.
    TDecodedObjectStream DecodeObjectStream(TFileStream& Stream, int32_t Number, int32_t ForID,
                                            bool Alone);
    const TDecodedObjectStream& KeepDecodedObjectStream(TDecodedObjectStream Decoded);
    // While a walk of all pages runs, the object streams it will want are
    // decoded ahead on a thread of their own; see ObjectStreamPrefetch.h.
    void StartObjectStreamPrefetch();
    // Modern mode: raises when an entry in use does not point at its own
    // header; entries at offset 0 become free. See XrefRepair.cpp.
    void CheckEntries();
    // Modern mode: the object table and trailer keys from a scan of the
    // whole file for object headers and trailers.
    void RebuildXref();
    // Modern mode, an encrypted file: reads /Encrypt into FSecurity and
    // checks the password given, or the empty one; once per load. See
    // Encryption.cpp.
    void OpenSecurityHandler();
    void GrowObjectTable(int32_t NewCount);

    int32_t ReadIntegerObject(int32_t ID);
    // The value of object ID, or null for one without an offset; a
    // reference read as the value it names. With Keys, a dictionary keeps
    // only their entries (see ReadPDFValue).
    struct TPDFValue ReadObjectValue(int32_t ID, std::initializer_list<std::string_view> Keys = {});
    struct TPDFValue ResolveValue(const struct TPDFValue& Value);
    void CountSignatureFields(const struct TPDFValue& Fields);
    int32_t CertificationPermissions(const struct TPDFValue& Signature);
    bool StartsObjectHeader(TFileStream& Stream, std::string_view Number);
    // Seeks to the object and checks that its first token is its ID in
    // decimal; raises "オブジェクトIDが不正です。" otherwise, and also for a
    // free object when RefuseFree is set. Returns the stream that holds the
    // object, positioned after that token.
    TFileStream& SeekToObjectHeader(int32_t ID, bool RefuseFree);
    void ReadCatalog();
    void ReadPageCount();

    // Page-tree walks. Visit reads one node: the header check, then the scan
    // for /Kids and /Page; it returns true when the node is a leaf page.
    enum class TWalk { AllPages, FirstPage };
    void WalkPageTree(TWalk Walk, std::vector<int32_t>* Pages);
    bool VisitPageTreeNode(int32_t ID, std::vector<int32_t>& Kids);
    bool VisitNotingPage(int32_t ID, TFileStream& Stream, int64_t Offset,
                         std::vector<int32_t>& Kids);
    // VisitNotingPage for a page of an object stream whose text there is a
    // plain page: noted from that text in place, without a copy. False,
    // with nothing noted or charged, for any other node.
    bool NotePlainPageInItsStream(int32_t ID);
    void KeepPageShape(int32_t ID, const TPageShape& Shape);
    // The text of object ID, which lives inside an object stream, as
    // ObjectTextInItsStream gives it, but writable, and so is the byte after
    // it: a scan in place may mark the text's end there while it runs. Null
    // for the text that ends its stream's data, which has no such byte.
    char* ObjectTextForScan(int32_t ID, size_t& Count, int64_t& Start);
    void ReadKids(TFileStream& Stream, std::vector<int32_t>& Kids);
    bool ReadArrayObject(int32_t ID, std::vector<int32_t>& Kids);
    bool ReadKidTriples(TFileStream& Stream, std::vector<int32_t>& Kids, bool& WholeTriple);
    int64_t ByteBudget() const;
    int64_t VisitBudget() const;
    void StartPageTreeWalk();
    void ChargePageTreeWalk(int64_t Bytes, int64_t Visits = 0);
    void FindFirstPage();
    // Scans object ID for the keys of an inherited attribute; see PageTree.cpp.
    bool ScanForInheritable(int32_t ID, std::string_view Key, int32_t& Parent,
                            std::string* RawValue, int32_t* Value, int64_t& Bytes);
    void ReadRawArrayText(TFileStream& Stream, std::string& Text);

    std::unique_ptr<TFileStream> FStream;
    std::vector<TXrefEntry> FEntries;
    TTrailerKeys FTrailer;
    int64_t FStartXref = -1;
    std::vector<int64_t> FSections;
    std::string FVersion;
    int32_t FObjectCount = -1;
    int32_t FPageCount = -1;
    int32_t FFirstPageID = -1;
    int32_t FFirstPagesID = -1;
    bool FFailed = false;
    TPDFRect FMediaBox;
    TLoadOptions FOptions;
    bool FRebuilt = false;
    // While set, Fail raises without clearing: the modern reader may still
    // rebuild the object table from the open file.
    bool FRepairable = false;
    std::vector<int32_t> FXrefStreamObjects;
    // A classic section's /XRefStm, read after its entries (-1: none), and
    // the numbers that section marked free, which the stream may replace.
    int64_t FHybridStream = -1;
    std::vector<int32_t> FSectionFree;
    std::unique_ptr<TObjectStreamCache> FObjectStreams;
    std::unique_ptr<TObjectStreamPrefetch> FPrefetch; // during a walk of all pages
    bool FForgoPrefetch = false;
    bool FAwaitPrefetch = false;
    TSignatures FSignatures;
    bool FSignaturesRead = false;
    std::unique_ptr<TSecurityHandler> FSecurity;

    // What the current page-tree walk may still read and visit.
    int64_t FWalkBytes = 0;
    int64_t FWalkVisits = 0;
    // Inherited /Rotate values of page-tree nodes, each read once, and what
    // reading them may still cost over the analyser's life.
    std::unordered_map<int32_t, int32_t> FInheritedRotate;
    std::pair<int32_t, int32_t> FLastInheritedRotate{-1, 0}; // the last one found there
    int64_t FInheritBytes = 0;
    std::unordered_map<int32_t, int32_t> FIntegerObjects; // values read by ReadIntegerObject
    // Page shapes (see NotePageShapes): one per page read, with Resume -1
    // for one that is not plain, and where each object's is (-1: none). A
    // deque grows without moving what it holds: a file has tens of
    // thousands of pages.
    bool FNotePageShapes = false;
    bool FForgoPageShapes = false;
    std::deque<TPageShape> FPageShapes;
    std::vector<int32_t> FPageShapeIndex;
    std::vector<int32_t> FPageTreeNodes;
};

// The rectangle in a media box text: the first four numbers, each rounded to
// the nearest integer (halves to even); all zero when a number does not
// convert or does not fit 32 bits.
TPDFRect ParseBox(std::string_view Text);

} // namespace quirla
