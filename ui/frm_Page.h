// The page-range dialog: asks for the first and the last page to turn,
// checks them against the loaded document and leaves the outcome in the
// main window's FFromPage, FToPage and FPageResult. A fresh dialog is shown
// modally for each use.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quirla {

class TfrmPage : public QDialog {
    Q_OBJECT

public:
    explicit TfrmPage(QWidget* Owner);

    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Label3;

    // Fills the valid range and starts both edits at "1".
    void FormShow();
    // A character typed into either edit: set to NUL unless it is backspace,
    // "." or a digit, so that the edit never receives it.
    void Edit1KeyPress(QChar& Key);
    // A key released in either edit: Enter acts as OK.
    void Edit1KeyUp(int Key);
    // "OK": the range is checked and handed back, or the first failing
    // check raises its message and the dialog stays open.
    void Button1Click();
    // "キャンセル": no range.
    void Button2Click();

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

} // namespace quirla
