#include "Harness.h"

#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "PDFQuirla.h"
#include "m_Link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace quirla::fuzz {

namespace {

// Stops the fuzzer with a message: the output broke a promise.
[[noreturn]] void Broken(const char* What) {
    std::fprintf(stderr, "broken promise: %s\n", What);
    std::abort();
}

// The input as an anonymous in-memory file that opens by name, as users'
// files do, without touching the disk.
class TMemoryFile {
public:
    TMemoryFile(const uint8_t* Data, size_t Size) : FHandle(::memfd_create("input", MFD_CLOEXEC)) {
        if (FHandle < 0 || ::write(FHandle, Data, Size) != ssize_t(Size))
            Broken("memfd");
    }
    ~TMemoryFile() { ::close(FHandle); }
    std::string Name() const { return "/proc/self/fd/" + std::to_string(FHandle); }

private:
    int FHandle;
};

// A folder for the rotated copies, made once per process.
const std::string& ScratchFolder() {
    static const std::string Folder = [] {
        const char* Base = std::getenv("TMPDIR");
        std::string Template = std::string(Base ? Base : "/tmp") + "/quirla-fuzz-XXXXXX";
        if (!::mkdtemp(Template.data()))
            Broken("mkdtemp");
        return Template;
    }();
    return Folder;
}

bool Load(TPDFAnalyst& Analyst, const std::string& Name) {
    try {
        Analyst.LoadFromFile(Name);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

void LoadAndReadOut(const uint8_t* Data, size_t Size) {
    TMemoryFile File(Data, Size);
    TPDFAnalyst Analyst;
    if (!Load(Analyst, File.Name()))
        return;
    const TPDFRect& Box = Analyst.MediaBox();
    char Line[256];
    std::snprintf(Line, sizeof Line, "%zu %d %d %d %d %d %d %d", Analyst.Version().size(),
                  Analyst.ObjectCount(), Analyst.PageCount(), int(Analyst.Encrypted()), Box.Left,
                  Box.Bottom, Box.Right, Box.Top);
    if (Analyst.ObjectCount() < 0 || Analyst.Version().size() < 3)
        Broken("a loaded file without a table or version");
}

void LoadAndRotate(const uint8_t* Data, size_t Size) {
    TMemoryFile File(Data, Size);
    TPDFAnalyst Analyst;
    if (!Load(Analyst, File.Name()) || Analyst.Encrypted() || Analyst.PageCount() < 1)
        return;
    struct TRun {
        int32_t Direction, First, Last;
    } Runs[] = {
        {RotateRight, 1, Analyst.PageCount()},
        {RotateLeft, 1, Analyst.PageCount()},
        {Rotate180, 1, Analyst.PageCount()},
        {RotateRight, std::min(2, Analyst.PageCount()), std::min(3, Analyst.PageCount())},
    };
    const std::string Output = ScratchFolder() + "/out.pdf";
    for (const TRun& Run : Runs) {
        ::unlink(Output.c_str());
        bool Cancel = false;
        bool Finished = false;
        auto Progress = [&](int32_t, int32_t, int32_t, bool Done) { Finished |= Done; };
        try {
            TPDFQuirla().Execute(&Analyst, Output, Run.Direction, Run.First, Run.Last, Progress,
                                 &Cancel);
        } catch (const Exception&) {
            if (::access(Output.c_str(), F_OK) == 0)
                Broken("a failed run left a file");
            continue;
        }
        if (!Finished)
            Broken("no final progress call");
        TPDFAnalyst Copy;
        if (!Load(Copy, Output))
            Broken("a rotated copy does not load");
        if (Copy.ObjectCount() != Analyst.ObjectCount() || Copy.PageCount() != Analyst.PageCount())
            Broken("a rotated copy has other counts");
    }
    ::unlink(Output.c_str());
}

void ConvertRange(const uint8_t* Data, size_t Size) {
    if (Size < 4)
        return;
    int32_t PageCount;
    std::memcpy(&PageCount, Data, 4);
    const std::string Text(reinterpret_cast<const char*>(Data) + 4, Size - 4);
    const size_t Dash = Text.find('-');
    const std::string From = Text.substr(0, Dash);
    const std::string To = Dash == std::string::npos ? From : Text.substr(Dash + 1);
    try {
        const TPageRange Range = ConvertPageRange(From, To, PageCount);
        if (Range.FromPage < 1 || Range.FromPage > Range.ToPage || Range.ToPage > PageCount)
            Broken("a range outside 1 to the page count");
    } catch (const Exception&) {
    }
}

void ResolveLink(const uint8_t* Data, size_t Size) {
    const std::string Target = ResolveShellLinkBytes(
        std::string_view(reinterpret_cast<const char*>(Data), Size), "/links");
    if (Target.find('\0') != std::string::npos)
        Broken("a target path with a NUL byte");
}

} // namespace quirla::fuzz
