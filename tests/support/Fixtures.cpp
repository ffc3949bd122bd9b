/*
 * Builds fixture PDFs and runs outside programs for the tests. ResolveOffsets turns place markers
 * into byte offsets, and TPdfText lays out numbered objects with one xref section written as such
 * markers. BytesWith edits that marked text before resolving it, so the offsets follow the edit,
 * and SimpleDocument fills a TPdfText with a catalog, a page tree and its pages. RunTool runs a
 * program and collects both of its output streams, which EffectiveRotations uses to read page
 * rotations from qpdf's JSON.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quirla::test {

// Works in one pass. {{@name}} records the output length so far and writes nothing, {{name}}
// writes that length in decimal, and {{name:10}} pads it to ten digits. A name must therefore be
// placed before it is used. For example, after "%PDF-1.4\n", {{@1}} records 9 and {{1:10}} writes
// 0000000009.
std::string ResolveOffsets(std::string_view Text) {
    std::string Out;
    std::map<std::string, size_t, std::less<>> Places;
    size_t I = 0;
    while (I < Text.size()) {
        const size_t Open = Text.find("{{", I);
        if (Open == std::string_view::npos) {
            Out.append(Text.substr(I));
            break;
        }
        Out.append(Text.substr(I, Open - I));
        const size_t Close = Text.find("}}", Open);
        if (Close == std::string_view::npos)
            throw std::runtime_error("unclosed marker");
        std::string_view Marker = Text.substr(Open + 2, Close - Open - 2);
        I = Close + 2;
        if (!Marker.empty() && Marker[0] == '@') {
            Places[std::string(Marker.substr(1))] = Out.size();
            continue;
        }
        bool TenDigits = false;
        if (Marker.size() > 3 && Marker.substr(Marker.size() - 3) == ":10") {
            TenDigits = true;
            Marker.remove_suffix(3);
        }
        const auto Place = Places.find(Marker);
        if (Place == Places.end())
            throw std::runtime_error("unknown place " + std::string(Marker));
        char Number[32];
        std::snprintf(Number, sizeof Number, TenDigits ? "%010zu" : "%zu", Place->second);
        Out.append(Number);
    }
    return Out;
}

std::string TPdfText::Text() const {
    std::ostringstream Out;
    Out << "%PDF-" << Version << "\n";
    for (size_t N = 1; N <= Objects.size(); ++N)
        Out << "{{@" << N << "}}" << N << " 0 obj\n" << Objects[N - 1] << "\nendobj\n";
    // Entry 0 is the free head, so the subsection covers Objects.size() + 1 numbers, each entry
    // written as 20 bytes.
    Out << "{{@xref}}xref\n0 " << Objects.size() + 1 << "\n0000000000 65535 f \n";
    for (size_t N = 1; N <= Objects.size(); ++N)
        Out << "{{" << N << ":10}} 00000 n \n";
    Out << "trailer\n<< /Size " << Objects.size() + 1 << " /Root " << Root << " 0 R";
    if (!Trailer.empty())
        Out << " " << Trailer;
    Out << " >>\nstartxref\n{{xref}}\n%%EOF\n";
    return Out.str();
}

// Only the first match of From is replaced, and on the marked text, so the offsets resolved
// afterwards take the change in length into account.
std::string TPdfText::BytesWith(std::string_view From, std::string_view To) const {
    std::string Marked = Text();
    const size_t At = Marked.find(From);
    if (At == std::string::npos)
        throw std::runtime_error("no " + std::string(From) + " in the fixture");
    return ResolveOffsets(Marked.replace(At, From.size(), To));
}

// Objects 1 and 2 are the catalog and the page tree, and pages start at 3. Three pages give Kids
// "3 0 R 4 0 R 5 0 R"; zero pages give empty Kids and Count 0.
TPdfText SimpleDocument(int PageCount) {
    TPdfText Pdf;
    std::string Kids;
    for (int P = 0; P < PageCount; ++P)
        Kids += (P ? " " : "") + std::to_string(3 + P) + " 0 R";
    Pdf.Objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    Pdf.Objects.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " +
                          std::to_string(PageCount) + " >>");
    for (int P = 0; P < PageCount; ++P)
        Pdf.Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    return Pdf;
}

TTempDir::TTempDir() {
    std::string Template = (std::filesystem::temp_directory_path() / "quirla-test-XXXXXX").string();
    // mkdtemp fills in the X's of the template in place, which is why the string's own buffer is
    // passed.
    if (!::mkdtemp(Template.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = Template;
}

TTempDir::~TTempDir() {
    std::error_code Ignored;
    // Tests may leave read-only files behind; make them removable first.
    for (auto& Entry : std::filesystem::recursive_directory_iterator(FPath, Ignored))
        std::filesystem::permissions(Entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, Ignored);
    std::filesystem::remove_all(FPath, Ignored);
}

std::vector<std::string> TTempDir::List() const {
    std::vector<std::string> Names;
    for (auto& Entry : std::filesystem::directory_iterator(FPath))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

void WriteFile(const std::string& Name, std::string_view Bytes) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), std::streamsize(Bytes.size()));
    if (!Out)
        throw std::runtime_error("cannot write " + Name);
}

std::string ReadFile(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + Name);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

TToolResult RunTool(const std::vector<std::string>& Arguments) {
    int OutPipe[2], ErrPipe[2];
    if (::pipe(OutPipe) != 0 || ::pipe(ErrPipe) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t Child = ::fork();
    // In the child, stdout and stderr become the pipes' write ends. If execvp, which searches
    // PATH, fails, the child exits with 127.
    if (Child == 0) {
        ::dup2(OutPipe[1], 1);
        ::dup2(ErrPipe[1], 2);
        ::close(OutPipe[0]);
        ::close(ErrPipe[0]);
        std::vector<char*> Argv;
        for (auto& A : Arguments)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(OutPipe[1]);
    ::close(ErrPipe[1]);
    // The parent closed its write ends just above, so each read sees end of file once the child is
    // done.
    TToolResult Result;
    pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    std::string* Sinks[2] = {&Result.Output, &Result.Errors};
    int Open = 2;
    // Both pipes are polled together, so a child that fills one pipe while the other is being read
    // cannot stall both processes.
    while (Open > 0) {
        ::poll(Fds, 2, -1);
        for (int I = 0; I < 2; ++I) {
            // POLLHUP counts too, so a pipe closed by the child is read once more to reach its end
            // of file.
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP)))
                continue;
            char Buffer[65536];
            const ssize_t Got = ::read(Fds[I].fd, Buffer, sizeof Buffer);
            // End of file or a read error closes that pipe, and the negative fd makes poll ignore
            // it from then on.
            if (Got <= 0) {
                ::close(Fds[I].fd);
                Fds[I].fd = -1;
                --Open;
            } else {
                Sinks[I]->append(Buffer, size_t(Got));
            }
        }
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    // A signal is reported as 128 plus its number, which keeps a killed child apart from an
    // ordinary exit code.
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return Result;
}

// Looks in each PATH directory for an executable of that name, skipping empty entries; with PATH
// unset it returns false.
bool HaveTool(const std::string& Name) {
    const char* Path = std::getenv("PATH");
    std::istringstream Dirs(Path ? Path : "");
    std::string Dir;
    while (std::getline(Dirs, Dir, ':'))
        if (!Dir.empty() && ::access((Dir + "/" + Name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The rotation each page shows, in page order, as qpdf reads it: the page's
// own /Rotate or the nearest ancestor's, 0 when there is none.
std::vector<int> EffectiveRotations(const std::string& File, const std::string& Password) {
    // The --json-key options limit the output to the page list and the objects. The objects sit
    // under qpdf[1], keyed as "obj:" plus the reference.
    std::vector<std::string> Arguments = {"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf",
                                          File};
    if (!Password.empty())
        Arguments.push_back("--password=" + Password);
    const TToolResult Qpdf = RunTool(Arguments);
    EXPECT_EQ(Qpdf.ExitCode, 0) << Qpdf.Errors;
    const nlohmann::json Json = nlohmann::json::parse(Qpdf.Output);
    const nlohmann::json& Objects = Json["qpdf"][1];
    auto Value = [&](const std::string& Reference) -> const nlohmann::json& {
        return Objects.at("obj:" + Reference).at("value");
    };
    std::vector<int> Rotations;
    for (const auto& Page : Json["pages"]) {
        int Rotation = 0;
        std::string Node = Page["object"];
        // The climb up the /Parent chain is capped at 100 steps, so a tree with a loop still ends.
        for (int Depth = 0; Depth < 100; ++Depth) {
            const nlohmann::json& Dictionary = Value(Node);
            if (Dictionary.contains("/Rotate")) {
                const nlohmann::json& Rotate = Dictionary["/Rotate"];
                // An indirect /Rotate appears as a reference string and is looked up once more.
                Rotation = Rotate.is_string() ? Value(Rotate).get<int>() : Rotate.get<int>();
                break;
            }
            if (!Dictionary.contains("/Parent"))
                break;
            Node = Dictionary["/Parent"];
        }
        // Brings the angle into 0 to 359: -90 gives 270, and 450 gives 90.
        Rotations.push_back(((Rotation % 360) + 360) % 360);
    }
    return Rotations;
}

// Names containing "encrypted" are skipped unless WithEncrypted is set. The list is sorted so the
// tests run in a fixed order.
std::vector<std::string> PdfFilesIn(const std::string& Folder, bool WithEncrypted) {
    std::vector<std::string> Files;
    for (auto& Entry : std::filesystem::directory_iterator(Folder)) {
        const std::string Name = Entry.path().string();
        if (Entry.path().extension() == ".pdf" &&
            (WithEncrypted ||
             Entry.path().filename().string().find("encrypted") == std::string::npos))
            Files.push_back(Name);
    }
    std::sort(Files.begin(), Files.end());
    return Files;
}

// Maps the two damaged files to the intact files beside them; any other file maps to itself.
std::string IntactModernCorpusFile(const std::string& File) {
    const std::filesystem::path Path(File);
    const std::string Name = Path.filename().string();
    if (Name == "damaged-shifted.pdf")
        return (Path.parent_path() / "debian-mime-info.pdf").string();
    if (Name == "damaged-cut.pdf")
        return (Path.parent_path() / "qpdf-object-streams.pdf").string();
    return File;
}

} // namespace quirla::test
