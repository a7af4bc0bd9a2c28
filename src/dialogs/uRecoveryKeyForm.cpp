// The recovery-key dialog and the sheets a user keeps the key on.
#include "dialogs/uRecoveryKeyForm.h"

#include "crypto/uSecurityUtils.h"
#include "dialogs/DialogSeam.h"
#include "dialogs/TextRules.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformFiles.h"
#include "translation/translation.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Milliseconds, 60 s by default, shared by every dialog. It is read when Copy is clicked, so a
// change affects later copies only, not a timer that is already running.
int GClipboardClearDelay = 60 * 1000;

// The system fixed-width font, so every character of the key takes the same width. Used at 20
// points in the dialog, 14 in the confirmation field and 18 on the PDF sheet.
QFont KeyFont(int PointSize) {
    QFont Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Font.setStyleHint(QFont::Monospace);
    Font.setPointSize(PointSize);
    Font.setBold(true);
    return Font;
}

// section(..., -1) gives the text after the last '-', e.g. "ABCD-EFGH-JKLM" gives "JKLM". A key
// without any '-' gives the whole key.
QString LastGroup(const QString& Key) {
    return Key.section(QLatin1Char('-'), -1);
}

// A sheet is written to a private name beside its target, owner-only whatever the umask, and named
// only once whole: a half-written key on disk would be worse than none.
class TPrivateSheet {
public:
    // QSaveFile writes to a temporary file beside Path. fchmod on the open handle makes it 0600
    // before any byte is written, whatever the umask. Either failure throws with Qt's error text.
    // If the object goes without Commit, QSaveFile discards the temporary, so Path is left as it
    // was.
    explicit TPrivateSheet(const QString& Path) : FFile(Path) {
        if (!FFile.open(QIODevice::WriteOnly) || ::fchmod(FFile.handle(), 0600) != 0)
            throw EKelvarnError(QStringLiteral("Cannot write file \"%1\". %2").arg(Path, FFile.errorString()));
    }
    // The stream a writer fills; nothing appears under the target name until Commit.
    QIODevice& Device() { return FFile; }
    // commit() renames the finished temporary onto the target path and throws on failure. Any
    // exception thrown before this point leaves no sheet behind.
    void Commit() {
        if (!FFile.commit())
            throw EKelvarnError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(FFile.fileName(), FFile.errorString()));
    }

private:
    // The sheet's file: written to a temporary beside the target until Commit names it.
    QSaveFile FFile;
};

} // namespace

// Both writers pick lines by index: 0 title, 1 date, 2 key, 3 warning, 4 "To use it:", 5 and after
// the steps. Reordering or inserting lines means updating the blank-line indices in
// WriteRecoveryKeyText and the Draw calls in WriteRecoveryKeyPdf. The date is today's, in the
// current locale's long format.
QStringList RecoveryKeySheetLines(const QString& Key) {
    return {ApplicationTitle() + QStringLiteral(" \u2014 ") + Translate("Recovery Key"),
            Translate("Made on:") + QLatin1Char(' ') + QLocale().toString(QDate::currentDate(), QLocale::LongFormat),
            Key,
            Translate("Whoever holds this key opens every locker, without the password. Keep it somewhere safe, "
                      "away from this computer."),
            Translate("To use it:"),
            QStringLiteral("1. ") + Translate("If you forget your password, start the program and choose "
                                              "\"Forgot password?\". Type this key, then choose a new password."),
            QStringLiteral("2. ") + Translate("A locker on its own (for example from a backup) opens with this key "
                                              "through File > Import Locker..., or with kvlocker extract."),
            QStringLiteral("3. ") + Translate("kvlocker verify checks a locker with this key.")};
}

