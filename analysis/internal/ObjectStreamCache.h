// The decoded object streams of one analyser and the in-memory copies of
// their objects handed out by SeekToObject.
#pragma once

#include "FileStream.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quirla {

// One decoded object stream: its data and where each object's text begins
// and ends in it.
struct TDecodedObjectStream {
    int32_t Number = -1;
    std::string Data;
    struct TObject {
        int64_t ID = -1;
        size_t Begin = 0;
        size_t End = 0;
    };
    std::vector<TObject> Objects;
};

// The decoded object streams, newest at the back, within
// limits::MaxCachedObjectStreams bytes; and the copies handed out by
// SeekToObject, the one asked for last at the back.
class TObjectStreamCache {
public:
    std::list<TDecodedObjectStream> Streams;
    // Where each stream in Streams is, by its object number: a file has
    // hundreds of object streams, and every object read looks one up.
    std::unordered_map<int32_t, std::list<TDecodedObjectStream>::iterator> ByNumber;
    size_t Bytes = 0;
    // The stream asked for last, or null: the objects a run reads one after
    // another mostly lie in the same stream.
    const TDecodedObjectStream* Last = nullptr;
    std::list<std::pair<int32_t, std::unique_ptr<TFileStream>>> Held;
};

} // namespace quirla
