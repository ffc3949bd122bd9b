/*
 * The page view of a loaded file: one TPageItem per page, built from the analyser's rotation and
 * box of each page, shown as thumbnails in an icon-mode list. The model and the delegate both read
 * the window's FPages by reference, and the planned turns live in that vector. The turn and reset
 * actions push undo commands whose redo and undo write turns through SetTurns, which repaints
 * those pages and refreshes the status line and the actions. Thumbnails are requested from the
 * renderer while cells are painted; its Rendered signal repaints that page's cell. Save hands Plan
 * to the handler given at construction, and closing with unsaved turns asks first.
 */
#include "frm_Pages.h"

#include "Application.h"
#include "PageRenderer.h"

#include <QAbstractListModel>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace quirla {

namespace {

// How a planned turn is named on the page's mark and on undo steps.
QString TurnText(int32_t Turns) {
    // Only the quarter turns modulo 4 count: 5 gives 1 and "右90°"; 0 and 4 give an empty text.
    switch (Turns % 4) {
    case 1:
        return "右90°";
    case 2:
        return "180°";
    case 3:
        return "左90°";
    default:
        return {};
    }
}

// Room below each thumbnail for the page's number.
constexpr int CaptionHeight = 20;
// Space kept around the thumbnail square inside each cell, above and below as well as at the
// sides.
constexpr int CellMargin = 8;
// Starting thumbnail side in pixels, the zoom slider's first value, inside its range of 64 to 400.
constexpr int DefaultSide = 160;

} // namespace

// The pages as a flat list for the list view, one row a page. The view's
// delegate draws each row from the window's pages.
class TPageModel : public QAbstractListModel {
public:
    // Keeps a reference to the window's vector, so the row count follows its size; the shown code
    // never adds or removes pages after the model is made, and no row insertion is ever signalled.
    TPageModel(const std::vector<TPageItem>& Pages, QObject* Parent)
        : QAbstractListModel(Parent), FPages(Pages) {}

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& Parent) const override {
        return Parent.isValid() ? 0 : int(FPages.size());
    }
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (!Index.isValid() || Index.row() >= int(FPages.size()))
            return {};
        const TPageItem& Page = FPages[size_t(Index.row())];
        // Rows are 0-based and page numbers 1-based: row 0 shows "1".
        if (Role == Qt::DisplayRole)
            return QString::number(Index.row() + 1);
        if (Role == Qt::ToolTipRole) {
            // The current rotation, and for a page with a planned turn the rotation it will get
            // and the turn's name.
            QString Tip = QString("%1ページ  %2°").arg(Index.row() + 1).arg(Page.Rotation);
            if (Page.Changes())
                Tip += QString(" → %1° (%2)").arg(Page.PlannedRotation()).arg(TurnText(Page.Turns));
            return Tip;
        }
        return {};
    }
    // Repaints every row from First to Last; SetTurns passes the first and last of a sorted list,
    // so the rows between are refreshed too.
    void PagesChanged(int First, int Last) { emit dataChanged(index(First), index(Last)); }

private:
    const std::vector<TPageItem>& FPages;
};

namespace {

// Draws one page: its thumbnail turned as planned, a frame and a mark with
// the turn on a page that changes, its number below, and asks the renderer
// for a thumbnail it lacks. Only pages in sight are painted, so only they ask.
class TPageDelegate : public QStyledItemDelegate {
public:
    TPageDelegate(TfrmPages* Form, const std::vector<TPageItem>& Pages)
        : QStyledItemDelegate(Form), FForm(Form), FPages(Pages) {}

