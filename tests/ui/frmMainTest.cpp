// The main window with its page-range and progress windows, driven through
// their real widgets offscreen: states, drops, shortcuts, the command line,
// whole runs through the file dialogs, errors, abort and the settings file.
#include "Application.h"
#include "PDFQuirla.h"
#include "ShellLinkBytes.h"
#include "SpeedButton.h"
#include "UiTestSupport.h"
#include "frm_Main.h"
#include "frm_Page.h"
#include "frm_Prog.h"
#include "support/Fixtures.h"
#include "support/ModernFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace quirla;
using namespace quirla::test;

namespace {

// Label1 text expected when a file cannot be read. The states and modern-mode tests compare it
// character for character, so it must match the program's notice exactly, including the full-width
// punctuation.
const QString DamagedNotice = "※このファイルは破損しているか未対応の形式です。";
// Label1 text for an encrypted file. The states row built with it expects the page count still
// shown, the rotate buttons disabled and FAnalyst left null.
const QString EncryptedNotice = "※このファイルは暗号化されているので対応できません。";

// fromStdString reads the bytes as UTF-8. Names that TTempDir hands back must therefore be UTF-8
// to compare equal with the QString in Edit1.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// Builds a SimpleDocument of Pages pages and replaces its Trailer text. With the default argument,
// whatever trailer text SimpleDocument set is cleared. The states test passes "/Encrypt 99 0 R" to
// get a file the reader treats as encrypted.
QByteArray Pdf(int Pages, const std::string& Trailer = "") {
    TPdfText Text = SimpleDocument(Pages);
    Text.Trailer = Trailer;
    return QByteArray::fromStdString(Text.Bytes());
}

// Writes Bytes as Name in Dir and returns the full name.
QString Put(const TTempDir& Dir, const QString& Name, const QByteArray& Bytes) {
    // Dir.File joins the name to the temporary folder. Name may include a subfolder, as in
    // "sub/a.pdf", and the caller creates that folder first, as suggestedName does.
    const std::string File = Dir.File(Name.toStdString());
    WriteFile(File, Bytes.toStdString());
    return Q(File);
}

// A shortcut whose relative path points to Target beside it.
QString PutShortcut(const TTempDir& Dir, const QString& Name, const QString& Target) {
    // Only RelativePath is set. With no ID list and no LinkInfo, the program can find the target
    // only through the relative path, taken from the shortcut's own folder.
    TShellLink Link;
    // The ".\\" prefix and backslash separators follow the shortcut format. Target may contain
    // backslashes itself, as in "sub\\a.pdf" in suggestedName.
    Link.RelativePath = ".\\" + Target.toStdString();
    return Put(Dir, Name, QByteArray::fromStdString(Link.Bytes()));
}

// A click on a button that opens a modal dialog returns only once that dialog's event loop ends. A
// TScript created before the click answers the dialog in the meantime.
void Click(QAbstractButton* Button) {
    QTest::mouseClick(Button, Qt::LeftButton);
}

// The expected window title is AppCaption alone when nothing is loaded. Otherwise it is
// "AppCaption - " plus the base name, for example "… - b.pdf".
QString Caption(const QString& FileName) {
    return FileName.isEmpty() ? QString(AppCaption) : QString(AppCaption) + " - " + FileName;
}

// The /Rotate of each page as pdfinfo reads it.
QList<int> PageRotations(const QString& File) {
    // Pages 1 to 999 cover every document these tests build, which have at most 300 pages. pdfinfo
    // prints one "Page N rot: R" line for each page.
    const TToolResult Info = RunTool({"pdfinfo", "-f", "1", "-l", "999", File.toStdString()});
    QList<int> Rotations;
    // MultilineOption lets ^ match at the start of every line. Matches come in page order, and
    // captured(1) is the rotation, so a line "Page    2 rot:  90" adds 90.
    const QRegularExpression Page(R"(^Page\s+\d+ rot:\s+(\d+))",
                                  QRegularExpression::MultilineOption);
    for (auto Match = Page.globalMatch(Q(Info.Output)); Match.hasNext();)
        Rotations << Match.next().captured(1).toInt();
    return Rotations;
}

} // namespace

// Drives the main window through its widgets. init gives each test a fresh window and default
// settings, and cleanup fails the test if any top-level window, such as a dialog left open, is
// still visible.
class TfrmMainTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void states_data();
    void states();
    void panelText_data();
    void panelText();
    void drops_data();
    void drops();
    void commandLine_data();
    void commandLine();

    void wholeRun_data();
    void wholeRun();
    void sourceAsOutput();
    void errorDisplayText_data();
    void errorDisplayText();
    void pageRange_data();
    void pageRange();
    void progress_data();
    void progress();
    void abort_data();
    void abort();
    void closeDuringRunIgnored();

    void settingsRoundTrip();
    void settingsValues_data();
    void settingsValues();
    void settingsWriteFailureIgnored();
    void settingsFileChoice_data();
    void settingsFileChoice();

    void suggestedName_data();
    void suggestedName();
    void commandLineErrors_data();
    void commandLineErrors();
    void statusLine_data();
    void statusLine();
    void modernModeOfferedForFilesOnlyItReads();
    void modernModeRememberedAndTurnedOff();
    void modernModeTellsOfARebuiltTable();
    void incrementalModeRememberedAndTurnedOff();
    void certifiedFileAskedAboutBeforeARun();
    void modernModeAsksForThePassword();

private:
    // Loads File through a drop and checks that it loaded.
    void Load(const QString& File);
    // A fresh main window, shown, in place of the one before.
    void Recreate();

    // Owned by the test. Recreate resets it before building the next window, so only one main
    // window exists at a time.
    std::unique_ptr<TfrmMain> Main;
    // Taken from Main in Recreate and set back to null in cleanup, so no test touches the progress
    // window of an earlier main window.
    TfrmProg* Prog = nullptr; // Main's progress window
};

void TfrmMainTest::init() {
    // The settings file is deleted before the window is built, so every test starts at the default
    // position (50, 50), as settingsRoundTrip checks.
    QFile::remove(TfrmMain::SettingsFileName());
    Recreate();
}

// Destroys the window first and only then deletes the settings file, which closing the window may
// have written. Any window still visible after that is listed in the failure message.
void TfrmMainTest::cleanup() {
    Main.reset();
    Prog = nullptr;
    QFile::remove(TfrmMain::SettingsFileName());
    // VisibleWindows is called twice: once for the check and once to build the message.
    QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", ")));
}

