// The four batch commands, the busy state with its progress display, and Stop.
#include "dialogs/DialogSeam.h"
#include "dialogs/TextRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "translation/translation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// The bar runs from 0 to 1000, so ReportProgress shows progress in steps of a tenth of a percent.
constexpr int BarMaximum = 1000;
// Lets the event loop run on this thread while a batch works, so the bar and label redraw and a
// click on Stop reaches btnStopClick between reports.
void ProcessMessages() {
    QCoreApplication::processEvents();
}

} // namespace

// N becomes the counter's total. An earlier stop request is cleared so it cannot cut short the new
// run. The busy cursor pushed here is popped only in EndBusy, so each BeginBusy needs exactly one
// EndBusy.
void TfrmMain::BeginBusy(int N) {
    FBusy = true;
    FStopRequested = false;
    FTotalItems = N;
    FCurrentItemIndex = 0;
    ProgressBar1->setEnabled(true);
    ProgressBar1->setVisible(true);
    lblStatus->setEnabled(true);
    btnStop->setEnabled(true);
    ProgressBar1->setRange(0, BarMaximum);
    ProgressBar1->setValue(0);
    UpdateProgressText();
    UpdateButtons();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ProcessMessages();
}

void TfrmMain::EndBusy() {
    FBusy = false;
    FStopRequested = false;
    FCurrentItemIndex = 0;
    FTotalItems = 0;
    ProgressBar1->setValue(0);
    ProgressBar1->setEnabled(false);
    ProgressBar1->setVisible(false);
    lblStatus->setEnabled(false);
    btnStop->setEnabled(false);
    QApplication::restoreOverrideCursor();
    UpdateButtons();
    ProcessMessages();
    // A close asked for while busy waits until no work scope is open; it is queued rather than
    // called, so it runs after the current handler has returned.
    if (FCloseWhenIdle && FWorkDepth == 0)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMain::UpdateProgressText() {
    // With no total the label is blank; otherwise it reads "current/total", for example "2/5".
    if (FTotalItems <= 0)
        lblStatus->setText(QString());
    else
        lblStatus->setText(QString::asprintf("%d/%d", FCurrentItemIndex, FTotalItems));
    UpdateProgressName();
}

void TfrmMain::UpdateProgressName() {
    // A screen reader hears the counter and the item with the bar, as the eye sees them beside it.
    QString Name = Translate("Progress");
    if (FTotalItems > 0)
        Name += QLatin1Char(' ') + lblStatus->text() + QLatin1Char(' ') + FCurrentItemPath;
    ProgressBar1->setAccessibleName(Name);
}

// The item path is not used here; FCurrentItemPath, set by the batch, names the item instead. The
// bar value is round(Done / Total * maximum): for example, Done 3 of Total 8 gives 375. A Total of
// 0 leaves the bar at 0.
void TfrmMain::ReportProgress(const QString& /*ItemPath*/, int64_t Done, int64_t Total) {
    // The engine reports no more often than its throttle lets it, so each report is drawn and the
    // events (Stop among them) are handled.
    double Value = 0;
    if (Total > 0)
        Value = std::nearbyint(static_cast<double>(Done) / static_cast<double>(Total) * ProgressBar1->maximum());
    // Keeps a Done beyond Total, or a negative one, inside the bar's range.
    Value = std::clamp(Value, 0.0, static_cast<double>(BarMaximum));
    ProgressBar1->setValue(static_cast<int>(Value));
    UpdateProgressText();
    ProcessMessages();
}

bool TfrmMain::IsStopRequested() const {
    return FStopRequested;
}

// A cancellation caused by closing the window is recognised only by its message text, so it must
// match the translated cancel text exactly.
bool TfrmMain::StoppedByClose(const QString& ErrorText) const {
    return FCloseWhenIdle && ErrorText == Translate("Operation cancelled by user.");
}

// Only records the request; the running work sees it through IsStopRequested, and the batch loop
// sees it before its next item. Stop is disabled so that it cannot be asked for twice.
void TfrmMain::btnStopClick() {
    if (!FBusy)
        return;
    FStopRequested = true;
    btnStop->setEnabled(false);
    if (FTotalItems > 0)
        lblStatus->setText(
            QString::asprintf(Translate("%d/%d stopping...").toUtf8().constData(), FCurrentItemIndex, FTotalItems));
    else
        lblStatus->setText(Translate("Stopping..."));
    ProcessMessages();
}

// Rows are handled in order and counted from 1. A stop takes effect before the next row, so the
// row already started runs to its end.
void TfrmMain::RunBatch(const QList<QTreeWidgetItem*>& Rows, bool Hide) {
    if (Rows.isEmpty())
        return;
    const int N = static_cast<int>(Rows.size());
    BeginBusy(N);
    for (int I = 1; I <= N; ++I) {
        if (FStopRequested)
            break;
        FCurrentItemIndex = I;
        UpdateProgressText();
        ProgressBar1->setValue(0);
        QTreeWidgetItem* Row = Rows.at(I - 1);
        const QString Path = Row->text(0);
        FCurrentItemPath = Path;
        UpdateProgressText();
        try {
            // The row's status is refreshed first, so it is compared with the present state rather
            // than the one shown when the batch began.
            UpdateItemStatus(Row);
            const QString Wanted = Hide ? Translate("Visible") : Translate("Encrypted & Hidden");
            // Both there: hiding would have to choose between them, which only an unhide asks.
            if (Hide && Row->data(1, Qt::UserRole).toString() == QLatin1String("both"))
                throw EKelvarnError(Translate("The item and its locker both exist, so nothing was hidden. Unhide it "
                                              "to choose which to keep, or remove the old locker."));
            // Only rows in the opposite state are acted on; for example, hiding touches only a row
            // that reads "Visible". Any other row is passed over silently.
            if (AsciiSameText(Row->text(1), Wanted)) {
                QString ErrorText;
                const bool Done = Hide ? HidePathIntoLocker(Path, ErrorText) : RestorePathFromLocker(Path, ErrorText);
                if (!Done)
                    throw EKelvarnError(ErrorText);
            }
        } catch (const std::exception& Error) {
            // A stop caused by a close is silent. Any other error is shown, and the batch goes on
            // with the next row.
            if (StoppedByClose(ErrorTextOf(Error)))
                continue;
            const QString Prefix = Hide ? Translate("Error hiding: ") : Translate("Error unhiding: ");
            ShowMessageBox(Prefix + Path + QStringLiteral("\r\n") + ErrorTextOf(Error), TMsgKind::Error);
        }
    }
    EndBusy();
    RefreshStatuses();
    SaveFormState();
}

void TfrmMain::btnEncryptAndHideSelectedClick() {
    RunBatch(ListViewPaths->selectedItems(), true);
}

void TfrmMain::btnEncryptAndHideAllClick() {
    QList<QTreeWidgetItem*> Rows;
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        Rows.append(ListViewPaths->topLevelItem(I));
    RunBatch(Rows, true);
}

void TfrmMain::btnDecryptAndUnhideSelectedClick() {
    RunBatch(ListViewPaths->selectedItems(), false);
}

void TfrmMain::btnDecryptAndUnhideAllClick() {
    QList<QTreeWidgetItem*> Rows;
    for (int I = 0; I < ListViewPaths->topLevelItemCount(); ++I)
        Rows.append(ListViewPaths->topLevelItem(I));
    RunBatch(Rows, false);
}
