// The platform layer: conversions, the buffered file stream's exact
// positions, share locks and the small classes.
#include "Classes.h"
#include "Convert.h"
#include "Exceptions.h"
#include "FileStream.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quirla;
using quirla::test::TTempDir;

// Pins down the platform layer with gtest cases: integer conversion and rounding helpers, the
// bounds of the bit set and the string list, and the buffered TFileStream. Both in-memory
// factories run through the same checks of positions, end-of-data errors and refills, and disk
// streams run the same kinds of checks. Disk cases create their files inside a TTempDir. They call
// Flush before reading a file back with the fixture's ReadFile, because written bytes can still
// wait in the stream's buffer. The share-lock cases tie the lifetime of streams to what
// CanOpenForWritingExclusively reports.
TEST(StrToIntDef, ConvertsTheWholeTextOrGivesTheDefault) {
    struct Case {
        const char* Text;
        int32_t Expected;
    } Cases[] = {
        {"0", 0},
        {"0000012345", 12345}, // leading zeros of an xref field
        {"+5", 5},
        {"-7", -7},
        {"  12", 12}, // leading blanks pass
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-1", -1},         // a text equal to the default
        {"", -1},           // empty
        {"12 ", -1},        // a trailing blank is a stray byte
        {"2147483648", -1}, // beyond 32 bits
        {"-2147483649", -1},
        {"1.5", -1},
        {"0x10", -1},
        {"+", -1},
        {"-", -1},
        {"1\t", -1},
    };
    // Every case passes -1 as the default, so a row that expects -1 covers both a failed
    // conversion and the text "-1" itself; the streamed text names the row that failed.
    for (const Case& C : Cases)
        EXPECT_EQ(StrToIntDef(C.Text, -1), C.Expected) << "text \"" << C.Text << "\"";
    // A default other than -1 shows that the second argument is what comes back, not a fixed
    // value.
    EXPECT_EQ(StrToIntDef("x", 15), 15);
}

TEST(StrToInt, RaisesConvertErrorForANonInteger) {
    // "65535" converts, but "R" is no integer at all, so StrToInt raises EConvertError instead of
    // returning a default.
    EXPECT_EQ(StrToInt("65535"), 65535);
    EXPECT_THROW(StrToInt("R"), EConvertError);
}

