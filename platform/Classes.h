// Small general-purpose classes the engine is built from: the persistent-object
// base, a list of byte strings and a bit set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quirla {

// Base of the engine's non-visual classes; it only makes their destructors virtual.
class TPersistent {
public:
    virtual ~TPersistent() = default;
};

// An unsorted list of byte strings whose indexed access raises EListError
// outside the list instead of reading past it.
// The message of an index outside a list.
std::string ListIndexMessage(int32_t Index);

class TStringList {
public:
    void Add(std::string Text) { FItems.push_back(std::move(Text)); }
    int32_t Count() const { return int32_t(FItems.size()); }
    const std::string& Strings(int32_t Index) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::string> FItems;
};

// A bit set of a given size, all bits clear when it grows.
class TBits {
public:
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Size);
    bool Bit(int32_t Index) const {
        return (FWords[size_t(Index) >> 6] >> (unsigned(Index) & 63)) & 1;
    }
    void SetBit(int32_t Index) {
        FWords[size_t(Index) >> 6] |= uint64_t(1) << (unsigned(Index) & 63);
    }

private:
    int32_t FSize = 0;
    std::vector<uint64_t> FWords;
};

} // namespace quirla