    // Depends only on the slider: side 160 gives a 176 by 196 cell, which is why the list can use
    // uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int Side = FForm->ThumbnailSide();
        return {Side + 2 * CellMargin, Side + CaptionHeight + 2 * CellMargin};
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const int Number = Index.row();
        const TPageItem& Page = FPages[size_t(Number)];
        const int Side = FForm->ThumbnailSide();
        const QRect Cell = Option.rect.adjusted(2, 2, -2, -2);
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing);
        Painter->setRenderHint(QPainter::SmoothPixmapTransform);
        if (Option.state & QStyle::State_Selected) {
            QColor Back = Option.palette.color(QPalette::Highlight);
            Back.setAlpha(70);
            Painter->setPen(QPen(Option.palette.color(QPalette::Highlight), 1));
            Painter->setBrush(Back);
            Painter->drawRoundedRect(Cell, 4, 4);
        }

        // The page as it shows now, fitted into the square, then turned
        // about the square's centre as planned.
        const double Scale = std::min(double(Side) / std::max(1, Page.Width),
                                      double(Side) / std::max(1, Page.Height));
        // Fits the page as shown now into the square: a 612 by 792 page at side 160 scales by
        // min(0.261, 0.202) = 0.202, giving 124 by 160. The max with 1 keeps a tiny or empty page
        // from a zero size.
        const QSize Now(std::max(1, int(std::lround(Page.Width * Scale))),
                        std::max(1, int(std::lround(Page.Height * Scale))));
        // The middle of the thumbnail square, CellMargin below the cell's top.
        const QPointF Centre(Cell.center().x() + 0.5, Cell.top() + CellMargin + Side / 2.0);
        // Centred on the origin so that the rotation below turns the page about the square's
        // centre.
        const QRectF NowRect(-Now.width() / 2.0, -Now.height() / 2.0, Now.width(), Now.height());

        TPageRenderer* Renderer = FForm->Renderer();
        const TPageRenderer::TPicture* Picture = Renderer->Find(Number);
        const double Ratio = Painter->device()->devicePixelRatioF();
        // Asks again only when no picture exists or a rendered one is below 90% of the needed
        // device pixels in both directions; failed pages are never asked again. Needing 248 by 320
        // at ratio 2, an image 200 by 300 is kept, since 300 is not below 288.
        if (!Picture || (!Picture->Failed && Picture->Image.width() < 0.9 * Now.width() * Ratio &&
                         Picture->Image.height() < 0.9 * Now.height() * Ratio))
            Renderer->Request(Number, Now * Ratio);

        Painter->save();
        Painter->translate(Centre);
        // Each planned quarter turn adds 90 degrees, clockwise on screen.
        Painter->rotate(90.0 * Page.Turns);
        if (Picture && !Picture->Failed) {
            // The library leaves what the page does not paint transparent;
            // a page is white there, also on a selected cell.
            Painter->fillRect(NowRect, Qt::white);
            Painter->drawImage(NowRect, Picture->Image);
        } else {
            // Darker grey for a page that failed, paler grey for one not rendered yet.
            Painter->fillRect(NowRect, Picture ? QColor(225, 225, 225) : QColor(248, 248, 248));
        }
        Painter->setPen(QPen(QColor(120, 120, 120), 1));
        Painter->setBrush(Qt::NoBrush);
        Painter->drawRect(NowRect);
        Painter->restore();

        // The page's outline after the planned turn, in cell coordinates: odd turns swap its sides
        // about the same centre, so 124 by 160 becomes 160 by 124.
        const QRectF Planned =
            Page.Turns % 2 ? QRectF(Centre.x() - Now.height() / 2.0, Centre.y() - Now.width() / 2.0,
                                    Now.height(), Now.width())
                           : NowRect.translated(Centre);
        if (Picture && Picture->Failed) {
            // A page the library cannot draw: a crossed box, never a message.
            Painter->setPen(QPen(QColor(170, 170, 170), 1));
            Painter->drawLine(Planned.topLeft(), Planned.bottomRight());
            Painter->drawLine(Planned.topRight(), Planned.bottomLeft());
            Painter->setPen(QColor(90, 90, 90));
            Painter->drawText(Planned, Qt::AlignCenter | Qt::TextWordWrap, "表示できません");
        }