// A failed check in this helper returns from Load only. The calling test goes on running, but
// QtTest has already marked it failed.
void TfrmMainTest::Load(const QString& File) {
    QVERIFY(DropFiles(Main.get(), {File}));
    QCOMPARE(Main->Edit1->text(), File);
    // FAnalyst is non-null only while a document is loaded. The states test relies on the same
    // meaning.
    QVERIFY(Main->FAnalyst);
}

// The old window is destroyed before the new one is built. The new window picks up the settings
// file during Recreate, which settingsValues and the mode tests rely on after writing that file.
void TfrmMainTest::Recreate() {
    Main.reset();
    Main = std::make_unique<TfrmMain>();
    // The progress window is taken from the new Main, so Prog always belongs to the window
    // currently shown.
    Prog = Main->ProgressForm();
    Main->show();
}

// Each row may first load a.pdf through Load and then drop b.pdf. An empty before or bytes column
// skips that step.
void TfrmMainTest::states_data() {
    QTest::addColumn<QByteArray>("before"); // loaded first; empty for none
    QTest::addColumn<QByteArray>("bytes");  // then b.pdf; empty for nothing
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("notice"); // Label1; empty when hidden
    QTest::addColumn<bool>("rotate");    // SpeedButton3 and SpeedButton4 enabled
    QTest::addColumn<bool>("loaded");    // FAnalyst set
    QTest::newRow("started, nothing loaded") << QByteArray() << QByteArray() << "全ページ数 : "
                                             << "" << false << false;
    QTest::newRow("file loaded") << QByteArray() << Pdf(7) << "全ページ数 :    7ページ"
                                 << "" << true << true;
    // The header line is present but nothing follows, so reading fails. The earlier a.pdf is then
    // unloaded as well: the panel shows the bare label and FAnalyst is null.
    QTest::newRow("load failed, the file before unloaded")
        << Pdf(3) << QByteArray("%PDF-1.4\nnothing else\n") << "全ページ数 : " << DamagedNotice
        << false << false;
    // The /Encrypt entry in the trailer makes the reader refuse the file, yet the page count of 5
    // is still displayed.
    QTest::newRow("encrypted file keeps its count")
        << Pdf(3) << Pdf(5, "/Encrypt 99 0 R") << "全ページ数 :    5ページ" << EncryptedNotice
        << false << false;
}

void TfrmMainTest::states() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, panel);
    QFETCH(QString, notice);
    QFETCH(bool, rotate);
    QFETCH(bool, loaded);
    const TTempDir Dir;
    if (!before.isEmpty())
        Load(Put(Dir, "a.pdf", before));
    // When no file is dropped, File stays empty. Edit1 is then expected to be empty and the
    // caption to have no file name.
    const QString File = bytes.isEmpty() ? QString() : Put(Dir, "b.pdf", bytes);
    // The drag of the damaged file is accepted as well. Rejecting that file happens only after it
    // has been read, and the result shows in the notice.
    if (!bytes.isEmpty())
        QVERIFY(DropFiles(Main.get(), {File}));

    QCOMPARE(Main->Edit1->text(), File);
    QCOMPARE(Main->windowTitle(), Caption(bytes.isEmpty() ? "" : "b.pdf"));
    QCOMPARE(Main->Panel1->text(), panel);
    // isVisible can be true only because Recreate showed Main. A hidden Label1 stands for "no
    // notice".
    QCOMPARE(Main->Label1->isVisible(), !notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(Main->Label1->text(), notice);
    QCOMPARE(Main->SpeedButton3->isEnabled(), rotate);
    QCOMPARE(Main->SpeedButton4->isEnabled(), rotate);
    QCOMPARE(Main->FAnalyst != nullptr, loaded);
    // The open and close buttons stay enabled in every state, and RadioButton1 stays the selected
    // rotation. wholeRun shows that this default turns pages 90° to the right.
    QVERIFY(Main->SpeedButton1->isEnabled());
    QVERIFY(Main->SpeedButton2->isEnabled());
    QVERIFY(Main->RadioButton1->isChecked());
}

void TfrmMainTest::panelText_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("panel");
    // The count is right-aligned in four characters, so 7 becomes "   7".
    QTest::newRow("count padded to four characters") << 7 << "全ページ数 :    7ページ";
    // A count wider than four characters, here 12345, is written in full and not cut.
    QTest::newRow("five digits written in full") << 12345 << "全ページ数 : 12345ページ";
}

void TfrmMainTest::panelText() {
    QFETCH(int, pages);
    QFETCH(QString, panel);
    const TTempDir Dir;
    Load(Put(Dir, "a.pdf", Pdf(pages)));
    QCOMPARE(Main->Panel1->text(), panel);
}

// Names are relative to the test folder. "before.pdf" as the shown file means the drop changed
// nothing, because drops() loads before.pdf first.
void TfrmMainTest::drops_data() {
    QTest::addColumn<QStringList>("dropped"); // names in the test folder
    QTest::addColumn<QString>("shown");       // the file loaded afterwards
    QTest::newRow("three files, the first is loaded")
        << QStringList{"a.pdf", "b.pdf", "c.pdf"} << "a.pdf";
    QTest::newRow("A.PDF in capitals is loaded") << QStringList{"A.PDF"} << "A.PDF";
    // Only the last extension decides the type: "report.lnk.pdf" is read as a PDF file, not as a
    // shortcut.
    QTest::newRow("report.lnk.pdf is a PDF file")
        << QStringList{"report.lnk.pdf"} << "report.lnk.pdf";
    QTest::newRow("a folder is ignored") << QStringList{"sub"} << "before.pdf";
    QTest::newRow("a missing file is ignored") << QStringList{"missing.pdf"} << "before.pdf";
    QTest::newRow("a.txt is ignored") << QStringList{"a.txt"} << "before.pdf";
    QTest::newRow("shortcut loads its target") << QStringList{"to-a.lnk"} << "a.pdf";
    QTest::newRow("shortcut named in capitals") << QStringList{"TO-A.LNK"} << "a.pdf";
    QTest::newRow("shortcut to a missing file is ignored")
        << QStringList{"to-missing.lnk"} << "before.pdf";
    QTest::newRow("shortcut to a folder is ignored") << QStringList{"to-sub.lnk"} << "before.pdf";
    QTest::newRow("shortcut to a text file is ignored")
        << QStringList{"to-txt.lnk"} << "before.pdf";
    QTest::newRow("broken shortcut is ignored") << QStringList{"broken.lnk"} << "before.pdf";
}

