// Shell link (".lnk") files built in the tests from Microsoft's published
// Shell Link binary format: the 76-byte header, an optional ID list, an
// optional LinkInfo block and the counted strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quirla::test {

struct TShellLink {
    std::optional<std::string> IDList; // raw bytes after the 2-byte size
    // LinkInfo with VolumeIDAndLocalBasePath when LocalBasePath is set; the
    // Unicode forms make its header 0x24 bytes long.
    std::optional<std::string> LocalBasePath;           // ANSI bytes
    std::string CommonPathSuffix;                       // ANSI bytes
    std::optional<std::string> LocalBasePathUnicode;    // UTF-8, written as UTF-16LE
    std::optional<std::string> CommonPathSuffixUnicode; // UTF-8, written as UTF-16LE
    bool NetworkOnly = false;                // LinkInfo of a network share: no local base path
    std::optional<std::string> Name;         // NAME_STRING, UTF-8
    std::optional<std::string> RelativePath; // RELATIVE_PATH, UTF-8
    bool Unicode = true;                     // IsUnicode: string data as UTF-16LE

    std::string Bytes() const;
};

// Little-endian integers and strings as the format writes them.
std::string U16(uint16_t Value);
std::string U32(uint32_t Value);
std::string Utf16(const std::string& Utf8);

} // namespace quirla::test