TEST(MulDiv, RoundsToNearestWithHalvesUp) {
    struct Case {
        int32_t A, B, C, Expected;
    } Cases[] = {
        {10, 100, 15, 67}, // 66.67
        {20, 100, 30, 67},
        {10, 100, 20, 50},
        {1, 1, 2, 1}, // 0.5 goes up
        {3, 1, 2, 2}, // 1.5 goes up
        {5, 100, 1000, 1},
        {4, 100, 1000, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, // 64-bit product
        {1, 100, 0, -1},                              // no divisor
        {INT32_MAX, 4, 1, -1},                        // result beyond 32 bits
    };
    // Worked: 10*100/15 = 66.67 rounds to 67, and 1*1/2 = 0.5 and 3*1/2 = 1.5 round up to 1 and 2.
    // INT32_MAX squared needs 64 bits before it is divided back to INT32_MAX. A zero divisor and
    // 4*INT32_MAX, which does not fit in 32 bits, both give -1.
    for (const Case& C : Cases)
        EXPECT_EQ(MulDiv(C.A, C.B, C.C), C.Expected) << C.A << "*" << C.B << "/" << C.C;
}

TEST(Classes, BitsGrowClearAndListIndexIsChecked) {
    TBits Bits;
    Bits.SetSize(70);
    Bits.SetBit(69);
    Bits.SetBit(3);
    // Shrinking to 65 drops bit 69, so growing to 200 must bring it back clear. Bit 3, which lies
    // below both sizes, survives.
    Bits.SetSize(65);
    Bits.SetSize(200);
    EXPECT_TRUE(Bits.Bit(3));
    EXPECT_FALSE(Bits.Bit(69)); // cut off by the shrink, clear after growing again
    EXPECT_FALSE(Bits.Bit(199));

    TStringList List;
    List.Add("4");
    EXPECT_EQ(List.Strings(0), "4");
    // Index 1 is one past the single string and -1 is below zero; both raise EListError instead of
    // reading out of range.
    EXPECT_THROW(List.Strings(1), EListError);
    EXPECT_THROW(List.Strings(-1), EListError);
}

namespace {

// A text longer than the stream's buffer, so that reads and push-backs cross
// refills: byte i is 'a' + i % 26.
std::string Alphabet(size_t Size) {
    std::string Text(Size, ' ');
    // The string is sized first and then overwritten, so it has exactly Size bytes; for example,
    // byte 27 is 'b' because 27 % 26 = 1.
    for (size_t I = 0; I < Size; ++I)
        Text[I] = char('a' + I % 26);
    return Text;
}

} // namespace

// The two streams over bytes: an in-memory file, and bytes with no file.
using TBytesFactory = std::unique_ptr<TFileStream> (*)(std::string_view);
// Every byte-stream test loops over both factories, so FromBytes and OverBytes must give the same
// reads, positions and errors.
const TBytesFactory BytesFactories[] = {&TFileStream::FromBytes, &TFileStream::OverBytes};

TEST(FileStream, PositionStaysExactAcrossBufferRefills) {
    const std::string Text = Alphabet(200000);
    for (TBytesFactory Make : BytesFactories) {
        auto Stream = Make(Text);
        EXPECT_EQ(Stream->Size(), 200000);
        // 65535 and 65536 lie on either side of 65536, 131072 is twice that, and 199999 is the
        // last byte. 4095 comes after 65536, so its seek goes backwards.
        for (int64_t At : {int64_t(0), int64_t(65535), int64_t(65536), int64_t(4095),
                           int64_t(131072), int64_t(199999)}) {
            Stream->Seek(At);
            EXPECT_EQ(Stream->ReadByte(), uint8_t(Text[size_t(At)])) << At;
            // Reading one byte leaves the position exactly one past the seek target, whatever the
            // buffer holds.
            EXPECT_EQ(Stream->Position(), At + 1);
            if (At > 0) { // push back over the start of a refill
                // Seeking one byte back must read the previous byte, even when it lies before the
                // data that the last read brought in.
                Stream->Seek(At - 1);
                EXPECT_EQ(Stream->ReadByte(), uint8_t(Text[size_t(At - 1)]));
            }
        }
        // Walk backwards one byte at a time over a refill boundary.
        for (int64_t At = 70000; At > 60000; --At) {
            // Stepping down from 70000 to 60001 crosses 65536. ASSERT stops at the first mismatch,
            // so one bad seek does not flood the log.
            Stream->Seek(At);
            ASSERT_EQ(Stream->ReadByte(), uint8_t(Text[size_t(At)]));
        }
        // A large exact read mixes buffer and direct reads.
        std::string Block(150000, '\0');
        Stream->Seek(1000);
        // The single byte read first leaves buffered data ahead of the position. The 150000-byte
        // exact read therefore starts from the buffer at 1001 and must end at 151001.
        Stream->ReadByte();
        Stream->ReadExact(Block.data(), Block.size());
        EXPECT_EQ(Block, Text.substr(1001, 150000));
        EXPECT_EQ(Stream->Position(), 151001);
        // A large read past the end is short, not an error.
        Stream->Seek(199990);
        // Only 10 bytes remain after 199990, and ReadCounted returns that count instead of
        // raising.
        EXPECT_EQ(Stream->ReadCounted(Block.data(), Block.size()), 10u);
    }
}

TEST(FileStream, ExactReadAtTheEndRaisesAndStaysAtTheEnd) {
    for (TBytesFactory Make : BytesFactories) {
        auto Stream = Make("abcdef");
        char Buffer[8];
        Stream->Seek(4);
        // Only 2 of the 4 bytes exist after 4. ReadExact raises EReadError, yet the position is
        // left at the end, 6, not back at 4.
        EXPECT_THROW(Stream->ReadExact(Buffer, 4), EReadError);
        EXPECT_EQ(Stream->Position(), 6);
        // At the end, a single-byte read raises too and does not move the position.
        EXPECT_THROW(Stream->ReadByte(), EReadError);
        EXPECT_EQ(Stream->Position(), 6);
        try {
            // The throw was already proven above, so this catch only checks the message against
            // the fixed read-error text.
            Stream->ReadByte();
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message(), "ストリームからの読み込みエラー");
        }

        Stream->Seek(3);
        // From 3, a counted read of 8 gets the 3 remaining bytes, and the next read gets 0, still
        // without an error.
        EXPECT_EQ(Stream->ReadCounted(Buffer, 8), 3u);
        EXPECT_EQ(Stream->ReadCounted(Buffer, 8), 0u);
        EXPECT_EQ(Stream->Position(), 6);
        // A negative seek raises EReadError and leaves the position where it was.
        EXPECT_THROW(Stream->Seek(-1), EReadError);
        EXPECT_EQ(Stream->Position(), 6);
    }
}

