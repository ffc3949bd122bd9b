/*
 * Builds the fixed-size progress dialog once and reuses it across runs. Start clears the cancel
 * flag and shows it, and the writer then calls ShowProgress at each progress point. Each call
 * pumps pending events, so a click on the abort button can set the flag between calls; the final
 * call hides the window.
 */
#include "frm_Prog.h"

#include "Application.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace quirla {

TfrmProg::TfrmProg()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ProgressBar1(new QProgressBar(this)), Button1(new QPushButton("中止(&N)", this)),
      Label1(new QLabel(this)) {
    setObjectName("frmProg");
    setFont(FormFont());
    setFixedSize(328, 76);

    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(16, 12, 297, 25);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    SetUpPushButton(Button1, "Button1", {126, 46, 75, 23}, this, &TfrmProg::Button1Click);

    Label1->setObjectName("Label1");
    Label1->move(267, 56);
    Label1->adjustSize();
}

void TfrmProg::Start() {
    // Untitled until its first run: a search for this title finds the window
    // only once a run has shown it.
    setWindowTitle("PDFオブジェクトを転送中・・・");
    FCancel = false;
    show();
    raise();
    activateWindow();
}

void TfrmProg::ShowProgress(int32_t Min, int32_t Max, int32_t Position, bool Done) {
    // Events are handled before the bar moves, so a click queued since the last call has set the
    // flag by the time this returns.
    QCoreApplication::processEvents();
    ProgressBar1->setMinimum(Min);
    ProgressBar1->setMaximum(Max);
    ProgressBar1->setValue(Position);
    Label1->setText(QString::asprintf("%d/%d", Position, Max));
    // The text width changes, for example from "9/100" to "10/100", so the label is resized each
    // time.
    Label1->adjustSize();
    if (Done) {
        hide();
        // Emptied so the next run's window starts from a bare bar.
        ProgressBar1->setValue(0);
    }
}

void TfrmProg::Button1Click() {
    FCancel = true;
}

void TfrmProg::showEvent(QShowEvent* Event) {
    // Centred on the primary screen's free area each time it is shown; left where it was when no
    // screen is reported.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(Event);
}

void TfrmProg::closeEvent(QCloseEvent* Event) {
    Event->ignore();
}

} // namespace quirla
