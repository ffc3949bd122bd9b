// The page view, driven through its real widgets offscreen from the main
// window's button: thumbnails, selection by mouse, keys and commands, turns,
// undo and redo, the question before a plan is lost, and saves through the
// save dialog and the progress window, whose files qpdf checks.
#include "PageRenderer.h"
#include "SpeedButton.h"
#include "UiTestSupport.h"
#include "frm_Main.h"
#include "frm_Pages.h"
#include "frm_Prog.h"
#include "support/Fixtures.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QUndoStack>

#include <memory>

using namespace quirla;
using namespace quirla::test;

namespace {

// Converts the helpers' std::string paths into QString for the Qt calls, reading the bytes as
// UTF-8 as QString::fromStdString does.
QString Q(const std::string& Text) {
    return QString::fromStdString(Text);
}

// A document whose pages are described by letters: "p" portrait
// (612 x 792), "l" landscape (792 x 612), "s" square (700 x 700), each
// followed by a /Rotate of its own if wanted, as in "p90". Tree is put into the page-tree root,
// which the pages inherit ("/Rotate 180").
QString PutPdf(const TTempDir& Dir, const QString& Name, const QStringList& Pages,
               const std::string& Tree = "") {
    // SimpleDocument gives one page object per letter at index 2 + P, and each is overwritten
    // below; object 1 is the root that Tree goes into.
    TPdfText Text = SimpleDocument(int(Pages.size()));
    // Tree and a space go in two characters before the end of the root's text, which puts them
    // inside its dictionary when that text ends with the closing ">>".
    if (!Tree.empty())
        Text.Objects[1].insert(Text.Objects[1].size() - 2, Tree + " ");
    for (qsizetype P = 0; P < Pages.size(); ++P) {
        const QString Letters = Pages[P];
        std::string Body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
        // Only the first letter chooses the box, and any letter but "l" or "s" gives portrait, so
        // "p90" gets [0 0 612 792].
        Body += Letters.startsWith(u'l')   ? "792 612]"
                : Letters.startsWith(u's') ? "700 700]"
                                           : "612 792]";
        // The rest of the letters become the page's own /Rotate: "p90" adds " /Rotate 90", while a
        // bare "p" adds nothing and inherits from the root.
        if (Letters.size() > 1)
            Body += " /Rotate " + Letters.mid(1).toStdString();
        Text.Objects[size_t(2 + P)] = Body + " >>";
    }
    const std::string File = Dir.File(Name.toStdString());
    WriteFile(File, Text.Bytes());
    return Q(File);
}

// Repeat("p", 3) gives {"p", "p", "p"}; a Count of zero or less gives an empty list.
QStringList Repeat(const QString& Letters, int Count) {
    QStringList Pages;
    for (int I = 0; I < Count; ++I)
        Pages << Letters;
    return Pages;
}

} // namespace

// Each test builds a fresh main window, opens a generated PDF through it, and drives the page view
// the way a user would.
class TfrmPagesTest : public QObject {
    Q_OBJECT

private slots:
    // init and cleanup run around every test function and around every data row, so each row
    // starts with no settings file and a new main window.
    void init();
    void cleanup();

