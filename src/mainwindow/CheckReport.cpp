// The Check Lockers list.
#include "mainwindow/CheckReport.h"
#include "mainwindow/PathDelegate.h"

#include "dialogs/TextRules.h"
#include "translation/translation.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Each of the four verdicts gets its own translated text. A value outside the switch falls through
// to an empty string, which leaves the Result cell blank.
QString CheckVerdictText(const TLockerCheck& Check) {
    switch (Check.Verdict) {
    case TLockerVerdict::Sound:
        return Translate("Sound");
    case TLockerVerdict::DamagedOrWrongPassword:
        // The format cannot tell a damaged locker from one under another password: both are said.
        return Translate("Damaged, or it does not open with the current password");
    case TLockerVerdict::Missing:
        return Translate("Missing: neither the item nor its locker is there");
    case TLockerVerdict::OriginalInPlainView:
        return Translate("The original is in plain view beside its locker");
    }
    return QString();
}

// A key result has three states. No value means no key was tried and the cell stays empty; true
// and false each get their own text.
QString CheckKeyText(const TLockerCheck& Check) {
    if (!Check.KeyOpens.has_value())
        return QString();
    return *Check.KeyOpens ? Translate("Opens with the recovery key")
                           : Translate("Does not open with the recovery key");
}

// Lines holds the checked lockers in the order they were checked, and Total is how many were meant
// to be checked. Lines shorter than Total is read as a stopped run. WithKey adds a third column
// for the recovery key result.
TfrmCheckReport::TfrmCheckReport(const QList<QPair<QString, TLockerCheck>>& Lines, int Total, bool WithKey,
                                 QWidget* Parent)
    : QDialog(Parent) {
    setObjectName(QStringLiteral("frmCheckReport"));
    setWindowTitle(Translate("Check Lockers"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Counts verdicts only, so a Sound locker that the recovery key fails to open still counts as
    // sound in the summary, even though its row is marked red below.
    int Sound = 0;
    for (const auto& Line : Lines)
        Sound += Line.second.Verdict == TLockerVerdict::Sound ? 1 : 0;
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    // The first count is out of the lockers checked, not out of Total. For example, 7 checked of
    // 10 with 5 sound reads "5 of 7 lockers are sound. Stopped: 7 of 10 lockers were checked." The
    // translated text is used as a printf format, so each translation must keep both %d in the
    // same order.
    QString Summary =
        QString::asprintf(Translate("%d of %d lockers are sound.").toUtf8().constData(), Sound, int(Lines.size()));
    if (Lines.size() < Total)
        Summary += QLatin1Char(' ') +
                   QString::asprintf(Translate("Stopped: %d of %d lockers were checked.").toUtf8().constData(),
                                     int(Lines.size()), Total);
    lblSummary->setText(Summary);

    ListResults = new QTreeWidget(this);
    ListResults->setObjectName(QStringLiteral("ListResults"));
    ListResults->setRootIsDecorated(false);
    ListResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListResults->setAccessibleName(Translate("Check Lockers"));
    ListResults->setAllColumnsShowFocus(true);
    // The path column reads left to right even under a right-to-left layout.
    ListResults->setItemDelegateForColumn(0, new TPathDelegate(ListResults));
    ListResults->setTextElideMode(Qt::ElideMiddle);
    // There are two columns, or three when a key was tried. The row loop below and the resize loop
    // both go by this count.
    QStringList Headers = {Translate("Path"), Translate("Result")};
    if (WithKey)
        Headers.append(Translate("Recovery Key"));
    ListResults->setColumnCount(static_cast<int>(Headers.size()));
    ListResults->setHeaderLabels(Headers);
    for (const auto& [Path, Check] : Lines) {
        auto* Row = new QTreeWidgetItem(ListResults);
        Row->setText(0, Path);
        Row->setText(1, CheckVerdictText(Check));
        if (WithKey)
            Row->setText(2, CheckKeyText(Check));
        // The reader's reason, for a locker that did not check out.
        if (!Check.Text.isEmpty())
            Row->setToolTip(1, Check.Text);
        // A row is marked when its verdict is anything but Sound, or when the key was tried and
        // did not open it. A locker with no key result is judged on its verdict alone.
        const bool Bad = Check.Verdict != TLockerVerdict::Sound || (Check.KeyOpens.has_value() && !*Check.KeyOpens);
        if (Bad)
            for (int Column = 0; Column < ListResults->columnCount(); ++Column)
                Row->setForeground(Column, QColor(0xB0, 0x20, 0x20));
    }
    // The path takes the spare width, and every other column is as wide as its longest text.
    ListResults->header()->setStretchLastSection(false);
    ListResults->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int Column = 1; Column < ListResults->columnCount(); ++Column)
        ListResults->header()->setSectionResizeMode(Column, QHeaderView::ResizeToContents);

    QString Used;
    btnClose = new QPushButton(WithMnemonic(Translate("Close"), QStringLiteral("Close"), Used), this);
    btnClose->setAccessibleName(Translate("Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Close is the default button, so Enter closes the report. Closing through it is an accept.
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(lblSummary);
    Layout->addWidget(ListResults, 1);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnClose);
    Layout->addLayout(Buttons);
    resize(820, 360);
    // Focus starts in the results, so a keyboard user can read the rows at once.
    ListResults->setFocus();
}