TEST(FileStream, BytesWithoutAFileRefuseWritesAndCopyOut) {
    const std::string Big = Alphabet(300000);
    auto Stream = TFileStream::OverBytes(Big);
    // Bytes without a file refuse both WriteExact and Truncate with EWriteError.
    EXPECT_THROW(Stream->WriteExact("x"), EWriteError);
    EXPECT_THROW(Stream->Truncate(), EWriteError);
    Stream->Seek(0);
    EXPECT_EQ(Stream->ReadByte(), 'a'); // unchanged by the refused writes

    TTempDir Dir;
    // The second argument of CreateNew is the name shown in error messages, as the CreateNew test
    // below checks.
    auto Out = TFileStream::CreateNew(Dir.File("out"), "out");
    Stream->Seek(2);
    // Copies everything from position 2 to the end of the 300000 bytes into a file on disk.
    Out->CopyFrom(*Stream, int64_t(Big.size()) - 2);
    Out->Flush();
    EXPECT_EQ(quirla::test::ReadFile(Dir.File("out")), Big.substr(2));
    // The source is now at its end, so copying even 1 more byte raises EReadError.
    EXPECT_THROW(Out->CopyFrom(*Stream, 1), EReadError);
}

TEST(FileStream, BytesWithoutAFileTakeNewBytesInPlace) {
    auto Stream = TFileStream::OverBytes("first text");
    // Setting position 5 before the first refill shows that Refill resets the position to 0.
    Stream->Seek(5);
    // Shorter, longer than the buffer had room for, empty, and in parts.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> Cases = {
        {{"abc"}, "abc"},
        {{"a much longer text than before"}, "a much longer text than before"},
        {{}, ""},
        {{"12", " 0 obj\n", "<< >>", "\nendobj\n"}, "12 0 obj\n<< >>\nendobj\n"},
    };
    for (const auto& [Parts, Expected] : Cases) {
        // Refill takes a braced list, so each part count gets its own call. The expected texts
        // show that the parts are joined in order into the new content.
        if (Parts.empty())
            Stream->Refill({});
        else if (Parts.size() == 1)
            Stream->Refill({Parts[0]});
        else
            Stream->Refill({Parts[0], Parts[1], Parts[2], Parts[3]});
        EXPECT_EQ(Stream->Position(), 0);
        EXPECT_EQ(Stream->Size(), int64_t(Expected.size()));
        std::string Read(Expected.size(), '\0');
        Stream->ReadExact(Read.data(), Read.size());
        EXPECT_EQ(Read, Expected);
        // After exactly the new content has been read, one more byte raises. The shorter text
        // therefore replaces the old bytes rather than overwriting only their start.
        EXPECT_THROW(Stream->ReadByte(), EReadError) << Expected;
    }

    TTempDir Dir;
    auto File = TFileStream::CreateNew(Dir.File("out"), "out");
    // A stream over a disk file refuses Refill with EWriteError.
    EXPECT_THROW(File->Refill({"x"}), EWriteError);
}

TEST(FileStream, WritesReadBackTruncateAndCopy) {
    TTempDir Dir;
    // Size and reading back already see buffered writes before any Flush.
    auto Out = TFileStream::CreateNew(Dir.File("out"), "out.pdf");
    Out->WriteExact("hello world");
    EXPECT_EQ(Out->Size(), 11);
    Out->Seek(6);
    EXPECT_EQ(Out->ReadByte(), 'w');
    Out->Seek(5);
    // Truncate cuts the file at the position, 5, so "hello" stays, and writing "!" makes the file
    // "hello!" of size 6.
    Out->Truncate();
    Out->WriteExact("!");
    EXPECT_EQ(Out->Size(), 6);

    // Truncation within bytes still waiting to be written, and within bytes
    // already in the file.
    TTempDir Other;
    auto Cut = TFileStream::CreateNew(Other.File("cut"), "cut");
    // The first round truncates at 4 while the ten bytes still wait in the write buffer; the
    // second flushes them to the file first. Both rounds must end as "0123xy".
    for (bool Flushed : {false, true}) {
        // Seeking to 0 and truncating empties what the previous round left.
        Cut->Seek(0);
        Cut->Truncate();
        Cut->WriteExact("0123456789");
        if (Flushed)
            Cut->Flush();
        Cut->Seek(4);
        Cut->Truncate();
        EXPECT_EQ(Cut->Size(), 4);
        Cut->WriteExact("xy");
        Cut->Flush();
        EXPECT_EQ(quirla::test::ReadFile(Other.File("cut")), "0123xy") << Flushed;
    }

    // The text is just over 3 MiB, so the copy runs far past one buffer fill.
    const std::string Big = Alphabet(3 * 1024 * 1024 + 17);
    auto Source = TFileStream::FromBytes(Big);
    Source->Seek(5);
    Source->ReadByte(); // the buffer now holds the start of the source
    // The copy starts at 6 with bytes already buffered, and it must leave the source exactly at
    // its end.
    Out->CopyFrom(*Source, int64_t(Big.size()) - 6);
    EXPECT_EQ(Source->Position(), int64_t(Big.size()));
    Out->Flush();
    EXPECT_EQ(quirla::test::ReadFile(Dir.File("out")), "hello!" + Big.substr(6));

    // Only 3 bytes remain after seeking to size-3, so asking for 4 raises EReadError.
    Source->Seek(int64_t(Big.size()) - 3);
    EXPECT_THROW(Out->CopyFrom(*Source, 4), EReadError);
}