        if (Page.Changes()) {
            const QColor Mark(230, 110, 0);
            Painter->setPen(QPen(Mark, 3));
            Painter->setBrush(Qt::NoBrush);
            // Pushed 1.5 pixels out so the 3-pixel pen lies outside the page's edge rather than
            // over the picture.
            Painter->drawRect(Planned.adjusted(-1.5, -1.5, 1.5, 1.5));
            const QString Text = TurnText(Page.Turns);
            const QFontMetrics Metrics(Option.font);
            // A badge at the planned page's top-right corner, 12 pixels wider than its text.
            const QRectF Badge(Planned.right() - Metrics.horizontalAdvance(Text) - 10,
                               Planned.top() - 2, Metrics.horizontalAdvance(Text) + 12,
                               Metrics.height() + 4);
            Painter->setPen(Qt::NoPen);
            Painter->setBrush(Mark);
            Painter->drawRoundedRect(Badge, 3, 3);
            Painter->setPen(Qt::white);
            Painter->drawText(Badge, Qt::AlignCenter, Text);
        }

        // The page number, in the caption strip just below the thumbnail square.
        const QRect Caption(Cell.left(), Cell.top() + CellMargin + Side + 2, Cell.width(),
                            CaptionHeight);
        Painter->setPen(Option.palette.color(QPalette::Text));
        Painter->drawText(Caption, Qt::AlignHCenter | Qt::AlignTop, QString::number(Number + 1));
        Painter->restore();
    }

private:
    TfrmPages* FForm;
    const std::vector<TPageItem>& FPages;
};

// One step of the plan to undo: the turns of some pages before and after.
class TTurnCommand : public QUndoCommand {
public:
    TTurnCommand(TfrmPages* Form, const QString& Text, std::vector<int> Pages,
                 std::vector<int32_t> Before, std::vector<int32_t> After)
        : QUndoCommand(Text), FForm(Form), FPages(std::move(Pages)), FBefore(std::move(Before)),
          FAfter(std::move(After)) {}
    // QUndoStack::push calls redo at once, so pushing a command is what applies the turns.
    void undo() override { FForm->SetTurns(FPages, FBefore); }
    void redo() override { FForm->SetTurns(FPages, FAfter); }

private:
    TfrmPages* FForm;
    std::vector<int> FPages;
    std::vector<int32_t> FBefore, FAfter;
};

} // namespace

