// The main window's construction, texts and links; the commands live in files of their own.
#include "mainwindow/UnitMain.h"
#include "dialogs/TextRules.h"

#include "dialogs/DialogSeam.h"
#include "mainwindow/AppIcons.h"
#include "platform/PlatformEnvironment.h"
#include "settings/uSettings.h"
#include "translation/translation.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

// Set by the start-up; the destructor clears it only while it still points at this window.
TfrmMain* frmMain = nullptr;

namespace {

void SetHint(QToolButton* Button, const QString& Hint) {
    Button->setToolTip(Hint);
    // Icon-only: screen readers name the button by its hint.
    Button->setAccessibleName(Hint);
}

void OpenAddress(const QString& Address) {
    OpenAddressOrShow(QUrl(Address));
}

} // namespace

// Controls and menus are built before any connection, as every connect and shortcut uses their
// pointers; a command's toolbar button and menu item reach the same handler.
TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(AppIcon(QStringLiteral("nvlkelvarn")));
    BuildControls();
    BuildMenus();

    connect(btnAddFolder, &QToolButton::clicked, this, &TfrmMain::btnAddFolderClick);
    connect(AddFolder1, &QAction::triggered, this, &TfrmMain::btnAddFolderClick);
    connect(btnAddFile, &QToolButton::clicked, this, &TfrmMain::btnAddFileClick);
    connect(AddFile1, &QAction::triggered, this, &TfrmMain::btnAddFileClick);
    connect(btnRemove, &QToolButton::clicked, this, &TfrmMain::btnRemoveClick);
    connect(btnEncryptAndHideSelected, &QToolButton::clicked, this, &TfrmMain::btnEncryptAndHideSelectedClick);
    connect(EncryptHideSelected1, &QAction::triggered, this, &TfrmMain::btnEncryptAndHideSelectedClick);
    connect(btnDecryptAndUnhideSelected, &QToolButton::clicked, this, &TfrmMain::btnDecryptAndUnhideSelectedClick);
    connect(DencryptUnhideSelected1, &QAction::triggered, this, &TfrmMain::btnDecryptAndUnhideSelectedClick);
    connect(btnEncryptAndHideAll, &QToolButton::clicked, this, &TfrmMain::btnEncryptAndHideAllClick);
    connect(EncryptHideAll1, &QAction::triggered, this, &TfrmMain::btnEncryptAndHideAllClick);
    connect(btnDecryptAndUnhideAll, &QToolButton::clicked, this, &TfrmMain::btnDecryptAndUnhideAllClick);
    connect(DencryptUnhideAll1, &QAction::triggered, this, &TfrmMain::btnDecryptAndUnhideAllClick);
    connect(btnImportLocker, &QToolButton::clicked, this, &TfrmMain::btnImportLockerClick);
    connect(ImportLocker1, &QAction::triggered, this, &TfrmMain::btnImportLockerClick);
    connect(btnStop, &QPushButton::clicked, this, &TfrmMain::btnStopClick);
    connect(btnChangePassword, &QPushButton::clicked, this, &TfrmMain::btnChangePasswordClick);
    connect(ChangePassword1, &QAction::triggered, this, &TfrmMain::btnChangePasswordClick);
    connect(RecoveryKey1, &QAction::triggered, this, &TfrmMain::RecoveryKey1Click);
    connect(CheckLockers1, &QAction::triggered, this, &TfrmMain::CheckLockers1Click);
    connect(btnAboutProgram, &QToolButton::clicked, this, &TfrmMain::btnAboutProgramClick);
    connect(About1, &QAction::triggered, this, &TfrmMain::btnAboutProgramClick);
    connect(utorial1, &QAction::triggered, this, &TfrmMain::utorial1Click);
    connect(ContactUs1, &QAction::triggered, this, &TfrmMain::ContactUs1Click);
    connect(VisitWebsite1, &QAction::triggered, this, &TfrmMain::VisitWebsite1Click);
    connect(Exit1, &QAction::triggered, this, &TfrmMain::Exit1Click);
    connect(Remove1, &QAction::triggered, this, &TfrmMain::btnRemoveClick);
    AddFolder1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    AddFile1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    Remove1->setShortcut(QKeySequence(Qt::Key_Delete));
    ImportLocker1->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    Exit1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    utorial1->setShortcut(QKeySequence(Qt::Key_F1));
    connect(ListViewPaths, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::ListViewPathsSelectItem);

    // Runs last, once every control, menu and connection exists.
    FormCreate();
}

