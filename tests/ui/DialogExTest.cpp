// The file dialogs: the filter, the default extension, the overwrite
// question, the file name kept between uses, the Help button, and the
// decision about the full-size dialog record.
#include "DialogEx.h"
#include "UiTestSupport.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace quirla;
using namespace quirla::test;


// Each _data slot fills the rows that its namesake slot then runs once per row.
class TDialogExTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void nameFilters_data();
    void nameFilters();
    void saveFileName_data();
    void saveFileName();
    void fileNameKeptBetweenUses();
    void helpButton_data();
    void helpButton();
};

// Fails any test that left a window open and names the windows, so a dialog the script did not
// close is caught here.
void TDialogExTest::cleanup() {
    QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", ")));
}

// Filters are "description|pattern" pairs, and patterns joined by "; " end up space-separated
// inside parentheses. A trailing description without a pattern is dropped, and an empty filter
// gives no entries.
void TDialogExTest::nameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qtFilters");
    QTest::newRow("the program's filter") << "PDF - Portable Document Format|*.pdf"
                                          << QStringList{"PDF - Portable Document Format (*.pdf)"};
    QTest::newRow("two entries") << "PDF|*.pdf|All files|*.*"
                                 << QStringList{"PDF (*.pdf)", "All files (*.*)"};
    QTest::newRow("several patterns")
        << "Documents|*.pdf; *.ps" << QStringList{"Documents (*.pdf *.ps)"};
    QTest::newRow("description without pattern dropped")
        << "PDF|*.pdf|orphan" << QStringList{"PDF (*.pdf)"};
    QTest::newRow("no filter") << "" << QStringList{};
}

void TDialogExTest::nameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qtFilters);
    QCOMPARE(TOpenDialogEx::QtNameFilters(filter), qtFilters);
}

void TDialogExTest::saveFileName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("overwrite"); // answer to the question about replacing out.pdf
    QTest::addColumn<QString>("chosen"); // empty when Execute returns false
    QTest::newRow("default extension added") << "new" << false << "new.pdf";
    QTest::newRow("other extension kept") << "new.txt" << false << "new.txt";
    QTest::newRow("existing file replaced after yes") << "out" << true << "out.pdf";
    QTest::newRow("existing file kept after no") << "out" << false << "";
}

void TDialogExTest::saveFileName() {
    QFETCH(QString, typed);
    QFETCH(bool, overwrite);
    QFETCH(QString, chosen);
    // out.pdf is created in advance so that typing "out" plus the default extension hits the
    // overwrite question.
    const TTempDir Dir;
    const QString Folder = QString::fromStdString(Dir.Path());
    WriteFile(Dir.File("out.pdf"), "old");
    TSaveDialogEx Dialog(nullptr);
    Dialog.Filter = "PDF - Portable Document Format|*.pdf";
    Dialog.DefaultExt = ".pdf";
    Dialog.Options |= ofOverwritePrompt;
    Dialog.FileName = Folder + "/start.pdf";

    // The script's steps answer the modal windows in order: the file dialog, then the message box,
    // then, after No, the reopened file dialog is cancelled.
    TScript Script;
    Script.ChooseFile(Folder + "/" + typed);
    if (typed == "out") {
        Script.AnswerMessageBox(overwrite ? QMessageBox::Yes : QMessageBox::No);
        if (!overwrite)
            Script.CancelFileDialog();
    }
    const bool Chosen = Dialog.Execute();
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    // After No the dialog is cancelled, so Execute returns false and FileName keeps start.pdf.
    QCOMPARE(Chosen, !chosen.isEmpty());
    QCOMPARE(Dialog.FileName, Folder + "/" + (Chosen ? chosen : QString("start.pdf")));
}

// The first Execute chooses a.pdf. In the second, the handler records which file the dialog
// preselects and rejects it, so FileName must still be a.pdf.
void TDialogExTest::fileNameKeptBetweenUses() {
    const TTempDir Dir;
    const QString File = QString::fromStdString(Dir.File("a.pdf"));
    WriteFile(File.toStdString(), "%PDF-1.4\n");
    TOpenDialogEx Dialog(nullptr);
    Dialog.Filter = "PDF - Portable Document Format|*.pdf";

    TScript Script;
    QStringList Offered;
    Script.ChooseFile(File).OnModal<QFileDialog>([&Offered](QFileDialog* Dialog) {
        Offered = Dialog->selectedFiles();
        Dialog->reject();
    });
    QVERIFY(Dialog.Execute());
    QVERIFY(!Dialog.Execute());
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QCOMPARE(Offered, QStringList{File});
    QCOMPARE(Dialog.FileName, File);
}

void TDialogExTest::helpButton_data() {
    QTest::addColumn<bool>("showHelp");
    QTest::newRow("with ofShowHelp") << true;
    QTest::newRow("without ofShowHelp") << false;
}

void TDialogExTest::helpButton() {
    QFETCH(bool, showHelp);
    TOpenDialogEx Dialog(nullptr);
    if (showHelp)
        Dialog.Options |= ofShowHelp;
    QList<TOpenDialogEx*> Senders;
    Dialog.OnHelp = [&Senders](TOpenDialogEx* Sender) { Senders << Sender; };

    TScript Script;
    bool StillOpen = false;
    Script.OnModal<QFileDialog>([&](QFileDialog* Window) {
        // The Help button is found by its caption and visibility. Clicking it must call OnHelp
        // with the dialog as sender and leave the dialog open, which StillOpen records before the
        // reject.
        QPushButton* Help = nullptr;
        for (QPushButton* Button : Window->findChildren<QPushButton*>())
            if (Button->text() == "ヘルプ(&H)" && Button->isVisible())
                Help = Button;
        QCOMPARE(Help != nullptr, showHelp);
        if (Help)
            Help->click();
        StillOpen = Window->isVisible();
        Window->reject();
    });
    QVERIFY(!Dialog.Execute());
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(StillOpen);
    QCOMPARE(Senders, showHelp ? QList<TOpenDialogEx*>{&Dialog} : QList<TOpenDialogEx*>{});
}

QTEST_MAIN(TDialogExTest)
#include "DialogExTest.moc"
