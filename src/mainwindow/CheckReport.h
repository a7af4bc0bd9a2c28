// The list that Check Lockers ends with: one line per locker, what was found.
#pragma once

#include "workflow/uWorkflow.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// Texts of one line of the list, in the current language.
QString CheckVerdictText(const TLockerCheck& Check);
// Empty when no key was tried.
QString CheckKeyText(const TLockerCheck& Check);

// One row per checked locker: its path, the verdict, and with a recovery key set, whether the key
// opens it. Checked counts the rows that were checked of Total (fewer after a Stop).
class TfrmCheckReport : public QDialog {
    Q_OBJECT

public:
    TfrmCheckReport(const QList<QPair<QString, TLockerCheck>>& Lines, int Total, bool WithKey,
                    QWidget* Parent = nullptr);

    QLabel* lblSummary;
    QTreeWidget* ListResults;
    QPushButton* btnClose;
};
