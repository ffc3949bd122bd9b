// Test helpers for the modern reader: files whose cross-reference section
// is a stream and whose objects may live in an object stream, built from
// readable object text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirla::test {

// The zlib data of Bytes.
std::string Flate(std::string_view Bytes);

struct TModernPdf {
    std::string Version = "1.5";
    struct TObject {
        int ID;
        std::string Body; // between "ID 0 obj\n" and "\nendobj"
        bool InObjectStream = false;
    };
    std::vector<TObject> Objects;
    // The number of the one object stream that holds the objects marked for
    // it, written after the top-level objects.
    int ObjectStream = 90;
    // Entries placed first in the object stream's dictionary, so that they
    // win over the usual ones; and, when not empty, the text that replaces
    // the stream's header of numbers and offsets.
    std::string ObjectStreamEntries;
    std::string ObjectStreamHeader;
    int Root = 1;
    std::string Trailer; // further entries of the stream's dictionary
    // FlatePngEachFilter: the rows take the five PNG filters in turn.
    enum class TEncoding { Plain, Flate, FlatePng, FlatePngEachFilter, FlateTiff };
    TEncoding Xref = TEncoding::Plain;

    // The file; the cross-reference stream is object ObjectStream + 1, with
    // /W [1 4 2] and a row for every number up to its own.
    std::string Bytes() const;
};

// A small document whose catalog 1, page-tree root 2 (/Count PageCount)
// and leaf pages 3 .. 2 + PageCount all live in object stream 90.
TModernPdf CompressedDocument(int PageCount);

} // namespace quirla::test