TfrmPages::TfrmPages(TPDFAnalyst& Analyst, const QString& FileName, TSaveHandler Save)
    : QMainWindow(nullptr), PageList(new QListView(this)),
      ZoomSlider(new QSlider(Qt::Horizontal, this)), StatusLabel(new QLabel(this)),
      UndoStack(new QUndoStack(this)), FSave(std::move(Save)) {
    setObjectName("frmPages");
    setFont(FormFont());
    setWindowTitle("ページを見て回転 - " + QFileInfo(FileName).fileName());
    resize(960, 680);

    // How every page shows now; reading them is quick next to rendering.
    for (const int32_t ID : Analyst.GetPageObjects()) {
        const TPDFAnalyst::TPageInfo Info = Analyst.GetPageInfo(ID);
        TPageItem Page;
        Page.Rotation = Info.Rotation;
        // The absolute values give positive sizes for boxes whose corners are stored either way
        // round.
        int32_t Width = std::abs(Info.Box.Right - Info.Box.Left);
        int32_t Height = std::abs(Info.Box.Top - Info.Box.Bottom);
        if (Width == 0 || Height == 0) {
            // A page without a usable box is drawn at the size of a letter page.
            Width = 612;
            Height = 792;
        }
        // A page turned by 90 or 270 degrees shows its sides swapped: a 612 by 792 box with
        // Rotation 90 becomes a 792 by 612 landscape page.
        if (Info.Rotation % 180)
            std::swap(Width, Height);
        Page.Width = Width;
        Page.Height = Height;
        FPages.push_back(Page);
    }

    // Made only after FPages is filled, because the model and the delegate hold references into
    // it.
    FModel = new TPageModel(FPages, this);
    FRenderer = new TPageRenderer(this);
    // A file QtPdf cannot read still shows its pages, as placeholders.
    FRenderer->Open(FileName);
    // Repaints just the cell of the page that arrived, not the whole list.
    connect(FRenderer, &TPageRenderer::Rendered, this, [this](int Page) {
        PageList->viewport()->update(PageList->visualRect(FModel->index(Page)));
    });

    PageList->setObjectName("PageList");
    PageList->setModel(FModel);
    PageList->setItemDelegate(new TPageDelegate(this, FPages));
    PageList->setViewMode(QListView::IconMode);
    PageList->setMovement(QListView::Static);
    PageList->setResizeMode(QListView::Adjust);
    // Valid here because every cell has the same size hint.
    PageList->setUniformItemSizes(true);
    PageList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PageList->setSelectionRectVisible(true);
    PageList->setWrapping(true);
    PageList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCentralWidget(PageList);

    ZoomSlider->setObjectName("ZoomSlider");
    // The thumbnail side in pixels, moved in steps of 16 or pages of 64.
    ZoomSlider->setRange(64, 400);
    ZoomSlider->setSingleStep(16);
    ZoomSlider->setPageStep(64);
    ZoomSlider->setValue(DefaultSide);
    ZoomSlider->setFixedWidth(160);
    ZoomSlider->setToolTip("サムネイルの大きさ");
    connect(ZoomSlider, &QSlider::valueChanged, this, [this] { UpdateGrid(); });
    StatusLabel->setObjectName("StatusLabel");
    statusBar()->addWidget(StatusLabel, 1);
    statusBar()->addPermanentWidget(new QLabel("大きさ", this));
    statusBar()->addPermanentWidget(ZoomSlider);

    // Each action is added to the window so that its shortcut works without a menu; the tooltip
    // names its first shortcut, and the handler runs through HandleEvent.
    const auto MakeAction = [this](const char* Name, const QString& Text,
                                   const QList<QKeySequence>& Keys, auto Handler) {
        auto* Action = new QAction(Text, this);
        Action->setObjectName(Name);
        Action->setShortcuts(Keys);
        if (!Keys.isEmpty())
            Action->setToolTip(Text + " (" + Keys.first().toString(QKeySequence::NativeText) + ")");
        connect(Action, &QAction::triggered, this, [Handler] { HandleEvent(Handler); });
        addAction(Action);
        return Action;
    };
    // Turns are counted in right quarter turns: left is 3 of them and 180° is 2.
    TurnRightAction = MakeAction("TurnRightAction", "右90°", {QKeySequence("Ctrl+R")},
                                 [this] { TurnSelection(1); });
    TurnLeftAction = MakeAction("TurnLeftAction", "左90°", {QKeySequence("Ctrl+L")},
                                [this] { TurnSelection(3); });
    Turn180Action = MakeAction("Turn180Action", "180°", {}, [this] { TurnSelection(2); });
    ResetAction = MakeAction("ResetAction", "回転を取り消す", {}, [this] { ResetSelection(); });
    UndoAction = MakeAction("UndoAction", "元に戻す", {QKeySequence("Ctrl+Z")},
                            [this] { UndoStack->undo(); });
    RedoAction =
        MakeAction("RedoAction", "やり直し", {QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")},
                   [this] { UndoStack->redo(); });
    SelectAllAction = MakeAction("SelectAllAction", "すべて選択", {QKeySequence("Ctrl+A")}, [this] {
        SelectWhere([](int, const TPageItem&) { return true; });
    });
    SelectOddAction = MakeAction("SelectOddAction", "奇数ページ", {}, [this] {
        // Rows are 0-based, so odd page numbers are the even rows: page 1 is row 0.
        SelectWhere([](int Page, const TPageItem&) { return Page % 2 == 0; });
    });
    SelectEvenAction = MakeAction("SelectEvenAction", "偶数ページ", {}, [this] {
        SelectWhere([](int Page, const TPageItem&) { return Page % 2 == 1; });
    });
    SelectLandscapeAction = MakeAction("SelectLandscapeAction", "横長ページ", {}, [this] {
        SelectWhere([](int, const TPageItem& Page) { return Page.Landscape(); });
    });
    SelectPortraitAction = MakeAction("SelectPortraitAction", "縦長ページ", {}, [this] {
        SelectWhere([](int, const TPageItem& Page) { return Page.Portrait(); });
    });
    SaveAction =
        MakeAction("SaveAction", "回転して保存", {QKeySequence("Ctrl+S")}, [this] { SavePlan(); });
    CloseAction = MakeAction("CloseAction", "閉じる", {}, [this] { close(); });

    QToolBar* Turning = addToolBar("回転");
    Turning->setObjectName("TurnToolBar");
    Turning->setMovable(false);
    Turning->addActions({TurnRightAction, TurnLeftAction, Turn180Action, ResetAction});
    Turning->addSeparator();
    Turning->addActions({UndoAction, RedoAction});
    Turning->addSeparator();
    Turning->addActions({SaveAction, CloseAction});
    addToolBarBreak();
    QToolBar* Selecting = addToolBar("選択");
    Selecting->setObjectName("SelectToolBar");
    Selecting->setMovable(false);
    Selecting->addWidget(new QLabel(" 選択: ", this));
    Selecting->addActions({SelectAllAction, SelectOddAction, SelectEvenAction,
                           SelectLandscapeAction, SelectPortraitAction});

    // The status line and the enabled actions follow both the selection and every undo, redo and
    // push.
    connect(PageList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateStatus(); });
    connect(UndoStack, &QUndoStack::indexChanged, this, [this] { UpdateStatus(); });
    UpdateGrid();
    UpdateStatus();
}

