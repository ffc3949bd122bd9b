// Undoing Flate and its predictors for cross-reference and object streams.
#include "StreamDecode.h"
#include "Convert.h"
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"

#include <cstdlib>
#include <zlib.h>

namespace quirla {

std::string Inflate(std::string_view Data, size_t Limit) {
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK)
        throw EOutOfMemory();
    // The checksum at the end is not computed: the decoded data is judged by
    // what it holds, as PDF readers judge it, and the sum costs a third as
    // much as the decoding.
    inflateValidate(&Z, 0);
    std::string Out;
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    Z.avail_in = uInt(std::min<size_t>(Data.size(), UINT32_MAX));
    char Buffer[64 * 1024];
    int Result;
    do {
        Z.next_out = reinterpret_cast<Bytef*>(Buffer);
        Z.avail_out = sizeof Buffer;
        Result = inflate(&Z, Z_NO_FLUSH);
        if (Result == Z_NEED_DICT || Result == Z_DATA_ERROR || Result == Z_MEM_ERROR) {
            inflateEnd(&Z);
            throw Exception("ストリームのFlateデータが壊れています。");
        }
        const size_t Got = sizeof Buffer - Z.avail_out;
        if (Out.size() + Got > Limit) {
            inflateEnd(&Z);
            throw ERefusal("ストリームを展開すると大きすぎます。");
        }
        Out.append(Buffer, Got);
        // Z_BUF_ERROR with no input left: the data was cut short, and what
        // came out before the cut is kept, as PDF readers keep it.
    } while (Result == Z_OK && (Z.avail_in != 0 || Z.avail_out == 0));
    inflateEnd(&Z);
    return Out;
}

namespace {

uint8_t Paeth(uint8_t A, uint8_t B, uint8_t C) {
    const int P = int(A) + int(B) - int(C);
    const int PA = std::abs(P - int(A)), PB = std::abs(P - int(B)), PC = std::abs(P - int(C));
    if (PA <= PB && PA <= PC)
        return A;
    return PB <= PC ? B : C;
}

} // namespace

std::string UndoPredictor(const std::string& Data, const TPredictor& P) {
    if (P.Predictor == 1)
        return Data;
    const bool Bits = P.BitsPerComponent == 1 || P.BitsPerComponent == 2 ||
                      P.BitsPerComponent == 4 || P.BitsPerComponent == 8 ||
                      P.BitsPerComponent == 16;
    if (!Bits || P.Colors < 1 || P.Colors > limits::MaxPredictorColors || P.Columns < 1 ||
        P.Columns > limits::MaxPredictorColumns ||
        (P.Predictor != 2 && (P.Predictor < 10 || P.Predictor > 15)))
        throw Exception("ストリームの予測子の指定が正しくありません。");
    const size_t PixelBytes = size_t(std::max<int64_t>(1, P.Colors * P.BitsPerComponent / 8));
    const size_t RowBytes = size_t((P.Colors * P.BitsPerComponent * P.Columns + 7) / 8);
    std::string Out;
    if (P.Predictor == 2) {
        // TIFF: each byte adds the byte one pixel to its left; only whole
        // bytes per component are undone, which is all a cross-reference
        // stream can use.
        if (P.BitsPerComponent != 8)
            throw Exception("ストリームの予測子の指定が正しくありません。");
        Out = Data;
        for (size_t Row = 0; Row + RowBytes <= Out.size(); Row += RowBytes)
            for (size_t I = PixelBytes; I < RowBytes; ++I)
                Out[Row + I] = char(uint8_t(Out[Row + I]) + uint8_t(Out[Row + I - PixelBytes]));
        return Out;
    }
    // PNG: each row begins with its own filter byte. Rows are undone in
    // place in the output, each against the one before it (zeros for the
    // first).
    const size_t Rows = Data.size() / (1 + RowBytes);
    Out.resize(Rows * RowBytes);
    const std::string Zeros(RowBytes, '\0');
    for (size_t Row = 0; Row < Rows; ++Row) {
        const uint8_t Filter = uint8_t(Data[Row * (1 + RowBytes)]);
        const char* In = Data.data() + Row * (1 + RowBytes) + 1;
        char* Line = Out.data() + Row * RowBytes;
        const char* Previous = Row == 0 ? Zeros.data() : Line - RowBytes;
        // One loop per filter: a cross-reference stream has a row per object.
        auto Undo = [&](auto Add) {
            for (size_t I = 0; I < RowBytes; ++I)
                Line[I] = char(uint8_t(In[I]) + Add(I));
        };
        auto Left = [&](size_t I) {
            return I >= PixelBytes ? uint8_t(Line[I - PixelBytes]) : uint8_t(0);
        };
        auto Up = [&](size_t I) { return uint8_t(Previous[I]); };
        auto UpLeft = [&](size_t I) {
            return I >= PixelBytes ? uint8_t(Previous[I - PixelBytes]) : uint8_t(0);
        };
        switch (Filter) {
        case 0:
            Undo([](size_t) { return uint8_t(0); });
            break;
        case 1:
            Undo(Left);
            break;
        case 2:
            Undo(Up);
            break;
        case 3:
            Undo([&](size_t I) { return uint8_t((int(Left(I)) + int(Up(I))) / 2); });
            break;
        case 4:
            Undo([&](size_t I) { return Paeth(Left(I), Up(I), UpLeft(I)); });
            break;
        default:
            throw Exception("ストリームの予測子の指定が正しくありません。");
        }
    }
    return Out;
}

