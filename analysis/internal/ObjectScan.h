// The token loop that every reader of a whole object shares: it passes over
// comments, literal strings and stream data, so that an "endobj" or a key
// inside them never counts, and it ends at "endobj".
#pragma once

#include "BufferedTokens.h"
#include "PDFAnalyst.h"

#include <type_traits>

namespace quirla {

// How a scan ended: after "endobj", after the token on which the handler
// ended it, or at the first byte of the next object's header (an object
// without "endobj", see TObjectHeaderWatch).
enum class TScanEnd { Endobj, Handler, NextHeader };

// Scans from the stream's position, an object's offset (StartsAtOwnHeader)
// or a place after its header, to "endobj" (consumed) or to the header of
// another object (not consumed).
// Every token that is not "%", "(", "/Length", "stream" or "endobj" goes to
// Handler as a view that is valid until the stream is read again; Handler may
// read on from the token's end, and returns false to end the scan early. The
// last "/Length" before "stream" gives the length of the stream data.
//
// HandlerReads tells whether Handler may read from the stream; a scan whose
// handler never does (measuring an object) saves a check per token.
//
// Keyword, when given, is told of each "%", "(", "/Length" and "stream"
// that the scan acts on itself, which Handler never sees.
//
// References, when given, takes the references "n g R" that lie whole in
// the read buffer in one pass (see PassReferences) while References.Ready():
// References.Take(n) must then do what Handler would do with the three
// tokens n, g and "R", which are no keywords, and go on.
struct TAnyKeyword {
    void operator()(std::string_view) const {}
};
struct TNoReferences {
    static constexpr bool Passes = false;
    bool Ready() const { return false; }
    void Take(int32_t) const {}
};
// For a handler that does nothing with a reference's tokens.
struct TAnyReferences {
    static constexpr bool Passes = true;
    bool Ready() const { return true; }
    void Take(int32_t) const {}
};
template <bool HandlerReads = true, typename THandler, typename TKeyword = TAnyKeyword,
          typename TReferences = TNoReferences>
TScanEnd ScanObject(TPDFAnalyst& Analyst, TFileStream& Stream, bool StartsAtOwnHeader,
                    std::string& Spare, THandler&& Handler, TKeyword&& Keyword = {},
                    TReferences&& References = {}) {
    using namespace std::string_view_literals;
    int32_t StreamLength = 0;
    TObjectHeaderWatch Headers(StartsAtOwnHeader);
    TScanEnd End = TScanEnd::Handler;
    // Acts on one token that ends at TokenEnd; false ends the scan. Only tokens of
    // one, six and seven bytes can be keywords here; the position is set to
    // End only for an action that reads on from there.
    bool Read = false; // the last action read from the stream
    auto Act = [&](std::string_view Token, int64_t TokenStart, int64_t TokenEnd)
        __attribute__((always_inline)) {
        if (Token.size() == 3 && Token == "obj"sv) {
            Read = true;
            if (Headers.EndsHeader(Stream)) {
                Stream.Seek(Headers.HeaderStart());
                End = TScanEnd::NextHeader;
                return false;
            }
            Stream.Seek(TokenEnd);
        }
        Headers.Note(TokenStart);
        constexpr uint32_t KeywordSizes = 1u << 1 | 1u << 6 | 1u << 7;
        if (Token.size() < 32 && (KeywordSizes >> Token.size() & 1)) {
            Read = true;
            Stream.Seek(TokenEnd);
            if (Token == "%"sv) {
                Keyword(Token);
                SkipLine(Stream);
                return true;
            }
            if (Token == "("sv) {
                Keyword(Token);
                SkipString(Stream);
                return true;
            }
            if (Token == "stream"sv) {
                Keyword(Token);
                SkipStreamData(Stream, StreamLength);
                return true;
            }
            if (Token == "endobj"sv) {
                End = TScanEnd::Endobj;
                return false;
            }
            if (Token == "/Length"sv) {
                Keyword(Token);
                StreamLength = Analyst.ReadIntegerValue(Stream);
                return true;
            }
        }
        Read = HandlerReads;
        if (HandlerReads)
            Stream.Seek(TokenEnd);
        const bool Go = Handler(Token);
        if (!Go && !HandlerReads)
            Stream.Seek(TokenEnd); // a scan ends just after its last token
        return Go;
    };
    bool NumbersTried = false; // the number ahead begins no reference
    // Every object of a file is scanned, so the tokens that lie whole in the
    // read buffer are taken from it in one loop; only a token at the buffer's
    // edge, or after an action that read elsewhere, takes the general way.
    for (;;) {
        size_t Count;
        const uint8_t* Bytes = Stream.Buffered(Count);
        const int64_t Base = Stream.Position();
        size_t I = 0;
        bool AtEdge = true;
        size_t First;
        for (; Count != 0;) {
            if constexpr (std::decay_t<TReferences>::Passes) {
                // Tried where a number begins after something else: a
                // reference follows a key, a bracket or another reference,
                // and a run of numbers that is none (a rectangle, say) is
                // tried once.
                while (IsWhiteSpace(Bytes[I]))
                    ++I;
                if (Bytes[I] < '0' || Bytes[I] > '9') {
                    NumbersTried = false;
                } else if (!NumbersTried && References.Ready()) {
                    size_t Starts[2];
                    if (PassReferences(
                            Bytes, Count, I, [&](int32_t ID) { References.Take(ID); }, Starts) !=
                        0) {
                        Headers.Note(Base + int64_t(Starts[0]));
                        Headers.Note(Base + int64_t(Starts[1]));
                        continue;
                    }
                    NumbersTried = true;
                }
            }
            if (!ScanBufferedToken(Bytes, Count, I, First))
                break;
            if (!Act(std::string_view(reinterpret_cast<const char*>(Bytes + First), I - First),
                     Base + int64_t(First), Base + int64_t(I)))
                return End;
            // Go on in this buffer only while the action left the position
            // and the buffer as they were.
            size_t Left;
            if (Read &&
                (Stream.Position() != Base + int64_t(I) || Stream.Buffered(Left) != Bytes + I)) {
                AtEdge = false;
                break;
            }
        }
        if (AtEdge) {
            Stream.Seek(Base + int64_t(I));
            const std::string_view Token = ReadTokenView(Stream, Spare);
            // A token cut at MaxTokenLength has lost where it began.
            const int64_t TokenStart =
                Token.size() < MaxTokenLength ? Stream.Position() - int64_t(Token.size()) : -1;
            if (!Act(Token, TokenStart, Stream.Position()))
                return End;
        }
    }
}

} // namespace quirla
