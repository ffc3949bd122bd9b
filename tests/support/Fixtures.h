// Test helpers: PDF text with computed offsets, temporary folders, files and
// running the independent tools (qpdf, pdfinfo) that check our output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirla::test {

// Turns readable PDF text into file bytes. Markers:
//   {{@name}}   marks a place (and emits nothing)
//   {{name}}    the decimal offset of that place
//   {{name:10}} the same in ten digits with leading zeros
// A place must be marked before it is used, as offsets in a PDF point back.
std::string ResolveOffsets(std::string_view Text);

// The common case: a classic PDF file whose objects are numbered from 1 in the
// order given, with one cross-reference section of 20-byte entries and a
// trailer with /Size, /Root and Trailer.
struct TPdfText {
    std::string Version = "1.4";
    std::vector<std::string> Objects; // bodies between "n 0 obj\n" and "\nendobj"
    int Root = 1;
    std::string Trailer; // further trailer entries, e.g. "/Info 5 0 R"
    // The marked text, to be edited by a test before ResolveOffsets.
    std::string Text() const;
    std::string Bytes() const { return ResolveOffsets(Text()); }
    // The bytes with the first From of the marked text replaced by To.
    std::string BytesWith(std::string_view From, std::string_view To) const;
};

// A small document: catalog 1, page-tree root 2 with /Count PageCount and
// Kids 3 .. 2 + PageCount, each a leaf /Page with a 612 x 792 media box.
TPdfText SimpleDocument(int PageCount);

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(std::string_view Name) const { return FPath + "/" + std::string(Name); }
    // Names of the entries of the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string FPath;
};

void WriteFile(const std::string& Name, std::string_view Bytes);
std::string ReadFile(const std::string& Name);

struct TToolResult {
    int ExitCode = -1;
    std::string Output; // stdout
    std::string Errors; // stderr
};
// Runs a program (searched in PATH) with arguments, never through a shell.
TToolResult RunTool(const std::vector<std::string>& Arguments);
// True when the program can be found in PATH.
bool HaveTool(const std::string& Name);

// The rotation each page of File shows, in page order, as qpdf reads it: the
// page's own /Rotate or the nearest ancestor's, 0 when there is none, brought
// into 0 to 270. An encrypted file is opened with Password.
std::vector<int> EffectiveRotations(const std::string& File, const std::string& Password = "");

// The PDF files in Folder, sorted by name; those whose name says
// "encrypted" only WithEncrypted.
std::vector<std::string> PdfFilesIn(const std::string& Folder, bool WithEncrypted = true);

// The intact file a damaged one of the modern corpus was made from (see
// make-modern-corpus), which qpdf reads without repairs; any other file
// itself.
std::string IntactModernCorpusFile(const std::string& File);

} // namespace quirla::test