void SkipStreamLineEnd(TFileStream& Stream) {
    uint8_t B;
    if (!Stream.ReadByteCounted(B))
        return;
    if (B == '\r') {
        if (Stream.ReadByteCounted(B) && B != '\n')
            Stream.Seek(Stream.Position() - 1);
    } else if (B != '\n') {
        Stream.Seek(Stream.Position() - 1);
    }
}

namespace {

int64_t IntegerOr(const TPDFValue* Value, int64_t Default) {
    return Value && Value->IsInteger() ? Value->Integer : Default;
}

} // namespace

std::string TPDFAnalyst::ReadStreamData(TFileStream& Stream, const TPDFValue& Dictionary,
                                        int64_t Length, size_t Limit, int32_t Number,
                                        int32_t Generation) {
    // The data must lie in the file: a /Length past its end reads what
    // there is, which the decoding then judges.
    const int64_t Left = Stream.Size() - Stream.Position();
    if (Length < 0)
        throw Exception("ストリームの/Lengthが正しくありません。");
    std::string Raw(size_t(std::min(Length, std::max<int64_t>(Left, 0))), '\0');
    Raw.resize(Stream.ReadCounted(Raw.data(), Raw.size()));
    if (Number >= 0 && FSecurity)
        Raw = FSecurity->DecryptStream(Raw, Number, Generation);

    const TPDFValue* Filter = Dictionary.Find("Filter");
    const TPDFValue* Parameters = Dictionary.Find("DecodeParms");
    if (Filter && Filter->Type == TPDFValue::TType::Array) {
        if (Filter->Items.size() > 1)
            throw ERefusal("フィルタが複数あるストリームには対応していません。");
        Filter = Filter->Items.empty() ? nullptr : &Filter->Items[0];
        if (Parameters && Parameters->Type == TPDFValue::TType::Array)
            Parameters = Parameters->Items.empty() ? nullptr : &Parameters->Items[0];
    }
    if (!Filter || Filter->Type == TPDFValue::TType::Null)
        return Raw;
    if (Filter->Type != TPDFValue::TType::Name || Filter->Text != "FlateDecode")
        throw ERefusal("フィルタ /" + Filter->Text +
                       " の相互参照ストリーム・オブジェクトストリームには対応していません。");
    std::string Data = Inflate(Raw, Limit);
    if (!Parameters || Parameters->Type != TPDFValue::TType::Dictionary)
        return Data;
    TPredictor P;
    P.Predictor = IntegerOr(Parameters->Find("Predictor"), 1);
    P.Colors = IntegerOr(Parameters->Find("Colors"), 1);
    P.BitsPerComponent = IntegerOr(Parameters->Find("BitsPerComponent"), 8);
    P.Columns = IntegerOr(Parameters->Find("Columns"), 1);
    return UndoPredictor(Data, P);
}

} // namespace quirla
