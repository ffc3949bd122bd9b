/*
 * Turns decimal text into 32-bit integers and scales an integer by a ratio with rounding.
 * StrToIntDef falls back to a default and StrToInt throws EConvertError, both through TryStrToInt,
 * which accepts leading spaces, one sign and then only digits.
 */
#include "Convert.h"

#include "Exceptions.h"

#include <limits>

namespace quirla {

namespace {

bool TryStrToInt(std::string_view Text, int32_t& Value) {
    size_t I = 0;
    while (I < Text.size() && Text[I] == ' ')
        ++I;
    bool Negative = false;
    if (I < Text.size() && (Text[I] == '+' || Text[I] == '-')) {
        Negative = Text[I] == '-';
        ++I;
    }
    // Empty text, only spaces or a bare sign give false.
    if (I == Text.size())
        return false;
    // Leading zeros change nothing (an xref entry's field has many); up to
    // nine digits cannot overflow and need no checks.
    while (I + 1 < Text.size() && Text[I] == '0')
        ++I;
    if (Text.size() - I <= 9) {
        int32_t Digits = 0;
        for (; I < Text.size(); ++I) {
            // Characters below '0' wrap to huge unsigned values, so one comparison rejects every
            // non-digit.
            const unsigned Digit = unsigned(Text[I]) - '0';
            if (Digit > 9)
                return false;
            Digits = Digits * 10 + int32_t(Digit);
        }
        Value = Negative ? -Digits : Digits;
        return true;
    }
    // Accumulate as a negative number so that INT32_MIN fits.
    int64_t Result = 0;
    for (; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C < '0' || C > '9')
            return false;
        Result = Result * 10 - (C - '0');
        if (Result < int64_t(std::numeric_limits<int32_t>::min()))
            return false;
    }
    // "2147483648" accumulates to -2147483648, and negating it passes the maximum, so it is
    // rejected.
    if (!Negative) {
        Result = -Result;
        if (Result > std::numeric_limits<int32_t>::max())
            return false;
    }
    Value = int32_t(Result);
    return true;
}

} // namespace

int32_t StrToIntDef(std::string_view Text, int32_t Default) {
    int32_t Value;
    return TryStrToInt(Text, Value) ? Value : Default;
}

int32_t StrToInt(std::string_view Text) {
    int32_t Value;
    if (!TryStrToInt(Text, Value))
        throw EConvertError("'" + std::string(Text) + "' は有効な整数値ではありません。");
    return Value;
}

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
    // -1 also reports overflow, and can be a true result.
    if (Denominator == 0)
        return -1;
    const int64_t Product = int64_t(Number) * Numerator;
    const bool Negative = (Product < 0) != (Denominator < 0);
    const uint64_t P = Product < 0 ? uint64_t(-Product) : uint64_t(Product);
    const uint64_t D = Denominator < 0 ? uint64_t(-int64_t(Denominator)) : uint64_t(Denominator);
    // Rounds half away from zero on the magnitudes: MulDiv(5, 1, 2) gives (5 + 1) / 2 = 3, and
    // MulDiv(-5, 1, 2) gives -3.
    const uint64_t Rounded = (P + D / 2) / D;
    // The negative side allows one more, so INT32_MIN fits.
    if (Rounded > uint64_t(std::numeric_limits<int32_t>::max()) + (Negative ? 1 : 0))
        return -1;
    return Negative ? int32_t(-int64_t(Rounded)) : int32_t(Rounded);
}

} // namespace quirla
