// The recovery-key dialog: a new key shown once, kept by the user, confirmed by its last group.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Shows a new recovery key once, with ways to keep it (clipboard, text file, printable PDF), and
// takes effect only when the user types back its last group: a key that was never written down
// must never be set. Accepted means the key may be set.
class TfrmRecoveryKey : public QDialog {
    Q_OBJECT

public:
    // Replacing: an older key exists, which the new one will take the place of in every listed locker.
    TfrmRecoveryKey(const QString& Key, bool Replacing, QWidget* Parent = nullptr);
    ~TfrmRecoveryKey() override;

    // How long the clipboard keeps a copied key before it is cleared (if it still holds it).
    static void SetClipboardClearDelay(int Milliseconds);

    QLabel* lblWarning;
    QLabel* lblReplacing;
    QLabel* lblKey;
    QPushButton* btnCopy;
    QPushButton* btnSaveText;
    QPushButton* btnSavePdf;
    QLabel* lblKeep;
    QLabel* lblConfirm;
    QLineEdit* edtConfirm;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void btnCopyClick();
    void btnSaveTextClick();
    void btnSavePdfClick();
    void edtConfirmChanged();

    QString FKey;
};

// The printable sheet's texts, in the current language: title, date line, warning, steps.
QStringList RecoveryKeySheetLines(const QString& Key);
// Writes the sheet as UTF-8 text, or as a one-page PDF, owner-only and atomically. Raise.
void WriteRecoveryKeyText(const QString& Path, const QString& Key);
void WriteRecoveryKeyPdf(const QString& Path, const QString& Key);
