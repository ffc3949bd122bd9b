// Number conversions shared by every reader of PDF text and of user input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quirla {

// Converts the whole text to a signed 32-bit integer: optional leading blanks,
// an optional sign, then decimal digits up to the end. Anything else (an
// empty text, a stray byte, a value outside 32 bits) gives Default, which the
// caller therefore cannot tell from a text equal to Default.
int32_t StrToIntDef(std::string_view Text, int32_t Default);

// As StrToIntDef, but a text that is not an integer raises EConvertError.
int32_t StrToInt(std::string_view Text);

// Number * Numerator / Denominator with a 64-bit intermediate product, rounded
// to the nearest integer with halves away from zero; -1 when Denominator is 0
// or the result does not fit 32 bits.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);

} // namespace quirla
