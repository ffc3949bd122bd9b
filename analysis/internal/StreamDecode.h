// Undoing the filters of the streams the modern reader must read itself:
// cross-reference streams and object streams. Only Flate (through zlib) and
// its PNG and TIFF predictors; any other filter is refused.
#pragma once

#include "Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quirla {

// A refusal of the modern reader that rebuilding the object table cannot
// cure: a filter it does not read, or a bound against hostile input.
class ERefusal : public Exception {
public:
    using Exception::Exception;
};

// The inflated bytes of zlib data; raises Exception when the data is not
// zlib data, ERefusal when it would inflate past Limit bytes. Data cut short
// gives what inflated before the cut.
std::string Inflate(std::string_view Data, size_t Limit);

// What /DecodeParms says about a predictor.
struct TPredictor {
    int64_t Predictor = 1; // 1 none, 2 TIFF, 10 to 15 PNG
    int64_t Colors = 1;
    int64_t BitsPerComponent = 8;
    int64_t Columns = 1;
};

// Undoes the predictor on Data; raises Exception for parameters out of
// bounds. A last PNG row cut short is dropped.
std::string UndoPredictor(const std::string& Data, const TPredictor& Parameters);

class TFileStream;
// Called just after the keyword "stream": passes over its line end (CR LF,
// LF, or a lone CR).
void SkipStreamLineEnd(TFileStream& Stream);

} // namespace quirla
