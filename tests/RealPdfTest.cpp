// Real PDF files made by other producers (see make-corpus): the analyser
// must agree with qpdf on what it reads.
#include "support/Loading.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> Files;
    for (auto& Entry : std::filesystem::directory_iterator(QUIRLA_CORPUS_DIR))
        if (Entry.path().extension() == ".pdf") Files.push_back(Entry.path().string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

} // namespace

TEST(RealPdf, TheCorpusHoldsFilesOfSeveralProducers) {
    EXPECT_GE(CorpusFiles().size(), 5u);
}

TEST(RealPdf, PageCountAgreesWithQpdf) {
    for (const std::string& Name : CorpusFiles()) {
        TPDFAnalyst Analyst;
        ASSERT_NO_THROW(Analyst.LoadFromFile(Name)) << Name;
        const TToolResult Qpdf = RunTool({"qpdf", "--show-npages", Name});
        ASSERT_EQ(Qpdf.ExitCode, 0) << Name;
        EXPECT_EQ(std::to_string(Analyst.PageCount()) + "\n", Qpdf.Output) << Name;
        EXPECT_EQ(Analyst.Version(), "1.4") << Name;
        EXPECT_EQ(Analyst.Encrypted(), Name.find("encrypted") != std::string::npos) << Name;
    }
}
