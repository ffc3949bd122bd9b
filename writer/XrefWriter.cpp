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
    auto Reference = [](int32_t Number, uint16_t Generation) {
        return std::to_string(Number) + " " + std::to_string(Generation) + " R\n";
    };
    if (Trailer.Info != -1)
        Text += "/Info " + Reference(Trailer.Info, Trailer.InfoGeneration);
    else if (!Trailer.InfoText.empty())
        Text += "/Info " + Trailer.InfoText + "\n";
    if (Trailer.Root != -1)
        Text += "/Root " + Reference(Trailer.Root, Trailer.RootGeneration);
    if (!Trailer.Encrypt.empty())
        Text += "/Encrypt " + Trailer.Encrypt + "\n";
    if (!Trailer.ID.empty())
        Text += "/ID " + Trailer.ID + "\n";
    if (Trailer.Prev != -1)
        Text += "/Prev " + std::to_string(Trailer.Prev) + "\n";
    if (Trailer.XRefStm != -1)
        Text += "/XRefStm " + std::to_string(Trailer.XRefStm) + "\n";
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
    const size_t RowBytes = size_t(1 + Width2 + Width3);
    Output.WriteExact(std::to_string(Rows.size() - 1) + " 0 obj\n<<\n/Type /XRef\n" +
                      TrailerEntries(Keys) + "/W [1 " + std::to_string(Width2) + " " +
                      std::to_string(Width3) + "]\n/Length " +
                      std::to_string(Rows.size() * RowBytes) + "\n>>\nstream\n");
    // The rows go out a block at a time: a file has one for every object.
    char Block[64 * 1024];
    size_t Used = 0;
    for (const TXrefRow& Row : Rows) {
        if (Used + RowBytes > sizeof Block) {
            Output.WriteExact(Block, Used);
            Used = 0;
        }
        char* To = Block + Used;
        *To++ = char(Row.Kind == TXrefRow::TKind::Free    ? 0
                     : Row.Kind == TXrefRow::TKind::InUse ? 1
                                                          : 2);
        for (int I = Width2 - 1; I >= 0; --I)
            *To++ = char(uint64_t(Row.Field2) >> (8 * I) & 0xFF);
        for (int I = Width3 - 1; I >= 0; --I)
            *To++ = char(Row.Field3 >> (8 * I) & 0xFF);
        Used += RowBytes;
    }
    Output.WriteExact(Block, Used);
    Output.WriteExact("\nendstream\nendobj\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n");
}

namespace {

// One row of a cross-reference stream of an update: in use at Field2 with
// generation Field3, or (Compressed) in object stream Field2 at index Field3.
struct TStreamRow {
    int32_t Number;
    bool Compressed;
    uint64_t Field2;
    uint32_t Field3;
};

// The runs of consecutive numbers of Numbers (ascending): [first, count] each.
template <class T, class F>
std::vector<std::pair<int32_t, int32_t>> RunsOf(const std::vector<T>& Items, F Number) {
    std::vector<std::pair<int32_t, int32_t>> Runs;
    for (const T& Item : Items)
        if (!Runs.empty() && Runs.back().first + Runs.back().second == Number(Item))
            ++Runs.back().second;
        else
            Runs.push_back({Number(Item), 1});
    return Runs;
}

// Writes cross-reference stream Number, plain, with Rows (ascending, each
// number once) and the dictionary entries Keys, through "endobj\n".
void WriteXrefStreamObject(TFileStream& Output, int32_t Number, const std::vector<TStreamRow>& Rows,
                           const std::string& Keys) {
    uint64_t Largest2 = 0, Largest3 = 0;
    for (const TStreamRow& Row : Rows) {
        Largest2 = std::max(Largest2, Row.Field2);
        Largest3 = std::max(Largest3, uint64_t(Row.Field3));
    }
    const int Width2 = BytesFor(Largest2), Width3 = BytesFor(Largest3);
    std::string Data;
    for (const TStreamRow& Row : Rows) {
        Data.push_back(char(Row.Compressed ? 2 : 1));
        for (int I = Width2 - 1; I >= 0; --I)
            Data.push_back(char(Row.Field2 >> (8 * I) & 0xFF));
        for (int I = Width3 - 1; I >= 0; --I)
            Data.push_back(char(Row.Field3 >> (8 * I) & 0xFF));
    }
    std::string Index;
    for (const auto& [First, Count] : RunsOf(Rows, [](const TStreamRow& R) { return R.Number; }))
        Index += (Index.empty() ? "" : " ") + std::to_string(First) + " " + std::to_string(Count);
    Output.WriteExact(std::to_string(Number) + " 0 obj\n<<\n/Type /XRef\n" + Keys + "/Index [" +
                      Index + "]\n/W [1 " + std::to_string(Width2) + " " + std::to_string(Width3) +
                      "]\n/Length " + std::to_string(Data.size()) + "\n>>\nstream\n");
    Output.WriteExact(Data);
    Output.WriteExact("\nendstream\nendobj\n");
}

} // namespace

