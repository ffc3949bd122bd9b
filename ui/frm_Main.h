// The main window, the whole visible program: the loaded PDF file and its
// page count, the three directions and the two ways to start a rotated copy.
// It owns the analyser of the loaded file and the progress window, and runs
// the writer on them. Also the program's start-up.
#pragma once

#include "PDFAnalyst.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quirla {

class TOpenDialogEx;
class TSaveDialogEx;
class TSpeedButton;
class TfrmPages;
class TPDFQuirla;
class TfrmProg;
struct TRotationPlan;

// The caption while no file has been picked; afterwards " - " and the
// file's name follow it.
inline constexpr char AppCaption[] = "PDF Quirla v1.20";

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    TfrmMain();
    ~TfrmMain() override;

    QLabel* Label2;
    TSpeedButton* SpeedButton1;
    QLineEdit* Edit1;
    QLabel* Panel1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3;
    TSpeedButton* SpeedButton4;
    TSpeedButton* SpeedButton3;
    TSpeedButton* SpeedButton2;
    QLabel* Label1;
    // ページを見て回転: the page view of the loaded file.
    TSpeedButton* SpeedButton5;
    // What the last run did: written where, or stopped.
    QLabel* StatusLabel;
    // Shown beside the notice when the file was refused only because the
    // classic reader cannot read it: opens it in the modern mode and keeps
    // that mode on.
    QPushButton* ModernButton;
    // The window's context menu entry that turns the modern mode on and off.
    QAction* ModernAction;
    // The entry below it that turns the append-only output on and off.
    QAction* IncrementalAction;

    TOpenDialogEx* FOpenDialog = nullptr;
    TSaveDialogEx* FSaveDialog = nullptr;
    // The analyser of the loaded file; null while no usable file is loaded.
    std::unique_ptr<TPDFAnalyst> FAnalyst;
    // Modern mode, an encrypted file: asks the user for a password with
    // Prompt; empty when the user cancels. A dialog with hidden input unless
    // a test puts its own answer here.
    std::function<std::optional<QString>(const QString& Prompt)> AskPassword;

    // The settings file of this program: SettingsFileFor the running
    // executable and the user's configuration folder ($XDG_CONFIG_HOME).
    static QString SettingsFileName();
    // The settings file beside ExecutablePath, named like it with ".ini", when
    // that file exists (a portable copy, the build tree) or the program is not
    // installed; for an installed program (in a bin folder whose
    // ../share/applications holds its desktop entry)
    // ConfigHome/pdf-quirla/pdf-quirla.ini.
    static QString SettingsFileFor(const QString& ExecutablePath, const QString& ConfigHome);

    void FormCreate();
    void FormClose();
    void FormDestroy();
    // A file dropped on the window (the first of those dropped), or named on
    // the command line: the window is disabled while it loads.
    void WMDropFiles(const QString& FileName);
    // Loads a PDF file, or the PDF file a shortcut points to, and shows it.
    // A missing file, a folder or another extension changes nothing.
    void OpenPDF(const QString& FileName);
    void SetRotateButtonsEnabled(bool Enabled);
    // The modern mode (TLoadOptions::Modern) for the files opened from now
    // on, kept in the settings file as [Options] Modern=1; the file shown is
    // opened again in the new mode.
    bool Modern() const { return FModern; }
    void SetModern(bool Modern);
    // The append-only output (TRunRequest::Incremental) for the runs from
    // now on, kept in the settings file as [Options] Incremental=1. Signed
    // files are written append-only whatever it says.
    bool Incremental() const { return FIncremental; }
    void SetIncremental(bool Incremental);
    // The ModernButton: the modern mode on, and the file shown opened in it.
    void ModernButtonClick();
    // The direction code of the checked radio button.
    int32_t Direction() const;
    // The progress window of the runs, hidden between them.
    TfrmProg* ProgressForm() const { return FProgress.get(); }
    // The page view while it is open, else null.
    TfrmPages* PagesForm() const { return FPages.get(); }

    // The folder button: opens a PDF file.
    void SpeedButton1Click();
    // The キャンセル button: closes the window, which ends the program.
    void SpeedButton2Click();
    // The ページを指定して回転 button: asks for a range of pages and turns them.
    void SpeedButton3Click();
    // The すべてのページを回転 button: asks for the output file and turns every page.
    void SpeedButton4Click();
    // The ページを見て回転 button: opens the page view; this window stays
    // disabled until the view is closed, so the file cannot change under it.
    void SpeedButton5Click();
    // The page view's save: asks for the output file and runs Plan through
    // the progress window. True when the copy was written.
    bool SavePlan(const TRotationPlan& Plan);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    // One run of the writer over the loaded file into the save dialog's file.
    void Rotate(int32_t FirstPage, int32_t LastPage);
    // The status line after a run into FileName that wrote it, or stopped.
    void ShowRunStatus(const QString& FileName, bool Written);
    // Asks before a run over a file whose certification forbids turning
    // pages; sets Writer up for the run. False when the user says no.
    bool PrepareWriter(TPDFQuirla& Writer);
    // Loads Path into FAnalyst; in the modern mode asks for the password
    // when the file needs one to be read, or its owner's to be turned, and
    // loads it again with the answer. False, with the notice that says why
    // in Label1, when the user gave none.
    bool LoadAskingForPassword(const std::string& Path);

    // A top-level window of its own, not a child: a child would be disabled
    // together with this window during a run.
    std::unique_ptr<TfrmProg> FProgress;
    // Not a child either, for the same reason.
    std::unique_ptr<TfrmPages> FPages;
    bool FModern = false;
    bool FIncremental = false;
    // The certification the last run broke (TSignatures), or 0.
    int32_t FBrokenCertification = 0;
    QString FShownFile; // the file OpenPDF last showed
};

// Start-up after the main window's creation, apart so that tests can run it
// without the message loop: the first argument after the program's name is
// opened in Main as a drop would open it.
void OpenCommandLineFile(TfrmMain& Main, const QStringList& Arguments);
// The whole program: returns its exit code once the main window is closed.
int ApplicationMain(int argc, char** argv);

} // namespace quirla