void TfrmMainTest::drops() {
    QFETCH(QStringList, dropped);
    QFETCH(QString, shown);
    const TTempDir Dir;
    // a.txt holds valid PDF bytes too, so its row shows that a drop is refused because of the
    // extension, not the content.
    for (const char* Name : {"a.pdf", "b.pdf", "c.pdf", "A.PDF", "report.lnk.pdf", "a.txt"})
        Put(Dir, Name, Pdf(2));
    // A real folder, so that both "sub" and to-sub.lnk point at something that exists but is not a
    // file.
    std::filesystem::create_directory(Dir.File("sub"));
    PutShortcut(Dir, "to-a.lnk", "a.pdf");
    PutShortcut(Dir, "TO-A.LNK", "a.pdf");
    PutShortcut(Dir, "to-missing.lnk", "missing.pdf");
    PutShortcut(Dir, "to-sub.lnk", "sub");
    PutShortcut(Dir, "to-txt.lnk", "a.txt");
    // Content that cannot be read as a shell link. The drop must be ignored instead of failing.
    Put(Dir, "broken.lnk", "L\0\0\0 not a shell link");
    // Loaded last, so in every row that ignores the drop, the window still shows before.pdf.
    Load(Put(Dir, "before.pdf", Pdf(3)));

    // Collects each change of Main's enabled state while the drop is handled.
    QList<bool> EnabledChanges;
    // The filter returns false, so Main still receives every event. The cast holds because the
    // filter is installed only on Main, which is a QWidget.
    struct TWatch : QObject {
        QList<bool>* Changes;
        bool eventFilter(QObject* Watched, QEvent* Event) override {
            if (Event->type() == QEvent::EnabledChange)
                *Changes << static_cast<QWidget*>(Watched)->isEnabled();
            return false;
        }
    } Watch;
    Watch.Changes = &EnabledChanges;
    // Installed after the setup loads and removed right after the drop, so only the changes caused
    // by this drop are recorded.
    Main->installEventFilter(&Watch);
    QStringList Files;
    for (const QString& Name : dropped)
        Files << Q(Dir.File(Name.toStdString()));
    QVERIFY(DropFiles(Main.get(), Files));
    Main->removeEventFilter(&Watch);

    QCOMPARE(Main->Edit1->text(), Q(Dir.File(shown.toStdString())));
    QCOMPARE(Main->windowTitle(), Caption(shown));
    QVERIFY(Main->FAnalyst);
    // Exactly one disable followed by one enable, in every row. This includes drops that are
    // ignored: the window is disabled while the drop is handled and enabled again once.
    QCOMPARE(EnabledChanges, (QList<bool>{false, true}));
    // No notice appears in any row, not even for an ignored file or a broken shortcut.
    QVERIFY(!Main->Label1->isVisible());
}

void TfrmMainTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    // In the test, "<dir>" is replaced by the temporary folder. An empty value means nothing is
    // loaded.
    QTest::addColumn<QString>("shown");         // "<dir>" is the current folder
    QTest::newRow("no argument") << QStringList{} << "";
    QTest::newRow("relative name made absolute") << QStringList{"in.pdf"} << "<dir>/in.pdf";
    QTest::newRow("the first argument only")
        << QStringList{"in.pdf", "other.pdf"} << "<dir>/in.pdf";
    QTest::newRow("shortcut") << QStringList{"in.lnk"} << "<dir>/in.pdf";
}

void TfrmMainTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    const TTempDir Dir;
    Put(Dir, "in.pdf", Pdf(2));
    Put(Dir, "other.pdf", Pdf(2));
    PutShortcut(Dir, "in.lnk", "in.pdf");
    // The current folder is saved and restored, so relative names resolve in the test folder
    // without affecting the tests that follow.
    const QString Previous = QDir::currentPath();
    QDir::setCurrent(Q(Dir.Path()));
    // The first element is the program's name, as argv[0] would be. Only the element after it is
    // opened.
    OpenCommandLineFile(*Main, QStringList{"pdf-quirla"} + arguments);
    QDir::setCurrent(Previous);
    // A copy of shown is made because replace changes its string in place.
    QCOMPARE(Main->Edit1->text(), QString(shown).replace("<dir>", Q(Dir.Path())));
    QVERIFY(Main->isEnabled());
}

void TfrmMainTest::wholeRun_data() {
    // The name of a radio button found with findChild. Rotations are given as pdfinfo reports
    // them, so a turn of 90° to the left appears as 270.
    QTest::addColumn<QString>("radio"); // clicked before the run; empty keeps the default
    QTest::addColumn<int>("rotate");
    QTest::newRow("right 90° by default") << "" << 90;
    QTest::newRow("left 90°") << "RadioButton2" << 270;
    QTest::newRow("180°") << "RadioButton3" << 180;
}

