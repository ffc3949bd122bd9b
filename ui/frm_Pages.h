// The page view: the loaded file's pages as thumbnails that show each page
// as it will come out, to pick any of them and turn each its own way, with
// undo and redo, and to save the planned copy. It reads the pages through the
// main window's analyser and hands the plan back to the main window, which
// runs it; the main window stays disabled while the view is open.
#pragma once

#include "PDFAnalyst.h"
#include "PDFQuirla.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QSlider;
class QUndoStack;

namespace quirla {

class TPageModel;
class TPageRenderer;

// One page of the view: how it shows now and the turn planned for it.
struct TPageItem {
    int32_t Rotation = 0; // the page's effective rotation now
    int32_t Width = 0;    // its box, as it shows now
    int32_t Height = 0;
    int32_t Turns = 0; // quarter turns to the right planned, 0 to 3

    int32_t PlannedRotation() const { return (Rotation + 90 * Turns) % 360; }
    bool Changes() const { return Turns != 0; }
    // As it will come out.
    bool Landscape() const { return Turns % 2 ? Height > Width : Width > Height; }
    bool Portrait() const { return Turns % 2 ? Width > Height : Height > Width; }
};

class TfrmPages : public QMainWindow {
    Q_OBJECT

public:
    // Writes the plan somewhere the user chooses; true when the copy was
    // written, false when the user or the run stopped. Refusals raise.
    using TSaveHandler = std::function<bool(const TRotationPlan&)>;

    TfrmPages(TPDFAnalyst& Analyst, const QString& FileName, TSaveHandler Save);
    ~TfrmPages() override;

    QListView* PageList;
    QSlider* ZoomSlider;
    QLabel* StatusLabel;
    QUndoStack* UndoStack;
    QAction* TurnRightAction;
    QAction* TurnLeftAction;
    QAction* Turn180Action;
    QAction* ResetAction;
    QAction* UndoAction;
    QAction* RedoAction;
    QAction* SelectAllAction;
    QAction* SelectOddAction;
    QAction* SelectEvenAction;
    QAction* SelectLandscapeAction;
    QAction* SelectPortraitAction;
    QAction* SaveAction;
    QAction* CloseAction;

    const std::vector<TPageItem>& Pages() const { return FPages; }
    // The plan of the view: each page that changes gets its planned
    // rotation as its target; the others are left as they are.
    TRotationPlan Plan() const;
    // The selected pages, from 0, in order.
    std::vector<int> SelectedPages() const;
    // Selects exactly the pages from 0 for which Wanted is true.
    void SelectWhere(const std::function<bool(int Page, const TPageItem&)>& Wanted);
    // Plans Turns quarter turns more for each selected page, as one step
    // to undo.
    void TurnSelection(int32_t Turns);
    // Takes back the planned turns of the selected pages, as one step.
    void ResetSelection();
    // 回転して保存: hands the plan to the main window.
    void SavePlan();
    // Sets the planned turns of Pages (from 0) without an undo step; the
    // undo steps call it.
    void SetTurns(const std::vector<int>& Pages, const std::vector<int32_t>& Turns);
    // The side of the square each thumbnail fits in, in pixels.
    int ThumbnailSide() const;
    TPageRenderer* Renderer() const { return FRenderer; }

signals:
    // The window has been closed; the main window deletes it then.
    void Closed();

protected:
    // A plan not saved is not lost without a question; the window stays
    // while its plan is being written.
    void closeEvent(QCloseEvent* Event) override;

private:
    // Whether closing would lose planned turns.
    bool Unsaved() const;
    void UpdateStatus();
    void UpdateGrid();

    TSaveHandler FSave;
    std::vector<TPageItem> FPages;
    TPageModel* FModel;
    TPageRenderer* FRenderer;
};

} // namespace quirla