    void opensOverDisabledMain();
    void thumbnailsRender();
    void unreadableFileShowsPlaceholders();
    void zoomRendersLarger();
    // Each *_data slot supplies the rows that the slot of the same name fetches with QFETCH.
    void selection_data();
    void selection();
    void turnAndSave_data();
    void turnAndSave();
    void undoRedoKeys();
    void closing_data();
    void closing();
    void stoppedSave_data();
    void stoppedSave();
    void refusalShown();

private:
    // Loads File in the main window and opens its page view.
    void Open(const QString& File);
    // Runs the steps of a row: see turnAndSave_data.
    void Drive(const QStringList& Steps);
    // Page counts from 0; Modifiers are held during the click, so Ctrl and Shift extend the
    // selection as a mouse would.
    void ClickPage(int Page, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    // Drags the mouse from the corner of From's cell nearest the view's
    // origin to the far corner of To's cell: a rubber band over the pages
    // between.
    void DragBand(int From, int To);

    // Owns the main window for one test; cleanup resets it, and that also destroys any page view
    // it opened.
    std::unique_ptr<TfrmMain> Main;
    // Not owned: it points at Main's page view and is cleared in cleanup, so it must not be used
    // after Main is reset.
    TfrmPages* View = nullptr;
};

void TfrmPagesTest::init() {
    // Settings from an earlier run could change how the windows open, so the file is removed
    // before the window is built.
    QFile::remove(TfrmMain::SettingsFileName());
    Main = std::make_unique<TfrmMain>();
    Main->show();
}

void TfrmPagesTest::cleanup() {
    // A view left open would ask about its plan; it is closed unasked here.
    if (Main && Main->PagesForm())
        Main->PagesForm()->UndoStack->setClean();
    Main.reset();
    View = nullptr;
    QFile::remove(TfrmMain::SettingsFileName());
    // Any window still visible after teardown fails the test, and its name goes in the message.
    QVERIFY2(VisibleWindows().isEmpty(), qPrintable(VisibleWindows().join(", ")));
}

void TfrmPagesTest::Open(const QString& File) {
    // The file is dropped on the main window as a user would drop it; only once it is analysed
    // does SpeedButton5 become enabled.
    QVERIFY(DropFiles(Main.get(), {File}));
    QVERIFY(Main->FAnalyst);
    QVERIFY(Main->SpeedButton5->isEnabled());
    QTest::mouseClick(Main->SpeedButton5, Qt::LeftButton);
    View = Main->PagesForm();
    QVERIFY(View);
    // Waiting until the view is exposed gives the list real geometry, so visualRect and the clicks
    // and drags built on it hit the right cells.
    QVERIFY(QTest::qWaitForWindowExposed(View));
}

void TfrmPagesTest::ClickPage(int Page, Qt::KeyboardModifiers Modifiers) {
    QListView* List = View->PageList;
    const QModelIndex Index = List->model()->index(Page, 0);
    // Scrolling first brings the cell into the viewport; otherwise visualRect could lie outside it
    // and the click would miss.
    List->scrollTo(Index);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, Modifiers,
                      List->visualRect(Index).center());
}

void TfrmPagesTest::DragBand(int From, int To) {
    QListView* List = View->PageList;
    QWidget* Viewport = List->viewport();
    // Both points sit 2 pixels inside the cells, so the press and the release each land on a page
    // and not on the spacing between cells.
    const QPoint Start = List->visualRect(List->model()->index(From, 0)).topLeft() + QPoint(2, 2);
    const QPoint End = List->visualRect(List->model()->index(To, 0)).bottomRight() - QPoint(2, 2);
    QTest::mousePress(Viewport, Qt::LeftButton, Qt::NoModifier, Start);
    // The four moves let the view see a drag and not a jump: from (10,10) to (410,210) the mouse
    // passes (110,60), (210,110), (310,160) and (410,210).
    for (int Step = 1; Step <= 4; ++Step)
        QTest::mouseMove(Viewport, Start + (End - Start) * Step / 4);
    QTest::mouseRelease(Viewport, Qt::LeftButton, Qt::NoModifier, End);
}

// Steps: "click N", "ctrl N", "shift N" (pages from 1, with that modifier
// held); "band N M" (a rubber band from page N to page M); "all", "odd", "even", "landscape",
// "portrait" (the commands); "ctrl+a", "ctrl+r", "ctrl+l", "ctrl+z", "ctrl+shift+z" (keys); "180"
// and "reset" (the commands).
void TfrmPagesTest::Drive(const QStringList& Steps) {
    for (const QString& Step : Steps) {
        // A key step such as "ctrl+r" has no space, so Parts[0] is the whole step and the exact
        // "ctrl" test below does not catch it.
        const QStringList Parts = Step.split(u' ');
        // Page numbers in steps count from 1 and are turned into the 0-based rows that ClickPage
        // and DragBand take.
        if (Parts[0] == "click")
            ClickPage(Parts[1].toInt() - 1);
        else if (Parts[0] == "ctrl")
            ClickPage(Parts[1].toInt() - 1, Qt::ControlModifier);
        else if (Parts[0] == "shift")
            ClickPage(Parts[1].toInt() - 1, Qt::ShiftModifier);
        else if (Parts[0] == "band")
            DragBand(Parts[1].toInt() - 1, Parts[2].toInt() - 1);
        else if (Step == "all")
            View->SelectAllAction->trigger();
        else if (Step == "odd")
            View->SelectOddAction->trigger();
        else if (Step == "even")
            View->SelectEvenAction->trigger();
        else if (Step == "landscape")
            View->SelectLandscapeAction->trigger();
        else if (Step == "portrait")
            View->SelectPortraitAction->trigger();
        else if (Step == "180")
            View->Turn180Action->trigger();
        else if (Step == "reset")
            View->ResetAction->trigger();
        else if (Step.startsWith("ctrl+")) {
            // QKeySequence reads "ctrl+shift+z" case-insensitively, so the steps can be written in
            // lower case.
            const QKeySequence Keys(Step);
            QTest::keySequence(View, Keys);
        } else
            QFAIL(qPrintable("unknown step " + Step));
    }
}

