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
#include <unistd.h>
#include <vector>

namespace quirla::fuzz {

namespace {

// Stops the fuzzer with a message: the output broke a promise.
[[noreturn]] void Broken(const std::string& What) {
    std::fprintf(stderr, "broken promise: %s\n", What.c_str());
    std::abort();
}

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

// Loads the input from memory, as the in-memory twin of a file stream.
bool Load(TPDFAnalyst& Analyst, const uint8_t* Data, size_t Size, bool Modern = false) {
    try {
        Analyst.LoadFromStream(
            TFileStream::FromBytes(std::string_view(reinterpret_cast<const char*>(Data), Size)),
            {.Modern = Modern});
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// One flag per object of Source: a page of First to Last, which a run turns.
std::vector<bool> TurnedObjects(TPDFAnalyst& Source, int32_t First, int32_t Last) {
    std::vector<bool> Turned(size_t(Source.ObjectCount()), false);
    const std::vector<int32_t> Pages = Source.GetPageObjects();
    for (int32_t Page = First; Page <= Last; ++Page)
        Turned[size_t(Pages.at(size_t(Page - 1)))] = true;
    return Turned;
}

std::string ReadAll(TFileStream& Stream) {
    std::string Bytes(size_t(Stream.Size()), '\0');
    Stream.Seek(0);
    Stream.ReadExact(Bytes.data(), Bytes.size());
    return Bytes;
}

// What a rotated copy promises: it loads again with the same counts; its
// cross-reference table gives every number one object, in order, each
// ending in "endobj" and a line end right before the next; a free number
// holds the placeholder and a turned page a header with its number; every
// other object holds the very bytes the source's object spans.
//
// Loading may still end in a read error, and a turned page may measure
// otherwise in the copy, where the source depended on bytes outside its
// objects, which a copy rightly does not keep: the raw /MediaBox text runs
// to the next "]" wherever that is, and an indirect /Length whose object has
// a damaged header is read on into whatever follows that object.
void CheckCopy(TPDFAnalyst& Source, const std::string& Output, int32_t First, int32_t Last) {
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

    const std::vector<bool> Turned = TurnedObjects(Source, First, Last);

    const std::string Bytes = ReadAll(*Copy.Stream());
    const std::string SourceBytes = ReadAll(*Source.Stream());
    const size_t Number = Bytes.rfind("startxref\n");
    if (Number == std::string::npos || !Bytes.ends_with("\n%%EOF\n"))
        Broken("a copy without its trailer");
    const int64_t Xref = std::atoll(Bytes.c_str() + Number + 10);
    for (int32_t ID = 1; ID < Copy.ObjectCount(); ++ID) {
        const int64_t Start = Copy.ObjectOffset(ID);
        const int64_t Next = ID + 1 < Copy.ObjectCount() ? Copy.ObjectOffset(ID + 1) : Xref;
        if (Start < 0 || Next <= Start || Next > int64_t(Bytes.size()) ||
            Bytes[size_t(Next) - 1] != '\n')
            Broken("object " + std::to_string(ID) + " of the copy is out of place");
        const std::string Object = Bytes.substr(size_t(Start), size_t(Next - Start - 1));
        // A copied object keeps its source header; the others get a new one.
        const std::string Header = std::to_string(ID) + " ";
        const bool Copied =
            !Source.IsFreeObject(ID) && Source.ObjectOffset(ID) >= 0 && !Turned[size_t(ID)];
        if ((!Copied && !Object.starts_with(Header)) || !Object.ends_with("endobj"))
            Broken("object " + std::to_string(ID) + " of the copy is not whole");
        if (Source.IsFreeObject(ID) || Source.ObjectOffset(ID) < 0) {
            if (Object != Header + "0 obj\n<<\n>>\nendobj")
                Broken("object " + std::to_string(ID) + " is not a placeholder");
        } else if (!Turned[size_t(ID)]) {
            // An object that runs into the next one's header is closed in
            // the copy.
            const TPDFAnalyst::TObjectExtent Extent = Source.GetObjectExtent(ID);
            const std::string Closing = Extent.Unclosed ? "endobj" : "";
            if (SourceBytes.compare(size_t(Source.ObjectOffset(ID)), size_t(Extent.Size), Object, 0,
                                    Object.size() - Closing.size()) != 0 ||
                Object.size() != size_t(Extent.Size) + Closing.size())
                Broken("object " + std::to_string(ID) + " is not copied byte for byte");
        } else if (Object.find("/Length") == std::string::npos) {
            int32_t Size = -1;
            try {
                Size = Copy.GetObjectSize(ID);
            } catch (const Exception&) {
            }
            if (Size != int32_t(Object.size()))
                Broken("turned page " + std::to_string(ID) + " runs past its end in the copy");
        }
    }
}

// What a modern copy promises: it loads again in the modern mode with the
// same page count; every number keeps its object: a top-level object of the
// source not turned holds the very bytes the source's spans, one inside an
// object stream stays there at its index, a turned page stands on its own;
// a number without an object is free, never a placeholder (but a free entry
// whose object the walk of the pages entered keeps that object, as the
// walk read it).
void CheckModernCopy(TPDFAnalyst& Source, const std::string& Output, int32_t First, int32_t Last) {
    TPDFAnalyst Copy;
    try {
        Copy.LoadFromFile(Output, {.Modern = true});
    } catch (const EReadError&) {
        return;
    } catch (const Exception& E) {
        Broken("a modern copy does not load: " + E.Message());
    }
    if (Copy.PageCount() != Source.PageCount())
        Broken("a modern copy has another page count");
    const std::vector<bool> Turned = TurnedObjects(Source, First, Last);
    const std::string Bytes = ReadAll(*Copy.Stream());
    const std::string SourceBytes = ReadAll(*Source.Stream());
    // A free entry whose object the walk entered keeps it in the copy.
    std::vector<bool> Entered(size_t(Source.ObjectCount()), false);
    for (int32_t ID : Source.PageTreeNodes())
        if (Source.IsValidObjectID(ID))
            Entered[size_t(ID)] = true;
    using TKind = TXrefEntry::TKind;
    for (int32_t ID = 1; ID < Source.ObjectCount(); ++ID) {
        const TXrefEntry& Was = Source.Entries()[size_t(ID)];
        if (!Copy.IsValidObjectID(ID))
            Broken("object " + std::to_string(ID) + " is missing from the modern copy");
        const TXrefEntry& Now = Copy.Entries()[size_t(ID)];
        if (Now.Kind == TKind::Free || Now.Kind == TKind::Missing)
            continue; // left out: free, or only describing the source
        if (Turned[size_t(ID)]) {
            if (Now.Kind != TKind::InUse)
                Broken("turned page " + std::to_string(ID) + " is not on its own");
        } else if (Was.Kind == TKind::Compressed && Now.Kind == TKind::InUse) {
            // Out of a stream the copy does not keep: its text as that stream
            // held it, on its own, in an encrypted file with its strings
            // encrypted (AES takes a fresh IV each time: no bytes to compare).
            const TSecurityHandler* Security = Source.Security();
            if (Security && (Security->StringMethod() == TCryptMethod::AES128 ||
                             Security->StringMethod() == TCryptMethod::AES256))
                continue;
            const std::string Text = ReadAll(*TopLevelCopyOfObject(Source, ID));
            if (Bytes.compare(size_t(Copy.Entries()[size_t(ID)].Offset), Text.size(), Text) != 0)
                Broken("object " + std::to_string(ID) + " left its object stream changed");
        } else if (Was.Kind == TKind::Compressed) {
            if (Now.Kind != TKind::Compressed || Now.Offset != Was.Offset || Now.Index != Was.Index)
                Broken("object " + std::to_string(ID) + " left its object stream");
        } else if (Was.Kind == TKind::InUse || (Was.Kind == TKind::Free && Entered[size_t(ID)])) {
            const TPDFAnalyst::TObjectExtent Extent = Source.GetObjectExtent(ID, true);
            if (Now.Kind != TKind::InUse ||
                Bytes.compare(size_t(Now.Offset), size_t(Extent.Size), SourceBytes,
                              size_t(Source.ObjectOffset(ID)), size_t(Extent.Size)) != 0)
                Broken("object " + std::to_string(ID) + " is not copied byte for byte");
        } else {
            Broken("number " + std::to_string(ID) + " without an object holds one in the copy");
        }
    }
}

// What an append-only copy promises: it begins with the source's bytes;
// it loads again in the mode the source loaded in, with the same page
// count; the turned pages stand after the source's bytes, and every other
// number is where the source has it (a number the source lacked may have
// become free, and an object of an object stream without an entry may
// stand in the update, where a rebuilt source's update lists every number).
void CheckAppendedCopy(TPDFAnalyst& Source, const std::string& Output, int32_t First,
                       int32_t Last) {
    TPDFAnalyst Copy;
    try {
        Copy.LoadFromFile(Output, {.Modern = Source.Modern()});
    } catch (const EReadError&) {
        return;
    } catch (const Exception& E) {
        Broken("an append-only copy does not load: " + E.Message());
    }
    const std::string SourceBytes = ReadAll(*Source.Stream());
    if (ReadAll(*Copy.Stream()).compare(0, SourceBytes.size(), SourceBytes) != 0)
        Broken("an append-only copy does not begin with the source");
    if (Copy.PageCount() != Source.PageCount())
        Broken("an append-only copy has another page count");
    if (Copy.ObjectCount() < Source.ObjectCount())
        Broken("an append-only copy has fewer numbers");
    const std::vector<bool> Turned = TurnedObjects(Source, First, Last);
    using TKind = TXrefEntry::TKind;
    for (int32_t ID = 1; ID < Source.ObjectCount(); ++ID) {
        const TXrefEntry& Was = Source.Entries()[size_t(ID)];
        const TXrefEntry& Now = Copy.Entries()[size_t(ID)];
        const bool HasObject = (Was.Kind == TKind::InUse && Source.ObjectOffset(ID) >= 0) ||
                               Was.Kind == TKind::Compressed;
        if (Turned[size_t(ID)] && HasObject) {
            if (Now.Kind != TKind::InUse || Now.Offset < int64_t(SourceBytes.size()))
                Broken("turned page " + std::to_string(ID) + " is not in the update");
        } else if (Was.Kind == TKind::Missing) {
            if (Now.Kind != TKind::Missing && Now.Kind != TKind::Free)
                Broken("number " + std::to_string(ID) + " without an object holds one");
        } else if (Source.Rebuilt() && Was.Kind == TKind::Compressed && Now.Kind == TKind::InUse) {
            // Out of an object stream without an entry of its own.
            if (Now.Offset < int64_t(SourceBytes.size()))
                Broken("object " + std::to_string(ID) + " left its object stream in place");
        } else if (Source.Rebuilt() && Was.Kind == TKind::InUse && Was.Offset == 0 &&
                   Now.Kind == TKind::Free) {
            // An object that the scan of a rebuilt source found at its very
            // first byte, before the header: the update lists it at offset 0,
            // and a table read as it stands takes such an entry as free (Mac
            // OS X writes them for free numbers).
        } else if (Now.Kind != Was.Kind || Now.Offset != Was.Offset || Now.Index != Was.Index) {
            Broken("object " + std::to_string(ID) + " moved in the append-only copy");
        }
    }
}

// The runs each rotate target makes, copy by copy, each checked by Check,
// or by CheckAppendedCopy where the run writes append-only: two of them
// asked to, and every run of a signed source.
void RotateAll(TPDFAnalyst& Analyst,
               void (*Check)(TPDFAnalyst&, const std::string&, int32_t, int32_t)) {
    struct TRun {
        int32_t Direction, First, Last;
        bool Incremental = false;
    } Runs[] = {
        {RotateRight, 1, Analyst.PageCount()},
        {RotateLeft, 1, Analyst.PageCount()},
        {Rotate180, 1, Analyst.PageCount()},
        {RotateRight, std::min(2, Analyst.PageCount()), std::min(3, Analyst.PageCount())},
        {RotateLeft, 1, Analyst.PageCount(), true},
        {RotateRight, std::min(2, Analyst.PageCount()), std::min(3, Analyst.PageCount()), true},
    };
    const std::string Output = ScratchFolder() + "/out.pdf";
    for (const TRun& Run : Runs) {
        ::unlink(Output.c_str());
        bool Cancel = false;
        bool Finished = false;
        auto Progress = [&](int32_t, int32_t, int32_t, bool Done) { Finished |= Done; };
        TPDFQuirla Writer;
        Writer.Incremental = Run.Incremental;
        try {
            Writer.Execute(&Analyst, Output, Run.Direction, Run.First, Run.Last, Progress, &Cancel);
        } catch (const Exception&) {
            if (::access(Output.c_str(), F_OK) == 0)
                Broken("a failed run left a file");
            continue;
        }
        if (!Finished)
            Broken("no final progress call");
        if (WritesAppendOnly(Analyst, Run.Incremental))
            CheckAppendedCopy(Analyst, Output, Run.First, Run.Last);
        else
            Check(Analyst, Output, Run.First, Run.Last);
    }
    ::unlink(Output.c_str());
}

// A page that the walk found plain is written without being read again
// (see TPDFAnalyst::TPageShape). The copy must be the one that reading it
// again makes, byte for byte, and a run that fails must fail alike.
void CompareWithRereadPages(const uint8_t* Data, size_t Size, bool Modern) {
    std::string Outputs[2], Errors[2];
    for (int Way = 0; Way < 2; ++Way) {
        TPDFAnalyst Analyst;
        // AES copies differ by their random vectors.
        if (!Load(Analyst, Data, Size, Modern) || Analyst.Encrypted() || Analyst.PageCount() < 1)
            return;
        if (Way == 1)
            Analyst.ForgoPageShapes();
        const std::string Output = ScratchFolder() + "/way.pdf";
        ::unlink(Output.c_str());
        bool Cancel = false;
        TPDFQuirla Writer;
        try {
            Writer.Execute(
                &Analyst, Output, RotateRight, 1, Analyst.PageCount(),
                [](int32_t, int32_t, int32_t, bool) {}, &Cancel);
            Outputs[Way] = ReadAll(*TFileStream::OpenForReading(Output));
        } catch (const Exception& E) {
            Errors[Way] = E.Message();
        }
        ::unlink(Output.c_str());
    }
    if (Outputs[0] != Outputs[1] || Errors[0] != Errors[1])
        Broken("a plain page is written otherwise than reading it again writes it");
}

void ReadOut(TPDFAnalyst& Analyst) {
    const TPDFRect& Box = Analyst.MediaBox();
    char Line[256];
    std::snprintf(Line, sizeof Line, "%zu %d %d %d %d %d %d %d", Analyst.Version().size(),
                  Analyst.ObjectCount(), Analyst.PageCount(), int(Analyst.Encrypted()), Box.Left,
                  Box.Bottom, Box.Right, Box.Top);
    if (Analyst.ObjectCount() < 0 || Analyst.Version().size() < 3)
        Broken("a loaded file without a table or version");
}

} // namespace

// Each input is read by the classic mode and by the modern one.
void LoadAndReadOut(const uint8_t* Data, size_t Size) {
    for (bool Modern : {false, true}) {
        TPDFAnalyst Analyst;
        if (Load(Analyst, Data, Size, Modern))
            ReadOut(Analyst);
    }
}

void LoadAndRotate(const uint8_t* Data, size_t Size) {
    for (bool Modern : {false, true}) {
        TPDFAnalyst Analyst;
        // The classic mode refuses encrypted files; the modern one turns them.
        if (!Load(Analyst, Data, Size, Modern) || (Analyst.Encrypted() && !Modern) ||
            Analyst.PageCount() < 1)
            continue;
        RotateAll(Analyst, Modern ? CheckModernCopy : CheckCopy);
        CompareWithRereadPages(Data, Size, Modern);
    }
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