void TfrmMainTest::wholeRun() {
    QFETCH(QString, radio);
    QFETCH(int, rotate);
    const TTempDir Dir;
    const QString Source = Put(Dir, "in.pdf", Pdf(3));
    const QString Output = Q(Dir.File("out.pdf"));

    // Created before any click. Its zero-interval timer keeps polling inside the file dialog's
    // nested event loop.
    TScript Script;
    // The answer is queued before the click because the click does not return until the dialog has
    // closed.
    Script.ChooseFile(Source);
    Click(Main->SpeedButton1);
    // If a step never ran, or an unexpected window was rejected, Problems names it in the failure
    // message.
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QCOMPARE(Main->Edit1->text(), Source);
    if (!radio.isEmpty())
        Click(Main->findChild<QRadioButton*>(radio));

    Script.ChooseFile(Q(Dir.Path()) + "/out"); // the dialog adds ".pdf"
    // The save dialog, the rotation and the writing of the file all happen inside this single
    // click.
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(Main->isEnabled());
    QVERIFY(!Prog->isVisible());
    // Only the source and the output remain, so the run leaves no temporary files in the folder.
    QCOMPARE(Dir.List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    // qpdf --check returns exit code 0 only for a file whose structure it accepts. Its output is
    // shown if the check fails.
    const TToolResult Check = RunTool({"qpdf", "--check", Output.toStdString()});
    QVERIFY2(Check.ExitCode == 0, Check.Output.c_str());
    // All three pages carry the same rotation, the one chosen with the radio buttons.
    QCOMPARE(PageRotations(Output), (QList<int>{rotate, rotate, rotate}));

    // The save dialog offers the last name again; cancelling it starts nothing.
    QStringList Offered;
    // Records the name the dialog proposes and then rejects the dialog.
    Script.OnModal<QFileDialog>([&Offered](QFileDialog* Dialog) {
        Offered = Dialog->selectedFiles();
        Dialog->reject();
    });
    // The output is deleted first, so the final Dir.List can show that cancelling the dialog wrote
    // nothing.
    QFile::remove(Output);
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    // The proposal is the output path chosen in the previous run, not a new name derived from the
    // source.
    QCOMPARE(Offered, QStringList{Output});
    QCOMPARE(Dir.List(), std::vector<std::string>{"in.pdf"});
}

// Chooses the loaded source as the output. The first message box asks whether to replace the file
// and is answered Yes. The program then refuses with an error box and leaves the source untouched.
void TfrmMainTest::sourceAsOutput() {
    const TTempDir Dir;
    const QString Source = Put(Dir, "in.pdf", Pdf(3));
    Load(Source);
    const std::string Before = ReadFile(Source.toStdString());

    TScript Script;
    QString Message;
    bool EnabledMeanwhile = false;
    // Starts as true, so the later check also proves that the step ran and saw the progress window
    // hidden.
    bool ProgressMeanwhile = true;
    Script.ChooseFile(Source).AnswerMessageBox(QMessageBox::Yes); // replace it?
    // The second message box. Its checks run while the box is open, so the window's state is
    // captured during the error, not after it.
    Script.OnModal<QMessageBox>([&](QMessageBox* Box) {
        Message = Box->text();
        // A failed check inside this lambda returns from the lambda only. The failure is still
        // recorded for the test.
        QCOMPARE(Box->windowTitle(), QString("PDF Quirla"));
        QCOMPARE(Box->icon(), QMessageBox::Critical);
        EnabledMeanwhile = Main->isEnabled();
        ProgressMeanwhile = Prog->isVisible();
        Box->button(QMessageBox::Ok)->click();
    });
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    // The trailing "." after the full stop comes from ErrorDisplayText, as the errorDisplayText
    // rows show.
    QCOMPARE(Message, QString("このファイルは使用中です。別名で保存してください。."));
    QVERIFY(EnabledMeanwhile);
    QVERIFY(!ProgressMeanwhile);
    QVERIFY(Main->isEnabled());
    QVERIFY(Main->FAnalyst);
    QVERIFY(Main->SpeedButton4->isEnabled());
    // The source is compared byte for byte with its contents from before the run.
    QCOMPARE(ReadFile(Source.toStdString()), Before);
}

void TfrmMainTest::errorDisplayText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rows fix the rule: a final character whose code is above '.' (such as '。' or '7') gets a
    // dot. A final '.' is left as it is, '!' (which is below '.') gets none, and empty text stays
    // empty.
    QTest::newRow("Japanese full stop gets a dot") << "使用中です。"
                                                   << "使用中です。.";
    QTest::newRow("a digit gets a dot") << "page 7"
                                        << "page 7.";
    QTest::newRow("a dot stays alone") << "done."
                                       << "done.";
    QTest::newRow("a sign below the dot gets none") << "stop!"
                                                    << "stop!";
    QTest::newRow("empty message") << ""
                                   << "";
}

void TfrmMainTest::errorDisplayText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // Calls the free function directly, without opening any window.
    QCOMPARE(ErrorDisplayText(message.toStdString()), shown);
}

void TfrmMainTest::pageRange_data() {
    QTest::addColumn<QString>("first");   // typed into Edit1 after clearing it
    QTest::addColumn<QString>("second");  // typed into Edit2 after clearing it
    QTest::addColumn<QString>("how");     // ok, enter1, enter2, cancel or close
    QTest::addColumn<QString>("shown");   // Edit1 after typing
    QTest::addColumn<QString>("message"); // the error shown; empty for none
    QTest::addColumn<int>("from");        // the pages turned; 0 and 0 when no range was chosen
    QTest::addColumn<int>("to");
    // The document has 10 pages.
    const auto Row = [](const char* Name, const char* First, const char* Second, const char* How,
                        const char* Shown, const char* Message, int From, int To) {
        QTest::newRow(Name) << First << Second << How << Shown << QString(Message) << From << To;
    };
    // The messages as displayed, that is with the dot that ErrorDisplayText appends.
    const char* NotInteger = "整数値ではない値が含まれています。.";
    const char* TooSmall = "ページ番号が小さすぎます。.";
    const char* TooLarge = "ページ番号が大きすぎます。.";
    // The order is swapped: entering 5 and 2 turns pages 2 to 5.
    Row("reversed range swapped", "5", "2", "ok", "5", "", 2, 5);
    Row("single page", "3", "3", "ok", "3", "", 3, 3);
    // "007" is read as 7, so pages 7 to 10 are turned.
    Row("leading zeros", "10", "007", "ok", "10", "", 7, 10);
    Row("Enter in the first edit acts as OK", "4", "6", "enter1", "4", "", 4, 6);
    Row("Enter in the second edit acts as OK", "6", "4", "enter2", "6", "", 4, 6);
    // The key filter drops letters, signs and spaces. "x1-" leaves "1" and "+2a " leaves "2", so
    // pages 1 to 2 are turned.
    Row("letters and signs never reach the edit", "x1-", "+2a ", "ok", "1", "", 1, 2);
    // The backspace in "12\b" reaches the edit and deletes the 2, which leaves "1".
    Row("backspace passes the key filter", "12\b", "3", "ok", "1", "", 1, 3);
    // The '.' gets through the key filter, but "1.5" then fails the check for a whole number.
    Row("decimal point typed but no integer", "1.5", "2", "ok", "1.5", NotInteger, 0, 0);
    Row("emptied edit", "", "2", "ok", "", NotInteger, 0, 0);
    Row("page zero", "0", "1", "ok", "0", TooSmall, 0, 0);
    // Both bounds are wrong here, yet only the message for the lower bound appears.
    Row("lower bound checked before the upper", "0", "11", "ok", "0", TooSmall, 0, 0);
    Row("beyond the page count", "1", "11", "ok", "1", TooLarge, 0, 0);
    Row("Enter reports a failed check like OK", "0", "1", "enter1", "0", TooSmall, 0, 0);
    Row("cancel", "5", "6", "cancel", "5", "", 0, 0);
    // Closing the dialog through its close box counts as cancelling: no save dialog appears and no
    // file is written.
    Row("close box chooses no range and rotates nothing", "5", "6", "close", "5", "", 0, 0);
}

