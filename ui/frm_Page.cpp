#include "frm_Page.h"

#include "Application.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace quirla {

TfrmPage::TfrmPage(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      Edit1(new QLineEdit(this)), Edit2(new QLineEdit(this)), Label1(new QLabel(this)),
      Label2(new QLabel("-", this)), Button1(new QPushButton("OK", this)),
      Button2(new QPushButton("キャンセル", this)),
      Label3(new QLabel("回転させるページ範囲を入力してください", this)) {
    setObjectName("frmPage");
    setWindowTitle("ページを指定して回転");
    setFont(FormFont());
    setFixedSize(329, 112);

    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(16, 43, 65, 20);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(112, 43, 65, 20);
    for (QLineEdit* Edit : {Edit1, Edit2}) {
        // Composed input would bypass the key filter.
        Edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        Edit->installEventFilter(this);
    }
    Label1->setObjectName("Label1");
    Label1->move(200, 45);
    Label2->setObjectName("Label2");
    Label2->setGeometry(93, 47, 6, 12);
    Label3->setObjectName("Label3");
    Label3->move(16, 16);
    Label3->adjustSize();

    // Enter is handled on its release in the edits; no default button may
    // be clicked by its press besides.
    SetUpPushButton(Button1, "Button1", {157, 76, 75, 23}, this, &TfrmPage::Button1Click);
    SetUpPushButton(Button2, "Button2", {245, 76, 75, 23}, this, &TfrmPage::Button2Click);
}

std::optional<TPageRange> TfrmPage::Choose(int32_t PageCount) {
    FPageCount = PageCount;
    FRange.reset();
    exec();
    return FRange;
}

void TfrmPage::FormShow() {
    Label1->setText(QString::asprintf("有効ページ : 1-%d", FPageCount));
    Label1->adjustSize();
    Edit1->setText("1");
    Edit2->setText("1");
    Edit1->setFocus();
}

void TfrmPage::Edit1KeyPress(QChar& Key) {
    if (Key != QChar(8) && Key != u'.' && !(Key >= u'0' && Key <= u'9'))
        Key = QChar(0);
}

void TfrmPage::Edit1KeyUp(int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        Button1Click();
}

void TfrmPage::Button1Click() {
    FRange = ConvertPageRange(Edit1->text().toStdString(), Edit2->text().toStdString(), FPageCount);
    accept();
}

void TfrmPage::Button2Click() {
    FRange.reset();
    reject();
}

void TfrmPage::showEvent(QShowEvent* Event) {
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    FormShow();
    QDialog::showEvent(Event);
}

void TfrmPage::keyPressEvent(QKeyEvent* Event) {
    // No button has the cancel role, so Esc does not close the dialog.
    if (Event->key() == Qt::Key_Escape) {
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

namespace {

// Whether a key press types a character into an edit. Tab and Backtab move
// the focus and Delete edits without typing; Qt gives them text all the same.
bool TypesCharacter(const QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return false;
    default:
        return !Event->text().isEmpty();
    }
}

} // namespace

bool TfrmPage::eventFilter(QObject* Watched, QEvent* Event) {
    const bool Press = Event->type() == QEvent::KeyPress;
    if ((Watched != Edit1 && Watched != Edit2) || (!Press && Event->type() != QEvent::KeyRelease))
        return QDialog::eventFilter(Watched, Event);
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (Press && TypesCharacter(Key)) {
        for (QChar Typed : Key->text()) {
            Edit1KeyPress(Typed);
            if (Typed.isNull())
                return true;
        }
    } else if (!Press && !Key->isAutoRepeat()) {
        // The release that ends an auto-repeat is the only one of a held key.
        HandleEvent([this, Key] { Edit1KeyUp(Key->key()); });
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace quirla
