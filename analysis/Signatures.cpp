// Finding digital signatures: the signature values of the form's fields,
// and the certification signature with the changes it allows.
//
// A signature is found through the catalog's /AcroForm /Fields, not by
// scanning the file for /ByteRange: the walk reads a few small objects even
// in a file of a gigabyte, and a signature value that no field holds is one
// that no validator looks at either.
#include "Exceptions.h"
#include "ModernLimits.h"
#include "ObjectReader.h"
#include "PDFAnalyst.h"

#include <unordered_set>

namespace quirla {

namespace {

using TType = TPDFValue::TType;

bool IsSignatureValue(const TPDFValue& Value) {
    return Value.Type == TType::Dictionary && Value.Find("ByteRange") && Value.Find("Contents");
}

} // namespace

TPDFValue TPDFAnalyst::ReadObjectValue(int32_t ID, std::initializer_list<std::string_view> Keys) {
    if (!IsValidObjectID(ID) ||
        (FEntries[size_t(ID)].Kind != TXrefEntry::TKind::InUse && !IsCompressedObject(ID)) ||
        ObjectOffset(ID) < 0)
        return {};
    TFileStream& Stream = SeekToObject(ID);
    SkipObjectHeader(Stream);
    return ReadPDFValue(Stream, Keys);
}

TPDFValue TPDFAnalyst::ResolveValue(const TPDFValue& Value) {
    if (Value.Type != TType::Reference || Value.Integer > INT32_MAX)
        return Value;
    return ReadObjectValue(int32_t(Value.Integer));
}

const TSignatures& TPDFAnalyst::Signatures() {
    if (FSignaturesRead || !FStream)
        return FSignatures;
    FSignaturesRead = true;
    TStreamPositionGuard Guard(*FStream);
    TPDFValue Catalog;
    try {
        Catalog = ReadObjectValue(RootID(), {"AcroForm", "Perms"});
    } catch (const Exception&) {
        return FSignatures;
    }
    // Each part is read on its own, so that a damaged form still lets the
    // certification be found, and the other way round; what cannot be read
    // counts as absent.
    try {
        const TPDFValue* Form = Catalog.Find("AcroForm");
        const TPDFValue Fields = Form ? ResolveValue(*Form) : TPDFValue();
        if (const TPDFValue* List = Fields.Find("Fields"))
            CountSignatureFields(ResolveValue(*List));
    } catch (const Exception&) {
    }
    try {
        const TPDFValue* Perms = Catalog.Find("Perms");
        const TPDFValue Permissions = Perms ? ResolveValue(*Perms) : TPDFValue();
        if (const TPDFValue* DocMDP = Permissions.Find("DocMDP")) {
            const TPDFValue Signature = ResolveValue(*DocMDP);
            if (IsSignatureValue(Signature))
                FSignatures.Certification = CertificationPermissions(Signature);
        }
    } catch (const Exception&) {
    }
    return FSignatures;
}

// Fields form a tree through /Kids; a field with a value /V that is a
// signature value counts once.
void TPDFAnalyst::CountSignatureFields(const TPDFValue& Fields) {
    if (Fields.Type != TType::Array)
        return;
    std::vector<TPDFValue> Pending(Fields.Items.rbegin(), Fields.Items.rend());
    std::unordered_set<int64_t> Visited;
    int32_t Visits = 0;
    while (!Pending.empty() && Visits++ < limits::MaxSignatureFieldVisits) {
        const TPDFValue Item = std::move(Pending.back());
        Pending.pop_back();
        if (Item.Type == TType::Reference && !Visited.insert(Item.Integer).second)
            continue;
        const TPDFValue Field = ResolveValue(Item);
        if (Field.Type != TType::Dictionary)
            continue;
        if (const TPDFValue* Value = Field.Find("V");
            Value && IsSignatureValue(ResolveValue(*Value)))
            ++FSignatures.Count;
        if (const TPDFValue* Kids = Field.Find("Kids")) {
            const TPDFValue List = ResolveValue(*Kids);
            if (List.Type == TType::Array)
                Pending.insert(Pending.end(), List.Items.rbegin(), List.Items.rend());
        }
    }
}

// The /P of the /DocMDP transform in the signature's /Reference list; a
// transform without /P allows form filling and signing, which is 2. A
// certification signature whose transform cannot be found counts as 2 as
// well: it certifies, and nothing it allows includes turning pages.
int32_t TPDFAnalyst::CertificationPermissions(const TPDFValue& Signature) {
    const TPDFValue* References = Signature.Find("Reference");
    const TPDFValue List = References ? ResolveValue(*References) : TPDFValue();
    for (const TPDFValue& Item : List.Items) {
        const TPDFValue Reference = ResolveValue(Item);
        const TPDFValue* Method = Reference.Find("TransformMethod");
        if (!Method || Method->Type != TType::Name || Method->Text != "DocMDP")
            continue;
        const TPDFValue* Params = Reference.Find("TransformParams");
        const TPDFValue Parameters = Params ? ResolveValue(*Params) : TPDFValue();
        const TPDFValue* P = Parameters.Find("P");
        if (P && P->IsInteger() && P->Integer >= 1 && P->Integer <= 3)
            return int32_t(P->Integer);
        return 2;
    }
    return 2;
}

} // namespace quirla
