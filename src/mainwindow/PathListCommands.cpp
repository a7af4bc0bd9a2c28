// The path list: adding, removing, statuses, saving, and which commands are offered.
#include "dialogs/DialogSeam.h"
#include "dialogs/TextRules.h"
#include "mainwindow/ButtonRules.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "settings/uSettings.h"
#include "translation/translation.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// These are the two column indexes of the main list, as BuildControls lays it out.
constexpr int PathColumn = 0;
constexpr int StatusColumn = 1;

} // namespace

// Returns null when nothing is selected. Under single selection, the first selected item is the
// only one.
QTreeWidgetItem* TfrmMain::SelectedRow() const {
    const QList<QTreeWidgetItem*> Selected = ListViewPaths->selectedItems();
    return Selected.isEmpty() ? nullptr : Selected.first();
}

// The path is first turned into its listed form, and the locker path is derived from that form.
// Stored skips the refusal check that a newly chosen path goes through.
void TfrmMain::AddPath(const QString& Path, bool Stored) {
    const QString Full = ListedPathFor(Path);
    const QString Locker = LockerPathFor(Full);
    // A path is accepted when it is a file or a folder, or when only its locker is there, as for
    // an item already hidden. Anything else gets a message naming what was found.
    if (!Fs::FileExists(Full) && !Fs::DirectoryExists(Full) && !Fs::FileExists(Locker)) {
        // Something is there, but not what a locker can hold: say what, not that it is missing.
        const QString Reason = !Fs::PathExists(Full) ? Translate("Path does not exist:")
                               : QFileInfo(Full).isSymLink()
                                   ? Translate("A symbolic link cannot be put in a locker.")
                                   : Translate("A socket, pipe or device cannot be put in a locker.");
        ShowMessageBox(Reason + QStringLiteral("\r\n") + Full, TMsgKind::Error);
        return;
    }
    // A path already listed, compared with AsciiSameText, is dropped without a message.
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        if (AsciiSameText(ListViewPaths->topLevelItem(I)->text(PathColumn), Full))
            return;
    // RefusalToList is given the current list, and any non-empty text it returns refuses the path.
    const QString Refused = Stored ? QString() : RefusalToList(Full, ListedPaths());
    if (!Refused.isEmpty()) {
        ShowMessageBox(Refused, TMsgKind::Error);
        return;
    }
    // The row starts with an empty status, which UpdateItemStatus fills in straight away.
    auto* Item = new QTreeWidgetItem(ListViewPaths, QStringList{Full, QString()});
    Item->setToolTip(PathColumn, Full);
    UpdateItemStatus(Item);
}

QStringList TfrmMain::ListedPaths() const {
    QStringList Paths;
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        Paths.append(ListViewPaths->topLevelItem(I)->text(PathColumn));
    return Paths;
}

