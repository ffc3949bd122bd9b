// Writing a classic cross-reference table and its trailer.
#include "PDFQuirla.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace quirla {

namespace {

// The trailer's entries, one a line.
std::string TrailerEntries(const TTrailerOutput& Trailer) {
    std::string Text;
    if (Trailer.Size != -1)
        Text += "/Size " + std::to_string(Trailer.Size) + "\n";
    if (Trailer.Info != -1)
        Text += "/Info " + std::to_string(Trailer.Info) + " 0 R\n";
    else if (!Trailer.InfoText.empty())
        Text += "/Info " + Trailer.InfoText + "\n";
    if (Trailer.Root != -1)
        Text += "/Root " + std::to_string(Trailer.Root) + " 0 R\n";
    if (!Trailer.Encrypt.empty())
        Text += "/Encrypt " + Trailer.Encrypt + "\n";
    if (!Trailer.ID.empty())
        Text += "/ID " + Trailer.ID + "\n";
    if (Trailer.Prev != -1)
        Text += "/Prev " + std::to_string(Trailer.Prev) + "\n";
    return Text;
}

// The bytes a field of a cross-reference stream needs for Value.
int BytesFor(uint64_t Value) {
    int Bytes = 1;
    while (Value >>= 8)
        ++Bytes;
    return Bytes;
}

} // namespace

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
    std::string Text = "trailer\n<<\n" + TrailerEntries(Trailer);
    Text += ">>\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n";
    Output.WriteExact(Text);
}

void WriteXrefSection(TFileStream& Output, std::vector<TXrefRow> Rows,
                      const TTrailerOutput& Trailer) {
    bool Compressed = false;
    for (const TXrefRow& Row : Rows)
        Compressed = Compressed || Row.Kind == TXrefRow::TKind::Compressed;
    const int64_t Start = Output.Position();
    if (Compressed) // the stream's own row
        Rows.push_back({TXrefRow::TKind::InUse, Start, 0});
    // The free list: row 0 and every free row name the next free number,
    // the last one 0 again.
    if (Rows.empty())
        Rows.emplace_back();
    Rows[0] = {TXrefRow::TKind::Free, 0, 65535};
    size_t LastFree = 0;
    for (size_t N = 1; N < Rows.size(); ++N)
        if (Rows[N].Kind == TXrefRow::TKind::Free) {
            Rows[LastFree].Field2 = int64_t(N);
            LastFree = N;
        }
    Rows[LastFree].Field2 = 0;

    TTrailerOutput Keys = Trailer;
    Keys.Size = int32_t(Rows.size());
    Keys.Prev = -1;
    if (!Compressed) {
        std::string Text = "xref\n0 " + std::to_string(Rows.size()) + "\n";
        char Entry[32];
        for (const TXrefRow& Row : Rows) {
            std::snprintf(Entry, sizeof Entry, "%010lld %05u %c \n", (long long)Row.Field2,
                          unsigned(Row.Field3), Row.Kind == TXrefRow::TKind::Free ? 'f' : 'n');
            Text.append(Entry, 20);
            if (Text.size() > 64 * 1024) {
                Output.WriteExact(Text);
                Text.clear();
            }
        }
        Text += "trailer\n<<\n" + TrailerEntries(Keys);
        Text += ">>\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n";
        Output.WriteExact(Text);
        return;
    }
    // A cross-reference stream, written plain: one row of three big-endian
    // fields per number, each as wide as its largest value needs.
    uint64_t Largest2 = 0, Largest3 = 0;
    for (const TXrefRow& Row : Rows) {
        Largest2 = std::max(Largest2, uint64_t(Row.Field2));
        Largest3 = std::max(Largest3, uint64_t(Row.Field3));
    }
    const int Width2 = BytesFor(Largest2), Width3 = BytesFor(Largest3);
    std::string Data;
    Data.reserve(Rows.size() * size_t(1 + Width2 + Width3));
    for (const TXrefRow& Row : Rows) {
        Data.push_back(char(Row.Kind == TXrefRow::TKind::Free    ? 0
                            : Row.Kind == TXrefRow::TKind::InUse ? 1
                                                                 : 2));
        for (int I = Width2 - 1; I >= 0; --I)
            Data.push_back(char(uint64_t(Row.Field2) >> (8 * I) & 0xFF));
        for (int I = Width3 - 1; I >= 0; --I)
            Data.push_back(char(Row.Field3 >> (8 * I) & 0xFF));
    }
    std::string Text = std::to_string(Rows.size() - 1) + " 0 obj\n<<\n/Type /XRef\n" +
                       TrailerEntries(Keys) + "/W [1 " + std::to_string(Width2) + " " +
                       std::to_string(Width3) + "]\n/Length " + std::to_string(Data.size()) +
                       "\n>>\nstream\n";
    Output.WriteExact(Text);
    Output.WriteExact(Data);
    Output.WriteExact("\nendstream\nendobj\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n");
}

} // namespace quirla