void TfrmMainTest::pageRange() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, how);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    QFETCH(int, from);
    QFETCH(int, to);
    const TTempDir Dir;
    // Ten pages, so the valid range shown in the dialog is 1-10.
    Load(Put(Dir, "in.pdf", Pdf(10)));

    TScript Script;
    // The dialog's state when it opens: both edits hold "1" and Edit1 has the focus.
    QStringList Opened; // valid range, Edit1, Edit2, focus as the dialog opened
    QString Typed;
    Script.OnModal<TfrmPage>([&](TfrmPage* Page) {
        Opened << Page->Label1->text() << Page->Edit1->text() << Page->Edit2->text()
               << Page->focusWidget()->objectName();
        // Both edits are cleared first because each starts at "1", and typed keys would otherwise
        // be added to that text.
        Page->Edit1->clear();
        Page->Edit2->clear();
        QTest::keyClicks(Page->Edit1, first);
        QTest::keyClicks(Page->Edit2, second);
        Typed = Page->Edit1->text();
        if (how == "ok")
            Click(Page->Button1);
        else if (how == "enter1")
            QTest::keyClick(Page->Edit1, Qt::Key_Return);
        else if (how == "enter2")
            QTest::keyClick(Page->Edit2, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "cancel")
            Click(Page->Button2);
        else
            Page->close();
    });
    QString Shown;
    QString TypedAfterError;
    // After a failed check, the error box appears first. The page dialog then comes back as the
    // modal window, still holding the typed text, and this step closes it.
    if (!message.isEmpty()) {
        Script.AnswerMessageBox(QMessageBox::Ok, &Shown);
        Script.OnModal<TfrmPage>([&](TfrmPage* Page) {
            TypedAfterError = Page->Edit1->text();
            Page->close();
        });
    }
    const QString Output = Q(Dir.File("out.pdf"));
    // A save dialog follows only a valid range. Without one, no output file is made, which the
    // check on QFile::exists confirms.
    if (from != 0)
        Script.ChooseFile(Output); // the save dialog follows a valid range
    Click(Main->SpeedButton3);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));

    QCOMPARE(Opened, (QStringList{"有効ページ : 1-10", "1", "1", "Edit1"}));
    QCOMPARE(Typed, shown);
    QCOMPARE(Shown, message);
    if (!message.isEmpty())
        QCOMPARE(TypedAfterError, shown);
    // The range chosen is the range turned.
    QList<int> Turned(10, 0);
    for (int Page = from; from != 0 && Page <= to; ++Page)
        Turned[Page - 1] = 90;
    QCOMPARE(QFile::exists(Output), from != 0);
    if (from != 0)
        QCOMPARE(PageRotations(Output), Turned);
    // No TfrmPage is left as a child of Main, so the dialog does not outlive its use.
    QVERIFY(Main->findChildren<TfrmPage*>().isEmpty());
}

void TfrmMainTest::progress_data() {
    QTest::addColumn<int>("pages");
    // Each entry is recorded at the bar's valueChanged signal, before the label is updated. The
    // label therefore still shows the previous step: at 100 it reads "67/100". After the run, the
    // bar goes back to 0 with the window hidden.
    QTest::addColumn<QStringList>("seen"); // at each change of the bar: value, label, visible
    QTest::newRow("16 objects: one intermediate call")
        << 13 << QStringList{"67 '' shown", "100 '67/100' shown", "0 '100/100' hidden"};
    QTest::newRow("8 objects: the final call only")
        << 5 << QStringList{"100 '' shown", "0 '100/100' hidden"};
}

void TfrmMainTest::progress() {
    QFETCH(int, pages);
    QFETCH(QStringList, seen);
    const TTempDir Dir;
    Load(Put(Dir, "in.pdf", Pdf(pages)));
    // The fixture documents hold pages + 3 objects. The rows above depend on that count.
    QCOMPARE(Main->FAnalyst->ObjectCount(), pages + 3);

    QStringList Seen;
    // The lambda records the value, the label text and whether the progress window is visible at
    // each change of the bar.
    connect(Prog->ProgressBar1, &QProgressBar::valueChanged, this, [this, &Seen](int Value) {
        Seen << QString("%1 '%2' %3")
                    .arg(Value)
                    .arg(Prog->Label1->text(), Prog->isVisible() ? "shown" : "hidden");
    });
    TScript Script;
    Script.ChooseFile(Q(Dir.File("out.pdf")));
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QCOMPARE(Seen, seen);
    QCOMPARE(Prog->windowTitle(), QString("PDFオブジェクトを転送中・・・"));
    QVERIFY(QFile::exists(Q(Dir.File("out.pdf"))));
}

// "escape before" presses Escape before the run starts. That key press must not set the cancel
// flag, so the file is still written.
void TfrmMainTest::abort_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    QTest::newRow("Abort button") << "button" << false;
    QTest::newRow("Esc in the progress window") << "escape" << false;
    QTest::newRow("Esc in the main window during the run") << "escape main" << false;
    QTest::newRow("Esc before the run does not count") << "escape before" << true;
}

void TfrmMainTest::abort() {
    QFETCH(QString, how);
    QFETCH(bool, written);
    const TTempDir Dir;
    // 300 pages make a long run, so the run is still going when the step below finds the progress
    // window visible.
    Load(Put(Dir, "in.pdf", Pdf(300)));

    TScript Script;
    Script.ChooseFile(Q(Dir.File("out.pdf")));
    // Escape goes to the main window before the click, and no step for the progress window is
    // queued.
    if (how == "escape before")
        QTest::keyClick(Main.get(), Qt::Key_Escape);
    else
        Script.When([this] { return Prog->isVisible() ? Prog : nullptr; },
                    [this, how](QWidget*) {
                        if (how == "button")
                            Click(Prog->Button1);
                        else
                            QTest::keyClick(how == "escape" ? static_cast<QWidget*>(Prog)
                                                            : Main->Edit1,
                                            Qt::Key_Escape);
                    });
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(!Prog->isVisible());
    QVERIFY(Main->isEnabled());
    QVERIFY(Main->SpeedButton4->isEnabled());
    // The cancel flag is set exactly when the run was aborted.
    QCOMPARE(Prog->CancelFlag().load(), !written);
    // An aborted run leaves no partial out.pdf behind.
    const std::vector<std::string> Left = written ? std::vector<std::string>{"in.pdf", "out.pdf"}
                                                  : std::vector<std::string>{"in.pdf"};
    QCOMPARE(Dir.List(), Left);
}

void TfrmMainTest::closeDuringRunIgnored() {
    const TTempDir Dir;
    Load(Put(Dir, "in.pdf", Pdf(300)));
    TScript Script;
    // Starts as true, so the step must run to clear it. The step sets it back to true if either
    // window accepts being closed.
    bool Closed = true;
    Script.ChooseFile(Q(Dir.File("out.pdf")))
        .When([this] { return Prog->isVisible() ? Prog : nullptr; },
              [this, &Closed](QWidget*) { Closed = Main->close() || Prog->close(); });
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(!Closed);
    QVERIFY(Main->isVisible());
    QVERIFY(QFile::exists(Q(Dir.File("out.pdf"))));
}

