// A small reader of PDF values for the structural objects the engine must
// understand (trailers, cross-reference and object stream dictionaries,
// encryption dictionaries): numbers, names, references, strings, arrays and
// dictionaries. It follows the format's own syntax, with all six white-space
// bytes and comments, unlike the token reader, which keeps the classic
// reader's narrower rules. Strings are kept as the raw text that stands in
// the file, never decoded; page content is never read with it.
#pragma once

#include "FileStream.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quirla {

struct TPDFEntry;

struct TPDFValue {
    // Out of line: the members hold TPDFValue itself, which is complete only
    // after the struct ends, and clang instantiates inline special members
    // of those vectors at once.
    TPDFValue();
    ~TPDFValue();
    TPDFValue(const TPDFValue&);
    TPDFValue(TPDFValue&&) noexcept;
    TPDFValue& operator=(const TPDFValue&);
    TPDFValue& operator=(TPDFValue&&) noexcept;

    enum class TType { Null, Boolean, Integer, Real, Name, String, Reference, Array, Dictionary };
    TType Type = TType::Null;
    // Integer and Boolean (1 for true); a reference's object number.
    int64_t Integer = 0;
    int32_t Generation = 0; // a reference's generation
    // Name: the name without its slash, as written (no #xx decoding).
    // String: the raw text with its delimiters. Real: the number as written.
    std::string Text;
    std::vector<TPDFValue> Items;   // Array
    std::vector<TPDFEntry> Entries; // Dictionary, in file order
    // Where the value's text begins and ends in the stream it was read from.
    int64_t Begin = 0;
    int64_t End = 0;

    // The value of Key in a dictionary (the first, if a key repeats); null
    // when there is none or this is no dictionary.
    const TPDFValue* Find(std::string_view Key) const;
    bool IsInteger() const { return Type == TType::Integer; }
};

// One key of a dictionary and its value.
struct TPDFEntry {
    std::string Key;
    TPDFValue Value;
};

// Reads the value that begins at the stream's next token and leaves the
// position just after it. A reference "n g R" is one value. Raises
// Exception("PDFの構文が正しくありません。") for text that is no value, and
// EReadError where the file ends inside one.
TPDFValue ReadPDFValue(TFileStream& Stream);
// The same, keeping of a dictionary only the entries of Keys: every other
// value is read, and raises as it would, but is not kept. A catalog's page
// labels or outlines can hold thousands of values that a reader looking for
// one key has no use for.
TPDFValue ReadPDFValue(TFileStream& Stream, std::initializer_list<std::string_view> Keys);

// True for the bytes the format counts as white space.
inline bool IsPdfWhiteSpace(uint8_t B) {
    return B == ' ' || B == '\n' || B == '\r' || B == '\t' || B == '\f' || B == '\0';
}

} // namespace quirla
