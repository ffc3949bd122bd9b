// Writing a classic cross-reference table and its trailer.
#include "PDFQuirla.h"

#include <array>
#include <cstring>

namespace quirla {

void WriteXrefTable(TFileStream& Output, std::span<const TXrefSubsection> Subsections,
                    const TTrailerOutput& Trailer) {
    const int64_t Start = Output.Position();
    Output.WriteExact("xref\n");
    // "%010d %05d n \n", written two digits at a time, since a large file
    // has hundreds of thousands of entries.
    static constexpr auto Pairs = [] {
        std::array<char, 200> Digits{};
        for (int I = 0; I < 100; ++I) {
            Digits[size_t(2 * I)] = char('0' + I / 10);
            Digits[size_t(2 * I + 1)] = char('0' + I % 10);
        }
        return Digits;
    }();
    char Entry[] = "0000000000 00000 n \n";
    for (const TXrefSubsection& Subsection : Subsections) {
        const size_t Count = Subsection.Offsets.size() + (Subsection.StartsWithFreeHead ? 1 : 0);
        Output.WriteExact(std::to_string(Subsection.First) + " " + std::to_string(Count) + "\n");
        if (Subsection.StartsWithFreeHead)
            Output.WriteExact("0000000000 65535 f \n");
        for (size_t I = 0; I < Subsection.Offsets.size(); ++I) {
            uint32_t Offset = uint32_t(Subsection.Offsets[I]);
            for (int Digit = 8; Digit >= 0; Digit -= 2, Offset /= 100)
                std::memcpy(Entry + Digit, &Pairs[2 * (Offset % 100)], 2);
            uint32_t Generation = uint32_t(Subsection.Generations[I]);
            Entry[15] = char('0' + Generation % 10);
            Generation /= 10;
            std::memcpy(Entry + 13, &Pairs[2 * (Generation % 100)], 2);
            std::memcpy(Entry + 11, &Pairs[2 * (Generation / 100)], 2);
            Output.WriteExact(Entry, 20);
        }
    }
    std::string Text = "trailer\n<<\n";
    if (Trailer.Size != -1)
        Text += "/Size " + std::to_string(Trailer.Size) + "\n";
    if (Trailer.Info != -1)
        Text += "/Info " + std::to_string(Trailer.Info) + " 0 R\n";
    if (Trailer.Root != -1)
        Text += "/Root " + std::to_string(Trailer.Root) + " 0 R\n";
    if (!Trailer.ID.empty())
        Text += "/ID " + Trailer.ID + "\n";
    if (Trailer.Prev != -1)
        Text += "/Prev " + std::to_string(Trailer.Prev) + "\n";
    Text += ">>\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n";
    Output.WriteExact(Text);
}

} // namespace quirla