void TfrmMainTest::settingsRoundTrip() {
    // The default position when no settings file exists.
    QCOMPARE(Main->pos(), QPoint(50, 50));
    Main->move(321, 123);
    // SpeedButton2 closes the window. The position is saved under frmMain as Left and Top, written
    // as text such as "321".
    Click(Main->SpeedButton2);
    QVERIFY(!Main->isVisible());
    const QSettings Settings(TfrmMain::SettingsFileName(), QSettings::IniFormat);
    QCOMPARE(Settings.value("frmMain/Left").toString(), QString("321"));
    QCOMPARE(Settings.value("frmMain/Top").toString(), QString("123"));
    // The new window reads the file just written and opens where the old one was.
    Recreate();
    QCOMPARE(Main->pos(), QPoint(321, 123));
}

void TfrmMainTest::settingsValues_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QPoint>("position");
    // Each coordinate falls back to 50 on its own when its key is missing or not a number. A
    // section other than frmMain is ignored.
    QTest::newRow("both keys") << QByteArray("[frmMain]\nLeft=120\nTop=80\n") << QPoint(120, 80);
    QTest::newRow("negative value taken")
        << QByteArray("[frmMain]\nLeft=-20\nTop=7\n") << QPoint(-20, 7);
    QTest::newRow("value not a number")
        << QByteArray("[frmMain]\nLeft=abc\nTop=7\n") << QPoint(50, 7);
    QTest::newRow("key missing") << QByteArray("[frmMain]\nLeft=120\n") << QPoint(120, 50);
    QTest::newRow("other section only")
        << QByteArray("[frmOther]\nLeft=1\nTop=2\n") << QPoint(50, 50);
}

void TfrmMainTest::settingsValues() {
    QFETCH(QByteArray, ini);
    QFETCH(QPoint, position);
    // Written over the defaults that init left in place. Recreate then builds a window that reads
    // this file.
    WriteFile(TfrmMain::SettingsFileName().toStdString(), ini.toStdString());
    Recreate();
    QCOMPARE(Main->pos(), position);
}

void TfrmMainTest::settingsWriteFailureIgnored() {
    // A folder where the settings file should be: writing cannot succeed.
    QVERIFY(QDir().mkdir(TfrmMain::SettingsFileName()));
    Click(Main->SpeedButton2);
    QVERIFY(!Main->isVisible());
    // Removed again, so cleanup's QFile::remove does not meet a folder.
    QVERIFY(QDir().rmdir(TfrmMain::SettingsFileName()));
}

void TfrmMainTest::settingsFileChoice_data() {
    // Paths are relative to a temporary root, and the configuration folder passed is root +
    // "config".
    QTest::addColumn<QStringList>("files"); // what exists beside the executable
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");
    // When this desktop entry exists under usr/share, beside usr/bin, the executable counts as
    // installed.
    const QString Entry = "usr/share/applications/pdf-quirla.desktop";
    QTest::newRow("installed: the user's configuration folder")
        << QStringList{Entry} << "usr/bin/pdf-quirla"
        << "config/pdf-quirla/pdf-quirla.ini";
    QTest::newRow("installed with a settings file beside it: that file")
        << QStringList{Entry, "usr/bin/pdf-quirla.ini"} << "usr/bin/pdf-quirla"
        << "usr/bin/pdf-quirla.ini";
    QTest::newRow("portable copy without settings: beside it") << QStringList{} << "apps/pdf-quirla"
                                                               << "apps/pdf-quirla.ini";
    QTest::newRow("a bin folder without the desktop entry: beside it")
        << QStringList{} << "usr/bin/pdf-quirla"
        << "usr/bin/pdf-quirla.ini";
    // The ".exe" extension is replaced by ".ini" and is not kept.
    QTest::newRow("the extension gives way")
        << QStringList{"apps/pdf-quirla.ini"} << "apps/pdf-quirla.exe"
        << "apps/pdf-quirla.ini";
}

void TfrmMainTest::settingsFileChoice() {
    QFETCH(QStringList, files);
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    TTempDir Root;
    const QString Base = Q(Root.Path()) + "/";
    // Every listed file and the executable are created as empty files, together with their
    // folders. Only their existence is examined.
    for (const QString& File : files + QStringList{executable}) {
        QVERIFY(QDir().mkpath(QFileInfo(Base + File).path()));
        WriteFile((Base + File).toStdString(), "");
    }
    // Calls the static SettingsFileFor with the executable and the configuration folder, without
    // any window.
    QCOMPARE(TfrmMain::SettingsFileFor(Base + executable, Base + "config"), Base + expected);
}

void TfrmMainTest::suggestedName_data() {
    QTest::addColumn<QString>("opened"); // dropped, in the test's folder
    QTest::addColumn<QString>("offered");
    // The proposal is the base name plus "-rotated.pdf", in the source's folder.
    QTest::newRow("beside the source, with a suffix") << "in.pdf"
                                                      << "in-rotated.pdf";
    // Only the final extension is removed, so "report.v2" keeps its dot.
    QTest::newRow("dots in the name stay") << "report.v2.pdf"
                                           << "report.v2-rotated.pdf";
    // For a shortcut, the name is based on its target and placed in the target's folder, not the
    // shortcut's.
    QTest::newRow("a shortcut: beside its target") << "to-a.lnk"
                                                   << "sub/a-rotated.pdf";
}

void TfrmMainTest::suggestedName() {
    QFETCH(QString, opened);
    QFETCH(QString, offered);
    const TTempDir Dir;
    Put(Dir, "in.pdf", Pdf(2));
    Put(Dir, "report.v2.pdf", Pdf(2));
    QVERIFY(QDir(Q(Dir.Path())).mkdir("sub"));
    Put(Dir, "sub/a.pdf", Pdf(2));
    // The target is given with a backslash and a subfolder, and it resolves relative to the
    // shortcut's folder.
    PutShortcut(Dir, "to-a.lnk", "sub\\a.pdf");
    QVERIFY(DropFiles(Main.get(), {Q(Dir.File(opened.toStdString()))}));
    QVERIFY(Main->FAnalyst);

    TScript Script;
    QStringList Offered;
    // Reads the proposed name and rejects the dialog, so nothing is written.
    Script.OnModal<QFileDialog>([&Offered](QFileDialog* Dialog) {
        Offered = Dialog->selectedFiles();
        Dialog->reject();
    });
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QCOMPARE(Offered, QStringList{Q(Dir.File(offered.toStdString()))});
}

