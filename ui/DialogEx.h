// The open and save dialogs of the main window: components that keep their
// settings and their last file name from one use to the next and run a fresh
// file dialog for each use, with a Help button of their own when asked for.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QFileDialog;

namespace quirla {

// The options of a file dialog that this program knows.
enum TOpenOption : uint32_t {
    ofHideReadOnly = 1u << 0,    // no read-only check box (the dialogs here have none)
    ofOverwritePrompt = 1u << 1, // saving: ask before an existing file is chosen
    ofShowHelp = 1u << 2,        // show the Help button
    ofEnableSizing = 1u << 3,    // the dialog may be resized (Qt's dialog always may)
};
using TOpenOptions = uint32_t;

class TOpenDialogEx : public QObject {
public:
    using TNotifyEvent = std::function<void(TOpenDialogEx* Sender)>;

    explicit TOpenDialogEx(QObject* Owner);

    // Runs the dialog modally; true when the user chose a file, whose name is
    // then in FileName. A cancelled dialog leaves FileName as it was.
    virtual bool Execute();

    // Filter in the form "description|pattern|description|pattern", several
    // patterns of one entry separated by ";".
    QString Filter;
    // The extension, with or without its dot, added to a name typed without one.
    QString DefaultExt;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;
    QString FileName;
    // Caption of the Help button, and what its click runs (the dialog stays open).
    QString HelpText;
    TNotifyEvent OnHelp;

    // The filter in QFileDialog's form: "description (pattern pattern)" entries.
    static QStringList QtNameFilters(const QString& Filter);

protected:
    bool Run(bool Saving);
    // Runs OnHelp when it is set.
    void DoHelp();
};

class TSaveDialogEx : public TOpenDialogEx {
public:
    using TOpenDialogEx::TOpenDialogEx;
    bool Execute() override;
};

} // namespace quirla
