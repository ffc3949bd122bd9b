// Every bound the modern reader, and the signature search of both modes,
// sets on hostile input, in one place, each with the input it stops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quirla::limits {

// How far the modern reader looks for the header past junk at the start
// of a file (mail gateways and a byte-order mark put bytes there), and for
// the last "%%EOF" before bytes appended after it.
constexpr int64_t MaxJunkBeforeHeader = 1024;
constexpr int64_t MaxBytesAfterEOF = 1024;

// The decoded bytes of one cross-reference or object stream. A few hundred
// bytes of Flate data can claim gigabytes (a decompression bomb); no real
// object stream or cross-reference stream comes near this.
constexpr size_t MaxDecodedStream = 64 * 1024 * 1024;

// The decoded object streams kept for reuse, in bytes of decoded text. Every
// object stream a walk needs is inflated once while the cache holds it; a
// file whose object streams together pass this inflates the oldest again
// when it is needed again, but memory stays within this plus one stream.
constexpr size_t MaxCachedObjectStreams = 64 * 1024 * 1024;

// The object streams decoded ahead of a walk of all pages (see
// ObjectStreamPrefetch.h): a file with fewer is walked alone, since the
// thread would cost more than it saves. Ahead of the walk at most so many
// decoded bytes wait, and a stream is decoded there only up to so many
// bytes (a larger one is left to the walk), so that what the walk never
// takes costs little memory.
constexpr size_t MinPrefetchedObjectStreams = 8;
constexpr size_t PrefetchedBytes = 8 * 1024 * 1024;
constexpr size_t MaxPrefetchedObjectStream = 4 * 1024 * 1024;

// The in-memory streams handed out for objects inside object streams. A
// reader holds at most three at once (an object, a /Length or /Kids
// reference inside it, the array that names); the rest are released.
constexpr size_t HeldObjectCopies = 8;

// A predictor row is /Columns times /Colors times /BitsPerComponent bits;
// a row longer than the data it predicts, or a width that overflows, stops
// here.
constexpr int64_t MaxPredictorColumns = 1 << 20;
constexpr int64_t MaxPredictorColors = 32;

// One field of a cross-reference stream row (/W): eight bytes hold any
// offset a file can have; wider fields, or more than three, are refused.
constexpr int64_t MaxXrefFieldWidth = 8;

// /N of an object stream: the header of number-offset pairs it claims must
// fit its decoded data (each pair takes at least four bytes), so a stream
// cannot make us reserve room for more objects than it could hold.
constexpr int64_t MinBytesPerObjectPair = 4;

// The object numbers a rebuilt table takes: no more than the file has
// bytes (64 Ki at least). Every object takes a dozen bytes or more; a lone
// header with a huge number in a small damaged file would otherwise make a
// table, and a copy's cross-reference section, of millions of entries.
constexpr int64_t MinRebuiltNumbers = 64 * 1024;

// /Extends is never followed: every object inside an object stream is
// found through its cross-reference entry (stream number and index), so an
// /Extends cycle cannot make the reader loop.

// Object offsets in an object stream's header lie within its decoded data
// after /First; an offset outside it makes that object unreadable, not the
// reader wander into memory it does not own.

// The signature search (Signatures.cpp, in both modes) reads the form's
// fields one object at a time; a form whose /Kids go round in a cycle, or
// that claims millions of fields, stops here. Real forms have a few hundred
// fields at most.
constexpr int32_t MaxSignatureFieldVisits = 100000;
// Encryption dictionaries. /O and /U hold 32 bytes up to revision 4 and 48
// from revision 5 on (hash, validation salt, key salt), /OE and /UE a
// wrapped 32-byte key, /Perms one 16-byte block; a value shorter than that
// is refused before any of it is read, a longer one is read for its first
// bytes, as readers do, but no value may pass MaxEncryptionValueBytes, so
// that a dictionary cannot make the key derivation hash megabytes.
constexpr size_t OwnerUserBytesR2to4 = 32;
constexpr size_t OwnerUserBytesR5to6 = 48;
constexpr size_t WrappedKeyBytes = 32;
constexpr size_t PermsBytes = 16;
constexpr size_t MaxEncryptionValueBytes = 1024;

// /Length of an RC4 or AES-128 file key, in bits: 40 to 128 in steps of 8.
// A huge or odd /Length would otherwise size the key and the 50 rounds of
// MD5 over it.
constexpr int64_t MinKeyBits = 40;
constexpr int64_t MaxKeyBits = 128;

// Revision 6's hash repeats until the last byte of its AES output is at
// most the round number minus 32; a byte is at most 255, so the loop ends
// by round 288 whatever the password. The bound only guards that reasoning.
constexpr int MaxHashRounds = 64 + 256 + 32;

} // namespace quirla::limits
