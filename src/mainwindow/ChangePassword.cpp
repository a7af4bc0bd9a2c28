// Change Password: a new application password, and every locker in the list re-made under it.
#include "dialogs/DialogSeam.h"
#include "dialogs/uPasswordSet.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformFiles.h"
#include "settings/uSettings.h"
#include "translation/translation.h"
#include "workflow/uWorkflow.h"

#include <QPushButton>

#include <QCheckBox>
#include <QProgressBar>
#include <QTreeWidget>

// The dialog writes the new password into NewPassword. Empty means it was cancelled. The same
// password only saves the form state; a different one re-makes the listed lockers.
void TfrmMain::btnChangePasswordClick() {
    const TWorkScope Working(*this);
    const QString OldPassword = GeneralPassword;
    QString NewPassword = OldPassword;
    // The dialog is made once on first use and reused after that.
    if (frmPasswordSet == nullptr)
        frmPasswordSet = new TfrmPasswordSet(this);
    frmPasswordSet->ChangePassword(NewPassword);
    if (NewPassword.isEmpty())
        return;
    if (NewPassword == OldPassword) {
        SaveFormState();
        return;
    }
    ChangeListedLockersPassword(OldPassword, NewPassword);
}

// The recovery key stands in as the old password when the lockers are re-made.
void TfrmMain::ResetPasswordWithRecoveryKey(const QString& Key) {
    const TWorkScope Working(*this);
    if (frmPasswordSet == nullptr)
        frmPasswordSet = new TfrmPasswordSet(this);
    ShowMessageBox(Translate("The recovery key was accepted. Choose a new password: every listed locker is then "
                             "made again under it."),
                   TMsgKind::Information);
    QString NewPassword;
    frmPasswordSet->ChangePassword(NewPassword);
    // Whoever forgot the password must not go on under it: without a new one the program ends.
    if (NewPassword.isEmpty() || !ChangeListedLockersPassword(Key, NewPassword))
        close();
}

// Only listed items whose locker file exists take part. If there are none, the new password is
// stored at once and the change counts as done.
bool TfrmMain::ChangeListedLockersPassword(const QString& Old, const QString& NewPassword) {
    // What the settings held before, restored on failure; Old may be the recovery key instead.
    const QString Previous = GeneralPassword;
    QStringList Paths;
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I) {
        const QString Path = ListViewPaths->topLevelItem(I)->text(0);
        if (Fs::FileExists(LockerPathFor(Path)))
            Paths.append(Path);
    }
    if (Paths.isEmpty()) {
        GeneralPassword = NewPassword;
        SaveFormState();
        return true;
    }

    // The counter's total is twice the number of lockers, and Starting moves it to the operation
    // number the workflow passes in.
    BeginBusy(2 * static_cast<int>(Paths.size()));
    // Kept so that Stop's tip can be put back after HidingAgain replaces it.
    const QString StopTip = btnStop->toolTip();
    TPasswordChangeHooks Hooks;
    Hooks.Starting = [this](int Operation, const QString&) {
        FCurrentItemIndex = Operation;
        UpdateProgressText();
        ProgressBar1->setValue(0);
    };
    Hooks.HidingAgain = [this] {
        btnStop->setEnabled(false);
        btnStop->setToolTip(Translate("Stop is not available while the items are hidden again, so that none is "
                                      "left in plain view."));
    };
    const TWorkflowCallbacks Callbacks = WorkCallbacks();
    Hooks.Progress = Callbacks.Progress;
    Hooks.Cancel = Callbacks.Cancel;
    Hooks.Prompt = [this](const QString& Item) { return AskRestoreConflict(Item); };
    // If saving fails, the previous password is put back before the error passes on, so the
    // password in memory matches the saved settings.
    Hooks.StorePassword = [this, &Previous](const QString& Password) {
        GeneralPassword = Password;
        try {
            SaveFormState();
        } catch (...) {
            GeneralPassword = Previous;
            throw;
        }
    };
    const TPasswordChangeResult Result =
        ChangeLockersPassword(Paths, Old, NewPassword, chkStrongHide->isChecked(), Hooks);
    // Read before EndBusy, which may queue the window's close.
    const bool Closing = FCloseWhenIdle;
    EndBusy();
    btnStop->setToolTip(StopTip);
    if (!Result.Changed)
        GeneralPassword = Previous;
    // An entry may carry error text after its first CRLF; only the first line, the path, is
    // recorded.
    for (const QString& Left : Result.LeftVisible)
        FLeftVisible.insert(Left.section(QLatin1String("\r\n"), 0, 0));
    RefreshStatuses();
    try {
        SaveFormState();
    } catch (const std::exception& Error) {
        ShowMessageBox(ErrorTextOf(Error), TMsgKind::Error);
    }
    const QString Message = PasswordChangeMessage(Result, Closing);
    if (!Message.isEmpty())
        ShowMessageBox(Message, Result.Changed || Result.Stopped ? TMsgKind::Warning : TMsgKind::Error);
    return Result.Changed;
}

