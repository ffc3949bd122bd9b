#include "Classes.h"

#include "Exceptions.h"

namespace quirla {

std::string ListIndexMessage(int32_t Index) {
    return "リストのインデックスが範囲を超えています。(" + std::to_string(Index) + ")";
}

const std::string& TStringList::Strings(int32_t Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(ListIndexMessage(Index));
    return FItems[size_t(Index)];
}

void TBits::SetSize(int32_t Size) {
    if (Size < 0)
        Size = 0;
    const size_t Words = (size_t(Size) + 63) / 64;
    // Shrinking must clear the bits beyond the new end, so that growing again
    // gives clear bits as promised.
    FWords.resize(Words, 0);
    if (Size % 64 != 0 && !FWords.empty())
        FWords.back() &= (uint64_t(1) << (Size % 64)) - 1;
    FSize = Size;
}

} // namespace quirla
