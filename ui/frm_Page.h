// The page-range dialog: asks for the first and the last page to turn,
// checks them against the page count its caller gives and returns the range
// chosen. A fresh dialog is shown modally for each use.
#pragma once

#include "PDFQuirla.h"

#include <QDialog>

#include <cstdint>
#include <optional>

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

    // Shows the dialog modally for a document of PageCount pages: the range
    // checked and confirmed with OK or Enter, or none when the dialog is
    // left by キャンセル or its close box.
    std::optional<TPageRange> Choose(int32_t PageCount);

    // Fills the valid range and starts both edits at "1".
    void FormShow();
    // A character typed into either edit: set to NUL unless it is backspace,
    // "." or a digit, so that the edit never receives it.
    void Edit1KeyPress(QChar& Key);
    // A key released in either edit: Enter acts as OK.
    void Edit1KeyUp(int Key);
    // The OK button: the range is checked and handed back, or the first
    // failing check raises its message and the dialog stays open.
    void Button1Click();
    // The キャンセル button: no range.
    void Button2Click();

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int32_t FPageCount = 0;
    std::optional<TPageRange> FRange;
};

} // namespace quirla
