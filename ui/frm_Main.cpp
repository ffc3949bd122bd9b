#include "frm_Main.h"

#include "Application.h"
#include "Convert.h"
#include "DialogEx.h"
#include "Exceptions.h"
#include "FileStream.h"
#include "PDFQuirla.h"
#include "Pictures.h"
#include "SpeedButton.h"
#include "frm_Page.h"
#include "frm_Pages.h"
#include "frm_Prog.h"
#include "m_Link.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>
#include <QWindow>

#include <optional>

namespace quirla {

namespace {

constexpr char PdfFilter[] = "PDF - Portable Document Format|*.pdf";
constexpr int DefaultPosition = 50;

// File names as the engine takes them: the bytes the system uses.
std::string FileNameBytes(const QString& FileName) {
    return QFile::encodeName(FileName).toStdString();
}

// Runs Cleanup when the scope ends, on every path.
template <class TCleanup> class TFinally {
public:
    explicit TFinally(TCleanup Cleanup) : FCleanup(std::move(Cleanup)) {}
    ~TFinally() { FCleanup(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    TCleanup FCleanup;
};

} // namespace

TfrmMain::TfrmMain()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label2(new QLabel("PDFファイル名 :", this)), SpeedButton1(new TSpeedButton(this)),
      Edit1(new QLineEdit(this)), Panel1(new QLabel("全ページ数 : ", this)),
      RadioButton1(new QRadioButton("右90°", this)), RadioButton2(new QRadioButton("左90°", this)),
      RadioButton3(new QRadioButton("180°", this)), SpeedButton4(new TSpeedButton(this)),
      SpeedButton3(new TSpeedButton(this)), SpeedButton2(new TSpeedButton(this)),
      Label1(new QLabel(this)), SpeedButton5(new TSpeedButton(this)), StatusLabel(new QLabel(this)),
      ModernButton(new QPushButton("モダンモードで開く", this)),
      ModernAction(new QAction("モダンモード（PDF 1.5〜2.0 を読む）", this)),
      IncrementalAction(
          new QAction("追記モードで保存（元のバイト列はそのまま、署名も有効）", this)) {
    setObjectName("frmMain");
    setFont(FormFont());
    AskPassword = [this](const QString& Prompt) -> std::optional<QString> {
        bool Given = false;
        QString Password =
            QInputDialog::getText(this, AppCaption, Prompt, QLineEdit::Password, QString(), &Given);
        if (!Given)
            return std::nullopt;
        return Password;
    };
    // Grown by one row for the page view's button and one for the status line.
    setFixedSize(428, 222);

    Label2->setObjectName("Label2");
    Label2->move(8, 8);
    Label2->adjustSize();

    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setGeometry(352, 32, 23, 22);
    SpeedButton1->setIcon(OpenFolderPicture());
    SpeedButton1->setToolTip("ファイルを開く");
    ConnectClick(SpeedButton1, this, &TfrmMain::SpeedButton1Click);

    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(8, 32, 337, 20);
    Edit1->setReadOnly(true);

    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(216, 59, 129, 17);
    Panel1->setAlignment(Qt::AlignCenter);

    const struct {
        QRadioButton* Button;
        const char* Name;
        int Left;
    } Radios[] = {{RadioButton1, "RadioButton1", 16},
                  {RadioButton2, "RadioButton2", 88},
                  {RadioButton3, "RadioButton3", 152}};
    for (const auto& Radio : Radios) {
        Radio.Button->setObjectName(Radio.Name);
        Radio.Button->setGeometry(Radio.Left, 87, 57, 17);
    }
    RadioButton1->setChecked(true);

    const struct {
        TSpeedButton* Button;
        const char* Name;
        QRect Bounds;
        const char* Caption;
        QIcon Picture;
        void (TfrmMain::*Click)();
    } Buttons[] = {
        {SpeedButton4,
         "SpeedButton4",
         {8, 138, 145, 25},
         "すべてのページを回転",
         PagesPicture(),
         &TfrmMain::SpeedButton4Click},
        {SpeedButton3,
         "SpeedButton3",
         {160, 138, 145, 25},
         "ページを指定して回転",
         RotatePicture(),
         &TfrmMain::SpeedButton3Click},
        {SpeedButton2,
         "SpeedButton2",
         {333, 138, 89, 25},
         "キャンセル",
         CrossPicture(),
         &TfrmMain::SpeedButton2Click},
        {SpeedButton5,
         "SpeedButton5",
         {8, 168, 145, 25},
         "ページを見て回転",
         ThumbnailsPicture(),
         &TfrmMain::SpeedButton5Click},
    };
    for (const auto& Button : Buttons) {
        Button.Button->setObjectName(Button.Name);
        Button.Button->setGeometry(Button.Bounds);
        Button.Button->setText(Button.Caption);
        Button.Button->setIcon(Button.Picture);
        ConnectClick(Button.Button, this, Button.Click);
    }
    SpeedButton4->setEnabled(false);
    SpeedButton3->setEnabled(false);
    SpeedButton5->setEnabled(false);

    Label1->setObjectName("Label1");
    Label1->move(8, 110);
    Label1->hide();

    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setGeometry(8, 200, 412, 17);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Beside the notice, in the room it leaves; the other controls keep
    // their places.
    ModernButton->setObjectName("ModernButton");
    ModernButton->setGeometry(304, 106, 118, 24);
    ModernButton->setToolTip("PDF 1.5 以降の形式（相互参照ストリーム・オブジェクトストリーム）も"
                             "読むモードで開きます。右クリックのメニューで元に戻せます。");
    ModernButton->hide();
    ConnectClick(ModernButton, this, &TfrmMain::ModernButtonClick);

    ModernAction->setObjectName("ModernAction");
    ModernAction->setCheckable(true);
    addAction(ModernAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ModernAction, &QAction::triggered, this,
            [this](bool Checked) { HandleEvent([this, Checked] { SetModern(Checked); }); });
    IncrementalAction->setObjectName("IncrementalAction");
    IncrementalAction->setCheckable(true);
    IncrementalAction->setToolTip("元のファイルのバイト列をそのまま残し、回転したページだけを末尾に"
                                  "追記します。署名付きのファイルは常にこの形式で保存します。");
    addAction(IncrementalAction);
    connect(IncrementalAction, &QAction::triggered, this,
            [this](bool Checked) { HandleEvent([this, Checked] { SetIncremental(Checked); }); });

    FormCreate();

    // The progress window stays above this one.
    FProgress = std::make_unique<TfrmProg>();
    winId();
    FProgress->winId();
    FProgress->windowHandle()->setTransientParent(windowHandle());
}

TfrmMain::~TfrmMain() {
    FormDestroy();
}

QString TfrmMain::SettingsFileName() {
    return SettingsFileFor(QCoreApplication::applicationFilePath(),
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString TfrmMain::SettingsFileFor(const QString& ExecutablePath, const QString& ConfigHome) {
    QString Beside = ExecutablePath;
    // The extension, if the executable has one, gives way to ".ini".
    const qsizetype Dot = Beside.lastIndexOf(u'.');
    if (Dot > Beside.lastIndexOf(u'/'))
        Beside.truncate(Dot);
    Beside += ".ini";
    if (QFileInfo::exists(Beside))
        return Beside;
    // An installed program (its desktop entry where cmake --install and the
    // package put it) must not write into the program folder, which root
    // could do; it keeps its settings where every desktop program does.
    const QDir Folder = QFileInfo(ExecutablePath).dir();
    if (Folder.dirName() == "bin" &&
        QFileInfo::exists(Folder.filePath("../share/applications/pdf-quirla.desktop")))
        return ConfigHome + "/pdf-quirla/pdf-quirla.ini";
    return Beside;
}

namespace {

// A position value of the settings file; a value that is not a whole
// decimal number reads as the default.
int ReadPosition(const QSettings& Settings, const QString& Key) {
    const QVariant Value = Settings.value(Key);
    if (!Value.isValid())
        return DefaultPosition;
    return StrToIntDef(Value.toString().toStdString(), DefaultPosition);
}

} // namespace

void TfrmMain::FormCreate() {
    setWindowTitle(AppCaption);
    FOpenDialog = new TOpenDialogEx(this);
    FOpenDialog->Filter = PdfFilter;
    FSaveDialog = new TSaveDialogEx(this);
    FSaveDialog->Filter = PdfFilter;
    FSaveDialog->DefaultExt = ".pdf";
    FSaveDialog->Options |= ofOverwritePrompt;
    setAcceptDrops(true);

    const QSettings Settings(SettingsFileName(), QSettings::IniFormat);
    const int Left = ReadPosition(Settings, "frmMain/Left");
    move(Left, ReadPosition(Settings, "frmMain/Top"));
    FModern = Settings.value("Options/Modern").toString() == "1";
    ModernAction->setChecked(FModern);
    FIncremental = Settings.value("Options/Incremental").toString() == "1";
    IncrementalAction->setChecked(FIncremental);
}

void TfrmMain::SetIncremental(bool Incremental) {
    FIncremental = Incremental;
    IncrementalAction->setChecked(Incremental);
    QSettings Settings(SettingsFileName(), QSettings::IniFormat);
    if (Incremental)
        Settings.setValue("Options/Incremental", "1");
    else
        Settings.remove("Options/Incremental");
    Settings.sync();
}

void TfrmMain::SetModern(bool Modern) {
    FModern = Modern;
    ModernAction->setChecked(Modern);
    QSettings Settings(SettingsFileName(), QSettings::IniFormat);
    if (Modern)
        Settings.setValue("Options/Modern", "1");
    else
        Settings.remove("Options/Modern");
    // A settings file that cannot be written costs only the remembering.
    Settings.sync();
    if (!FShownFile.isEmpty()) {
        setEnabled(false);
        const TFinally Enable([this] { setEnabled(true); });
        OpenPDF(FShownFile);
    }
}

void TfrmMain::ModernButtonClick() {
    SetModern(true);
}

void TfrmMain::FormClose() {
    QSettings Settings(SettingsFileName(), QSettings::IniFormat);
    Settings.setValue("frmMain/Left", QString::number(x()));
    Settings.setValue("frmMain/Top", QString::number(y()));
    // A settings file that cannot be written costs only the position.
    Settings.sync();
}

void TfrmMain::FormDestroy() {
    // The view reads through the analyser.
    FPages.reset();
    FAnalyst.reset();
    delete FOpenDialog;
    FOpenDialog = nullptr;
    delete FSaveDialog;
    FSaveDialog = nullptr;
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // Disabled means a run or a load is under way, and the analyser in use:
    // the window stays.
    if (!isEnabled()) {
        Event->ignore();
        return;
    }
    FormClose();
    Event->accept();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event) {
    const QList<QUrl> Urls = Event->mimeData()->urls();
    if (!Urls.isEmpty() && Urls.first().isLocalFile())
        Event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* Event) {
    const QList<QUrl> Urls = Event->mimeData()->urls();
    if (Urls.isEmpty() || !Urls.first().isLocalFile())
        return;
    Event->acceptProposedAction();
    const QString FileName = Urls.first().toLocalFile();
    HandleEvent([this, &FileName] { WMDropFiles(FileName); });
}

void TfrmMain::WMDropFiles(const QString& FileName) {
    setEnabled(false);
    const TFinally Enable([this] { setEnabled(true); });
    OpenPDF(FileName);
}

namespace {

// The file a drop or the command line names: the target of a shortcut, else
// the file itself.
std::string NamedFile(const QString& FileName) {
    return HasFileExt(FileNameBytes(FileName), ".lnk") ? ResolveLinkFile(FileNameBytes(FileName))
                                                       : FileNameBytes(FileName);
}

// The name the save dialog offers for a copy of Source: beside it, with a
// suffix, as `quirla rotate --suffix` names its copies.
QString SuggestedOutput(const QString& Source) {
    const QFileInfo Info(Source);
    return Info.dir().filePath(Info.completeBaseName() + "-rotated.pdf");
}

} // namespace

void TfrmMain::OpenPDF(const QString& FileName) {
    const std::string Path = NamedFile(FileName);
    if (!FileExists(Path) || !HasFileExt(Path, ".pdf"))
        return;

    FAnalyst.reset();
    FShownFile = FileName;
    ModernButton->hide();
    const QString Shown = QFile::decodeName(QByteArray::fromStdString(Path));
    Edit1->setText(Shown);
    Edit1->setCursorPosition(0);
    setWindowTitle(QString(AppCaption) + " - " + QFileInfo(Shown).fileName());
    Label1->hide();
    Panel1->setText("全ページ数 : ");
    SetRotateButtonsEnabled(false);
    FAnalyst = std::make_unique<TPDFAnalyst>();
    try {
        if (!LoadAskingForPassword(Path)) {
            FAnalyst.reset();
            Label1->show();
            Label1->adjustSize();
            return;
        }
        Panel1->setText(QString::asprintf("全ページ数 : %4dページ", FAnalyst->PageCount()));
        SetRotateButtonsEnabled(true);
        FSaveDialog->FileName = SuggestedOutput(Shown);
    } catch (...) {
        // The analyser's own message is not shown: one notice covers every
        // file we cannot read.
        FAnalyst.reset();
        Label1->show();
        SetRotateButtonsEnabled(false);
        Label1->setText("※このファイルは破損しているか未対応の形式です。");
        Label1->adjustSize();
        // A file that only the modern reader reads: the notice stays, and
        // the button beside it offers that reader.
        if (!FModern) {
            try {
                TPDFAnalyst Probe;
                Probe.LoadFromFile(Path, {.Modern = true});
                ModernButton->show();
            } catch (...) {
            }
        }
        return;
    }
    if (FAnalyst->Rebuilt() && !FAnalyst->Encrypted()) {
        // Told once, after the file has opened; the copy is correct.
        Label1->show();
        Label1->setText("※相互参照情報が壊れていたため、作り直して開きました。");
        Label1->adjustSize();
    }
    if (!FAnalyst->Encrypted() && FAnalyst->Signed()) {
        // Said before any run, so that the user knows what the copy will be.
        Label1->show();
        Label1->setText(FAnalyst->Signatures().Certification != 0
                            ? "※証明署名付きのファイルです。回転すると証明は無効になります。"
                            : "※署名付きのファイルです。署名が有効なまま追記形式で保存します。");
        Label1->adjustSize();
    }
    // The modern mode turns encrypted files; the classic one refuses them.
    if (FAnalyst->Encrypted() && !FAnalyst->Security()) {
        FAnalyst.reset();
        SetRotateButtonsEnabled(false);
        Label1->show();
        Label1->setText("※このファイルは暗号化されているので対応できません。");
        Label1->adjustSize();
    }
}

bool TfrmMain::LoadAskingForPassword(const std::string& Path) {
    std::optional<TSecret> Password;
    QString Prompt, Notice;
    for (;;) {
        if (!Prompt.isEmpty()) {
            std::optional<QString> Answer = AskPassword(Prompt);
            if (!Answer) {
                Label1->setText(Notice);
                return false;
            }
            QByteArray Bytes = Answer->toUtf8();
            Password = TSecret(std::string_view(Bytes.constData(), size_t(Bytes.size())));
            // The copies Qt made are overwritten; the analyser wipes its own.
            Bytes.fill('\0');
            Answer->fill(QChar(u'\0'));
        }
        try {
            FAnalyst->LoadFromFile(Path, {.Modern = FModern, .Password = Password});
        } catch (const EPasswordRequired& E) {
            Prompt = QString::fromStdString(E.Message()) + "\nパスワードを入力してください。";
            Notice = "※このファイルを開くにはパスワードが必要です。";
            continue;
        }
        const TSecurityHandler* Security = FAnalyst->Security();
        if (!Security || Security->PermitsTurningPages() ||
            Security->Access() == TSecurityHandler::TAccess::Owner)
            return true;
        Prompt = "このファイルはページの回転が許可されていません。\n"
                 "回転するには所有者パスワードを入力してください。";
        Notice = "※このファイルはページの回転が許可されていません。";
    }
}

void TfrmMain::SetRotateButtonsEnabled(bool Enabled) {
    SpeedButton3->setEnabled(Enabled);
    SpeedButton4->setEnabled(Enabled);
    SpeedButton5->setEnabled(Enabled);
}

int32_t TfrmMain::Direction() const {
    int32_t Result = 0;
    if (RadioButton1->isChecked())
        Result = RotateRight;
    if (RadioButton2->isChecked())
        Result = RotateLeft;
    if (RadioButton3->isChecked())
        Result = Rotate180;
    return Result;
}

void TfrmMain::SpeedButton1Click() {
    if (FOpenDialog->Execute())
        OpenPDF(FOpenDialog->FileName);
}

void TfrmMain::SpeedButton2Click() {
    close();
}

void TfrmMain::SpeedButton4Click() {
    if (!FSaveDialog->Execute())
        return;
    Rotate(1, FAnalyst ? FAnalyst->PageCount() : 0);
}

void TfrmMain::SpeedButton3Click() {
    TfrmPage Page(this);
    const std::optional<TPageRange> Range = Page.Choose(FAnalyst ? FAnalyst->PageCount() : 0);
    if (Range && FSaveDialog->Execute())
        Rotate(Range->FromPage, Range->ToPage);
}

void TfrmMain::SpeedButton5Click() {
    if (!FAnalyst)
        return;
    // Made before this window is disabled: a page tree the view cannot read
    // raises here, and the error display leaves this window as it was.
    FPages = std::make_unique<TfrmPages>(
        *FAnalyst, Edit1->text(), [this](const TRotationPlan& Plan) { return SavePlan(Plan); });
    // Deleted once its close event is over, not inside it.
    connect(
        FPages.get(), &TfrmPages::Closed, this,
        [this] {
            FPages.reset();
            setEnabled(true);
        },
        Qt::QueuedConnection);
    setEnabled(false);
    FPages->show();
    FPages->raise();
    FPages->activateWindow();
}

bool TfrmMain::SavePlan(const TRotationPlan& Plan) {
    if (!FSaveDialog->Execute())
        return false;
    const QString FileName = FSaveDialog->FileName;
    // Asked before the progress window shows.
    auto Writer = std::make_unique<TPDFQuirla>();
    if (!PrepareWriter(*Writer))
        return false;
    FProgress->Start();
    const TFinally Cleanup([this, &Writer] {
        Writer.reset();
        FProgress->hide();
    });
    const TEscapeWatch Escape(FProgress->CancelFlag());
    TRunRequest Request;
    Request.Analyst = FAnalyst.get();
    Request.Plan = Plan;
    Request.FileName = FileNameBytes(FileName);
    Request.Progress = [this](int32_t Min, int32_t Max, int32_t Position, bool Done) {
        FProgress->ShowProgress(Min, Max, Position, Done);
    };
    Request.Cancel = &FProgress->CancelFlag();
    Request.Incremental = Writer->Incremental;
    Request.BreakCertification = Writer->BreakCertification;
    const bool Written = Writer->Run(Request);
    ShowRunStatus(FileName, Written);
    return Written;
}

bool TfrmMain::PrepareWriter(TPDFQuirla& Writer) {
    Writer.Incremental = FIncremental;
    FBrokenCertification = 0;
    const int32_t Certification = FAnalyst ? FAnalyst->Signatures().Certification : 0;
    if (Certification == 0)
        return true;
    const QString Question =
        QString(
            "この文書には変更を禁止する証明署名（/DocMDP /P %1）があります。ページを回転すると、"
            "保存したファイルでは証明が無効になります。\n\nそれでも回転して保存しますか？")
            .arg(Certification);
    if (QMessageBox::question(this, ApplicationTitle, Question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return false;
    Writer.BreakCertification = true;
    FBrokenCertification = Certification;
    return true;
}

void TfrmMain::ShowRunStatus(const QString& FileName, bool Written) {
    StatusLabel->setText(Written ? "保存しました: " + FileName
                                 : QString("中止しました。ファイルは書き込まれていません。"));
    StatusLabel->setToolTip(Written ? FileName : QString());
    if (Written && FAnalyst && FAnalyst->Signed()) {
        // The status line is short; the tool tip says what was done.
        StatusLabel->setText(StatusLabel->text() + "（追記形式）");
        StatusLabel->setToolTip(
            FileName + "\n" +
            (FBrokenCertification != 0
                 ? QString::fromStdString(CertificationBroken(FBrokenCertification))
                 : QString("署名が有効なままになるよう、元のバイト列に変更を追記しました。")));
    }
}

void TfrmMain::Rotate(int32_t FirstPage, int32_t LastPage) {
    // Asked before the progress window shows.
    auto Writer = std::make_unique<TPDFQuirla>();
    if (!PrepareWriter(*Writer))
        return;
    FProgress->Start();
    setEnabled(false);
    // Whether the run returns or raises; an error is shown only after this.
    const TFinally Cleanup([this, &Writer] {
        setEnabled(true);
        Writer.reset();
        FProgress->hide();
    });
    const int32_t Code = Direction();
    const TEscapeWatch Escape(FProgress->CancelFlag());
    // Execute rather than Run: it checks the range among its refusals in the
    // order whose messages this program shows. Its flag is a plain bool that
    // it reads right after each progress call, so the progress window's flag
    // is copied into it there.
    bool Cancel = false;
    const auto Progress = [this, &Cancel](int32_t Min, int32_t Max, int32_t Position, bool Done) {
        FProgress->ShowProgress(Min, Max, Position, Done);
        Cancel = FProgress->CancelFlag();
    };
    Writer->Execute(FAnalyst.get(), FileNameBytes(FSaveDialog->FileName), Code, FirstPage, LastPage,
                    Progress, &Cancel);
    ShowRunStatus(FSaveDialog->FileName, !Cancel);
}

void OpenCommandLineFile(TfrmMain& Main, const QStringList& Arguments) {
    if (Arguments.size() < 2)
        return;
    const QString FileName = QFileInfo(Arguments[1]).absoluteFilePath();
    HandleEvent([&Main, &FileName] {
        // A drop of such a file is ignored, as one of several dropped may
        // be anything; a file named to be opened was meant to be opened.
        const std::string Path = NamedFile(FileName);
        if (!QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(Path))))
            throw Exception("ファイル " + FileNameBytes(FileName) + " が見つかりません。");
        if (!FileExists(Path) || !HasFileExt(Path, ".pdf"))
            throw Exception("ファイル " + FileNameBytes(FileName) +
                            " はPDFファイルではありません。");
        Main.WMDropFiles(FileName);
    });
}

int ApplicationMain(int argc, char** argv) {
    QApplication Application(argc, argv);
    QApplication::setApplicationName("pdf-quirla");
    QGuiApplication::setDesktopFileName("pdf-quirla");
    QApplication::setWindowIcon(ApplicationIcon());
    // The system's own dialogs (file dialogs, the question before
    // overwriting) speak the program's language where Qt has it.
    QTranslator Translator;
    if (Translator.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&Translator);

    TfrmMain Main;
    Main.show();
    OpenCommandLineFile(Main, QApplication::arguments());
    return QApplication::exec();
}

} // namespace quirla