TEST(FileStream, CopiesBetweenFilesOnDiskExactly) {
    // Files on one file system: large copies are made by the kernel.
    TTempDir Dir;
    const std::string Big = Alphabet(3 * 1024 * 1024 + 5);
    quirla::test::WriteFile(Dir.File("source"), Big);
    auto Source = TFileStream::OpenForReading(Dir.File("source"));
    auto Out = TFileStream::CreateNew(Dir.File("out"), "out");
    Out->WriteExact("head:");
    Source->Seek(7);
    Out->CopyFrom(*Source, int64_t(Big.size()) - 10);
    // Worked: copying size-10 bytes from 7 leaves the source at size-3. The output already held
    // the 5 bytes of "head:", so it ends at 5 + size-10 = size-5.
    EXPECT_EQ(Source->Position(), int64_t(Big.size()) - 3);
    EXPECT_EQ(Out->Position(), int64_t(Big.size()) - 5);
    Out->WriteExact(":tail");
    Out->Flush();
    EXPECT_EQ(quirla::test::ReadFile(Dir.File("out")),
              "head:" + Big.substr(7, Big.size() - 10) + ":tail");

    Source->Seek(1000);
    // Asking for the whole size from 1000 overruns the source. The copy raises EReadError, and the
    // source is still left at its end.
    EXPECT_THROW(Out->CopyFrom(*Source, int64_t(Big.size())), EReadError);
    EXPECT_EQ(Source->Position(), int64_t(Big.size()));
}

TEST(FileStream, CreateNewRefusesAnExistingNameWithTheNameTheUserKnows) {
    TTempDir Dir;
    quirla::test::WriteFile(Dir.File("x"), "x");
    try {
        // The file already exists, so CreateNew raises EFCreateError, and the message names
        // "shown.pdf", the display name, not the path.
        TFileStream::CreateNew(Dir.File("x"), "shown.pdf");
        // Reached only if CreateNew returned instead of raising.
        FAIL();
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message(), "ファイル shown.pdf を作成できません");
    }
}

TEST(FileStream, OpenForReadingRaisesTheOpenErrorWithTheName) {
    TTempDir Dir;
    try {
        TFileStream::OpenForReading(Dir.File("missing.pdf"));
        FAIL();
    } catch (const EFOpenError& E) {
        // For opening, the message carries the path itself.
        EXPECT_EQ(E.Message(), "ファイル " + Dir.File("missing.pdf") + " は開けません");
    }
    // A directory raises the same EFOpenError as a missing file.
    EXPECT_THROW(TFileStream::OpenForReading(Dir.Path()), EFOpenError); // a folder
}

TEST(ShareLocks, AReaderKeepsWritersOutButNotOtherReaders) {
    TTempDir Dir;
    const std::string Name = Dir.File("a.pdf");
    quirla::test::WriteFile(Name, "data");
    // No one has the file open yet, so exclusive write access is possible.
    EXPECT_TRUE(CanOpenForWritingExclusively(Name));
    {
        // Two readers may hold the file at once; while either lives, exclusive writing is refused.
        auto First = TFileStream::OpenForReading(Name);
        auto Second = TFileStream::OpenForReading(Name);
        EXPECT_FALSE(CanOpenForWritingExclusively(Name));
    }
    // Leaving the block destroys both readers, and with them their hold on the file.
    EXPECT_TRUE(CanOpenForWritingExclusively(Name));
    {
        auto Writer = TFileStream::CreateNew(Dir.File("b.pdf"), "b.pdf");
        // A file that is being written is closed both to exclusive writing and to reading.
        EXPECT_FALSE(CanOpenForWritingExclusively(Dir.File("b.pdf")));
        EXPECT_THROW(TFileStream::OpenForReading(Dir.File("b.pdf")), EFOpenError);
    }
    // A file that does not exist reports false.
    EXPECT_FALSE(CanOpenForWritingExclusively(Dir.File("missing")));
}

TEST(ShareLocks, ReadOnlyIsTheModeEvenForRoot) {
    TTempDir Dir;
    const std::string Name = Dir.File("r.pdf");
    quirla::test::WriteFile(Name, "data");
    EXPECT_FALSE(IsReadOnlyFile(Name));
    ::chmod(Name.c_str(), 0444);
    // After chmod 0444 the file counts as read-only by its mode alone.
    EXPECT_TRUE(IsReadOnlyFile(Name));
    EXPECT_TRUE(FileExists(Name));
    // FileExists is false for a directory.
    EXPECT_FALSE(FileExists(Dir.Path()));
}
