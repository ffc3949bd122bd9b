#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace quirla::test {

TScript::TScript() {
    // A zero interval fires at every pass of any event loop, also at each
    // message pump inside a run.
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start();
}

TScript& TScript::When(TReady Ready, TAction Action) {
    FSteps.push_back({std::move(Ready), std::move(Action)});
    return *this;
}

TScript& TScript::ChooseFile(const QString& FileName) {
    // Typed, as a user would: selectFile() leaves a focused name field alone.
    return OnModal<QFileDialog>([FileName](QFileDialog* Dialog) {
        Dialog->findChild<QLineEdit*>("fileNameEdit")->setText(FileName);
        static_cast<QDialog*>(Dialog)->accept(); // QFileDialog hides its override
    });
}

TScript& TScript::CancelFileDialog() {
    return OnModal<QFileDialog>([](QFileDialog* Dialog) { Dialog->reject(); });
}

TScript& TScript::AnswerMessageBox(int Button, QString* Text) {
    return OnModal<QMessageBox>([Button, Text](QMessageBox* Box) {
        if (Text)
            *Text = Box->text();
        Box->button(QMessageBox::StandardButton(Button))->click();
    });
}

QString TScript::Problems() const {
    QStringList All = FProblems;
    if (!FSteps.empty())
        All << QString("%1 step(s) never ran").arg(FSteps.size());
    return All.join("; ");
}

QWidget* TScript::ModalOf(const QMetaObject* Type) {
    QWidget* Modal = QApplication::activeModalWidget();
    return Modal && Modal->isVisible() && Type->cast(Modal) ? Modal : nullptr;
}

void TScript::Poll() {
    if (FActing)
        return;
    if (!FSteps.empty()) {
        if (QWidget* Window = FSteps.front().Ready()) {
            TAction Action = std::move(FSteps.front().Action);
            FSteps.pop_front();
            // The action may open a nested event loop (a dialog's exec); run
            // it from its own timer so that this one goes on polling.
            FActing = true;
            QTimer::singleShot(0, Window, [this, Action, Window] {
                FActing = false;
                Action(Window);
            });
            return;
        }
    }
    // A modal window that no step wants is given a moment first: between a
    // dialog's answer and the end of its event loop, the window below it is
    // briefly the active modal one.
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal || !Modal->isVisible() || Modal != FSuspect) {
        FSuspect = Modal && Modal->isVisible() ? Modal : nullptr;
        FSuspectSince.start();
        return;
    }
    if (FSuspectSince.elapsed() < 500)
        return;
    FProblems << QString("unexpected %1 '%2'")
                     .arg(Modal->metaObject()->className(), Modal->windowTitle());
    FSuspect = nullptr;
    if (auto* Dialog = qobject_cast<QDialog*>(Modal))
        QMetaObject::invokeMethod(Dialog, &QDialog::reject, Qt::QueuedConnection);
    else
        Modal->close();
}

bool DropFiles(QWidget* Window, const QStringList& Files) {
    QMimeData Data;
    QList<QUrl> Urls;
    for (const QString& File : Files)
        Urls << QUrl::fromLocalFile(File);
    Data.setUrls(Urls);
    const QPoint Where = Window->rect().center();
    QDragEnterEvent Enter(Where, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window, &Enter);
    if (!Enter.isAccepted())
        return false;
    QDropEvent Drop(QPointF(Where), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window, &Drop);
    return true;
}

QStringList VisibleWindows() {
    QStringList Windows;
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible())
            Windows << QString("%1 '%2'").arg(Window->metaObject()->className(),
                                              Window->windowTitle());
    return Windows;
}

} // namespace quirla::test