void TfrmMainTest::commandLineErrors_data() {
    QTest::addColumn<QString>("argument");
    // "<dir>" is replaced by the temporary folder. The messages end in the dot that
    // ErrorDisplayText appends.
    QTest::addColumn<QString>("message"); // of the error box; empty for none
    QTest::addColumn<bool>("notice");     // the damaged-file notice shows
    QTest::newRow("a missing file") << "missing.pdf"
                                    << "ファイル <dir>/missing.pdf が見つかりません。." << false;
    QTest::newRow("a text file") << "a.txt"
                                 << "ファイル <dir>/a.txt はPDFファイルではありません。." << false;
    QTest::newRow("a folder") << "sub"
                              << "ファイル <dir>/sub はPDFファイルではありません。." << false;
    // The message names the shortcut itself, not its missing target.
    QTest::newRow("a shortcut to a missing file")
        << "to-missing.lnk"
        << "ファイル <dir>/to-missing.lnk が見つかりません。." << false;
    // A damaged PDF file gets the same notice as a drop and no error box.
    QTest::newRow("a damaged PDF file: the notice a drop shows, no box") << "damaged.pdf"
                                                                         << "" << true;
}

void TfrmMainTest::commandLineErrors() {
    QFETCH(QString, argument);
    QFETCH(QString, message);
    QFETCH(bool, notice);
    const TTempDir Dir;
    Put(Dir, "a.txt", "text");
    Put(Dir, "damaged.pdf", "%PDF-1.4\nnothing else\n");
    QVERIFY(QDir(Q(Dir.Path())).mkdir("sub"));
    PutShortcut(Dir, "to-missing.lnk", "missing.pdf");
    TScript Script;
    QString Shown;
    if (!message.isEmpty())
        Script.AnswerMessageBox(QMessageBox::Ok, &Shown);
    OpenCommandLineFile(*Main, {"pdf-quirla", Q(Dir.File(argument.toStdString()))});
    // QTRY_VERIFY2 retries while it processes events, so an error box that opens after
    // OpenCommandLineFile returns is still answered before the check gives up.
    QTRY_VERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    // Shown stays empty when no box appeared, which matches the rows with an empty message.
    QCOMPARE(Shown, QString(message).replace("<dir>", Q(Dir.Path())));
    QCOMPARE(Main->Label1->isVisible(), notice);
    // In every row nothing is loaded, and the window is enabled again.
    QVERIFY(!Main->FAnalyst);
    QVERIFY(Main->isEnabled());
}

void TfrmMainTest::statusLine_data() {
    QTest::addColumn<bool>("stop"); // Abort clicked during the run
    QTest::addColumn<QString>("status");
    // "<dir>" is replaced by the temporary folder.
    QTest::newRow("written: where") << false << "保存しました: <dir>/out.pdf";
    QTest::newRow("stopped") << true << "中止しました。ファイルは書き込まれていません。";
}

void TfrmMainTest::statusLine() {
    QFETCH(bool, stop);
    QFETCH(QString, status);
    const TTempDir Dir;
    Load(Put(Dir, "in.pdf", Pdf(300)));
    // Loading alone leaves the status line empty. Only a run fills it.
    QVERIFY(Main->StatusLabel->text().isEmpty());
    TScript Script;
    Script.ChooseFile(Q(Dir.File("out.pdf")));
    // Clicks Abort once the progress window is visible, as in abort().
    if (stop)
        Script.When([this] { return Prog->isVisible() ? Prog : nullptr; },
                    [this](QWidget*) { Click(Prog->Button1); });
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QCOMPARE(Main->StatusLabel->text(), QString(status).replace("<dir>", Q(Dir.Path())));
}

namespace {

// Bytes from CompressedDocument. The tests below show that the classic reader refuses them while
// the modern mode reads them.
QByteArray ModernPdf(int Pages) {
    return QByteArray::fromStdString(CompressedDocument(Pages).Bytes());
}

} // namespace

void TfrmMainTest::modernModeOfferedForFilesOnlyItReads() {
    const TTempDir Dir;
    // A file that no reader reads gets the notice alone.
    QVERIFY(DropFiles(Main.get(), {Put(Dir, "bad.pdf", "%PDF-1.5\nnothing\n")}));
    QCOMPARE(Main->Label1->text(), DamagedNotice);
    QVERIFY(!Main->ModernButton->isVisible());

    // This file is refused by the classic reader but readable in modern mode, so the notice comes
    // with ModernButton.
    const QString File = Put(Dir, "m.pdf", ModernPdf(3));
    QVERIFY(DropFiles(Main.get(), {File}));
    QCOMPARE(Main->Label1->text(), DamagedNotice);
    QVERIFY(Main->ModernButton->isVisible());
    QVERIFY(!Main->FAnalyst);

    // The click turns the mode on, reads the same file again and saves Options/Modern as "1".
    QTest::mouseClick(Main->ModernButton, Qt::LeftButton);
    QVERIFY(Main->Modern());
    QVERIFY(Main->ModernAction->isChecked());
    QVERIFY(!Main->ModernButton->isVisible());
    QVERIFY(!Main->Label1->isVisible());
    QCOMPARE(Main->Edit1->text(), File);
    QCOMPARE(Main->Panel1->text(), QString("全ページ数 :    3ページ"));
    QVERIFY(Main->SpeedButton4->isEnabled());
    const QSettings Settings(TfrmMain::SettingsFileName(), QSettings::IniFormat);
    QCOMPARE(Settings.value("Options/Modern").toString(), QString("1"));
}

// The mode is read from the settings file during Recreate. ModernAction is reachable through the
// window's context menu, since the policy is ActionsContextMenu.
void TfrmMainTest::modernModeRememberedAndTurnedOff() {
    WriteFile(TfrmMain::SettingsFileName().toStdString(), "[Options]\nModern=1\n");
    Recreate();
    QVERIFY(Main->Modern());
    QVERIFY(Main->ModernAction->isChecked());
    QVERIFY(Main->actions().contains(Main->ModernAction));
    QCOMPARE(Main->contextMenuPolicy(), Qt::ActionsContextMenu);
    const TTempDir Dir;
    Load(Put(Dir, "m.pdf", ModernPdf(2)));

    // Off again from the context menu: the file shown is read again by the
    // classic reader, which refuses it and offers the mode once more.
    Main->ModernAction->trigger();
    QVERIFY(!Main->Modern());
    QVERIFY(!Main->FAnalyst);
    QVERIFY(Main->ModernButton->isVisible());
    const QSettings Settings(TfrmMain::SettingsFileName(), QSettings::IniFormat);
    // Turning the mode off removes the key instead of writing 0.
    QVERIFY(!Settings.contains("Options/Modern"));
}

