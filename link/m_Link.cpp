#include "m_Link.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quirla {

std::string_view ExtractFileExt(std::string_view FileName) {
    const size_t Dot = FileName.rfind('.');
    const size_t Slash = FileName.rfind('/');
    if (Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash))
        return {};
    return FileName.substr(Dot);
}

bool HasFileExt(std::string_view FileName, std::string_view Ext) {
    const std::string_view Actual = ExtractFileExt(FileName);
    if (Actual.size() != Ext.size())
        return false;
    for (size_t I = 0; I < Ext.size(); ++I) {
        const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        if (Lower(Actual[I]) != Lower(Ext[I]))
            return false;
    }
    return true;
}

namespace {

// A shortcut holds a 76-byte header, an ID list of at most 64 KiB, the
// LinkInfo block and a few counted strings of at most 64 Ki characters. What
// we read lies well inside the first MiB; a larger file named ".lnk" (a
// renamed archive, say) is read no further than that.
constexpr size_t MaxLinkBytes = size_t(1) << 20;

constexpr uint32_t ShellLinkHeaderSize = 0x4C;
// CLSID_ShellLink, 00021401-0000-0000-C000-000000000046, in its byte order
// on disk (the first three groups little-endian).
constexpr unsigned char ShellLinkClassID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags of the header.
constexpr uint32_t HasLinkTargetIDList = 1u << 0;
constexpr uint32_t HasLinkInfo = 1u << 1;
constexpr uint32_t HasName = 1u << 2;
constexpr uint32_t HasRelativePath = 1u << 3;
constexpr uint32_t IsUnicode = 1u << 7;

// LinkInfoFlags, and the LinkInfo header sizes: 0x1C without and 0x24 or
// more with the offsets of the Unicode strings.
constexpr uint32_t VolumeIDAndLocalBasePath = 1u << 0;
constexpr uint32_t MinLinkInfoHeaderSize = 0x1C;
constexpr uint32_t UnicodeLinkInfoHeaderSize = 0x24;

// Thrown inside this file for bytes that end too early or contradict their
// own sizes; ResolveShellLinkBytes turns it into "".
struct TUnreadable {};

// Little-endian reads at absolute offsets, each checked against the end of
// the bytes (or of an enclosing block) before anything is read.
class TLinkBytes {
public:
    explicit TLinkBytes(std::string_view Bytes) : FBytes(Bytes) {}

    size_t Size() const { return FBytes.size(); }

    uint16_t U16(size_t At) const {
        Need(At, 2);
        return uint16_t(Byte(At) | Byte(At + 1) << 8);
    }
    uint32_t U32(size_t At) const {
        Need(At, 4);
        return uint32_t(Byte(At)) | uint32_t(Byte(At + 1)) << 8 | uint32_t(Byte(At + 2)) << 16 |
               uint32_t(Byte(At + 3)) << 24;
    }
    bool Matches(size_t At, const unsigned char* Expected, size_t Count) const {
        Need(At, Count);
        return std::memcmp(FBytes.data() + At, Expected, Count) == 0;
    }
    // A string of single bytes ending in NUL before End.
    std::string AnsiZ(size_t At, size_t End) const {
        std::string Text;
        for (;; ++At) {
            if (At >= End)
                throw TUnreadable();
            Need(At, 1);
            if (Byte(At) == 0)
                return Text;
            Text += char(Byte(At));
        }
    }
    // A string of UTF-16LE units ending in a zero unit before End, as UTF-8.
    std::string UnicodeZ(size_t At, size_t End) const {
        std::u16string Units;
        for (;; At += 2) {
            if (At + 2 > End)
                throw TUnreadable();
            const uint16_t Unit = U16(At);
            if (Unit == 0)
                return Utf8(Units);
            Units += char16_t(Unit);
        }
    }
    // Count characters of single bytes or of UTF-16LE units, as UTF-8, up to
    // the first NUL among them: a path ends there, and a NUL must never reach
    // a file name.
    std::string Counted(size_t At, size_t Count, bool Unicode) const {
        if (!Unicode) {
            Need(At, Count);
            const std::string_view Text = FBytes.substr(At, Count);
            return std::string(Text.substr(0, Text.find('\0')));
        }
        Need(At, Count * 2);
        std::u16string Units;
        for (size_t I = 0; I < Count && U16(At + 2 * I) != 0; ++I)
            Units += char16_t(U16(At + 2 * I));
        return Utf8(Units);
    }

private:
    unsigned Byte(size_t At) const { return static_cast<unsigned char>(FBytes[At]); }
    void Need(size_t At, size_t Count) const {
        if (At > FBytes.size() || Count > FBytes.size() - At)
            throw TUnreadable();
    }
    // An unpaired surrogate names no file: the text counts as unreadable.
    static std::string Utf8(const std::u16string& Units) {
        std::string Text;
        for (size_t I = 0; I < Units.size(); ++I) {
            uint32_t Code = Units[I];
            if (Code >= 0xD800 && Code <= 0xDBFF) {
                if (I + 1 >= Units.size() || Units[I + 1] < 0xDC00 || Units[I + 1] > 0xDFFF)
                    throw TUnreadable();
                Code = 0x10000 + ((Code - 0xD800) << 10) + (Units[++I] - 0xDC00);
            } else if (Code >= 0xDC00 && Code <= 0xDFFF) {
                throw TUnreadable();
            }
            if (Code < 0x80) {
                Text += char(Code);
            } else if (Code < 0x800) {
                Text += char(0xC0 | Code >> 6);
                Text += char(0x80 | (Code & 0x3F));
            } else if (Code < 0x10000) {
                Text += char(0xE0 | Code >> 12);
                Text += char(0x80 | (Code >> 6 & 0x3F));
                Text += char(0x80 | (Code & 0x3F));
            } else {
                Text += char(0xF0 | Code >> 18);
                Text += char(0x80 | (Code >> 12 & 0x3F));
                Text += char(0x80 | (Code >> 6 & 0x3F));
                Text += char(0x80 | (Code & 0x3F));
            }
        }
        return Text;
    }

