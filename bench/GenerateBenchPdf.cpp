// Writes the benchmark's PDF files: deterministic classic PDF 1.4 files with
// plain cross-reference tables, valid enough for qpdf to check them clean.
//
//   quirla-bench-gen KIND FILE [SCALE]
//
// KIND:
//   images          2,000 pages, each showing a 512 KiB grey image (about 1 GiB)
//   images-indirect the same with every /Length an indirect reference
//   pages           20,000 small pages
//   objects         200,000 objects in 5,000 pages
// SCALE multiplies the number of pages (default 1), to show how time grows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class TWriter {
public:
    explicit TWriter(const char* Name) : FFile(std::fopen(Name, "wb")) {
        if (!FFile) {
            std::perror(Name);
            std::exit(1);
        }
        Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }

    void Write(const std::string& Text) { Write(Text.data(), Text.size()); }
    void Write(const void* Data, size_t Size) {
        if (std::fwrite(Data, 1, Size, FFile) != Size) {
            std::perror("write");
            std::exit(1);
        }
        FOffset += Size;
    }

    // Reserves the next object number.
    int32_t Reserve() {
        FOffsets.push_back(0);
        return int32_t(FOffsets.size());
    }
    void Begin(int32_t Number) {
        FOffsets[size_t(Number) - 1] = FOffset;
        Write(std::to_string(Number) + " 0 obj\n");
    }
    void End() { Write("\nendobj\n"); }
    void Object(int32_t Number, const std::string& Body) {
        Begin(Number);
        Write(Body);
        End();
    }
    // A stream object; with an indirect length, the length object follows.
    void Stream(int32_t Number, const std::string& Dictionary, const std::string& Data,
                bool IndirectLength) {
        int32_t LengthNumber = 0;
        Begin(Number);
        if (IndirectLength) {
            LengthNumber = Reserve();
            Write("<< " + Dictionary + " /Length " + std::to_string(LengthNumber) + " 0 R >>\n");
        } else {
            Write("<< " + Dictionary + " /Length " + std::to_string(Data.size()) + " >>\n");
        }
        Write("stream\n");
        Write(Data);
        Write("\nendstream");
        End();
        if (IndirectLength)
            Object(LengthNumber, std::to_string(Data.size()));
    }

    void Finish(int32_t Root) {
        const uint64_t Xref = FOffset;
        Write("xref\n0 " + std::to_string(FOffsets.size() + 1) + "\n0000000000 65535 f \n");
        char Entry[32];
        for (uint64_t Offset : FOffsets) {
            std::snprintf(Entry, sizeof Entry, "%010llu 00000 n \n",
                          static_cast<unsigned long long>(Offset));
            Write(Entry, 20);
        }
        Write("trailer\n<< /Size " + std::to_string(FOffsets.size() + 1) + " /Root " +
              std::to_string(Root) + " 0 R >>\nstartxref\n" + std::to_string(Xref) + "\n%%EOF\n");
        std::fclose(FFile);
    }

private:
    std::FILE* FFile;
    uint64_t FOffset = 0;
    std::vector<uint64_t> FOffsets;
};

// Bytes that look like image data and do not compress: a fixed linear
// congruential sequence, so every run writes the same file.
std::string ImageData(size_t Size, uint32_t Seed) {
    std::string Data(Size, '\0');
    uint32_t State = Seed * 2654435761u + 1;
    for (size_t I = 0; I < Size; ++I) {
        State = State * 1664525u + 1013904223u;
        Data[I] = char(State >> 24);
    }
    return Data;
}

struct TPage {
    int32_t Number;
    int32_t Parent;
};

