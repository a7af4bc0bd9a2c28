// A locker whose path was lost from the list, unpacked beside itself and listed again.
#include "dialogs/DialogSeam.h"
#include "locker/uLocker.h"
#include "mainwindow/OpenLockerFileDialog.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "shellbrowser/ShellBrowser.h"
#include "translation/translation.h"
#include "workflow/uWorkflow.h"

#include <QApplication>

namespace {

// The wait cursor for as long as the unpacking blocks the window.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

void TfrmMain::btnImportLockerClick() {
    const TWorkScope Working(*this);
    if (!frmOpenLocker)
        frmOpenLocker = new TfrmOpenLocker(this);
    frmOpenLocker->exec();
    if (frmOpenLocker->Tag == 0 || frmOpenLocker->JamShellList1->SelectedCount() < 1)
        return;
    const QString Locker = frmOpenLocker->JamShellList1->SelectedPath();
    if (Locker.isEmpty())
        return;
    if (!IsLockerFileName(Locker)) {
        ShowMessageBox(Translate("Please select a valid .kvlocker file."), TMsgKind::Information);
        return;
    }
    // A mistyped password is asked again, up to three tries, rather than starting over.
    constexpr int Tries = 3;
    TWorkflowResult Result;
    bool Tried = false;
    for (int Try = 1; Try <= Tries; ++Try) {
        QString Password;
        if (!InputBox(Translate("Locker Password"),
                      Translate("Enter the password or the recovery key for this locker file:") +
                          QStringLiteral("\r\n") + Locker,
                      Password))
            return;
        if (Password.isEmpty()) {
            ShowMessageBox(Translate("Password is required."), TMsgKind::Information);
            continue;
        }
        {
            TWaitCursor Wait;
            Result = ImportLocker(Locker, Password);
        }
        Tried = true;
        if (Result.Kind != TOutcome::WrongSecret || Try == Tries)
            break;
        ShowMessageBox(Result.Text, TMsgKind::Information);
    }
    if (!Tried)
        return; // every try was left empty
    if (!Result.ItemPath.isEmpty()) {
        AddPath(Result.ItemPath);
        RefreshStatuses();
        SaveFormState();
        UpdateButtons();
    }
    if (!Result.Ok())
        ShowMessageBox(Result.Text, TMsgKind::Information);
    else if (!Result.Warning.isEmpty())
        ShowMessageBox(Result.Warning, TMsgKind::Warning);
}
