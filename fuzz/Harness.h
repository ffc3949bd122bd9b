// What each fuzz target does with one input. The same functions replay the
// regression corpus in the normal test suite, so an input that once found a
// fault keeps being tried.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quirla::fuzz {

// Loads the bytes as a PDF file, in the classic mode and in the modern one,
// and reads everything `quirla info` prints.
void LoadAndReadOut(const uint8_t* Data, size_t Size);

// Loads the bytes, in each mode, and writes rotated copies for each
// direction and for a range, rewritten and append-only, then checks that each copy loads again with
// the same page count and keeps every object as that mode promises.
void LoadAndRotate(const uint8_t* Data, size_t Size);

// The bytes as a page range: four bytes of page count, then the two texts
// separated by the first '-' (the command line's form).
void ConvertRange(const uint8_t* Data, size_t Size);

// The bytes as a shortcut file.
void ResolveLink(const uint8_t* Data, size_t Size);

} // namespace quirla::fuzz
