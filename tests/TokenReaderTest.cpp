// The token reader: bytes in, tokens and positions out.
#include "Exceptions.h"
#include "PDFAnalyst.h"

#include <gtest/gtest.h>

using namespace quirla;

namespace {

// Reads tokens until the end of the file and returns "token@end" for each,
// where end is the position just after the token.
std::vector<std::string> TokensWithEnds(std::string_view Bytes) {
    // The loop has no exit of its own: it ends when ReadToken throws EReadError at the end of the
    // bytes. A token that runs up to the last byte is therefore never collected, which is why
    // every case below ends with a blank.
    auto Stream = TFileStream::FromBytes(Bytes);
    std::vector<std::string> Result;
    std::string Token;
    try {
        for (;;) {
            const size_t Length = ReadToken(*Stream, Token);
            // Position minus the token's length is its first byte.
            const int64_t Start = Stream->Position() - int64_t(Length);
            EXPECT_EQ(Bytes.substr(size_t(Start), Length), Token);
            // For "1 0 obj\n<< ", obj fills bytes 4 to 6, so it is recorded as obj@7; the blank
            // after a token is left unread.
            Result.push_back(Token + "@" + std::to_string(Stream->Position()));
        }
    } catch (const EReadError&) {
    }
    return Result;
}

} // namespace

