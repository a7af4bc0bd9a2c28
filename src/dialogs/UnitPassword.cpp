// The enter-password dialog of the start-up: one attempt.
#include "dialogs/UnitPassword.h"

#include "crypto/uSecurityUtils.h"

#include "dialogs/DialogSeam.h"
#include "dialogs/PasswordEdit.h"
#include "dialogs/TextRules.h"
#include "translation/translation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmPassword::TfrmPassword(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmPassword"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setMinimumWidth(265);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnForgot = new QPushButton(this);
    btnForgot->setObjectName(QStringLiteral("btnForgot"));
    // Forgot is not auto-default either, so Enter never lands on it; it stays hidden unless the
    // recovery overload shows it.
    btnForgot->setAutoDefault(false);
    btnForgot->setVisible(false);
    // Enter and Escape belong to the password field alone, not to whichever button has the focus.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    auto* Layout = new QVBoxLayout(this);
    // SetFixedSize holds the window at its layout's size hint, so showing Forgot grows the window
    // instead of squeezing the other controls.
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Layout->setContentsMargins(16, 16, 16, 14);
    Layout->setSpacing(10);
    Layout->addWidget(lblPrompt);
    Layout->addWidget(edtPassword);
    Layout->addSpacing(6);
    auto* Buttons = new QHBoxLayout;
    Buttons->addWidget(btnForgot);
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    Layout->addLayout(Buttons);
    // Tab runs from the field through OK and Cancel to Forgot, which comes last.
    setTabOrder(edtPassword, btnOK);
    setTabOrder(btnOK, btnCancel);
    setTabOrder(btnCancel, btnForgot);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // done(2) ends exec() with a code apart from Accepted (1) and Rejected (0); the recovery
    // overload reads it as the Forgot path.
    connect(btnForgot, &QPushButton::clicked, this, [this] { done(ForgotResult); });
    // The filter lets edtPasswordKeyPress see Enter and Escape before the line edit handles them.
    edtPassword->installEventFilter(this);
    FormCreate();
}

void TfrmPassword::FormCreate() {
    MaskWithStars(edtPassword, true);
    setWindowTitle(Translate("Enter Password"));
    lblPrompt->setText(Translate("Please enter the application password:"));
    btnOK->setText(Translate("OK"));
    btnCancel->setText(Translate("Cancel"));
    // Used starts with O and C, so the accelerator skips those letters; the English caption is
    // marked at its first letter, as "&Forgot password?".
    QString Used = QStringLiteral("OC");
    btnForgot->setText(WithMnemonic(Translate("Forgot password?"), QStringLiteral("Forgot password?"), Used));
    // The accessible name is the plain translation, without the "&" WithMnemonic may insert.
    btnForgot->setAccessibleName(Translate("Forgot password?"));
}

bool TfrmPassword::Execute(const QString& AExpectedPassword) {
    // A fresh dialog on the stack for each call, destroyed when Execute returns.
    TfrmPassword Dialog;
    Dialog.edtPassword->clear();
    Dialog.edtPassword->setFocus();
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    // A–Z match a–z, and nothing is trimmed: "ABC" opens against "abc", but " abc" does not.
    if (AsciiSameText(Dialog.edtPassword->text(), AExpectedPassword))
        return true;
    ShowMessageBox(Translate("Invalid password."), TMsgKind::Error);
    return false;
}

bool TfrmPassword::Execute(const QString& AExpectedPassword, const std::function<bool(const QString&)>& KeyOpens,
                           QString& RecoveryKey) {
    int Result = QDialog::Rejected;
    QString Typed;
    {
        TfrmPassword Dialog;
        Dialog.btnForgot->setVisible(true);
        Dialog.edtPassword->clear();
        Dialog.edtPassword->setFocus();
        Result = Dialog.exec();
        Typed = Dialog.edtPassword->text();
    }
    if (Result == QDialog::Accepted) {
        if (AsciiSameText(Typed, AExpectedPassword))
            return true;
        ShowMessageBox(Translate("Invalid password."), TMsgKind::Error);
        return false;
    }
    // Cancel, Escape and the close box give Rejected and end here silently; only ForgotResult goes
    // on to the recovery key.
    if (Result != ForgotResult)
        return false;
    QString Key;
    // 440 pixels of field width leave room for the whole key to be seen.
    if (!InputBox(Translate("Recovery Key"), Translate("Enter your recovery key:"), Key, false, 440))
        return false;
    // An empty optional means the text is no recovery key; either way the raw Key is wiped right
    // after.
    const std::optional<QString> Canonical = CanonicalRecoveryCode(Key);
    WipeString(Key);
    if (!Canonical) {
        ShowMessageBox(Translate("This is not a recovery key: it has 32 letters and digits, in groups of four."),
                       TMsgKind::Error);
        return false;
    }
    // KeyOpens sees only the canonical form, and RecoveryKey is set only once it accepts, so every
    // false return leaves RecoveryKey as the caller passed it.
    if (!KeyOpens(*Canonical)) {
        ShowMessageBox(Translate("This recovery key opens none of the listed lockers."), TMsgKind::Error);
        return false;
    }
    RecoveryKey = *Canonical;
    return true;
}

bool TfrmPassword::eventFilter(QObject* Watched, QEvent* Event) {
    // Only key presses on the field are intercepted; edtPasswordKeyPress returns false for other
    // keys, so typing still reaches the field.
    if (Watched == edtPassword && Event->type() == QEvent::KeyPress)
        return edtPasswordKeyPress(static_cast<QKeyEvent*>(Event));
    return QDialog::eventFilter(Watched, Event);
}

bool TfrmPassword::edtPasswordKeyPress(QKeyEvent* Event) {
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // click() emits clicked as a mouse press would, so Enter accepts the dialog and Escape
        // rejects it.
        btnOK->click();
        return true;
    case Qt::Key_Escape:
        btnCancel->click();
        return true;
    default:
        return false;
    }
}

void TfrmPassword::keyPressEvent(QKeyEvent* Event) {
    // Outside the password field Enter and Escape do nothing (QDialog would accept or reject).
    QWidget::keyPressEvent(Event);
}
