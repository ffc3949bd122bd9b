// The shortcut reader: shell link bytes in, target path out, and the
// extension rules that decide which names are shortcuts at all.
#include "ShellLinkBytes.h"
#include "m_Link.h"
#include "support/Fixtures.h"

#include <QTest>

#include <filesystem>

using namespace quirla;
using namespace quirla::test;

namespace {

// A shortcut whose only target is an ANSI local path.
TShellLink LocalLink(const std::string& Path) {
    TShellLink Link;
    Link.LocalBasePath = Path;
    return Link;
}

// The bytes are taken by copy, so Good stays intact. The four bytes at At are overwritten with
// Value in little-endian order to corrupt one field.
std::string WithU32At(std::string Bytes, size_t At, uint32_t Value) {
    Bytes.replace(At, 4, U32(Value));
    return Bytes;
}

} // namespace

class TLinkTest : public QObject {
    Q_OBJECT

private slots:
    void resolveShellLinkBytes_data();
    void resolveShellLinkBytes();
    void fileExtension_data();
    void fileExtension();
    void resolveLinkFile_data();
    void resolveLinkFile();
};

// Each row is resolved with "/links" as the shortcut's folder, so relative paths end up under it.
void TLinkTest::resolveShellLinkBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("target");
    const auto Row = [](const char* Name, const std::string& Bytes, const QString& Target) {
        QTest::newRow(Name) << QByteArray::fromStdString(Bytes) << Target;
    };

    Row("ANSI local base path", LocalLink("/docs/a.pdf").Bytes(), "/docs/a.pdf");
    {
        TShellLink Link = LocalLink("/docs/ansi.pdf");
        Link.LocalBasePathUnicode = "/docs/日本語.pdf";
        Row("Unicode local base path wins over the ANSI one", Link.Bytes(), "/docs/日本語.pdf");
    }
    {
        TShellLink Link = LocalLink("/docs");
        Link.CommonPathSuffix = "sub/a.pdf";
        Row("base path and suffix joined by one slash", Link.Bytes(), "/docs/sub/a.pdf");
        Link.LocalBasePath = "/docs/";
        Row("base path ending in a slash gets no second one", Link.Bytes(), "/docs/sub/a.pdf");
    }
    {
        TShellLink Link = LocalLink("/a/");
        Link.LocalBasePathUnicode = "/ü/";
        Link.CommonPathSuffixUnicode = "ß.pdf";
        Row("Unicode base path with Unicode suffix", Link.Bytes(), "/ü/ß.pdf");
    }
    {
        TShellLink Link = LocalLink("/docs/a.pdf");
        // 22 bytes of ID list precede LinkInfo behind their size field, so the reader has to skip
        // them to find the path.
        Link.IDList = std::string(22, '\x7F');
        Link.Name = "Beschreibung";
        Link.RelativePath = ".\\other.pdf";
        Row("ID list skipped, local path preferred to the relative one", Link.Bytes(),
            "/docs/a.pdf");
    }
    {
        TShellLink Link;
        Link.Name = "説明";
        Link.RelativePath = ".\\sub\\a.pdf";
        Row("relative path resolved against the shortcut's folder", Link.Bytes(),
            "/links/sub/a.pdf");
        // Without the Unicode flag, string data is counted and stored in bytes, not UTF-16 units.
        Link.Unicode = false;
        Link.Name = "note";
        Row("relative path as ANSI string data", Link.Bytes(), "/links/sub/a.pdf");
        Link.RelativePath = "..\\docs\\a.pdf";
        Row("relative path into the parent folder", Link.Bytes(), "/docs/a.pdf");
        // The count of 11 covers both names, and only the part before the NUL counts.
        Link.RelativePath = std::string("a.pdf\0b.pdf", 11);
        Row("relative path ends at a NUL", Link.Bytes(), "/links/a.pdf");
        Link.Unicode = true;
        Row("Unicode relative path ends at a NUL", Link.Bytes(), "/links/a.pdf");
    }
    {
        // A drive-letter path gives no local target here, so only a relative path can supply one.
        TShellLink Link = LocalLink("C:\\Users\\kei\\a.pdf");
        Row("Windows drive path alone names nothing here", Link.Bytes(), "");
        Link.RelativePath = ".\\a.pdf";
        Row("Windows drive path gives way to the relative path", Link.Bytes(), "/links/a.pdf");
    }
    {
        TShellLink Link;
        // NetworkOnly writes LinkInfo with flag 2 and no VolumeID or local base path.
        Link.NetworkOnly = true;
        Row("network share without relative path", Link.Bytes(), "");
        Link.RelativePath = "a.pdf";
        Row("network share with relative path", Link.Bytes(), "/links/a.pdf");
    }
    // The target is 1106 characters long: a slash, 1100 x's and ".pdf".
    Row("long target kept whole", LocalLink("/" + std::string(1100, 'x') + ".pdf").Bytes(),
        QString("/") + QString(1100, u'x') + ".pdf");
    Row("no target at all", TShellLink().Bytes(), "");

    // Good has no ID list, so LinkInfo starts at 0x4C. Its size is at +0, its header size at +4,
    // and the base path offset at +16.
    const std::string Good = LocalLink("/docs/a.pdf").Bytes();
    Row("no bytes", "", "");
    Row("header size other than 0x4C", WithU32At(Good, 0, 0x4D), "");
    // This replaces the first four bytes of the class ID.
    Row("foreign class id", WithU32At(Good, 4, 0x00021402), "");
    // 40 bytes end inside the 0x4C-byte header.
    Row("cut inside the header", Good.substr(0, 40), "");
    Row("cut inside LinkInfo", Good.substr(0, Good.size() - 3), "");
    Row("LinkInfo larger than the file", WithU32At(Good, 0x4C, 0x10000), "");
    Row("LinkInfo header larger than LinkInfo", WithU32At(Good, 0x4C + 4, 0x400), "");
    Row("base path offset outside LinkInfo", WithU32At(Good, 0x4C + 16, 0x1000), "");
    {
        // The base path's NUL is the block's last byte; overwrite it.
        std::string Bytes = Good;
        Bytes.back() = 'x';
        Bytes += std::string(1, '\0');
        Row("base path without its NUL inside LinkInfo", Bytes, "");
    }
    {
        TShellLink Link;
        // The 10-byte ID list is the last block, so a size of 11 reaches one byte past the end.
        Link.IDList = std::string(10, 'i');
        std::string Bytes = Link.Bytes();
        Bytes.replace(0x4C, 2, U16(11));
        Row("ID list longer than the file", Bytes, "");
    }
    {
        TShellLink Link;
        Link.RelativePath = "a.pdf";
        const std::string Bytes = Link.Bytes();
        // "a.pdf" is five UTF-16 units, ten bytes; removing one byte leaves half a unit.
        Row("relative path cut short", Bytes.substr(0, Bytes.size() - 1), "");
        std::string Lone = Bytes;
        // The last unit becomes a high surrogate with no low one after it.
        Lone.replace(Lone.size() - 2, 2, U16(0xD800));
        Row("relative path with an unpaired surrogate", Lone, "");
    }
}