// Only space, CR and LF separate tokens here. A name starts with its slash and runs to white space
// or any delimiter, and a slash directly before a delimiter or white space is a token of one byte,
// as "//A " shows.
TEST(ReadToken, SplitsBytesIntoTokens) {
    struct Case {
        const char* Name;
        std::string Bytes; // a final blank lets the last token end
        std::vector<std::string> Tokens;
    } Cases[] = {
        {"object header then dictionary", "1 0 obj\n<< ", {"1@1", "0@3", "obj@7", "<@9", "<@10"}},
        {"names end at the next slash",
         "<</Type/Page/Rotate 90>> ",
         {"<@1", "<@2", "/Type@7", "/Page@12", "/Rotate@19", "90@22", ">@23", ">@24"}},
        {"array", "[612 792] ", {"[@1", "612@4", "792@8", "]@9"}},
        {"reference", "/Length 12 0 R ", {"/Length@7", "12@10", "0@12", "R@14"}},
        {"comment start is a token of its own", "1.4%comment ", {"1.4@3", "%@4", "comment@11"}},
        {"a lone slash", "//A ", {"/@1", "/A@3"}},
        {"lone slash before white space", "/ x ", {"/@1", "x@3"}},
        {"TAB, form feed and NUL are regular",
         std::string("1\t0 \f\0x ", 8),
         {"1\t0@3", std::string("\f\0x@7", 5)}},
        {"braces are regular", "{abc} ", {"{abc}@5"}},
        {"CR and LF are white space", "\r\n a\rb\nc ", {"a@4", "b@6", "c@8"}},
        {"every delimiter but the slash stands alone",
         "()<>[]% ",
         {"(@1", ")@2", "<@3", ">@4", "[@5", "]@6", "%@7"}},
        {"bytes from 0x80 up are regular", "\x82\xa0/\xff ", {"\x82\xa0@2", "/\xff@4"}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(TokensWithEnds(C.Bytes), C.Tokens) << C.Name;
}

// Running out of bytes raises both when a token reaches the last byte and when only white space is
// left, so ReadToken never returns an unended token.
TEST(ReadToken, ATokenRunningToTheLastByteRaises) {
    auto Stream = TFileStream::FromBytes("  endobj");
    std::string Token;
    EXPECT_THROW(ReadToken(*Stream, Token), EReadError);
    auto Spaces = TFileStream::FromBytes(" \r\n");
    EXPECT_THROW(ReadToken(*Spaces, Token), EReadError);
}

// The whole run of 3 × MaxTokenLength digits is consumed and counted in the return value, but
// Token keeps only MaxTokenLength bytes. The stream stops before the blank, so the next read
// starts cleanly at R.
TEST(ReadToken, AnOverlongTokenIsConsumedWholeButKeptShort) {
    const std::string Long(MaxTokenLength * 3, '7');
    auto Stream = TFileStream::FromBytes(Long + " R ");
    std::string Token;
    EXPECT_EQ(ReadToken(*Stream, Token), Long.size());
    EXPECT_EQ(Token.size(), MaxTokenLength);
    EXPECT_EQ(Stream->Position(), int64_t(Long.size()));
    ReadToken(*Stream, Token);
    EXPECT_EQ(Token, "R");
}

// SkipSpaces passes bytes 0 to 3 and stops on x; SkipLine then goes through the comment to the CR
// at byte 14 and stops just after it.
TEST(SkipSpacesAndLine, StopWhereTheyShould) {
    auto Stream = TFileStream::FromBytes(" \r\n x% comment\r\nnext");
    SkipSpaces(*Stream);
    EXPECT_EQ(Stream->Position(), 4);
    SkipLine(*Stream);
    EXPECT_EQ(Stream->Position(), 15); // the CR is consumed, the LF is left
    EXPECT_EQ(Stream->ReadByte(), '\n');
    auto Endless = TFileStream::FromBytes("no line end");
    EXPECT_THROW(SkipLine(*Endless), EReadError);
}

// The stream starts just past the opening parenthesis. Unlike ReadToken, SkipString raises nothing
// when the bytes run out and stops at the end.
TEST(SkipString, StopsAfterTheClosingParenthesis) {
    struct Case {
        const char* Name;
        std::string Body; // the bytes after the opening parenthesis
        int64_t End;      // position afterwards
    } Cases[] = {
        {"plain", "abc)x", 4},
        {"escaped parenthesis", "\\))x", 3},
        {"escaped backslash", "\\\\)x", 3},
        {"octal escape of two digits", "\\12)x", 4},
        {"octal escape of three digits", "\\123)x", 5},
        {"a backslash after one digit is dropped", "\\1\\))", 4},
        {"nested parentheses are not counted", "a(b)c)", 4},
        {"backslash CR LF continues after the LF", "\\\r\n)x", 4},
        {"backslash CR then a parenthesis closes", "\\\r)x", 3},
        {"backslash LF continues", "\\\n)x", 3},
        {"never closed stops at the end", "abc\\", 4},
        {"ends inside an octal escape", "\\1", 2},
    };
    // For the three-digit escape, the backslash and digits fill bytes 0 to 3 and the parenthesis
    // at byte 4 closes, so the position is 5.
    for (const Case& C : Cases) {
        auto Stream = TFileStream::FromBytes(C.Body);
        EXPECT_NO_THROW(SkipString(*Stream)) << C.Name;
        EXPECT_EQ(Stream->Position(), C.End) << C.Name;
    }
}

// The header "N G obj" is consumed, then white space and comment lines, stopping at the body.
// After a comment line ended by CR LF it stops on the LF at 15, as SkipLine does.
TEST(SkipObjectHeader, LeavesThePositionAtTheBody) {
    struct Case {
        const char* Name;
        const char* Bytes;
        int64_t End;
    } Cases[] = {
        {"dictionary on the next line", "1 0 obj\n<< >>", 8},
        {"dictionary right after obj", "1 0 obj<< >>", 7},
        {"comment on the header line", "1 0 obj % note\n<<", 15},
        {"comment on the next line", "1 0 obj\n% note\r\n<<", 15}, // on the LF of CR LF
        {"a number body", "12 0 obj 7 endobj", 9},
    };
    for (const Case& C : Cases) {
        auto Stream = TFileStream::FromBytes(C.Bytes);
        SkipObjectHeader(*Stream);
        EXPECT_EQ(Stream->Position(), C.End) << C.Name;
    }
}

TEST(ReadToken, TokensAcrossBufferRefillsMatchAByteByByteReading) {
    // A text of every kind of token, long enough that many of them straddle
    // the edges of the stream's read buffer; the tokens and their ends must
    // be what the byte rules give.
    std::string Text;
    const char* Pieces[] = {"/Name", "123",  " ",  "\r\n",   "[",  "<<", ">>", "/",     "//A", "(",
                            "%",     "x\t0", "{}", "endobj", "  ", "\n", "R",  "/Kids", "]"};
    // Mixing the index as (I * 7 + I / 3) modulo the 19 pieces varies each piece's neighbours, so
    // pieces meet in many combinations and at many distances from a refill.
    for (size_t I = 0; Text.size() < 300000; ++I)
        Text += Pieces[(I * 7 + I / 3) % (sizeof Pieces / sizeof *Pieces)];
    // The final blank lets the last piece end as a token instead of raising.
    Text += " ";

    auto IsWhite = [](char C) { return C == '\n' || C == '\r' || C == ' '; };
    auto IsDelimiter = [](char C) {
        return std::string_view("%()/<>[]").find(C) != std::string_view::npos;
    };
    std::vector<std::string> Expected;
    for (size_t I = 0; I < Text.size();) {
        if (IsWhite(Text[I])) {
            ++I;
            continue;
        }
        size_t End = I + 1;
        // A delimiter other than the slash is a token of one byte. A slash or a regular byte
        // extends over the regular bytes that follow, so "//A" gives "/" and then "/A".
        if (!IsDelimiter(Text[I]) || Text[I] == '/')
            while (End < Text.size() && !IsWhite(Text[End]) && !IsDelimiter(Text[End]))
                ++End;
        if (End < Text.size()) // a token running to the last byte is never returned
            Expected.push_back(Text.substr(I, End - I) + "@" + std::to_string(End));
        I = End;
    }
    EXPECT_EQ(TokensWithEnds(Text), Expected);
}
