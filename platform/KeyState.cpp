/*
 * One probe for the whole process, built on first use; without an installed probe the answer is
 * false.
 */
#include "KeyState.h"

namespace quirla {

namespace {
TEscapeProbe& CurrentProbe() {
    static TEscapeProbe Probe;
    return Probe;
}
} // namespace

void SetEscapeProbe(TEscapeProbe Probe) {
    CurrentProbe() = std::move(Probe);
}

bool EscapePressedSinceLastQuery() {
    const TEscapeProbe& Probe = CurrentProbe();
    return Probe ? Probe() : false;
}

} // namespace quirla
