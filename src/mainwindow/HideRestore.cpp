// One listed path into its locker, and back: the transaction lives below the window, which shows
// its results.
#include "dialogs/DialogSeam.h"
#include "mainwindow/UnitMain.h"
#include "settings/uSettings.h"
#include "translation/translation.h"
#include "workflow/uWorkflow.h"

#include <QCheckBox>

// The engine gets two callbacks. Progress goes to ReportProgress, and IsStopRequested is polled to
// learn of a Stop. Both lambdas capture this, so they are valid only while the window lives.
TWorkflowCallbacks TfrmMain::WorkCallbacks() {
    return {[this](const QString& Item, int64_t Done, int64_t Total) { ReportProgress(Item, Done, Total); },
            [this] { return IsStopRequested(); }};
}

// ErrorText is set whatever the outcome, but callers read it only when the return is false. The
// warning box is shown before the note box, and both are shown on success as well as on failure.
bool TfrmMain::ShowWorkResult(const TWorkflowResult& Result, QString& ErrorText) {
    // A stop the engine noticed and one pressed after it ended read the same.
    ErrorText = Result.Kind == TOutcome::Cancelled ? Translate("Operation cancelled by user.") : Result.Text;
    if (!Result.Warning.isEmpty())
        ShowMessageBox(Result.Warning, TMsgKind::Warning);
    if (!Result.Note.isEmpty())
        ShowMessageBox(Result.Note, TMsgKind::Information);
    return Result.Ok();
}

// ErrorText is cleared first, so a caller never sees text left over from an earlier row.
bool TfrmMain::HidePathIntoLocker(const QString& Path, QString& ErrorText) {
    ErrorText.clear();
    return ShowWorkResult(HideItem(Path, GeneralPassword, chkStrongHide->isChecked(), WorkCallbacks()), ErrorText);
}

bool TfrmMain::RestorePathFromLocker(const QString& Path, QString& ErrorText) {
    ErrorText.clear();
    return ShowWorkResult(RestoreRow(Path), ErrorText);
}

// RestoreRow returns the raw result and shows no message itself. A conflict between the item and
// its locker is settled through AskRestoreConflict.
TWorkflowResult TfrmMain::RestoreRow(const QString& Path) {
    return RestoreItem(
        Path, GeneralPassword, chkStrongHide->isChecked(),
        [this](const QString& Item) { return AskRestoreConflict(Item); }, WorkCallbacks());
}

// Yes becomes Replace and No becomes KeepItem. Cancel, and any other result such as closing the
// box, becomes Skip.
TConflictChoice TfrmMain::AskRestoreConflict(const QString& Path) {
    // Each line of the message ends with a CR LF pair, and an empty line separates the path from
    // the choices.
    const QString CrLf = QStringLiteral("\r\n");
    // The last line stays English whatever the language.
    const QString Text = Translate("Conflict detected for:") + CrLf + Path + CrLf + CrLf +
                         Translate("Both the real path and the locker file exist.") + CrLf +
                         Translate("Yes - replace the existing path with the decrypted locker item.") + CrLf +
                         Translate("No - remove the locker and keep the existing path.") + CrLf +
                         QStringLiteral("Cancel - skip this item.");
    switch (ShowMessageBox(Text, TMsgKind::Warning, TMsgButtons::YesNoCancel)) {
    case TMsgResult::Yes:
        return TConflictChoice::Replace;
    case TMsgResult::No:
        return TConflictChoice::KeepItem;
    default:
        return TConflictChoice::Skip;
    }
}