void TfrmPagesTest::opensOverDisabledMain() {
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", Repeat("p", 4)));
    // While the view is open, the main window is disabled and also refuses to close.
    QVERIFY(!Main->isEnabled());
    QCOMPARE(View->PageList->model()->rowCount(), 4);
    QCOMPARE(View->windowTitle(), QString("ページを見て回転 - in.pdf"));
    // Nothing planned: nothing to save, and closing asks nothing.
    QVERIFY(!View->SaveAction->isEnabled());
    QVERIFY(!Main->close());
    QVERIFY(View->close());
    // The view may be removed after close() returns, so the test polls until PagesForm() is null.
    QTRY_VERIFY(!Main->PagesForm());
    QVERIFY(Main->isEnabled());
}

void TfrmPagesTest::thumbnailsRender() {
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", {"p", "l", "p90"}));
    TPageRenderer* Renderer = View->Renderer();
    for (int Page = 0; Page < 3; ++Page)
        QTRY_VERIFY(Renderer->Find(Page) && !Renderer->Find(Page)->Failed);
    // Each shows as a reader shows the page now: a portrait page with a
    // quarter turn of its own is wider than high.
    const auto Wide = [Renderer](int Page) {
        const QImage& Image = Renderer->Find(Page)->Image;
        return Image.width() > Image.height();
    };
    QVERIFY(!Wide(0));
    QVERIFY(Wide(1));
    // Page 3 is 612 x 792 with /Rotate 90, so its image comes out 792 wide and 612 high.
    QVERIFY(Wide(2));
}

void TfrmPagesTest::unreadableFileShowsPlaceholders() {
    TPageRenderer Renderer;
    // A renderer standing alone, with a path that cannot be opened: a request must still give an
    // entry, marked Failed, and leave nothing outstanding.
    QVERIFY(!Renderer.Open("/nonexistent/none.pdf"));
    Renderer.Request(0, {100, 100});
    QTRY_VERIFY(Renderer.Find(0));
    QVERIFY(Renderer.Find(0)->Failed);
    QCOMPARE(Renderer.Outstanding(), 0);
}

void TfrmPagesTest::zoomRendersLarger() {
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", Repeat("p", 3)));
    TPageRenderer* Renderer = View->Renderer();
    QTRY_VERIFY(Renderer->Find(0) && !Renderer->Find(0)->Failed);
    const int Before = Renderer->Find(0)->Image.height();
    View->ZoomSlider->setValue(View->ZoomSlider->maximum());
    // At the largest zoom the first page is rendered again at more than twice its earlier height;
    // the polling waits for that new image.
    QTRY_VERIFY(Renderer->Find(0) && Renderer->Find(0)->Image.height() > 2 * Before);
}