void TfrmMainTest::modernModeTellsOfARebuiltTable() {
    WriteFile(TfrmMain::SettingsFileName().toStdString(), "[Options]\nModern=1\n");
    Recreate();
    std::string Bytes = CompressedDocument(2).Bytes();
    // 10 is the length of "startxref\n", so the single character replaced is the first one on the
    // line after that keyword.
    Bytes.replace(Bytes.rfind("startxref\n") + 10, 1, "1");
    const TTempDir Dir;
    Load(Put(Dir, "d.pdf", QByteArray::fromStdString(Bytes)));
    // The rebuilt-table notice is shown, and the file can still be rotated.
    QVERIFY(Main->Label1->isVisible());
    QCOMPARE(Main->Label1->text(),
             QString("※相互参照情報が壊れていたため、作り直して開きました。"));
    QVERIFY(Main->SpeedButton4->isEnabled());
}

void TfrmMainTest::incrementalModeRememberedAndTurnedOff() {
    // The mode is off by default.
    QVERIFY(!Main->Incremental());
    WriteFile(TfrmMain::SettingsFileName().toStdString(), "[Options]\nIncremental=1\n");
    Recreate();
    QVERIFY(Main->Incremental());
    QVERIFY(Main->IncrementalAction->isChecked());
    QVERIFY(Main->actions().contains(Main->IncrementalAction));
    Main->IncrementalAction->trigger();
    QVERIFY(!Main->Incremental());
    const QSettings Settings(TfrmMain::SettingsFileName(), QSettings::IniFormat);
    // Turning the mode off removes the key. Turning it on again writes "1".
    QVERIFY(!Settings.contains("Options/Incremental"));
    Main->IncrementalAction->trigger();
    const QSettings Again(TfrmMain::SettingsFileName(), QSettings::IniFormat);
    QCOMPARE(Again.value("Options/Incremental").toString(), QString("1"));
}

// A certified file: said on opening; a run asks first, writes nothing on
// no, and on yes writes the append-only copy and says what became of the
// certification.
void TfrmMainTest::certifiedFileAskedAboutBeforeARun() {
    TPdfText Certified = SimpleDocument(2);
    // The catalog gains a /Perms entry with a DocMDP reference. The appended signature dictionary
    // carries TransformParams /P 2, which the question quotes.
    Certified.Objects[0] = "<< /Type /Catalog /Pages 2 0 R /Perms << /DocMDP 5 0 R >> >>";
    Certified.Objects.push_back("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <00> /Reference "
                                "[<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>] >>");
    const TTempDir Dir;
    const QString Source = Put(Dir, "in.pdf", QByteArray::fromStdString(Certified.Bytes()));
    const QString Output = QString::fromStdString(Dir.File("out.pdf"));
    Load(Source);
    QCOMPARE(Main->Label1->text(),
             QString("※証明署名付きのファイルです。回転すると証明は無効になります。"));

    QString Question;
    TScript Script;
    // The question's text is captured and answered No, so nothing is written.
    Script.ChooseFile(Output).AnswerMessageBox(QMessageBox::No, &Question);
    Click(Main->SpeedButton4);
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(Question.contains("/DocMDP /P 2"));
    QCOMPARE(Dir.List(), std::vector<std::string>{"in.pdf"});

    TScript Again;
    Again.ChooseFile(Output).AnswerMessageBox(QMessageBox::Yes);
    Click(Main->SpeedButton4);
    // Retries while it processes events until the script has run and the output exists.
    QTRY_VERIFY2(Again.Finished(), qPrintable(Again.Problems()));
    QTRY_VERIFY(QFile::exists(Output));
    const std::string Bytes = ReadFile(Output.toStdString());
    // The output begins with the whole source unchanged, which is how an append-only copy is laid
    // out.
    QVERIFY(Bytes.starts_with(Certified.Bytes()));
    // The status ends with the append-only marker, and its tooltip states what became of the
    // certification.
    QVERIFY(Main->StatusLabel->text().endsWith("（追記形式）"));
    QVERIFY(Main->StatusLabel->toolTip().contains("証明が無効です"));
}

void TfrmMainTest::modernModeAsksForThePassword() {
    WriteFile(TfrmMain::SettingsFileName().toStdString(), "[Options]\nModern=1\n");
    Recreate();
    const TTempDir Dir;
    WriteFile(Dir.File("plain.pdf"), SimpleDocument(2).Bytes());
    // Pages in encrypted object streams, and no permission to assemble.
    QCOMPARE(RunTool({"qpdf", "--object-streams=generate", "--encrypt", "user", "owner", "256",
                      "--assemble=n", "--", Dir.File("plain.pdf"), Dir.File("e.pdf")})
                 .ExitCode,
             0);
    QStringList Prompts;
    QStringList Answers = {"wrong", "user", "owner"};
    // Replaces the password prompt. Each prompt is recorded, and the queued answers are handed out
    // in turn. When none are left, nullopt is returned, which acts like cancelling.
    Main->AskPassword = [&](const QString& Prompt) -> std::optional<QString> {
        Prompts << Prompt;
        if (Answers.isEmpty())
            return std::nullopt;
        return Answers.takeFirst();
    };
    // The first answer, "wrong", is refused; "user" opens the file; the owner password is then
    // asked for because assembly is forbidden, and "owner" is given.
    Load(Q(Dir.File("e.pdf")));
    QCOMPARE(Prompts.size(), 3);
    QVERIFY(Prompts[0].contains("パスワードが必要"));
    QVERIFY(Prompts[1].startsWith("パスワードが正しくありません。"));
    QVERIFY(Prompts[2].contains("所有者パスワード"));
    QCOMPARE(Main->Panel1->text(), QString("全ページ数 :    2ページ"));
    QVERIFY(Main->SpeedButton4->isEnabled());
    QVERIFY(!Main->Label1->isVisible());

    // The user password alone, then no owner password: the file is not
    // turned, and the notice says why.
    Prompts.clear();
    // Only the user password this time. The owner prompt gets nullopt, so there are two prompts,
    // nothing is loaded and the rotate button stays disabled.
    Answers = {"user"};
    QVERIFY(DropFiles(Main.get(), {Q(Dir.File("e.pdf"))}));
    QCOMPARE(Prompts.size(), 2);
    QVERIFY(!Main->FAnalyst);
    QCOMPARE(Main->Label1->text(), QString("※このファイルはページの回転が許可されていません。"));
    QVERIFY(!Main->SpeedButton4->isEnabled());
    // No password at all.
    Prompts.clear();
    // With no answers queued, the first prompt already gets nullopt. That makes one prompt and the
    // notice that a password is needed.
    QVERIFY(DropFiles(Main.get(), {Q(Dir.File("e.pdf"))}));
    QCOMPARE(Prompts.size(), 1);
    QCOMPARE(Main->Label1->text(), QString("※このファイルを開くにはパスワードが必要です。"));
}

// QTEST_MAIN creates the QApplication and runs every private slot, with init and cleanup around
// each one.
QTEST_MAIN(TfrmMainTest)
#include "frmMainTest.moc"
