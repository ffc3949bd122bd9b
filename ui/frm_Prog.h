// The progress window of a run: a bar, the position as "n/max" and an Abort
// button that sets the main window's cancel flag. Created hidden at start-up
// and reused for every run; the user cannot close it.
#pragma once

#include <QWidget>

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

    // "中止(&N)": asks the running copy to stop at its next progress point.
    void Button1Click();

protected:
    void showEvent(QShowEvent* Event) override;
    // The window offers no close button, and a close request from the
    // window manager (Alt+F4) is refused: a run ends only by itself or by Abort.
    void closeEvent(QCloseEvent* Event) override;
};

} // namespace quirla