void TfrmPagesTest::selection_data() {
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("selected"); // page numbers from 1
    // With these pages, 2 and 4 are landscape by their box, 3 is landscape by its own quarter
    // turn, and 1 and 5 are portrait.
    const QStringList Mixed{"p", "l", "p90", "l", "p"};
    QTest::newRow("click selects one page") << Mixed << QStringList{"click 2"} << QList<int>{2};
    // Traced: click 1 gives {1}, ctrl 3 gives {1,3}, ctrl 5 gives {1,3,5}, and ctrl 3 again gives
    // {1,5}.
    QTest::newRow("ctrl-click adds and takes away")
        << Mixed << QStringList{"click 1", "ctrl 3", "ctrl 5", "ctrl 3"} << QList<int>{1, 5};
    QTest::newRow("shift-click selects the run between")
        << Mixed << QStringList{"click 2", "shift 4"} << QList<int>{2, 3, 4};
    // Page 5 is clicked first, so a result without it shows that the band replaces the selection
    // rather than adding to it.
    QTest::newRow("a rubber band selects the pages it touches")
        << Mixed << QStringList{"click 5", "band 2 4"} << QList<int>{2, 3, 4};
    QTest::newRow("ctrl+a selects every page")
        << Mixed << QStringList{"ctrl+a"} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("odd pages") << Mixed << QStringList{"odd"} << QList<int>{1, 3, 5};
    QTest::newRow("even pages") << Mixed << QStringList{"even"} << QList<int>{2, 4};
    QTest::newRow("landscape counts a page turned by its own rotation")
        << Mixed << QStringList{"landscape"} << QList<int>{2, 3, 4};
    QTest::newRow("portrait pages") << Mixed << QStringList{"portrait"} << QList<int>{1, 5};
    // After the planned quarter turn, page 1 counts as landscape too, so orientation follows the
    // plan and not only the file.
    QTest::newRow("orientation as planned: a portrait page turned is landscape")
        << Mixed << QStringList{"click 1", "ctrl+r", "landscape"} << QList<int>{1, 2, 3, 4};
    // A square stays square whatever its rotation, so both commands select nothing, and the second
    // leaves the list empty.
    QTest::newRow("a square page is neither")
        << QStringList{"s", "s90"} << QStringList{"landscape", "portrait"} << QList<int>{};
    QTest::newRow("odd pages replace the selection")
        << Mixed << QStringList{"click 2", "odd"} << QList<int>{1, 3, 5};
}

void TfrmPagesTest::selection() {
    QFETCH(QStringList, pages);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, selected);
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", pages));
    Drive(steps);
    QList<int> Seen;
    // Pages come back 0-based and are shifted to 1-based; QCOMPARE needs the same order as the
    // row, ascending in every row.
    for (const int Page : View->SelectedPages())
        Seen << Page + 1;
    QCOMPARE(Seen, selected);
}

void TfrmPagesTest::turnAndSave_data() {
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("tree"); // the page-tree root's extra entries
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("rotations"); // of the written file, by qpdf
    const QStringList Four = Repeat("p", 4);
    QTest::newRow("one page right")
        << Four << "" << QStringList{"click 2", "ctrl+r"} << QList<int>{0, 90, 0, 0};
    QTest::newRow("each page its own way")
        << Four << "" << QStringList{"click 1", "ctrl+r", "click 2", "ctrl+l", "click 3", "180"}
        << QList<int>{90, 270, 180, 0};
    QTest::newRow("turns add up: right twice is 180")
        << Four << "" << QStringList{"click 4", "ctrl+r", "ctrl+r"} << QList<int>{0, 0, 0, 180};
    QTest::newRow("four turns right plan nothing for the page")
        << Four << ""
        << QStringList{"click 1", "ctrl+r", "ctrl+r", "ctrl+r", "ctrl+r", "click 2", "ctrl+l"}
        << QList<int>{0, 270, 0, 0};
    // p90 + 90 = 180, p270 + 90 = 360, which is 0, and p + 90 = 90.
    QTest::newRow("a page's own rotation is turned further")
        << QStringList{"p90", "p270", "p"} << "" << QStringList{"ctrl+a", "ctrl+r"}
        << QList<int>{180, 0, 90};
    // Pages 1 and 2 inherit 180 and are turned left to 90; page 3 keeps the inherited 180.
    QTest::newRow("an inherited rotation is turned further")
        << Repeat("p", 3) << "/Rotate 180" << QStringList{"click 1", "shift 2", "ctrl+l"}
        << QList<int>{90, 90, 180};
    // All pages go to 180, then pages 2 and 3 are selected and reset to 0, while 1 and 4 keep
    // their plan.
    QTest::newRow("reset takes back the selected pages only")
        << Four << "" << QStringList{"ctrl+a", "180", "click 2", "ctrl 3", "reset"}
        << QList<int>{180, 0, 0, 180};
    QTest::newRow("undo takes back the last step")
        << Four << "" << QStringList{"click 1", "ctrl+r", "click 2", "ctrl+r", "ctrl+z"}
        << QList<int>{90, 0, 0, 0};
    QTest::newRow("redo puts it back")
        << Four << "" << QStringList{"click 1", "ctrl+r", "ctrl+z", "ctrl+shift+z"}
        << QList<int>{90, 0, 0, 0};
    QTest::newRow("odd pages right, even pages left")
        << Four << "" << QStringList{"odd", "ctrl+r", "even", "ctrl+l"}
        << QList<int>{90, 270, 90, 270};
    // Pages 2 and 4 go from 0 to 270, and page 3 goes from its own 90 back to 0.
    QTest::newRow("landscape pages to portrait")
        << QStringList{"p", "l", "p90", "l"} << "" << QStringList{"landscape", "ctrl+l"}
        << QList<int>{0, 270, 0, 270};
}

