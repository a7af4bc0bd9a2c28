// Tools > Recovery Key...: the key made, kept, set for new lockers and added to the listed ones.
#include "crypto/uSecurityUtils.h"
#include "dialogs/DialogSeam.h"
#include "dialogs/uRecoveryKeyForm.h"
#include "mainwindow/AppIcons.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "settings/uRecoveryKeyStore.h"
#include "settings/uSettings.h"
#include "translation/translation.h"
#include "workflow/uWorkflow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QTreeWidget>

// The warning icon and its hint show only while no key is set for new lockers; once a key is set,
// the icon and all three hint texts are cleared.
void TfrmMain::UpdateRecoveryKeyMark() {
    const bool HasKey = !RecoveryKeyForNewLockers().isEmpty();
    const QString Hint = HasKey ? QString()
                                : Translate("No recovery key yet: if the password is forgotten, the lockers "
                                            "cannot be opened.");
    // The mark is an icon beside the item; its words go where screen readers and tool tips look.
    RecoveryKey1->setIcon(HasKey ? QIcon() : QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    RecoveryKey1->setToolTip(Hint);
    RecoveryKey1->setStatusTip(Hint);
    RecoveryKey1->setWhatsThis(Hint);
}

void TfrmMain::RecoveryKey1Click() {
    // The scope is taken before the busy test, so a close that comes while the dialog or a message
    // box is open waits until this handler returns; during a running batch the command does
    // nothing.
    const TWorkScope Working(*this);
    if (FBusy)
        return;
    // Read before the new key is set, because afterwards it would always be true; it decides below
    // whether the listed lockers get the key without asking.
    const bool Replacing = !RecoveryKeyForNewLockers().isEmpty();
    TSecretText Key(GenerateRecoveryCode());
    {
        TfrmRecoveryKey Dialog(Key.Value, Replacing, this);
        if (Dialog.exec() != QDialog::Accepted)
            return;
    }
    const QString CrLf = QStringLiteral("\r\n");
    try {
        // Saved before it is set for new lockers, so a key that could not be kept is neither set
        // nor put into any locker.
        SaveRecoveryKey(Key.Value);
    } catch (const std::exception& Error) {
        ShowMessageBox(Translate("The recovery key could not be saved, and was not set.") + CrLf + ErrorTextOf(Error),
                       TMsgKind::Error);
        return;
    }
    SetRecoveryKeyForNewLockers(Key.Value);
    UpdateRecoveryKeyMark();

    QStringList Paths;
    // Only rows whose locker file exists now take part: an item still in place has no locker to
    // take the key.
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I) {
        const QString Path = ListViewPaths->topLevelItem(I)->text(0);
        if (Fs::FileExists(LockerPathFor(Path)))
            Paths.append(Path);
    }
    const QString Set = Translate("The recovery key is set. Every locker made from now on carries it.");
    if (Paths.isEmpty()) {
        ShowMessageBox(Set, TMsgKind::Information);
        return;
    }
    // A replacement goes into every listed locker, as the dialog said: the old key must stop working.
    if (!Replacing) {
        // With 3 such lockers this reads "Add it to the 3 lockers of the list now?"; Cancel leaves
        // them without the key, though new lockers still carry it.
        const QString Offer =
            QString::asprintf(Translate("Add it to the %d lockers of the list now?").toUtf8().constData(),
                              static_cast<int>(Paths.size()));
        if (ShowMessageBox(Set + CrLf + CrLf + Offer, TMsgKind::Information, TMsgButtons::OKCancel) != TMsgResult::OK)
            return;
    }
    AddRecoveryKeyToLockers(Paths, Key.Value);
}

void TfrmMain::AddRecoveryKeyToLockers(const QStringList& Paths, const QString& Key) {
    const TWorkScope Working(*this);
    const int N = static_cast<int>(Paths.size());
    const QString CrLf = QStringLiteral("\r\n");
    QStringList Failed;
    int Added = 0;
    BeginBusy(N);
    // FCurrentItemIndex counts from 1, the item's place in the batch; a Stop ends the loop before
    // the next locker, and lockers not reached count neither as added nor as failed.
    for (int I = 1; I <= N && !FStopRequested; ++I) {
        FCurrentItemIndex = I;
        UpdateProgressText();
        ProgressBar1->setValue(0);
        const QString& Path = Paths.at(I - 1);
        const TWorkflowResult Result = PutRecoveryKey(Path, GeneralPassword, Key, WorkCallbacks());
        if (Result.Ok())
            ++Added;
        else if (Result.Kind != TOutcome::Cancelled)
            Failed.append(Path + CrLf + Result.Text);
    }
    const bool Closing = FCloseWhenIdle;
    EndBusy();
    // No box when every locker took the key, or when a close stopped the batch with no failure:
    // with N = 4 and Added = 2 after a close nothing is shown, while without a close the box says
    // 2 of 4.
    if (Added == N || (Closing && Failed.isEmpty()))
        return;
    QString Text =
        QString::asprintf(Translate("The recovery key was added to %d of %d lockers.").toUtf8().constData(), Added, N);
    if (!Failed.isEmpty())
        Text += CrLf + CrLf + Translate("These lockers did not take it:") + CrLf + Failed.join(CrLf);
    Text += CrLf + CrLf + Translate("Tools > Recovery Key... makes a new key and puts it into every listed locker.");
    ShowMessageBox(Text, Failed.isEmpty() ? TMsgKind::Information : TMsgKind::Warning);
}
