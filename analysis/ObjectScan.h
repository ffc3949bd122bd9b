// The token loop that every reader of a whole object shares: it passes over
// comments, literal strings and stream data, so that an "endobj" or a key
// inside them never counts, and it ends at "endobj".
#pragma once

#include "PDFAnalyst.h"

namespace quirla {

// Called just after the keyword "stream": passes over the line end after the
// keyword (CR LF, LF or CR) and then Length bytes of stream data, which are
// never read. A negative Length counts as 0, so a scan never moves backwards.
inline void SkipStreamData(TFileStream& Stream, int32_t Length) {
    if (Stream.ReadByte() == '\r')
        Stream.ReadByte();
    if (Length > 0)
        Stream.Seek(Stream.Position() + Length);
}

// Scans from the stream's position to "endobj" (consumed). Every token that
// is not "%", "(", "/Length", "stream" or "endobj" goes to Handler, which
// returns false to end the scan early. The last "/Length" before "stream"
// gives the length of the stream data.
template <typename THandler>
void ScanObject(TPDFAnalyst& Analyst, TFileStream& Stream, std::string& Token, THandler&& Handler) {
    // Compared as views, so that tokens of another length cost no memcmp.
    using namespace std::string_view_literals;
    int32_t StreamLength = 0;
    for (;;) {
        ReadToken(Stream, Token);
        if (Token == "%"sv)
            SkipLine(Stream);
        else if (Token == "("sv)
            SkipString(Stream);
        else if (Token == "/Length"sv)
            StreamLength = Analyst.ReadIntegerValue(Stream);
        else if (Token == "stream"sv)
            SkipStreamData(Stream, StreamLength);
        else if (Token == "endobj"sv)
            return;
        else if (!Handler(Token))
            return;
    }
}

} // namespace quirla