TfrmPages::~TfrmPages() {
    // The workers stop before the widgets they report to go, and the undo
    // stack's last signals, sent as it is cleared, find no one listening.
    delete FRenderer;
    UndoStack->disconnect(this);
    PageList->selectionModel()->disconnect(this);
}

int TfrmPages::ThumbnailSide() const {
    return ZoomSlider->value();
}

void TfrmPages::UpdateGrid() {
    const int Side = ThumbnailSide();
    // The grid is 4 pixels larger each way than the size hint: side 160 gives 180 by 200.
    // doItemsLayout reflows the cells at once, before the next paint.
    PageList->setGridSize({Side + 2 * CellMargin + 4, Side + CaptionHeight + 2 * CellMargin + 4});
    PageList->doItemsLayout();
    PageList->viewport()->update();
}

// One target per page: -1 keeps the page's rotation, otherwise its planned rotation.
TRotationPlan TfrmPages::Plan() const {
    TRotationPlan Plan;
    Plan.Targets.resize(FPages.size(), -1);
    for (size_t I = 0; I < FPages.size(); ++I)
        if (FPages[I].Changes())
            Plan.Targets[I] = FPages[I].PlannedRotation();
    return Plan;
}

// Sorted so that the first and last entries bound the rows that SetTurns repaints.
std::vector<int> TfrmPages::SelectedPages() const {
    std::vector<int> Pages;
    for (const QModelIndex& Index : PageList->selectionModel()->selectedIndexes())
        Pages.push_back(Index.row());
    std::sort(Pages.begin(), Pages.end());
    return Pages;
}

// Five pages with odd pages wanted give rows 0, 2 and 4 as three single-row ranges; all pages give
// one range from 0 to 4.
void TfrmPages::SelectWhere(const std::function<bool(int Page, const TPageItem&)>& Wanted) {
    // Runs of pages as ranges: one range for all pages, not thousands.
    QItemSelection Selection;
    const int Count = int(FPages.size());
    for (int First = 0; First < Count;) {
        if (!Wanted(First, FPages[size_t(First)])) {
            ++First;
            continue;
        }
        int Last = First;
        while (Last + 1 < Count && Wanted(Last + 1, FPages[size_t(Last + 1)]))
            ++Last;
        Selection.select(FModel->index(First), FModel->index(Last));
        First = Last + 1;
    }
    PageList->selectionModel()->select(Selection, QItemSelectionModel::ClearAndSelect);
}

