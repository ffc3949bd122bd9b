#include "ObjectReader.h"

#include "Exceptions.h"

#include <algorithm>
#include <cctype>

namespace quirla {

namespace {

// A value nested deeper than this is refused: the reader recurses, and a
// file of a few kilobytes of "[" would otherwise exhaust the stack.
constexpr int MaxDepth = 64;
// One call reads at most this many values and string bytes, so that a
// hostile dictionary cannot make us hold a copy of the file in memory; the
// structural objects of real files stay far below.
constexpr int64_t MaxValues = 1 << 20;
constexpr size_t MaxStringText = 1 << 20;

bool IsDelimiter(uint8_t B) {
    return B == '(' || B == ')' || B == '<' || B == '>' || B == '[' || B == ']' || B == '{' ||
           B == '}' || B == '/' || B == '%';
}

bool IsRegular(uint8_t B) {
    return !IsPdfWhiteSpace(B) && !IsDelimiter(B);
}

[[noreturn]] void SyntaxError() {
    throw Exception("PDFの構文が正しくありません。");
}

class TValueReader {
public:
    explicit TValueReader(TFileStream& Stream, std::initializer_list<std::string_view> Keys = {})
        : FStream(Stream), FKeys(Keys) {}

    TPDFValue Read(int Depth) {
        if (Depth > MaxDepth || ++FValues > MaxValues)
            SyntaxError();
        SkipSpacesAndComments();
        TPDFValue Value;
        Value.Begin = FStream.Position();
        const uint8_t B = Peek();
        if (B == '/') {
            FStream.ReadByte();
            Value.Type = TPDFValue::TType::Name;
            Value.Text = ReadRegularRun();
        } else if (B == '(') {
            Value.Type = TPDFValue::TType::String;
            ReadLiteralString(Value.Text);
        } else if (B == '<') {
            FStream.ReadByte();
            if (Peek() == '<') {
                FStream.ReadByte();
                Value.Type = TPDFValue::TType::Dictionary;
                ReadDictionary(Value, Depth);
            } else {
                Value.Type = TPDFValue::TType::String;
                ReadHexString(Value.Text);
            }
        } else if (B == '[') {
            FStream.ReadByte();
            Value.Type = TPDFValue::TType::Array;
            for (;;) {
                SkipSpacesAndComments();
                if (Peek() == ']') {
                    FStream.ReadByte();
                    break;
                }
                TPDFValue Item = Read(Depth + 1);
                if (!FDropping)
                    Value.Items.push_back(std::move(Item));
            }
        } else if (IsRegular(B)) {
            ReadWord(Value);
        } else {
            SyntaxError();
        }
        Value.End = FStream.Position();
        return Value;
    }

private:
    uint8_t Peek() {
        const uint8_t B = FStream.ReadByte();
        FStream.Seek(FStream.Position() - 1);
        return B;
    }

    void SkipSpacesAndComments() {
        for (;;) {
            const uint8_t B = FStream.ReadByte();
            if (B == '%') {
                uint8_t C;
                while (FStream.ReadByteCounted(C) && C != '\r' && C != '\n') {
                }
            } else if (!IsPdfWhiteSpace(B)) {
                FStream.Seek(FStream.Position() - 1);
                return;
            }
        }
    }

    std::string ReadRegularRun() {
        std::string Text;
        uint8_t B;
        while (FStream.ReadByteCounted(B)) {
            if (!IsRegular(B)) {
                FStream.Seek(FStream.Position() - 1);
                break;
            }
            if (Text.size() >= MaxStringText)
                SyntaxError();
            Text.push_back(char(B));
        }
        return Text;
    }

    void Keep(std::string& Text, uint8_t B) {
        if (Text.size() >= MaxStringText)
            SyntaxError();
        Text.push_back(char(B));
    }

    // Balanced parentheses; a backslash escapes the byte after it.
    void ReadLiteralString(std::string& Text) {
        int Depth = 0;
        do {
            const uint8_t B = FStream.ReadByte();
            Keep(Text, B);
            if (B == '\\')
                Keep(Text, FStream.ReadByte());
            else if (B == '(')
                ++Depth;
            else if (B == ')')
                --Depth;
        } while (Depth > 0);
    }

    // Called after "<": hexadecimal digits and white space up to ">".
    void ReadHexString(std::string& Text) {
        Text.assign(1, '<');
        for (;;) {
            const uint8_t B = FStream.ReadByte();
            Keep(Text, B);
            if (B == '>')
                return;
            if (!std::isxdigit(B) && !IsPdfWhiteSpace(B))
                SyntaxError();
        }
    }