// Writes the page tree for Pages (numbers already reserved, parents not yet
// set): intermediate nodes of at most 100 kids under one root.
int32_t WritePageTree(TWriter& Writer, std::vector<TPage>& Pages, int32_t Root) {
    constexpr size_t Fanout = 100;
    std::string RootKids;
    for (size_t First = 0; First < Pages.size(); First += Fanout) {
        const int32_t Node = Writer.Reserve();
        const size_t Last = std::min(Pages.size(), First + Fanout);
        std::string Kids;
        for (size_t I = First; I < Last; ++I) {
            Pages[I].Parent = Node;
            Kids += std::to_string(Pages[I].Number) + " 0 R ";
        }
        Writer.Object(Node, "<< /Type /Pages /Parent " + std::to_string(Root) + " 0 R /Count " +
                                std::to_string(Last - First) + " /Kids [" + Kids + "] >>");
        RootKids += std::to_string(Node) + " 0 R ";
    }
    Writer.Object(Root, "<< /Type /Pages /Count " + std::to_string(Pages.size()) +
                            " /MediaBox [0 0 595 842] /Kids [" + RootKids + "] >>");
    return Root;
}

void Generate(const std::string& Kind, const char* FileName, int Scale) {
    TWriter Writer(FileName);
    const int32_t Catalog = Writer.Reserve();
    const int32_t Root = Writer.Reserve();
    Writer.Object(Catalog, "<< /Type /Catalog /Pages " + std::to_string(Root) + " 0 R >>");
    const int32_t Font = Writer.Reserve();
    Writer.Object(Font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

    const bool Images = Kind == "images" || Kind == "images-indirect";
    const bool Indirect = Kind == "images-indirect";
    int PageCount = 0;
    int ExtraObjectsPerPage = 0;
    if (Images)
        PageCount = 2000;
    else if (Kind == "pages")
        PageCount = 20000;
    else if (Kind == "objects") {
        PageCount = 5000;
        ExtraObjectsPerPage = 38; // 200,000 objects in all with the page and its contents
    } else {
        std::fprintf(stderr, "unknown kind %s\n", Kind.c_str());
        std::exit(2);
    }
    PageCount *= Scale;

    std::vector<TPage> Pages;
    for (int P = 0; P < PageCount; ++P)
        Pages.push_back({Writer.Reserve(), 0});
    // The tree first, so that every page knows its parent.
    WritePageTree(Writer, Pages, Root);

    for (int P = 0; P < PageCount; ++P) {
        const std::string Label = "Page " + std::to_string(P + 1);
        std::string Resources = "/Font << /F1 " + std::to_string(Font) + " 0 R >>";
        std::string Content = "BT /F1 24 Tf 72 760 Td (" + Label + ") Tj ET\n";
        if (Images) {
            const int32_t Image = Writer.Reserve();
            Writer.Stream(Image,
                          "/Type /XObject /Subtype /Image /Width 1024 /Height 512 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8",
                          ImageData(1024 * 512, uint32_t(P)), Indirect);
            Resources += " /XObject << /Im1 " + std::to_string(Image) + " 0 R >>";
            Content += "q 451 0 0 225 72 400 cm /Im1 Do Q\n";
        }
        std::string Annotations;
        for (int E = 0; E < ExtraObjectsPerPage; ++E) {
            const int32_t Note = Writer.Reserve();
            const int X = 40 + (E % 6) * 80, Y = 60 + (E / 6) * 90;
            Writer.Object(Note, "<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(X) +
                                    " " + std::to_string(Y) + " " + std::to_string(X + 60) + " " +
                                    std::to_string(Y + 60) + "] /C [0 0 1] /Border [0 0 1] >>");
            Annotations += std::to_string(Note) + " 0 R ";
        }
        const int32_t Contents = Writer.Reserve();
        Writer.Stream(Contents, "", Content, Indirect);
        std::string Page = "<< /Type /Page /Parent " + std::to_string(Pages[size_t(P)].Parent) +
                           " 0 R /Resources << " + Resources + " >> /Contents " +
                           std::to_string(Contents) + " 0 R";
        if (!Annotations.empty())
            Page += " /Annots [" + Annotations + "]";
        Writer.Object(Pages[size_t(P)].Number, Page + " >>");
    }
    Writer.Finish(Catalog);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s images|images-indirect|pages|objects FILE [SCALE]\n",
                     argv[0]);
        return 2;
    }
    Generate(argv[1], argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);
    return 0;
}
