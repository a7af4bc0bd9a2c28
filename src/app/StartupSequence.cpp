// From the application object to the event loop: catalogue, settings, password gate, windows,
// and what the user is told when the settings could not be read.
#include "app/StartupSequence.h"

#include "app/VisualStyle.h"
#include "dialogs/DialogSeam.h"
#include "dialogs/UnitPassword.h"
#include "mainwindow/AppIcons.h"
#include "mainwindow/LanguageDirection.h"
#include "mainwindow/OpenLockerFileDialog.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "translation/translation.h"
#if KELVARN_UPDATE_CHECK
#include "update/uNewVersionCheck.h"
#include "update/uNewVersionForm.h"
#endif
#include "crypto/uSecurityUtils.h"
#include "dialogs/uPasswordSet.h"
#include "locker/uLocker.h"
#include "mainwindow/PathRules.h"
#include "platform/PlatformFiles.h"
#include "settings/uRecoveryKeyStore.h"
#include "settings/uSettings.h"
#include "workflow/uWorkflow.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

namespace {

std::function<void(TfrmMain*)> GMainWindowShownHook;

// Without it the program would look as on a first start, the list empty, with no word of why or of
// the way back. The path is data, so it stays out of the translated sentences.
QString UnreadableSettingsText(const QString& KeptAs) {
    const QString Break = QStringLiteral("\r\n");
    return Translate("The settings could not be read. A copy of them was kept as:") + Break + KeptAs + Break +
           Translate("The lockers of your hidden items are still on disk.") + Break +
           Translate("File > Import Locker... brings each of them back with its password.");
}

// The gate's test of a recovery key: it must open a listed locker, the smallest first, as each test
// reads the locker whole. With no listed locker on disk, the key kept on this computer decides.
bool RecoveryKeyOpensListedLocker(const QString& Key) {
    QList<QPair<qint64, QString>> Lockers;
    for (const QString& Path : std::as_const(PathList)) {
        try {
            const QString Locker = LockerPathFor(Path);
            if (Fs::FileExists(Locker))
                Lockers.append({QFileInfo(Locker).size(), Locker});
        } catch (const std::exception&) {
        }
    }
    std::sort(Lockers.begin(), Lockers.end());
    for (const auto& Locker : std::as_const(Lockers)) {
        try {
            TFileStream Stream(Locker.second, TFileStream::TMode::OpenReadShared);
            // With the password the settings hold, so that the one read settles both slots.
            if (ProbeLocker(Stream, GeneralPassword, Key).CodeOpens.value_or(false))
                return true;
        } catch (const std::exception&) {
        }
    }
    if (!Lockers.isEmpty())
        return false;
    try {
        const TSecretText Kept(LoadRecoveryKey());
        return !Kept.Value.isEmpty() && ConstantTimeEquals(Kept.Value.toUtf8(), Key.toUtf8());
    } catch (const std::exception&) {
        return false;
    }
}

// The kept key shapes every locker made from here on. A file that does not open here is left for a
// new key to replace; the user is told, as the lockers then get no key.
void LoadKeptRecoveryKey() {
    try {
        const TSecretText Kept(LoadRecoveryKey());
        SetRecoveryKeyForNewLockers(Kept.Value);
    } catch (const std::exception&) {
        SetRecoveryKeyForNewLockers(QString());
        ShowMessageBox(Translate("The recovery key kept on this computer could not be read. New lockers get no "
                                 "recovery key until a new one is made under Tools > Recovery Key...."),
                       TMsgKind::Warning);
    }
}

// Steps after the catalogue; the caller turns an escaping error into an error box and status 1.
int RunSequence() {
#if KELVARN_UPDATE_CHECK
    if (CheckForNewVersion()) {
        int Tag = 0;
        {
            TfrmNewVersion Dialog;
            Dialog.exec();
            Tag = Dialog.Tag;
        }
        // The program ends before any setting is read: a mandatory update, or a package to install.
        if (Tag == 0)
            return 0;
    }
#endif

    PathList.clear();
    const TSettingsLoad Loaded = LoadSettings();
    if (!Loaded.Read)
        ShowMessageBox(UnreadableSettingsText(Loaded.KeptAs), TMsgKind::Warning);

    QString RecoveryKey;
    if (!GeneralPassword.isEmpty() &&
        !TfrmPassword::Execute(GeneralPassword, RecoveryKeyOpensListedLocker, RecoveryKey)) {
        PathList.clear();
        return 0;
    }
    LoadKeptRecoveryKey();

    // The main window first: closing it ends the loop. The set-password dialog is reused by every
    // Change Password.
    auto* Main = new TfrmMain;
    Main->setAttribute(Qt::WA_DeleteOnClose);
    frmMain = Main;
    frmPasswordSet = new TfrmPasswordSet(Main);
    frmOpenLocker = new TfrmOpenLocker(Main);

    QPointer<TfrmMain> Guard(Main);
    QEventLoop Loop;
    QObject::connect(Main, &TfrmMain::Closed, &Loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(Main, &QObject::destroyed, &Loop, &QEventLoop::quit, Qt::QueuedConnection);
    Main->show();
    Main->raise();
    Main->activateWindow();
    // After the gate, with the password the settings hold: a change of password that a crash cut
    // short may have left items in plain view. When the gate took the recovery key in place of a
    // forgotten password, the new one is asked for after that, in the same call: the first step
    // handles events while it works, and a second queued call would run inside it.
    QMetaObject::invokeMethod(
        Main,
        [Main, RecoveryKey] {
            Main->FinishInterruptedPasswordChange();
            if (!RecoveryKey.isEmpty())
                Main->ResetPasswordWithRecoveryKey(RecoveryKey);
        },
        Qt::QueuedConnection);
    if (GMainWindowShownHook)
        GMainWindowShownHook(Main);
    if (Guard)
        Loop.exec();
    delete Guard.data();
    frmPasswordSet = nullptr;
    PathList.clear();
    return 0;
}

} // namespace

void SetMainWindowShownHook(std::function<void(TfrmMain*)> Hook) {
    GMainWindowShownHook = std::move(Hook);
}

int RunStartup() {
    try {
        InitGuiResources();
        QApplication::setWindowIcon(AppIcon(QStringLiteral("nvlkelvarn")));
        ApplyVisualStyle();
        QCoreApplication::setApplicationName(ApplicationTitle());
        LoadTranslation();
        ApplyLanguageDirection();
        return RunSequence();
    } catch (const std::exception& Error) {
        ShowMessageBox(ErrorTextOf(Error), TMsgKind::Error);
    }
    return 1;
}