    // Called after "<<": keys and values up to ">>".
    void ReadDictionary(TPDFValue& Value, int Depth) {
        for (;;) {
            SkipSpacesAndComments();
            const uint8_t B = FStream.ReadByte();
            if (B == '>') {
                if (FStream.ReadByte() != '>')
                    SyntaxError();
                return;
            }
            if (B != '/')
                SyntaxError();
            std::string Key = ReadRegularRun();
            // A value of the outermost dictionary whose key is not wanted is
            // read all the same, and must be valid, but nothing of it is kept.
            const bool Drop = !FDropping && Depth == 0 && FKeys.size() != 0 &&
                              std::find(FKeys.begin(), FKeys.end(), Key) == FKeys.end();
            FDropping = FDropping || Drop;
            TPDFValue Item = Read(Depth + 1);
            if (Drop)
                FDropping = false;
            else if (!FDropping)
                Value.Entries.push_back({std::move(Key), std::move(Item)});
        }
    }

    // A number, a keyword (true, false, null), or a reference "n g R",
    // which needs a look at the two words after a non-negative integer.
    void ReadWord(TPDFValue& Value) {
        const std::string Word = ReadRegularRun();
        if (Word == "true" || Word == "false") {
            Value.Type = TPDFValue::TType::Boolean;
            Value.Integer = Word == "true";
            return;
        }
        if (Word == "null")
            return;
        if (!ParseInteger(Word, Value.Integer)) {
            if (!IsReal(Word))
                SyntaxError();
            Value.Type = TPDFValue::TType::Real;
            Value.Text = Word;
            return;
        }
        Value.Type = TPDFValue::TType::Integer;
        if (Value.Integer < 0 || Word[0] == '+')
            return;
        const int64_t After = FStream.Position();
        try {
            SkipSpacesAndComments();
            int64_t Generation;
            if (ParseInteger(ReadRegularRun(), Generation) && Generation >= 0 &&
                Generation <= 65535) {
                SkipSpacesAndComments();
                if (ReadRegularRun() == "R") {
                    Value.Type = TPDFValue::TType::Reference;
                    Value.Generation = int32_t(Generation);
                    return;
                }
            }
        } catch (const EReadError&) {
            // The file ends after the number: it is just a number.
        }
        FStream.Seek(After);
    }

    static bool ParseInteger(const std::string& Word, int64_t& Value) {
        size_t I = Word[0] == '+' || Word[0] == '-' ? 1 : 0;
        if (I == Word.size() || Word.size() - I > 18)
            return false;
        int64_t Result = 0;
        for (; I < Word.size(); ++I) {
            if (Word[I] < '0' || Word[I] > '9')
                return false;
            Result = Result * 10 + (Word[I] - '0');
        }
        Value = Word[0] == '-' ? -Result : Result;
        return true;
    }

    static bool IsReal(const std::string& Word) {
        size_t I = Word[0] == '+' || Word[0] == '-' ? 1 : 0;
        bool Digits = false, Point = false;
        for (; I < Word.size(); ++I) {
            if (Word[I] >= '0' && Word[I] <= '9')
                Digits = true;
            else if (Word[I] == '.' && !Point)
                Point = true;
            else
                return false;
        }
        return Digits;
    }

    TFileStream& FStream;
    int64_t FValues = 0;
    // The keys of the outermost dictionary whose values are kept (all when
    // empty), and whether the value being read is one that is dropped.
    std::initializer_list<std::string_view> FKeys;
    bool FDropping = false;
};

} // namespace

TPDFValue::TPDFValue() = default;
TPDFValue::~TPDFValue() = default;
TPDFValue::TPDFValue(const TPDFValue&) = default;
TPDFValue::TPDFValue(TPDFValue&&) noexcept = default;
TPDFValue& TPDFValue::operator=(const TPDFValue&) = default;
TPDFValue& TPDFValue::operator=(TPDFValue&&) noexcept = default;

const TPDFValue* TPDFValue::Find(std::string_view Key) const {
    if (Type != TType::Dictionary)
        return nullptr;
    for (const auto& [Name, Value] : Entries)
        if (Name == Key)
            return &Value;
    return nullptr;
}

TPDFValue ReadPDFValue(TFileStream& Stream) {
    return TValueReader(Stream).Read(0);
}

TPDFValue ReadPDFValue(TFileStream& Stream, std::initializer_list<std::string_view> Keys) {
    return TValueReader(Stream, Keys).Read(0);
}

} // namespace quirla