// Returns an empty text when there is nothing to tell.
QString TfrmMain::PasswordChangeMessage(const TPasswordChangeResult& Result, bool Closing) const {
    const QString CrLf = QStringLiteral("\r\n");
    QString Left;
    for (const QString& Item : Result.LeftVisible)
        Left += CrLf + Item;
    if (Result.Changed) {
        if (Left.isEmpty())
            return QString();
        // Left begins with a CRLF, which is dropped here: LeftVisible {"a","b"} gives Left
        // "\r\na\r\nb", shown as "a\r\nb".
        return Translate("Error encrypting: ") + Left.mid(CrLf.size()) + CrLf +
               Translate("These items could not be hidden again; hide them once the cause is mended:");
    }
    // The change failed: it was stopped, skipped because an item was not unhidden, or failed with
    // an error text.
    QString Text;
    if (Result.Stopped) {
        // The stop that a close of the window caused needs no word, unless something was left.
        if (Closing && Left.isEmpty())
            return QString();
    } else if (Result.Skipped) {
        Text = Translate("The password was not changed, because this item was not unhidden:") + CrLf +
               Result.FailedPath + CrLf;
    } else {
        Text = Translate("Password change failed.") + CrLf;
        if (!Result.FailedPath.isEmpty())
            Text += Translate("Error decrypting: ") + Result.FailedPath + CrLf;
        Text += Result.FailedText + CrLf;
    }
    if (Left.isEmpty())
        return Text + Translate("The password was not changed, and every item is hidden as before.");
    return Text + Translate("The password was not changed.") + CrLf +
           Translate("These items could not be hidden again; hide them once the cause is mended:") + Left;
}

// Does nothing when there is no password or work is already running. Cancel is given as nullptr,
// so nothing can stop this run.
void TfrmMain::FinishInterruptedPasswordChange() {
    const TWorkScope Working(*this);
    if (GeneralPassword.isEmpty() || FBusy)
        return;
    BeginBusy(1);
    // Nothing may stay in plain view: this runs to its end.
    btnStop->setEnabled(false);
    FCurrentItemIndex = 1;
    UpdateProgressText();
    const TWorkflowCallbacks Callbacks = WorkCallbacks();
    const TPasswordChangeRecovery Recovery =
        FinishPasswordChange(GeneralPassword, chkStrongHide->isChecked(), {Callbacks.Progress, nullptr});
    EndBusy();
    const QString CrLf = QStringLiteral("\r\n");
    for (const QString& Left : Recovery.LeftVisible)
        FLeftVisible.insert(Left.section(CrLf, 0, 0));
    RefreshStatuses();
    // Says nothing when no item was found left in plain view.
    if (Recovery.HiddenAgain.isEmpty() && Recovery.LeftVisible.isEmpty())
        return;
    QString Text = Translate("A change of password ended before it was complete, and left items in plain view.");
    if (!Recovery.HiddenAgain.isEmpty())
        Text += CrLf + Translate("These items were hidden again under the current password:") + CrLf +
                Recovery.HiddenAgain.join(CrLf);
    if (!Recovery.LeftVisible.isEmpty())
        Text += CrLf + Translate("These items could not be hidden again; hide them once the cause is mended:") + CrLf +
                Recovery.LeftVisible.join(CrLf);
    ShowMessageBox(Text, Recovery.LeftVisible.isEmpty() ? TMsgKind::Information : TMsgKind::Warning);
}

// The guard stops re-entry when the password dialog makes the window active again. With no
// password set, the user is asked for one; if there is still none, the window closes.
void TfrmMain::FormActivate() {
    if (FInFormActivate || FDestroying || !isVisible())
        return;
    FInFormActivate = true;
    if (GeneralPassword.isEmpty())
        btnChangePasswordClick();
    FInFormActivate = false;
    if (GeneralPassword.isEmpty())
        close();
}
