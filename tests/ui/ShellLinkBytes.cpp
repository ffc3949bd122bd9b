/*
 * Writes TShellLink as little-endian shell link bytes: a 0x4C-byte header holding the class ID and
 * flags, then each optional block whose flag bit is set. Those blocks are the ID list, LinkInfo,
 * and counted strings for the name and the relative path. U16, U32 and Utf16 are the little-endian
 * building blocks, which tests also use to patch single fields. LinkInfo places its strings one
 * after another and records their offsets as it goes.
 */
#include "ShellLinkBytes.h"

#include <QString>

namespace quirla::test {

std::string U16(uint16_t Value) {
    return {char(Value & 0xFF), char(Value >> 8)};
}

std::string U32(uint32_t Value) {
    return U16(uint16_t(Value & 0xFFFF)) + U16(uint16_t(Value >> 16));
}

std::string Utf16(const std::string& Utf8) {
    std::string Bytes;
    for (char16_t Unit : QString::fromStdString(Utf8).toStdU16String())
        Bytes += U16(Unit);
    return Bytes;
}

namespace {

std::string LinkInfo(const TShellLink& Link) {
    const bool WithUnicode = Link.LocalBasePathUnicode.has_value();
    // 0x24 adds the two Unicode offset fields to the 0x1C header, so they exist only when a
    // Unicode base path is set.
    const uint32_t HeaderSize = WithUnicode ? 0x24 : 0x1C;
    // Body: a minimal VolumeID, then the strings; offsets count from the
    // start of the block.
    std::string Body;
    // Returns where the bytes start, counted from the start of the block. With header 0x1C, the
    // 17-byte VolumeID lands at 0x1C and the base path at 0x2D.
    const auto Place = [&](const std::string& Bytes) {
        const uint32_t Offset = HeaderSize + uint32_t(Body.size());
        Body += Bytes;
        return Offset;
    };
    uint32_t VolumeID = 0, Base = 0, Suffix = 0, BaseUnicode = 0, SuffixUnicode = 0;
    if (!Link.NetworkOnly) {
        VolumeID = Place(U32(0x11) + U32(3) + U32(0) + U32(0x10) + std::string(1, '\0'));
        Base = Place(Link.LocalBasePath.value_or("") + std::string(1, '\0'));
    }
    Suffix = Place(Link.CommonPathSuffix + std::string(1, '\0'));
    if (WithUnicode) {
        BaseUnicode = Place(Utf16(*Link.LocalBasePathUnicode) + U16(0));
        if (Link.CommonPathSuffixUnicode)
            SuffixUnicode = Place(Utf16(*Link.CommonPathSuffixUnicode) + U16(0));
    }
    // The first field is the whole block's size, header and body together.
    std::string Header = U32(HeaderSize + uint32_t(Body.size())) + U32(HeaderSize) +
                         U32(Link.NetworkOnly ? 2 : 1) + U32(VolumeID) + U32(Base) + U32(0) +
                         U32(Suffix);
    if (WithUnicode)
        Header += U32(BaseUnicode) + U32(SuffixUnicode);
    return Header + Body;
}

// The count is in characters: UTF-16 units when Unicode, otherwise bytes. "説明" gives a count of 2
// followed by 4 bytes.
std::string Counted(const std::string& Utf8, bool Unicode) {
    const std::string Units = Unicode ? Utf16(Utf8) : Utf8;
    return U16(uint16_t(Unicode ? Units.size() / 2 : Units.size())) + Units;
}

} // namespace

std::string TShellLink::Bytes() const {
    // LinkInfo is written when any local path is set or NetworkOnly holds.
    const bool WithLinkInfo = LocalBasePath || LocalBasePathUnicode || NetworkOnly;
    const uint32_t Flags = (IDList ? 1u : 0) | (WithLinkInfo ? 2u : 0) | (Name ? 4u : 0) |
                           (RelativePath ? 8u : 0) | (Unicode ? 0x80u : 0);
    static const unsigned char ClassID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // 4 + 16 + 4 + 4 + 48 bytes make up the 0x4C header that the reader checks first.
    std::string Bytes = U32(0x4C) + std::string(reinterpret_cast<const char*>(ClassID), 16) +
                        U32(Flags) + U32(0x20) + std::string(48, '\0');
    if (IDList)
        Bytes += U16(uint16_t(IDList->size())) + *IDList;
    if (WithLinkInfo)
        Bytes += LinkInfo(*this);
    if (Name)
        Bytes += Counted(*Name, Unicode);
    if (RelativePath)
        Bytes += Counted(*RelativePath, Unicode);
    return Bytes;
}

} // namespace quirla::test
