// The engine asks, while it copies, whether the user pressed Esc to stop it.
// Who can answer depends on the front end: the desktop program watches its
// key events, the command line and the tests install answers of their own.
#pragma once

#include <functional>

namespace quirla {

// Answers true when Esc was pressed since the previous question.
using TEscapeProbe = std::function<bool()>;

// Installs the probe; an empty probe means "never pressed".
void SetEscapeProbe(TEscapeProbe Probe);

// True when Esc was pressed since the previous call.
bool EscapePressedSinceLastQuery();

} // namespace quirla
