// The progress window of a run: a bar, the position as "n/max" and an Abort
// button that sets the window's own cancel flag, which the running copy
// reads. Created hidden with the main window and reused for every run; the
// user cannot close it.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quirla {

class TfrmProg : public QWidget {
    Q_OBJECT

public:
    TfrmProg();

    QProgressBar* ProgressBar1;
    QPushButton* Button1;
    QLabel* Label1;

    // Titles the window and shows it in front for a new run, its cancel flag
    // cleared.
    void Start();
    // The writer's progress callback: keeps the program responsive, so that
    // the Abort button can be clicked, shows the advance and hides the window
    // on the final call.
    void ShowProgress(int32_t Min, int32_t Max, int32_t Position, bool Done);
    // Set by Abort, and by Esc through the run's escape watch; cleared only
    // by Start, so it tells afterwards whether the last run was asked to stop.
    std::atomic<bool>& CancelFlag() { return FCancel; }

    // The 中止(&N) button: asks the running copy to stop at its next progress point.
    void Button1Click();

protected:
    void showEvent(QShowEvent* Event) override;
    // The window offers no close button, and a close request from the
    // window manager (Alt+F4) is refused: a run ends only by itself or by Abort.
    void closeEvent(QCloseEvent* Event) override;

private:
    std::atomic<bool> FCancel = false;
};

} // namespace quirla
