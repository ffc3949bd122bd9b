/*
 * Builds test PDFs whose cross-reference section is a stream. Bytes() writes the top-level objects
 * as classic "n 0 obj" blocks and gathers the marked ones into one Flate-compressed object stream.
 * While writing, it notes one row per object number. Those rows are packed as 1-, 4- and 2-byte
 * fields into the cross-reference stream, plain, deflated, or deflated after a PNG or TIFF
 * predictor. CompressedDocument fills a TModernPdf with a page tree that lives wholly in the
 * object stream, and Flate serves both streams.
 */
#include "support/ModernFixtures.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace quirla::test {

// compressBound gives the worst-case size, compress2 at level 9 lowers Size to the real length,
// and the string is then trimmed to it; any zlib failure throws.
std::string Flate(std::string_view Bytes) {
    uLongf Size = compressBound(uLong(Bytes.size()));
    std::string Out(Size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Size,
                  reinterpret_cast<const Bytef*>(Bytes.data()), uLong(Bytes.size()), 9) != Z_OK)
        throw std::runtime_error("compress2");
    Out.resize(Size);
    return Out;
}

std::string TModernPdf::Bytes() const {
    // One cross-reference entry: Type 0 is free, 1 is a byte offset in Second, and 2 is an object
    // stream number in Second with the index inside it in Third.
    struct TRow {
        int Type = 0;
        long long Second = 0;
        int Third = 0;
    };
    // A map keyed by object number, so numbers no object uses come out below as all-zero free
    // rows.
    std::map<int, TRow> Rows;
    std::string Out = "%PDF-" + Version + "\n";
    std::string Header, Bodies;
    int Count = 0;
    for (const TObject& Object : Objects) {
        if (Object.InObjectStream) {
            // Offsets count from the start of the bodies, that is from /First. A first body of 33
            // bytes plus its newline puts the second object at 34.
            Header += std::to_string(Object.ID) + " " + std::to_string(Bodies.size()) + " ";
            Bodies += Object.Body + "\n";
            // Count++ gives each object its index in the stream, in the order of Objects.
            Rows[Object.ID] = {2, ObjectStream, Count++};
            continue;
        }
        // Out.size() is taken before writing, so the row points at the "n 0 obj" line.
        Rows[Object.ID] = {1, (long long)Out.size(), 0};
        Out += std::to_string(Object.ID) + " 0 obj\n" + Object.Body + "\nendobj\n";
    }
    if (Count != 0) {
        // A replacement header changes /First to its own length while the bodies stay where they
        // are.
        if (!ObjectStreamHeader.empty())
            Header = ObjectStreamHeader;
        const std::string Data = Flate(Header + Bodies);
        Rows[ObjectStream] = {1, (long long)Out.size(), 0};
        Out += std::to_string(ObjectStream) + " 0 obj\n<< " + ObjectStreamEntries +
               " /Type /ObjStm /N " + std::to_string(Count) + " /First " +
               std::to_string(Header.size()) + " /Filter /FlateDecode /Length " +
               std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream\nendobj\n";
    }
    // The cross-reference stream takes the number after the object stream; an object with either
    // of these two numbers would have its row replaced.
    const int XrefID = ObjectStream + 1;
    const long long XrefOffset = (long long)Out.size();
    Rows[XrefID] = {1, XrefOffset, 0};
    // Object 0 is the head of the free list with generation 65535.
    Rows[0] = {0, 0, 65535};
    std::string Raw;
    // Every number from 0 to XrefID gets a row, which is why /Size is XrefID + 1.
    for (int N = 0; N <= XrefID; ++N) {
        const TRow Row = Rows.count(N) ? Rows[N] : TRow{};
        Raw.push_back(char(Row.Type));
        // Big-endian, high byte first: offset 300 becomes 00 00 01 2C, and the third field takes
        // two bytes.
        for (int I = 3; I >= 0; --I)
            Raw.push_back(char(Row.Second >> (8 * I) & 0xFF));
        Raw.push_back(char(Row.Third >> 8 & 0xFF));
        Raw.push_back(char(Row.Third & 0xFF));
    }
    std::string Data = Raw, Filter;
    // 7 is the row width 1 + 4 + 2 from /W, repeated as /Columns.
    const size_t Width = 7;
    switch (Xref) {
    case TEncoding::Plain:
        break;
    case TEncoding::Flate:
        Data = Flate(Raw);
        Filter = "/Filter /FlateDecode ";
        break;
    case TEncoding::FlatePng: {
        // PNG "Up": each byte less the byte above it.
        std::string Predicted;
        for (size_t Row = 0; Row < Raw.size(); Row += Width) {
            // Each PNG row starts with its filter-type byte, here 2 (Up); the first row is
            // compared with zeros.
            Predicted.push_back(2);
            for (size_t I = 0; I < Width; ++I)
                Predicted.push_back(char(Raw[Row + I] - (Row ? Raw[Row + I - Width] : 0)));
        }
        Data = Flate(Predicted);
        Filter = "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >> ";
        break;
    }
    case TEncoding::FlatePngEachFilter: {
        // None, Sub, Up, Average, Paeth: each byte less its prediction from
        // the byte to its left, the one above, and the one above that.
        auto Paeth = [](int A, int B, int C) {
            // Paeth picks whichever of A, B and C lies nearest A + B - C, with ties going in that
            // order. A=10, B=20, C=15 gives P=15, and PC=0 picks C.
            const int P = A + B - C, PA = std::abs(P - A), PB = std::abs(P - B),
                      PC = std::abs(P - C);
            return PA <= PB && PA <= PC ? A : PB <= PC ? B : C;
        };
        std::string Predicted;
        for (size_t Row = 0; Row < Raw.size(); Row += Width) {
            // The filter follows the row index: row 0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth, then
            // row 5 None again. Predictor 15 lets each row name its own filter.
            const int Filter = int(Row / Width % 5);
            Predicted.push_back(char(Filter));
            for (size_t I = 0; I < Width; ++I) {
                // The uint8_t casts keep the neighbours in 0..255, so Average and Paeth work on
                // unsigned bytes; the subtraction wraps modulo 256.
                const int Left = I ? uint8_t(Raw[Row + I - 1]) : 0;
                const int Up = Row ? uint8_t(Raw[Row + I - Width]) : 0;
                const int UpLeft = Row && I ? uint8_t(Raw[Row + I - Width - 1]) : 0;
                const int Prediction[] = {0, Left, Up, (Left + Up) / 2, Paeth(Left, Up, UpLeft)};
                Predicted.push_back(char(uint8_t(Raw[Row + I]) - Prediction[Filter]));
            }
        }
        Data = Flate(Predicted);
        Filter = "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 7 >> ";
        break;
    }
    case TEncoding::FlateTiff: {
        // TIFF: each byte less the byte to its left.
        std::string Predicted = Raw;
        // The differences are taken from Raw, not from Predicted, and the first byte of each row
        // stays as it is.
        for (size_t Row = 0; Row < Raw.size(); Row += Width)
            for (size_t I = 1; I < Width; ++I)
                Predicted[Row + I] = char(Raw[Row + I] - Raw[Row + I - 1]);
        Data = Flate(Predicted);
        Filter = "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 7 >> ";
        break;
    }
    }
    // Trailer entries go straight into the stream's dictionary, and startxref points at this
    // object's "n 0 obj" line.
    Out += std::to_string(XrefID) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(XrefID + 1) +
           " /W [1 4 2] /Root " + std::to_string(Root) + " 0 R " + Trailer + " " + Filter +
           "/Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(XrefOffset) + "\n%%EOF\n";
    return Out;
}

// For 100 pages the object stream is 110 and the cross-reference stream 111, so numbers 103 to 109
// get free rows. Every object is marked for the object stream.
TModernPdf CompressedDocument(int PageCount) {
    TModernPdf Pdf;
    // The stream's number (and the cross-reference stream's after it) past
    // the pages'.
    Pdf.ObjectStream = std::max(90, PageCount + 10);
    std::string Kids;
    for (int I = 0; I < PageCount; ++I)
        Kids += std::to_string(3 + I) + " 0 R ";
    Pdf.Objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>", true});
    Pdf.Objects.push_back({2,
                           "<< /Type /Pages /Kids [" + Kids + "] /Count " +
                               std::to_string(PageCount) + " /MediaBox [0 0 612 792] >>",
                           true});
    for (int I = 0; I < PageCount; ++I)
        Pdf.Objects.push_back({3 + I, "<< /Type /Page /Parent 2 0 R >>", true});
    return Pdf;
}

} // namespace quirla::test