void TfrmPagesTest::turnAndSave() {
    QFETCH(QStringList, pages);
    QFETCH(QString, tree);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, rotations);
    const TTempDir Dir;
    const QString Source = PutPdf(Dir, "in.pdf", pages, tree.toStdString());
    // The source bytes are kept so the test can show that saving elsewhere leaves the input file
    // unchanged.
    const std::string Before = ReadFile(Source.toStdString());
    Open(Source);
    Drive(steps);

    const QString Output = Q(Dir.File("out.pdf"));
    // The save dialog is modal and would block, so the script that will choose the file is set up
    // before Ctrl+S is sent.
    TScript Script;
    Script.ChooseFile(Output);
    QTest::keySequence(View, QKeySequence("Ctrl+S"));
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(View->isEnabled());
    QVERIFY(!Main->ProgressForm()->isVisible());
    // Exactly these two files must be in the folder, so a save that leaves any other file behind
    // fails.
    QCOMPARE(Dir.List(), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    // qpdf --check must exit with 0 before the rotations of the written file are compared.
    const TToolResult Check = RunTool({"qpdf", "--check", Output.toStdString()});
    QVERIFY2(Check.ExitCode == 0, Check.Output.c_str());
    const std::vector<int> Effective = EffectiveRotations(Output.toStdString());
    QCOMPARE(QList<int>(Effective.begin(), Effective.end()), rotations);
    QCOMPARE(ReadFile(Source.toStdString()), Before);
    QCOMPARE(Main->StatusLabel->text(), "保存しました: " + Output);

    // Saved: closing asks nothing, and the main window is back.
    QVERIFY(View->close());
    QTRY_VERIFY(!Main->PagesForm());
    QVERIFY(Main->isEnabled());
}

void TfrmPagesTest::undoRedoKeys() {
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", Repeat("p", 3)));
    const auto Turns = [this] {
        QList<int> Result;
        for (const TPageItem& Page : View->Pages())
            Result << Page.Turns;
        return Result;
    };
    Drive({"click 1", "ctrl+r", "click 3", "180"});
    QCOMPARE(Turns(), (QList<int>{1, 0, 2}));
    QVERIFY(View->SaveAction->isEnabled());
    // Both undos bring the stack back to its clean state, so Undo and Save are disabled again.
    Drive({"ctrl+z", "ctrl+z"});
    QCOMPARE(Turns(), (QList<int>{0, 0, 0}));
    QVERIFY(!View->UndoAction->isEnabled());
    QVERIFY(!View->SaveAction->isEnabled());
    Drive({"ctrl+shift+z"});
    QCOMPARE(Turns(), (QList<int>{1, 0, 0}));
    // A new step after an undo drops what could be redone.
    Drive({"ctrl+z", "click 2", "ctrl+l"});
    // Page 2's left turn shows as 3, and the step undone before it can no longer be redone.
    QCOMPARE(Turns(), (QList<int>{0, 3, 0}));
    QVERIFY(!View->RedoAction->isEnabled());
    // Turning with nothing selected makes no step.
    View->PageList->clearSelection();
    const int Steps = View->UndoStack->count();
    Drive({"ctrl+r"});
    // With no page selected, a turn adds nothing to the undo stack.
    QCOMPARE(View->UndoStack->count(), Steps);
}

void TfrmPagesTest::closing_data() {
    QTest::addColumn<QStringList>("steps");
    // A nonzero answer is a QMessageBox button value; 0 means the test expects no question, so no
    // answer is scripted.
    QTest::addColumn<int>("answer"); // to the question; 0 when none is expected
    QTest::addColumn<bool>("closed");
    QTest::newRow("nothing planned closes unasked") << QStringList{"click 1"} << 0 << true;
    QTest::newRow("a plan asks; No keeps the view")
        << QStringList{"click 1", "ctrl+r"} << int(QMessageBox::No) << false;
    QTest::newRow("a plan asks; Yes closes")
        << QStringList{"click 1", "ctrl+r"} << int(QMessageBox::Yes) << true;
    QTest::newRow("a plan undone to nothing closes unasked")
        << QStringList{"click 1", "ctrl+r", "ctrl+z"} << 0 << true;
    QTest::newRow("a plan reset to nothing closes unasked")
        << QStringList{"click 1", "ctrl+r", "reset"} << 0 << true;
}

