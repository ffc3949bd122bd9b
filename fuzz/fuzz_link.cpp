// libFuzzer entry point; the work is in Harness.cpp.
#include "Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    quirla::fuzz::ResolveLink(Data, Size);
    return 0;
}
