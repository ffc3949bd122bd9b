// Helpers for driving the desktop program's windows in tests: answering the
// modal windows that a click opens, and dropping files on a window.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quirla::test {

// Answers, in order, the windows that appear while a click runs its nested
// event loops. Each step waits until its window is ready, then acts on it.
// A modal window that no step expects for half a second is recorded and
// rejected, so that a test fails instead of hanging.
class TScript : public QObject {
public:
    using TReady = std::function<QWidget*()>;
    using TAction = std::function<void(QWidget*)>;

    TScript();

    // A step for any window that Ready returns (null: not yet).
    TScript& When(TReady Ready, TAction Action);
    // A step for the next modal window of type T.
    template <class T> TScript& OnModal(std::function<void(T*)> Action) {
        return When([] { return ModalOf(&T::staticMetaObject); },
                    [Action](QWidget* Window) { Action(static_cast<T*>(Window)); });
    }
    // The common answers.
    // Types FileName into the next file dialog's name field and accepts it.
    TScript& ChooseFile(const QString& FileName);
    TScript& CancelFileDialog();
    TScript& AnswerMessageBox(int Button, QString* Text = nullptr); // a QMessageBox::StandardButton

    // True when every step ran and nothing unexpected appeared; Problems says what did.
    bool Finished() const { return FSteps.empty() && FProblems.isEmpty(); }
    QString Problems() const;

private:
    static QWidget* ModalOf(const QMetaObject* Type);
    void Poll();

    struct TStep {
        TReady Ready;
        TAction Action;
    };
    std::deque<TStep> FSteps;
    QStringList FProblems;
    QTimer FTimer;
    bool FActing = false;       // an action is queued and has not started yet
    QPointer<QWidget> FSuspect; // a modal window no step wanted when last seen
    QElapsedTimer FSuspectSince;
};

// Sends a drag entering Window and, when accepted, the drop of Files (local
// file names). Returns whether the window accepted the drag.
bool DropFiles(QWidget* Window, const QStringList& Files);

// The visible top-level windows, as "class 'title'" for a failure message.
QStringList VisibleWindows();

} // namespace quirla::test
