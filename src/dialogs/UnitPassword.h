// The enter-password dialog, a window of its own.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The enter-password dialog: one attempt to type the application password at start-up.
class TfrmPassword : public QDialog {
    Q_OBJECT

public:
    // True when the user confirmed and the typed text equals AExpectedPassword, A–Z and a–z
    // compared alike, untrimmed. A mismatch shows "Invalid password." first; Cancel, Escape in the
    // field and the close box give false silently.
    static bool Execute(const QString& AExpectedPassword);
    // The same with "Forgot password?" offered: the recovery key typed in place of the password is
    // taken when KeyOpens accepts it, and comes back in RecoveryKey (in its canonical form). A text
    // that is no recovery key, or one KeyOpens refuses, is said so and gives false.
    static bool Execute(const QString& AExpectedPassword, const std::function<bool(const QString&)>& KeyOpens,
                        QString& RecoveryKey);

    explicit TfrmPassword(QWidget* Parent = nullptr);

    QLabel* lblPrompt;
    QLineEdit* edtPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnForgot; // shown only where a recovery key may be taken

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    static constexpr int ForgotResult = 2;
    void FormCreate();
    bool edtPasswordKeyPress(QKeyEvent* Event);
};