    std::string_view FBytes;
};

// The local path of the LinkInfo block that starts at Start, joined with its
// common path suffix; Next is set to the first byte after the block.
std::string ReadLinkInfo(const TLinkBytes& Link, size_t Start, size_t& Next) {
    const uint32_t InfoSize = Link.U32(Start);
    const uint32_t HeaderSize = Link.U32(Start + 4);
    if (HeaderSize < MinLinkInfoHeaderSize || InfoSize < HeaderSize ||
        InfoSize > Link.Size() - Start)
        throw TUnreadable();
    const size_t End = Start + InfoSize;
    Next = End;
    if (!(Link.U32(Start + 8) & VolumeIDAndLocalBasePath))
        return {};

    // The strings' offsets count from the start of the block and must point
    // inside it; the Unicode forms are there only in a larger header.
    const auto At = [&](size_t FieldOffset) {
        const uint32_t Offset = Link.U32(Start + FieldOffset);
        if (Offset >= InfoSize)
            throw TUnreadable();
        return Start + Offset;
    };
    std::string Base;
    std::string Suffix;
    if (HeaderSize >= UnicodeLinkInfoHeaderSize && Link.U32(Start + 0x1C) != 0) {
        Base = Link.UnicodeZ(At(0x1C), End);
        Suffix =
            Link.U32(Start + 0x20) != 0 ? Link.UnicodeZ(At(0x20), End) : Link.AnsiZ(At(0x18), End);
    } else {
        Base = Link.AnsiZ(At(0x10), End);
        Suffix = Link.AnsiZ(At(0x18), End);
    }
    if (!Base.empty() && !Suffix.empty() && Base.back() != '/' && Suffix.front() != '/')
        Base += '/';
    return Base + Suffix;
}

// A relative path as the shell writes it (".\report.pdf"), taken from the
// shortcut's own folder.
std::string ResolveRelative(std::string Relative, const std::string& LinkFolder) {
    for (char& C : Relative)
        if (C == '\\')
            C = '/';
    if (Relative.empty())
        return {};
    std::filesystem::path Path(Relative);
    if (!LinkFolder.empty())
        Path = std::filesystem::path(LinkFolder) / Path;
    return Path.lexically_normal().string();
}

} // namespace

std::string ResolveShellLinkBytes(std::string_view Bytes, const std::string& LinkFolder) {
    try {
        const TLinkBytes Link(Bytes);
        if (Link.U32(0) != ShellLinkHeaderSize ||
            !Link.Matches(4, ShellLinkClassID, sizeof ShellLinkClassID))
            throw TUnreadable();
        const uint32_t Flags = Link.U32(20);
        size_t Next = ShellLinkHeaderSize;
        if (Flags & HasLinkTargetIDList)
            Next += 2 + size_t(Link.U16(Next));

        std::string Local;
        if (Flags & HasLinkInfo)
            Local = ReadLinkInfo(Link, Next, Next);

        // The counted strings follow in a fixed order; only the name comes
        // before the relative path.
        const bool Unicode = Flags & IsUnicode;
        std::string Relative;
        if (Flags & HasName)
            Next += 2 + size_t(Link.U16(Next)) * (Unicode ? 2 : 1);
        if (Flags & HasRelativePath)
            Relative = Link.Counted(Next + 2, Link.U16(Next), Unicode);

        // A local path written on Windows ("C:\...") names nothing here; the
        // relative path may still find a target that travelled with the
        // shortcut.
        if (!Local.empty() && Local.front() == '/')
            return Local;
        return ResolveRelative(std::move(Relative), LinkFolder);
    } catch (...) {
        return {};
    }
}

std::string ResolveLinkFile(const std::string& FileName) {
    if (!HasFileExt(FileName, ".lnk"))
        return FileName;
    try {
        // Not blocking on open, and regular files only: a FIFO named x.lnk
        // would otherwise hang the window that asked.
        const int Handle = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (Handle < 0)
            return {};
        std::string Bytes;
        struct stat Status {};
        if (::fstat(Handle, &Status) == 0 && S_ISREG(Status.st_mode)) {
            Bytes.resize(MaxLinkBytes);
            size_t Got = 0;
            while (Got < Bytes.size()) {
                const ssize_t Read = ::read(Handle, Bytes.data() + Got, Bytes.size() - Got);
                if (Read <= 0)
                    break;
                Got += size_t(Read);
            }
            Bytes.resize(Got);
        }
        ::close(Handle);
        const size_t Slash = FileName.rfind('/');
        const std::string Folder = Slash == std::string::npos ? std::string()
                                   : Slash == 0               ? std::string("/")
                                                              : FileName.substr(0, Slash);
        return ResolveShellLinkBytes(Bytes, Folder);
    } catch (...) {
        return {};
    }
}

} // namespace quirla
