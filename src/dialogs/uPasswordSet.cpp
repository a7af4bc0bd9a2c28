// The set-password dialog: the new password typed twice, with the warning that none is recovered.
#include "dialogs/uPasswordSet.h"

#include "dialogs/DialogSeam.h"
#include "dialogs/PasswordEdit.h"
#include "dialogs/TextRules.h"
#include "translation/translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmPasswordSet* frmPasswordSet = nullptr;

// Clears frmPasswordSet only when it names this dialog, so destroying another instance leaves the
// pointer alone.
TfrmPasswordSet::~TfrmPasswordSet() {
    if (frmPasswordSet == this)
        frmPasswordSet = nullptr;
}

TfrmPasswordSet::TfrmPasswordSet(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmPasswordSet"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setWordWrap(true);
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Trailing alignment keeps each label against its field in either writing direction.
    Label1->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(227);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    Label2->setWordWrap(true);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button2 = new QPushButton(this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Enter is the window's (FormKeyPress), whichever control has the focus.
    Button2->setAutoDefault(false);
    Button1->setAutoDefault(false);
    // Both fields start masked; CheckBox1 unmasks them together.
    MaskWithStars(Edit1, true);
    MaskWithStars(Edit2, true);
    // A screen reader names each field by its label.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);

    auto* Layout = new QVBoxLayout(this);
    Layout->setSizeConstraint(QLayout::SetFixedSize);
    Layout->setContentsMargins(11, 9, 11, 9);
    Layout->addWidget(Label3);
    Layout->addWidget(Label4);
    auto* Grid = new QGridLayout;
    // Column 0 is at least 116 pixels wide for the labels; column 1 takes all extra width.
    Grid->setColumnMinimumWidth(0, 116);
    Grid->setColumnStretch(1, 1);
    Grid->addWidget(Label1, 0, 0);
    Grid->addWidget(Edit1, 0, 1);
    Grid->addWidget(Label2, 1, 0);
    Grid->addWidget(Edit2, 1, 1);
    Grid->addWidget(CheckBox1, 2, 1);
    Layout->addLayout(Grid);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Button2);
    Buttons->addWidget(Button1);
    Layout->addLayout(Buttons);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, CheckBox1);
    setTabOrder(CheckBox1, Button2);
    setTabOrder(Button2, Button1);

    connect(Button2, &QPushButton::clicked, this, &TfrmPasswordSet::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmPasswordSet::Button1Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TfrmPasswordSet::CheckBox1Click);
    // Key preview: the window sees Enter before the focused control does.
    for (QWidget* Child : findChildren<QWidget*>())
        Child->installEventFilter(this);
    // FormShow sets the texts now and runs again on every show, each time resetting Tag.
    FormShow();
}

void TfrmPasswordSet::ChangePassword(QString& strNewPassword) {
    // Tag is the outcome: 0 when cancelled, 1 once Button2Click accepts.
    Tag = 0;
    // Both fields start with the current value, so confirming unchanged keeps it; strNewPassword
    // is replaced only on OK, and then with the trimmed text.
    Edit1->setText(strNewPassword);
    Edit2->setText(strNewPassword);
    Edit1->setFocus();
    // exec() shows the dialog, and showEvent's FormShow puts Tag back to 0 before the user can
    // act.
    exec();
    if (Tag != 0)
        strNewPassword = TrimBlanks(Edit1->text());
}

void TfrmPasswordSet::showEvent(QShowEvent* Event) {
    FormShow();
    QDialog::showEvent(Event);
}

void TfrmPasswordSet::FormShow() {
    Tag = 0;
    setWindowTitle(QStringLiteral(" ") + Translate("Set Password"));
    Label1->setText(Translate("Password:"));
    Label2->setText(Translate("Confirm password"));
    CheckBox1->setText(Translate("Show password"));
    Button2->setText(Translate("OK"));
    Button1->setText(Translate("Cancel"));
    Label3->setText(Translate("Set password to protect the program from unauthorized access and to encrypt "
                              "selected files and folders."));
    // The way back, should the password be lost, is named where the warning is.
    Label4->setText(Translate("This password is the only key to everything you hide. The program cannot recover "
                              "it if it is lost.") +
                    QLatin1Char(' ') +
                    Translate("Make a recovery key under Tools > Recovery Key... to keep a way back in."));
}

void TfrmPasswordSet::Button2Click() {
    // Both are trimmed first, so " abc" and "abc " match and set "abc"; case is compared exactly
    // here, unlike the start-up password check.
    const QString A = TrimBlanks(Edit1->text());
    const QString B = TrimBlanks(Edit2->text());
    if (A != B) {
        ShowMessageBox(Translate("Passwords do not match."), TMsgKind::Error);
        return;
    }
    // A mismatch is reported before emptiness; past the equality check both are equal, so an
    // all-blank pair gets "Password is required.".
    if (A.isEmpty() || B.isEmpty()) {
        ShowMessageBox(Translate("Password is required."), TMsgKind::Error);
        return;
    }
    // Tag is set before accept() so ChangePassword reads 1 once exec returns.
    Tag = 1;
    accept();
}

void TfrmPasswordSet::Button1Click() {
    reject();
}

void TfrmPasswordSet::CheckBox1Click() {
    MaskWithStars(Edit1, !CheckBox1->isChecked());
    // Edit2 follows Edit1's state, not the box directly, so the two fields are always masked
    // alike.
    MaskWithStars(Edit2, IsMasked(Edit1));
}

bool TfrmPasswordSet::FormKeyPress(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // Enter runs the OK check from any control, the checkbox and Cancel button included; on a
        // mismatch or empty password the dialog stays open.
        Button2Click();
        return true;
    }
    // Escape is Cancel, as in every dialog that has one: nothing is set.
    if (Event->key() == Qt::Key_Escape) {
        Button1Click();
        return true;
    }
    return false;
}

bool TfrmPasswordSet::eventFilter(QObject* Watched, QEvent* Event) {
    // Key presses from every child reach FormKeyPress first; keys it does not take, such as
    // letters and Tab, go on to the control as usual.
    if (Event->type() == QEvent::KeyPress && FormKeyPress(static_cast<QKeyEvent*>(Event)))
        return true;
    return QDialog::eventFilter(Watched, Event);
}

void TfrmPasswordSet::keyPressEvent(QKeyEvent* Event) {
    // When the dialog itself has the key, Enter and Escape are handled here instead of QDialog's
    // own default and escape handling.
    if (!FormKeyPress(Event))
        QDialog::keyPressEvent(Event);
}
