// Tools > Check Lockers...: every listed locker read once and authenticated, nothing changed.
#include "dialogs/DialogSeam.h"
#include "mainwindow/CheckReport.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/PlatformFiles.h"
#include "settings/uSettings.h"
#include "translation/translation.h"
#include "workflow/uWorkflow.h"

#include <QProgressBar>
#include <QTreeWidget>

void TfrmMain::CheckLockers1Click() {
    const TWorkScope Working(*this);
    if (FBusy)
        return;
    // A row with its locker, and a row whose item and locker are both gone: a visible item that was
    // never hidden has nothing to check.
    QStringList Paths;
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I) {
        const QString Path = ListViewPaths->topLevelItem(I)->text(0);
        if (Fs::FileExists(LockerPathFor(Path)) || !Fs::PathExists(Path))
            Paths.append(Path);
    }
    if (Paths.isEmpty()) {
        ShowMessageBox(Translate("No listed item has a locker to check."), TMsgKind::Information);
        return;
    }
    const QString Key = RecoveryKeyForNewLockers();
    const int N = static_cast<int>(Paths.size());
    FLastCheck.clear();
    BeginBusy(N);
    for (int I = 1; I <= N && !FStopRequested; ++I) {
        FCurrentItemIndex = I;
        UpdateProgressText();
        ProgressBar1->setValue(0);
        const TLockerCheck Check = CheckLocker(Paths.at(I - 1), GeneralPassword, Key, WorkCallbacks());
        if (Check.Cancelled)
            break;
        FLastCheck.append({Paths.at(I - 1), Check});
    }
    const bool Closing = FCloseWhenIdle;
    EndBusy();
    if (Closing)
        return;
    QList<QPair<QString, TLockerCheck>> Lines;
    for (const TCheckLine& Line : std::as_const(FLastCheck))
        Lines.append({Line.Path, Line.Check});
    TfrmCheckReport Report(Lines, N, !Key.isEmpty(), this);
    Report.exec();
}
