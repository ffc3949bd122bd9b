#include "Application.h"

#include "Exceptions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

#include <new>

namespace quirla {

QFont FormFont() {
    QFont Font;
    Font.setFamilies({"ＭＳ Ｐゴシック", "IPAPGothic", "Noto Sans CJK JP"});
    Font.setPixelSize(12);
    return Font;
}

QString ErrorDisplayText(const std::string& Message) {
    std::string Text = Message;
    if (!Text.empty() && static_cast<unsigned char>(Text.back()) > '.')
        Text += '.';
    return QString::fromStdString(Text);
}

void ShowException(const std::string& Message) {
    QWidget* Parent = QApplication::activeModalWidget();
    if (!Parent)
        Parent = QApplication::activeWindow();
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle, ErrorDisplayText(Message),
                    QMessageBox::Ok, Parent);
    // Messages may carry file names; they are text, never markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setWindowModality(Qt::ApplicationModal);
    Box.exec();
}

void ShowCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const Exception& E) {
            ShowException(E.Message());
        } catch (const std::bad_alloc&) {
            ShowException(EOutOfMemory().Message());
        } catch (const std::exception& E) {
            ShowException(E.what());
        }
    } catch (...) {
        // Showing failed as well (no memory for a message box); there is
        // nothing left to tell the user with, and the program goes on.
    }
}

TEscapeWatch::TEscapeWatch(std::atomic<bool>& Cancel) : FCancel(Cancel) {
    qApp->installEventFilter(this);
}

TEscapeWatch::~TEscapeWatch() {
    qApp->removeEventFilter(this);
}

bool TEscapeWatch::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape)
        FCancel = true;
    return QObject::eventFilter(Watched, Event);
}

} // namespace quirla