void TLinkTest::resolveShellLinkBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, target);
    // An empty target means the bytes yield no path.
    QCOMPARE(QString::fromStdString(ResolveShellLinkBytes(bytes.toStdString(), "/links")), target);
}

// The extension runs from the last dot of the last path component, dot included. The .pdf test
// ignores case but needs the exact extension.
void TLinkTest::fileExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("isPdf");
    const auto Row = [](const char* Row, const char* Name, const char* Extension, bool IsPdf) {
        QTest::newRow(Row) << Name << Extension << IsPdf;
    };
    Row("plain", "/x/report.pdf", ".pdf", true);
    Row("capitals", "/x/A.PDF", ".PDF", true);
    Row("last of two", "/x/report.lnk.pdf", ".pdf", true);
    Row("dot in a folder only", "/x.pdf/report", "", false);
    Row("no extension", "report", "", false);
    Row("trailing dot", "report.", ".", false);
    Row("longer extension", "a.pdfx", ".pdfx", false);
}

void TLinkTest::fileExtension() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(bool, isPdf);
    QCOMPARE(QString::fromStdString(std::string(ExtractFileExt(name.toStdString()))), extension);
    QCOMPARE(HasFileExt(name.toStdString(), ".pdf"), isPdf);
}

// Only names ending in .lnk, in any case, are read as shortcuts. Other names come back as given
// even when nothing exists, while a missing shortcut or a folder gives "".
void TLinkTest::resolveLinkFile_data() {
    QTest::addColumn<QString>("name");   // in a fresh folder
    QTest::addColumn<QString>("made");   // "shortcut" (to ./a.pdf), "folder" or "nothing"
    QTest::addColumn<QString>("result"); // "<folder>" stands for the folder
    const auto Row = [](const char* Row, const char* Name, const char* Made, const char* Result) {
        QTest::newRow(Row) << Name << Made << Result;
    };
    Row("shortcut", "a.lnk", "shortcut", "<folder>/a.pdf");
    Row("shortcut named in capitals", "A.LNK", "shortcut", "<folder>/a.pdf");
    Row("report.lnk.pdf is no shortcut", "report.lnk.pdf", "shortcut", "<folder>/report.lnk.pdf");
    Row("name without extension unchanged", "a", "nothing", "<folder>/a");
    Row("missing shortcut", "gone.lnk", "nothing", "");
    Row("folder named like a shortcut", "dir.lnk", "folder", "");
}

void TLinkTest::resolveLinkFile() {
    QFETCH(QString, name);
    QFETCH(QString, made);
    QFETCH(QString, result);
    const TTempDir Dir;
    const std::string Name = Dir.File(name.toStdString());
    if (made == "shortcut") {
        TShellLink Link;
        // a.pdf itself is never created, so the expected result shows that resolving does not
        // check whether the target exists.
        Link.RelativePath = ".\\a.pdf";
        WriteFile(Name, Link.Bytes());
    } else if (made == "folder") {
        std::filesystem::create_directory(Name);
    }
    QCOMPARE(QString::fromStdString(ResolveLinkFile(Name)),
             QString(result).replace("<folder>", QString::fromStdString(Dir.Path())));
}

QTEST_APPLESS_MAIN(TLinkTest)
#include "LinkTest.moc"
