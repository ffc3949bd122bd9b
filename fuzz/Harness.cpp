#include "Harness.h"

#include "Exceptions.h"
#include "PDFAnalyst.h"
#include "PDFQuirla.h"
#include "m_Link.h"

#include <algorithm>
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

// A rotated copy loads again with the same counts, and every object in it
// ends exactly where the next one begins. The one read that may cross
// object boundaries is the raw /MediaBox text, which runs to the next "]"
// wherever it is: in a damaged source it can reach bytes between objects
// or in the trailer, which a copy rightly does not keep. So a copy whose
// load ends in a read error is checked for its structure alone.
void CheckCopy(const TPDFAnalyst& Source, const std::string& Output) {
    TPDFAnalyst Copy;
    bool Loaded = true;
    try {
        Copy.LoadFromFile(Output);
    } catch (const EReadError&) {
        Loaded = false;
    } catch (const Exception&) {
        Broken("a rotated copy does not load");
    }
    if (Copy.ObjectCount() != Source.ObjectCount() ||
        (Loaded && Copy.PageCount() != Source.PageCount()))
        Broken("a rotated copy has other counts");

    TFileStream& Stream = *Copy.Stream();
    const std::string Tail = "\n%%EOF\n";
    std::string End(64, '\0');
    const int64_t TailStart = std::max<int64_t>(0, Stream.Size() - int64_t(End.size()));
    Stream.Seek(TailStart);
    End.resize(Stream.ReadCounted(End.data(), End.size()));
    const size_t Number = End.rfind("startxref\n");
    if (Number == std::string::npos || End.substr(End.size() - Tail.size()) != Tail)
        Broken("a copy without its trailer");
    const int64_t Xref = std::atoll(End.c_str() + Number + 10);
    for (int32_t ID = 1; ID < Copy.ObjectCount(); ++ID) {
        const int64_t Start = Copy.ObjectOffset(ID);
        const int64_t Next = ID + 1 < Copy.ObjectCount() ? Copy.ObjectOffset(ID + 1) : Xref;
        int32_t Size = -1;
        try {
            Size = Copy.GetObjectSize(ID);
        } catch (const Exception&) {
        }
        if (Start < 0 || Size != Next - Start - 1)
            Broken("an object of the copy does not end where the next begins");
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
        CheckCopy(Analyst, Output);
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