void TfrmPagesTest::closing() {
    QFETCH(QStringList, steps);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    const TTempDir Dir;
    Open(PutPdf(Dir, "in.pdf", Repeat("p", 3)));
    Drive(steps);
    TScript Script;
    QString Question;
    if (answer)
        Script.AnswerMessageBox(answer, &Question);
    View->CloseAction->trigger();
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    if (answer)
        QCOMPARE(Question, QString("回転の予定が保存されていません。保存せずに閉じますか？"));
    // Closing may finish after the trigger returns, so the result is polled; the main window is
    // enabled again only if the view closed.
    QTRY_COMPARE(Main->PagesForm() == nullptr, closed);
    QCOMPARE(Main->isEnabled(), closed);
}

void TfrmPagesTest::stoppedSave_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Abort button") << "button";
    QTest::newRow("Esc in the progress window") << "escape";
    QTest::newRow("Esc in the page view during the run") << "escape view";
    QTest::newRow("save dialog cancelled") << "cancel";
}

void TfrmPagesTest::stoppedSave() {
    QFETCH(QString, how);
    const TTempDir Dir;
    // Three hundred pages all turned give the save a long run, while the script waits for the
    // progress window to be visible before it stops it.
    Open(PutPdf(Dir, "in.pdf", Repeat("p", 300)));
    Drive({"ctrl+a", "ctrl+r"});
    TfrmProg* Prog = Main->ProgressForm();
    TScript Script;
    if (how == "cancel")
        Script.CancelFileDialog();
    else
        Script.ChooseFile(Q(Dir.File("out.pdf")))
            .When([Prog] { return Prog->isVisible() ? Prog : nullptr; },
                  [this, Prog, how](QWidget*) {
                      if (how == "button")
                          QTest::mouseClick(Prog->Button1, Qt::LeftButton);
                      else
                          QTest::keyClick(how == "escape" ? static_cast<QWidget*>(Prog)
                                                          : View->PageList,
                                          Qt::Key_Escape);
                  });
    View->SaveAction->trigger();
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    QVERIFY(!Prog->isVisible());
    QVERIFY(View->isEnabled());
    // A stopped or cancelled save must leave no output file and no partial file in the folder.
    QCOMPARE(Dir.List(), std::vector<std::string>{"in.pdf"});
    QCOMPARE(Main->StatusLabel->text(),
             how == "cancel" ? QString()
                             : QString("中止しました。ファイルは書き込まれていません。"));
    // The plan is still there to save.
    QVERIFY(View->SaveAction->isEnabled());
    QVERIFY(!View->UndoStack->isClean());
}

void TfrmPagesTest::refusalShown() {
    const TTempDir Dir;
    const QString Source = PutPdf(Dir, "in.pdf", Repeat("p", 3));
    Open(Source);
    Drive({"click 1", "ctrl+r"});
    TScript Script;
    QString Message;
    bool ViewEnabledMeanwhile = true;
    // The source itself is chosen as the output, and Yes answers the question about replacing it.
    Script.ChooseFile(Source).AnswerMessageBox(QMessageBox::Yes); // replace it?
    // Any further modal message box is handled here: its text is recorded, its icon must be
    // Critical, and OK closes it.
    Script.OnModal<QMessageBox>([&](QMessageBox* Box) {
        Message = Box->text();
        QCOMPARE(Box->icon(), QMessageBox::Critical);
        ViewEnabledMeanwhile = View->isEnabled();
        Box->button(QMessageBox::Ok)->click();
    });
    View->SaveAction->trigger();
    QVERIFY2(Script.Finished(), qPrintable(Script.Problems()));
    // A plan's run names the file it cannot write.
    QCOMPARE(Message, "ファイル " + Source + " は使用中です。.");
    QVERIFY(View->isEnabled());
    QVERIFY(!Main->ProgressForm()->isVisible());
    // The refused save leaves only the input in the folder and the view enabled.
    QCOMPARE(Dir.List(), std::vector<std::string>{"in.pdf"});
}

// Creates the application and runs each private slot, with init and cleanup around each one.
QTEST_MAIN(TfrmPagesTest)
#include "frmPagesTest.moc"