void WriteUpdateSection(TFileStream& Output, std::span<const TUpdateEntry> Entries, TXrefForm Form,
                        const TTrailerOutput& Trailer, std::span<const THiddenEntry> Hidden) {
    TTrailerOutput Keys = Trailer;
    std::vector<TUpdateEntry> Listed(Entries.begin(), Entries.end());
    if (Form == TXrefForm::Stream) {
        // The stream's own entry: its number is the first one the file has
        // not used, so it is the last.
        const int64_t Start = Output.Position();
        Listed.push_back({Trailer.Size, Start, 0});
        Keys.Size = Trailer.Size + 1;
        std::vector<TStreamRow> Rows;
        for (const TUpdateEntry& Entry : Listed)
            Rows.push_back({Entry.Number, false, uint64_t(Entry.Offset), Entry.Generation});
        WriteXrefStreamObject(Output, Trailer.Size, Rows, TrailerEntries(Keys));
        Output.WriteExact("startxref\n" + std::to_string(Start) + "\n%%EOF\n");
        return;
    }
    if (Form == TXrefForm::Hybrid) {
        // The stream beside the table, under the first unused number: the
        // objects inside object streams, which readers of tables do not
        // see, and the stream itself, which the table lists too.
        const int64_t StreamStart = Output.Position();
        std::vector<TStreamRow> Rows;
        for (const THiddenEntry& Entry : Hidden)
            Rows.push_back({Entry.Number, true, uint64_t(Entry.Stream), Entry.Index});
        Rows.push_back({Trailer.Size, false, uint64_t(StreamStart), 0});
        Keys.Size = Trailer.Size + 1;
        WriteXrefStreamObject(Output, Trailer.Size, Rows,
                              "/Size " + std::to_string(Keys.Size) + "\n");
        Listed.push_back({Trailer.Size, StreamStart, 0});
        Keys.XRefStm = StreamStart;
    }
    const int64_t Start = Output.Position();
    std::string Text = "xref\n";
    // A table needs a subsection; an update that changes nothing (a plan
    // that turns no page) repeats the head of the free list.
    if (Listed.empty())
        Text += "0 1\n0000000000 65535 f \n";
    size_t Next = 0;
    char Row[32];
    for (const auto& [First, Count] :
         RunsOf(Listed, [](const TUpdateEntry& E) { return E.Number; })) {
        Text += std::to_string(First) + " " + std::to_string(Count) + "\n";
        for (int32_t I = 0; I < Count; ++I, ++Next) {
            std::snprintf(Row, sizeof Row, "%010lld %05u n \n", (long long)Listed[Next].Offset,
                          unsigned(Listed[Next].Generation));
            Text.append(Row, 20);
        }
    }
    Text += "trailer\n<<\n" + TrailerEntries(Keys);
    Text += ">>\nstartxref\n" + std::to_string(Start) + "\n%%EOF\n";
    Output.WriteExact(Text);
}

} // namespace quirla