// A blank line follows the date, the key and the warning. The key and the warning therefore stand
// as their own paragraphs, while "To use it:" and its steps stay together.
void WriteRecoveryKeyText(const QString& Path, const QString& Key) {
    TPrivateSheet Sheet(Path);
    const QStringList Lines = RecoveryKeySheetLines(Key);
    QByteArray Bytes;
    for (int I = 0; I < Lines.size(); ++I) {
        Bytes += Lines.at(I).toUtf8() + '\n';
        if (I == 1 || I == 2 || I == 3)
            Bytes += '\n';
    }
    // A short write throws before Commit, so the temporary is discarded and no partial sheet is
    // named.
    if (Sheet.Device().write(Bytes) != Bytes.size())
        throw EKelvarnError(QStringLiteral("Cannot write file \"%1\".").arg(Path));
    // The buffer holds a copy of the key; it is wiped before the file is named.
    WipeBytes(Bytes);
    Sheet.Commit();
}

// The inner block ends the QPainter and QPdfWriter before Commit. The painter's end finishes the
// PDF into the device, so committing earlier would name an unfinished file.
void WriteRecoveryKeyPdf(const QString& Path, const QString& Key) {
    TPrivateSheet Sheet(Path);
    {
        QPdfWriter Pdf(&Sheet.Device());
        Pdf.setTitle(ApplicationTitle() + QStringLiteral(" \u2014 ") + Translate("Recovery Key"));
        Pdf.setCreator(ApplicationTitle());
        Pdf.setPageSize(QPageSize(QPageSize::A4));
        Pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        // At 300 dpi all gaps and pen widths below are in device pixels. For example, a gap of 120
        // is 0.4 inch, about 10 mm, and the pen of 6 is about 0.5 mm.
        Pdf.setResolution(300);
        QPainter Painter(&Pdf);
        const QStringList Lines = RecoveryKeySheetLines(Key);
        // The printable width inside the 20 mm margins, in device pixels.
        const int Width = Painter.viewport().width();
        const Qt::LayoutDirection Direction = QGuiApplication::layoutDirection();
        // Word-wrapped text, aligned to the leading side of the application's layout direction.
        const int Align = Qt::TextWordWrap | (Direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        int Y = 0;
        // Measures the wrapped text in a box tall enough never to cut it, draws it in a box of
        // exactly that height, then moves Y down by the height plus the After gap. Nothing starts
        // a new page.
        auto Draw = [&](const QString& Text, const QFont& Font, int Flags, int After) {
            Painter.setFont(Font);
            // Set on each call because the key frame switches the painter to left to right between
            // the calls.
            Painter.setLayoutDirection(Direction);
            const QRect Box = Painter.boundingRect(QRect(0, Y, Width, 100000), Flags, Text);
            Painter.drawText(QRect(0, Y, Width, Box.height()), Flags, Text);
            Y += Box.height() + After;
        };
        QFont Title = QApplication::font();
        Title.setPointSize(20);
        Title.setBold(true);
        QFont Body = QApplication::font();
        Body.setPointSize(12);
        Draw(Lines.at(0), Title, Align, 40);
        Draw(Lines.at(1), Body, Align, 120);
        // The key reads left to right in every language, centred in a frame that is easy to cut out.
        Painter.setLayoutDirection(Qt::LeftToRight);
        const QFont Mono = KeyFont(18);
        Painter.setFont(Mono);
        // Three lines of the key font, so the one-line key sits centred with about a line of space
        // above and below it inside the frame.
        const int KeyHeight = Painter.fontMetrics().height() * 3;
        Painter.setPen(QPen(Qt::black, 6));
        Painter.drawRect(QRect(0, Y, Width, KeyHeight));
        Painter.drawText(QRect(0, Y, Width, KeyHeight), Qt::AlignCenter, Lines.at(2));
        Y += KeyHeight + 120;
        Draw(Lines.at(3), Body, Align, 80);
        QFont Bold = Body;
        Bold.setBold(true);
        Draw(Lines.at(4), Bold, Align, 30);
        // The numbered steps, from index 5 to the end.
        for (int I = 5; I < Lines.size(); ++I)
            Draw(Lines.at(I), Body, Align, 30);
    }
    Sheet.Commit();
}

TfrmRecoveryKey::TfrmRecoveryKey(const QString& Key, bool Replacing, QWidget* Parent) : QDialog(Parent), FKey(Key) {
    setObjectName(QStringLiteral("frmRecoveryKey"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Translate("Recovery Key"));

    auto NewLabel = [this](const char* Name) {
        auto* Label = new QLabel(this);
        Label->setObjectName(QLatin1String(Name));
        Label->setWordWrap(true);
        return Label;
    };
    auto NewButton = [this](const char* Name) {
        auto* Button = new QPushButton(this);
        Button->setObjectName(QLatin1String(Name));
        // None of the buttons becomes the default, so Enter in the confirmation field does not
        // press Copy or Set Key by itself.
        Button->setAutoDefault(false);
        return Button;
    };
    lblWarning = NewLabel("lblWarning");
    lblWarning->setText(Translate("This is your recovery key. Whoever holds it opens every locker, without the "
                                  "password."));
    QFont Strong = lblWarning->font();
    Strong.setBold(true);
    lblWarning->setFont(Strong);
    lblReplacing = NewLabel("lblReplacing");
    lblReplacing->setText(Translate("It replaces your old key: once it is set and added, the old key opens none of "
                                    "the listed lockers."));
    lblReplacing->setVisible(Replacing);

    lblKey = new QLabel(this);
    lblKey->setObjectName(QStringLiteral("lblKey"));
    lblKey->setText(FKey);
    lblKey->setFont(KeyFont(20));
    lblKey->setAlignment(Qt::AlignCenter);
    // The key reads left to right in every language, as on the printed sheet.
    lblKey->setLayoutDirection(Qt::LeftToRight);
    // Selectable by mouse only, so it takes no keyboard focus and Tab passes over it.
    lblKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblKey->setFrameShape(QFrame::StyledPanel);
    lblKey->setMargin(12);
    lblKey->setAccessibleName(Translate("Recovery Key"));

    // Used is shared by every WithMnemonic call in this constructor, the buttons first and then
    // lblConfirm, so the call order decides which caption gets which letter.
    QString Used;
    auto Caption = [&Used](QPushButton* Button, const char* English) {
        Button->setText(WithMnemonic(Translate(QLatin1String(English)), QLatin1String(English), Used));
        Button->setAccessibleName(Translate(QLatin1String(English)));
    };
    btnCopy = NewButton("btnCopy");
    btnSaveText = NewButton("btnSaveText");
    btnSavePdf = NewButton("btnSavePdf");
    btnOK = NewButton("btnOK");
    btnCancel = NewButton("btnCancel");
    Caption(btnCopy, "Copy");
    Caption(btnSaveText, "Save as Text File...");
    Caption(btnSavePdf, "Save as PDF...");
    Caption(btnOK, "Set Key");
    Caption(btnCancel, "Cancel");

    lblKeep = NewLabel("lblKeep");
    lblKeep->setText(Translate("It is shown only now. Write it down, print it or save it, and keep it away from "
                               "this computer."));
    lblConfirm = NewLabel("lblConfirm");
    lblConfirm->setText(WithMnemonic(Translate("To confirm that you have kept it, type its last group:"),
                                     QStringLiteral("To confirm that you have kept it, type its last group:"), Used));
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    edtConfirm->setFont(KeyFont(14));
    // The field accepts at most four characters.
    edtConfirm->setMaxLength(4);
    edtConfirm->setLayoutDirection(Qt::LeftToRight);
    edtConfirm->setAccessibleName(Translate("To confirm that you have kept it, type its last group:"));
    // lblConfirm's mnemonic moves the focus to the confirmation field.
    lblConfirm->setBuddy(edtConfirm);
    // Set Key stays disabled until edtConfirmChanged finds a match.
    btnOK->setEnabled(false);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(18, 16, 18, 14);
    Layout->setSpacing(10);
    Layout->addWidget(lblWarning);
    Layout->addWidget(lblReplacing);
    Layout->addWidget(lblKey);
    auto* Keep = new QHBoxLayout;
    Keep->addWidget(btnCopy);
    Keep->addWidget(btnSaveText);
    Keep->addWidget(btnSavePdf);
    Keep->addStretch(1);
    Layout->addLayout(Keep);
    Layout->addWidget(lblKeep);
    Layout->addSpacing(6);
    Layout->addWidget(lblConfirm);
    Layout->addWidget(edtConfirm, 0, Qt::AlignLeading);
    Layout->addSpacing(6);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(btnOK);
    Buttons->addWidget(btnCancel);
    Layout->addLayout(Buttons);
    setMinimumWidth(560);

    // The ways to keep the key come first, then the confirmation, then the buttons that end the dialog.
    setTabOrder(btnCopy, btnSaveText);
    setTabOrder(btnSaveText, btnSavePdf);
    setTabOrder(btnSavePdf, edtConfirm);
    setTabOrder(edtConfirm, btnOK);
    setTabOrder(btnOK, btnCancel);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmRecoveryKey::btnCopyClick);
    connect(btnSaveText, &QPushButton::clicked, this, &TfrmRecoveryKey::btnSaveTextClick);
    connect(btnSavePdf, &QPushButton::clicked, this, &TfrmRecoveryKey::btnSavePdfClick);
    connect(edtConfirm, &QLineEdit::textChanged, this, &TfrmRecoveryKey::edtConfirmChanged);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The user starts in the confirmation field; the ways to keep the key are one Shift+Tab away.
    edtConfirm->setFocus();
}

// The dialog's own copy of the key is wiped when the dialog goes.
TfrmRecoveryKey::~TfrmRecoveryKey() {
    WipeString(FKey);
}

// Applies to every instance, and only to copies made after the call.
void TfrmRecoveryKey::SetClipboardClearDelay(int Milliseconds) {
    GClipboardClearDelay = Milliseconds;
}

// The timer's lambda captures only the SHA-256 of the key, never the key itself. Its context is
// qApp, so the clipboard is still cleared after the dialog has closed. Each click starts its own
// timer.
void TfrmRecoveryKey::btnCopyClick() {
    QGuiApplication::clipboard()->setText(FKey);
    // Only a clipboard that still holds the key is cleared: whatever the user copied since stays.
    const QByteArray Fingerprint = Sha256(FKey.toUtf8());
    QTimer::singleShot(GClipboardClearDelay, qApp, [Fingerprint] {
        QClipboard* Clipboard = QGuiApplication::clipboard();
        if (ConstantTimeEquals(Sha256(Clipboard->text().toUtf8()), Fingerprint))
            Clipboard->clear();
    });
}

// An empty path means the user cancelled the file dialog. A write error is shown in a message box
// and the dialog stays open, so the user can try another place.
void TfrmRecoveryKey::btnSaveTextClick() {
    const QString Path = ChooseSaveFile(Translate("Save as Text File..."), Translate("Text files (*.txt)"),
                                        Translate("Recovery Key") + QStringLiteral(".txt"));
    if (Path.isEmpty())
        return;
    try {
        WriteRecoveryKeyText(Path, FKey);
    } catch (const std::exception& Error) {
        ShowMessageBox(ErrorTextOf(Error), TMsgKind::Error);
    }
}

// The same as btnSaveTextClick, for the PDF sheet.
void TfrmRecoveryKey::btnSavePdfClick() {
    const QString Path = ChooseSaveFile(Translate("Save as PDF..."), Translate("PDF files (*.pdf)"),
                                        Translate("Recovery Key") + QStringLiteral(".pdf"));
    if (Path.isEmpty())
        return;
    try {
        WriteRecoveryKeyPdf(Path, FKey);
    } catch (const std::exception& Error) {
        ShowMessageBox(ErrorTextOf(Error), TMsgKind::Error);
    }
}

// Runs on every edit, so Set Key is enabled exactly while the trimmed input matches the key's last
// group under AsciiSameText. Editing a match away disables it again.
void TfrmRecoveryKey::edtConfirmChanged() {
    btnOK->setEnabled(AsciiSameText(TrimBlanks(edtConfirm->text()), LastGroup(FKey)));
}
