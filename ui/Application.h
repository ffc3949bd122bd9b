// What the desktop program's windows share: the application's title and
// font, the display of an error that leaves an event handler, and the watch
// that notes Esc presses while a run lasts.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QObject>
#include <QPushButton>
#include <QString>

#include <atomic>
#include <exception>
#include <string>
#include <utility>

namespace quirla {

// Title of every message box.
inline constexpr char ApplicationTitle[] = "PDF Quirla";

// The font of every window: "ＭＳ Ｐゴシック" at a character height of 12
// pixels, or the Japanese fonts that stand in for it here.
QFont FormFont();

// The message as the error display shows it: with "." appended when its
// last byte compares greater than "." (so "…です。" reads "…です。.").
QString ErrorDisplayText(const std::string& Message);

// The error display: a message box modal for the whole application, titled
// ApplicationTitle, with the error icon and an OK button.
void ShowException(const std::string& Message);

// Shows the exception being handled (to be called inside a catch block).
void ShowCurrentException() noexcept;

// Runs an event handler. Qt must not see an exception pass through it, so
// an error that leaves the handler is shown here and the program goes on
// where it was.
template <class THandler> void HandleEvent(THandler&& Handler) noexcept {
    try {
        std::forward<THandler>(Handler)();
    } catch (...) {
        ShowCurrentException();
    }
}

// Connects a button's click to an event handler of its window.
template <class TForm>
void ConnectClick(QAbstractButton* Button, TForm* Form, void (TForm::*Handler)()) {
    QObject::connect(Button, &QAbstractButton::clicked, Form,
                     [Form, Handler] { HandleEvent([Form, Handler] { (Form->*Handler)(); }); });
}

// A push button of a dialog: named after its designer name, placed in
// client pixels, its click running Handler. None of ours is a default
// button that Enter would click.
template <class TForm>
void SetUpPushButton(QPushButton* Button, const char* Name, const QRect& Bounds, TForm* Form,
                     void (TForm::*Handler)()) {
    Button->setObjectName(Name);
    Button->setGeometry(Bounds);
    Button->setAutoDefault(false);
    ConnectClick(Button, Form, Handler);
}

// While it exists, an Esc press in any window of the application sets
// Cancel, the flag the running copy reads at its next progress point.
// Presses before its creation do not count.
class TEscapeWatch : public QObject {
public:
    explicit TEscapeWatch(std::atomic<bool>& Cancel);
    ~TEscapeWatch() override;
    TEscapeWatch(const TEscapeWatch&) = delete;
    TEscapeWatch& operator=(const TEscapeWatch&) = delete;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    std::atomic<bool>& FCancel;
};

} // namespace quirla
