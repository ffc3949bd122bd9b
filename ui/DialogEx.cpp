#include "DialogEx.h"

#include "Application.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QWidget>

namespace quirla {

TOpenDialogEx::TOpenDialogEx(QObject* Owner) : QObject(Owner), HelpText("ヘルプ(&H)") {}

bool TOpenDialogEx::Execute() {
    return Run(false);
}

bool TSaveDialogEx::Execute() {
    return Run(true);
}

QStringList TOpenDialogEx::QtNameFilters(const QString& Filter) {
    QStringList Filters;
    const QStringList Parts = Filter.split(u'|');
    // A description without its pattern (an odd last part) describes nothing.
    for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
        QStringList Patterns = Parts[I + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& Pattern : Patterns)
            Pattern = Pattern.trimmed();
        Filters << Parts[I] + " (" + Patterns.join(u' ') + ")";
    }
    return Filters;
}

bool TOpenDialogEx::Run(bool Saving) {
    QFileDialog Dialog(qobject_cast<QWidget*>(parent()));
    // Qt's own dialog on every desktop: only it can carry our Help button,
    // and only it adds the default extension before it asks about
    // overwriting, so that the question concerns the file really written.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    Dialog.setAcceptMode(Saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, !(Options & ofOverwritePrompt));
    const QStringList Filters = QtNameFilters(Filter);
    if (!Filters.isEmpty())
        Dialog.setNameFilters(Filters);
    Dialog.setDefaultSuffix(DefaultExt.startsWith(u'.') ? DefaultExt.mid(1) : DefaultExt);
    if (!FileName.isEmpty())
        Dialog.selectFile(FileName);
    if (Options & ofShowHelp) {
        if (auto* Buttons = Dialog.findChild<QDialogButtonBox*>()) {
            QPushButton* Help = Buttons->addButton(HelpText, QDialogButtonBox::HelpRole);
            Help->setAutoDefault(false);
            connect(Help, &QPushButton::clicked, this,
                    [this] { HandleEvent([this] { DoHelp(); }); });
        }
    }

    if (Dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty())
        return false;
    FileName = Files.first();
    return true;
}

void TOpenDialogEx::DoHelp() {
    if (OnHelp)
        OnHelp(this);
}

} // namespace quirla