TfrmMain::~TfrmMain() {
    FormDestroy();
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate() {
    setWindowTitle(ApplicationTitle() + QStringLiteral(" ") + ProgramVersion());
    // The menu bar's height is added so that the area below it keeps 449 pixels, whatever height
    // the style gives the bar.
    resize(760, 449 + menuBar()->sizeHint().height());
    // Centred on the primary screen's free area; with no screen the window keeps its place.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
    // Styled row heights are taken when the list is polished, so it is polished before any row.
    ensurePolished();
    ListViewPaths->ensurePolished();
    // Each saved path goes back in its saved order as a stored row.
    for (const QString& Path : std::as_const(PathList))
        AddPath(Path, true);
    chkStrongHide->setChecked(StrongHide);
    chkStrongHide->setText(Translate("Use system attribute (strong hide)"));
    UpdateButtons();
    // The window starts idle, and FBusy false lets drags and the refresh on activation through.
    ProgressBar1->setEnabled(false);
    ProgressBar1->setVisible(false);
    lblStatus->setEnabled(false);
    btnStop->setEnabled(false);
    btnStop->setToolTip(Translate("Stop Operation"));
    FStopRequested = false;
    FBusy = false;
    setAcceptDrops(true);
    BuildLanguageMenu();
    // Last, after the language menu exists, so that every caption, hint and the recovery key mark
    // take the current language.
    ApplyCaptions();
}

void TfrmMain::FormDestroy() {
    FDestroying = true;
    // Drops are refused from here on, while the window is taken down.
    setAcceptDrops(false);
    // Does nothing while the window is being destroyed: every change was saved when it was made.
    try {
        SaveFormState();
    } catch (const std::exception&) {
    }
}

void TfrmMain::ApplyCaptions() {
    // Each caption gets an accelerator of its own among its siblings, taken from the translated
    // caption, so that the keyboard reaches every menu in every language.
    QString TopUsed;
    // Title shares TopUsed across all four menus, whose accelerators are pressed together on the
    // menu bar.
    auto Title = [&TopUsed](QMenu* Menu, const char* English) {
        Menu->setTitle(WithMnemonic(Translate(QLatin1String(English)), QLatin1String(English), TopUsed));
    };
    // Each Items call starts with an empty Used, so an item's accelerator need only differ from
    // the others in its own menu.
    auto Items = [](std::initializer_list<std::pair<QAction*, const char*>> List) {
        QString Used;
        for (const auto& [Item, English] : List)
            Item->setText(WithMnemonic(Translate(QLatin1String(English)), QLatin1String(English), Used));
    };
    Title(File1, "File");
    Title(Edit1, "Encrypt");
    Title(ools1, "Tools");
    Title(Help1, "Help");
    Items({{AddFolder1, "Add Folder..."},
           {AddFile1, "Add File..."},
           {Remove1, "Remove Selected From List"},
           {ImportLocker1, "Import Locker..."},
           {Exit1, "Exit"}});
    // In Qt menu text "&&" stands for a literal ampersand, not an accelerator mark.
    Items({{EncryptHideSelected1, "Encrypt && Hide Selected"},
           {DencryptUnhideSelected1, "Dencrypt && Unhide Selected"},
           {EncryptHideAll1, "Encrypt && Hide All"},
           {DencryptUnhideAll1, "Dencrypt && Unhide All"}});
    Items({{ChangePassword1, "Change Password..."},
           {RecoveryKey1, "Recovery Key..."},
           {CheckLockers1, "Check Lockers..."},
           {mmLanguage->menuAction(), "Language"}});
    Items({{utorial1, "Tutorial"}, {ContactUs1, "Contact Us"}, {VisitWebsite1, "Visit Website"}, {About1, "About..."}});
    SetHint(btnAddFolder, Translate("Add Folder..."));
    SetHint(btnAddFile, Translate("Add File..."));
    SetHint(btnRemove, Translate("Remove Selected From List"));
    SetHint(btnEncryptAndHideSelected, Translate("Encrypt and Hide Selected Paths"));
    SetHint(btnDecryptAndUnhideSelected, Translate("Dencrypt and Unhide Selected Paths"));
    SetHint(btnEncryptAndHideAll, Translate("Encrypt and Hide All Paths in List"));
    SetHint(btnDecryptAndUnhideAll, Translate("Dencrypt and Unhide All Paths in List"));
    SetHint(btnImportLocker, Translate("Import Locker File (Lost Path)..."));
    SetHint(btnAboutProgram, Translate("About Program..."));
    btnChangePassword->setText(Translate("Change Password..."));
    lblStatus->setText(Translate("Ready"));
    btnStop->setText(Translate("Stop"));
    ListViewPaths->setHeaderLabels({Translate("Path"), Translate("Status")});
    ListViewPaths->setAccessibleName(Translate("Listed files and folders"));
    // Both run again so that the progress bar's name and the recovery key hint follow a change of
    // language.
    UpdateProgressName();
    UpdateRecoveryKeyMark();
}

void TfrmMain::btnAboutProgramClick() {
    const QString CrLf = QStringLiteral("\r\n");
    QString Text = ApplicationTitle() + CrLf;
    Text += Translate("Version: ") + ProgramVersion() + CrLf;
    Text += CrLf;
    Text += Translate("Website: ") + MakerWebAddress() + CrLf;
    Text += CrLf;
    Text += Translate("This software is protected by copyright law and international treaties. ") + CrLf;
    Text += Translate("Unauthorized reproduction or distribution of this software, or of any part of it, is "
                      "prohibited. ") +
            CrLf;
    Text += Translate("Violations may result in severe civil and criminal penalties. ") + CrLf;
    Text += Translate("Offenders will be prosecuted to the maximum extent possible under the law.") + CrLf;
    ShowMessageBox(Text, TMsgKind::Information);
}

void TfrmMain::utorial1Click() {
    // Each Help address is built on MakerWebAddress, so all three follow the one site.
    OpenAddress(MakerWebAddress() + QStringLiteral("/redirect/tutorial-nvl-kelvarn.html"));
}

void TfrmMain::ContactUs1Click() {
    OpenAddress(MakerWebAddress() + QStringLiteral("/support.html"));
}

void TfrmMain::VisitWebsite1Click() {
    OpenAddress(MakerWebAddress() + QStringLiteral("/"));
}

void TfrmMain::Exit1Click() {
    // Goes through closeEvent, so a running batch is stopped before the window closes.
    close();
}

void TfrmMain::changeEvent(QEvent* Event) {
    QMainWindow::changeEvent(Event);
    // Queued: the set-password dialog must not open inside the activation event itself. What other
    // programs did to the listed items meanwhile shows in the rows.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) {
        QMetaObject::invokeMethod(this, &TfrmMain::FormActivate, Qt::QueuedConnection);
        // Only when idle: while a batch or a work scope is under way, the rows stay as they are.
        if (!FBusy && FWorkDepth == 0)
            RefreshStatuses();
    }
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    // A close during work is only recorded; ~TWorkScope queues the real close once the last scope
    // ends and no batch runs.
    if (FBusy || FWorkDepth > 0) {
        // The running operation ends at its next poll and cleans up; the window closes after it.
        FCloseWhenIdle = true;
        // A batch is stopped through Stop; a handler outside a batch only sees the flag.
        if (FBusy)
            btnStopClick();
        else
            FStopRequested = true;
        Event->ignore();
        return;
    }
    QMainWindow::closeEvent(Event);
    // Emitted only when the default handling accepted the close.
    if (Event->isAccepted())
        emit Closed();
}

TfrmMain::TWorkScope::~TWorkScope() {
    // Scopes nest, as when RecoveryKey1Click calls AddRecoveryKeyToLockers: depth 2 drops to 1 and
    // returns, and only the outer end, at 0 with no batch, clears the stop and may close.
    if (--FWindow.FWorkDepth > 0 || FWindow.FBusy)
        return;
    FWindow.FStopRequested = false;
    if (FWindow.FCloseWhenIdle)
        QMetaObject::invokeMethod(&FWindow, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* Event) {
    // Only drags that carry links are taken, and none while a batch runs.
    if (!FBusy && Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TfrmMain::dropEvent(QDropEvent* Event) {
    QStringList Paths;
    // Links that are not local files are dropped without a word, so the list may reach
    // AddDroppedFiles empty.
    for (const QUrl& Url : Event->mimeData()->urls())
        if (Url.isLocalFile())
            Paths.append(Url.toLocalFile());
    AddDroppedFiles(Paths);
    Event->acceptProposedAction();
}