// The status text depends only on IsPathHidden. A mark is added when the item and its locker
// disagree: hidden but still present, not hidden and absent, or a path in FLeftVisible that is
// still unhidden. A hidden, absent item is the settled case, and it drops the path from
// FLeftVisible.
void TfrmMain::UpdateItemStatus(QTreeWidgetItem* Item) {
    const QString Path = Item->text(PathColumn);
    const bool Hidden = IsPathHidden(Path);
    Item->setText(StatusColumn, Hidden ? Translate("Encrypted & Hidden") : Translate("Visible"));
    // The two texts are what the batches go by; a state they cannot tell is marked beside them.
    const bool ItemThere = Fs::PathExists(Path);
    QString Mark;
    if (Hidden && ItemThere)
        Mark = Translate("The original is still here: it is not hidden.");
    else if (!Hidden && !ItemThere)
        Mark = Translate("Neither the item nor its locker exists.");
    else if (Hidden)
        FLeftVisible.remove(Path);
    else if (FLeftVisible.contains(Path))
        Mark = Translate("This item could not be hidden again. Hide it once the cause is mended.");
    // The mark kind is stored for the row. A hidden row gives "both", a visible one still present
    // gives "left", and one that is absent gives "neither". No mark stores an empty string.
    Item->setData(StatusColumn, Qt::UserRole,
                  Mark.isEmpty() ? QString()
                  : Hidden       ? QStringLiteral("both")
                  : ItemThere    ? QStringLiteral("left")
                                 : QStringLiteral("neither"));
    Item->setToolTip(StatusColumn, Mark);
    // The warning icon appears exactly when there is a mark, and so does the tooltip set above.
    Item->setIcon(StatusColumn, Mark.isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

// Every row is recomputed, so marks follow changes made on disk outside the list.
void TfrmMain::RefreshStatuses() {
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        UpdateItemStatus(ListViewPaths->topLevelItem(I));
}

// PathList is rebuilt from the rows in their current order.
void TfrmMain::SyncPathList() {
    PathList.clear();
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        PathList.append(ListViewPaths->topLevelItem(I)->text(PathColumn));
}

// Nothing is saved while the window is being destroyed. Otherwise StrongHide and PathList are
// copied from the window before SaveSettings is called.
void TfrmMain::SaveFormState() {
    if (FDestroying)
        return;
    StrongHide = chkStrongHide->isChecked();
    SyncPathList();
    SaveSettings();
}

void TfrmMain::UpdateButtons() {
    // CommandStatesFor decides from three things: busy, whether a row is selected, and the row
    // count. Hide and unhide follow the same flag, as do each button and its menu item.
    const TCommandStates States = CommandStatesFor(FBusy, SelectedRow() != nullptr, ListViewPaths->topLevelItemCount());
    btnRemove->setEnabled(States.Remove);
    Remove1->setEnabled(States.Remove);
    btnEncryptAndHideSelected->setEnabled(States.HideSelected);
    btnDecryptAndUnhideSelected->setEnabled(States.HideSelected);
    btnEncryptAndHideAll->setEnabled(States.HideAll);
    btnDecryptAndUnhideAll->setEnabled(States.HideAll);
    for (QWidget* Control : {static_cast<QWidget*>(btnAddFile), static_cast<QWidget*>(btnAddFolder),
                             static_cast<QWidget*>(btnImportLocker), static_cast<QWidget*>(btnChangePassword)})
        Control->setEnabled(States.AddAndTools);
    btnStop->setEnabled(States.Stop);
    btnAboutProgram->setEnabled(States.About);
    EncryptHideSelected1->setEnabled(States.HideSelected);
    DencryptUnhideSelected1->setEnabled(States.HideSelected);
    EncryptHideAll1->setEnabled(States.HideAll);
    DencryptUnhideAll1->setEnabled(States.HideAll);
    // These menu items share the AddAndTools flag with the add, import and password buttons.
    for (QAction* Item : {AddFolder1, AddFile1, ImportLocker1, ChangePassword1, RecoveryKey1, CheckLockers1})
        Item->setEnabled(States.AddAndTools);
}

void TfrmMain::ListViewPathsSelectItem() {
    UpdateButtons();
}

void TfrmMain::btnAddFolderClick() {
    const QString Folder = ChooseFolder(Translate("Select folder to add"));
    if (!Folder.isEmpty()) {
        AddPath(Folder);
        SaveFormState();
    }
    UpdateButtons();
}

void TfrmMain::btnAddFileClick() {
    const QString File = ChooseFile(Translate("Select file to add"));
    if (!File.isEmpty()) {
        AddPath(File);
        SaveFormState();
    }
    UpdateButtons();
}

// A drop is ignored while busy. Painting is held off during the adds, and the local bracket turns
// it back on when its block ends, including when an add throws.
void TfrmMain::AddDroppedFiles(const QStringList& Paths) {
    if (FBusy || Paths.isEmpty())
        return;
    {
        // One repaint for the whole drop; the bracket closes on every way out.
        struct TUpdateBracket {
            QWidget* W;
            ~TUpdateBracket() { W->setUpdatesEnabled(true); }
        } Bracket{ListViewPaths};
        ListViewPaths->setUpdatesEnabled(false);
        for (const QString& Path : Paths)
            if (!Path.isEmpty())
                AddPath(Path);
    }
    RefreshStatuses();
    SaveFormState();
    UpdateButtons();
}

// With no selection, only statuses and buttons are refreshed. Otherwise a hidden item is restored
// before its row is deleted. If the restore fails, the row stays listed and the error is shown.
void TfrmMain::btnRemoveClick() {
    const TWorkScope Working(*this);
    QTreeWidgetItem* Row = SelectedRow();
    if (Row == nullptr) {
        RefreshStatuses();
        UpdateButtons();
        return;
    }
    if (ShowMessageBox(Translate("Selected paths will be decrypted and unhidden, then items will be removed from the "
                                 "list. Continue?"),
                       TMsgKind::Warning, TMsgButtons::OKCancel) != TMsgResult::OK)
        return;
    const QString Path = Row->text(PathColumn);
    try {
        // The row's status is refreshed from disk before the hidden check decides whether to
        // restore.
        UpdateItemStatus(Row);
        if (IsPathHidden(Path)) {
            QString ErrorText;
            if (!RestorePathFromLocker(Path, ErrorText))
                throw EKelvarnError(ErrorText);
        }
        // Deleting the item removes it from the tree widget, and the list saved next no longer
        // holds it.
        delete Row;
        SaveFormState();
    } catch (const std::exception& Error) {
        // No message is shown when StoppedByClose accepts the error text.
        if (!StoppedByClose(ErrorTextOf(Error)))
            ShowMessageBox(Translate("Error removing: ") + Path + QStringLiteral("\r\n") + ErrorTextOf(Error),
                           TMsgKind::Error);
    }
    RefreshStatuses();
    UpdateButtons();
}