// Turns add modulo 4: a page turned right (1) and then left (3) ends at 0 and has no planned
// change. Nothing selected pushes no step.
void TfrmPages::TurnSelection(int32_t Turns) {
    const std::vector<int> Pages = SelectedPages();
    if (Pages.empty())
        return;
    std::vector<int32_t> Before, After;
    for (const int Page : Pages) {
        Before.push_back(FPages[size_t(Page)].Turns);
        After.push_back((FPages[size_t(Page)].Turns + Turns) % 4);
    }
    UndoStack->push(new TTurnCommand(this, TurnText(Turns), Pages, Before, After));
}

// Only pages with a planned turn go into the step, so a selection without any pushes no empty undo
// step.
void TfrmPages::ResetSelection() {
    std::vector<int> Pages;
    std::vector<int32_t> Before;
    for (const int Page : SelectedPages())
        if (FPages[size_t(Page)].Changes()) {
            Pages.push_back(Page);
            Before.push_back(FPages[size_t(Page)].Turns);
        }
    if (Pages.empty())
        return;
    UndoStack->push(new TTurnCommand(this, "回転を取り消す", Pages, Before,
                                     std::vector<int32_t>(Pages.size(), 0)));
}

// Pages and Turns correspond index by index; Pages is sorted, as SelectedPages returns it.
void TfrmPages::SetTurns(const std::vector<int>& Pages, const std::vector<int32_t>& Turns) {
    for (size_t I = 0; I < Pages.size(); ++I)
        FPages[size_t(Pages[I])].Turns = Turns[I];
    if (!Pages.empty())
        FModel->PagesChanged(Pages.front(), Pages.back());
    UpdateStatus();
}

// Both conditions are needed: turning right and then left leaves the stack unclean while no page
// changes, and then closing does not ask.
bool TfrmPages::Unsaved() const {
    return !UndoStack->isClean() && std::any_of(FPages.begin(), FPages.end(),
                                                [](const TPageItem& P) { return P.Changes(); });
}

void TfrmPages::SavePlan() {
    // Disabled while the plan is written: no further turns, no closing.
    setEnabled(false);
    // Re-enables the window however the handler returns; the stack becomes clean only when the
    // copy was written.
    const auto Enable = qScopeGuard([this] { setEnabled(true); });
    if (FSave(Plan()))
        UndoStack->setClean();
}

void TfrmPages::UpdateStatus() {
    const auto Planned =
        std::count_if(FPages.begin(), FPages.end(), [](const TPageItem& P) { return P.Changes(); });
    const qsizetype Selected = PageList->selectionModel()->selectedIndexes().size();
    StatusLabel->setText(QString("全%1ページ   選択 %2ページ   回転予定 %3ページ")
                             .arg(FPages.size())
                             .arg(Selected)
                             .arg(Planned));
    for (QAction* Action : {TurnRightAction, TurnLeftAction, Turn180Action, ResetAction})
        Action->setEnabled(Selected > 0);
    UndoAction->setEnabled(UndoStack->canUndo());
    RedoAction->setEnabled(UndoStack->canRedo());
    // Saving is offered only while some page has a planned turn.
    SaveAction->setEnabled(Planned > 0);
}

void TfrmPages::closeEvent(QCloseEvent* Event) {
    // Disabled means a save is running: the close is refused without asking.
    if (!isEnabled()) {
        Event->ignore();
        return;
    }
    if (Unsaved() && QMessageBox::question(this, ApplicationTitle,
                                           "回転の予定が保存されていません。保存せずに閉じますか？",
                                           QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::No) != QMessageBox::Yes) {
        Event->ignore();
        return;
    }
    Event->accept();
    // Sent only when the close is accepted, after the unsaved question, if any, was answered yes.
    emit Closed();
}

} // namespace quirla
