// Every input that once made a fuzz target fail is replayed here, through
// the same harness the fuzzers run.
#include "Harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads each regular file in this target's regressions folder whole, as binary, and hands its
// bytes to Run; SCOPED_TRACE names the file, so a failure points at its input.
void Replay(const std::string& Target, void (*Run)(const uint8_t*, size_t)) {
    const std::filesystem::path Folder =
        std::filesystem::path(QUIRLA_FUZZ_DIR) / "regressions" / Target;
    // The folder must exist: directory_iterator throws filesystem_error otherwise. Files come in
    // no set order, and subfolders are skipped.
    for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
        if (!Entry.is_regular_file())
            continue;
        SCOPED_TRACE(Entry.path().string());
        std::ifstream In(Entry.path(), std::ios::binary);
        std::ostringstream Bytes;
        Bytes << In.rdbuf();
        const std::string Input = Bytes.str();
        // Nothing is checked here; any failure comes from Run itself.
        Run(reinterpret_cast<const uint8_t*>(Input.data()), Input.size());
    }
}

} // namespace

TEST(FuzzRegressions, Load) {
    Replay("load", quirla::fuzz::LoadAndReadOut);
}
TEST(FuzzRegressions, Rotate) {
    Replay("rotate", quirla::fuzz::LoadAndRotate);
}
TEST(FuzzRegressions, Range) {
    Replay("range", quirla::fuzz::ConvertRange);
}
TEST(FuzzRegressions, Link) {
    Replay("link", quirla::fuzz::ResolveLink);
}
