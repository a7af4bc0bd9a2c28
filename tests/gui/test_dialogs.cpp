// The password dialogs and message boxes, driven with real key presses.
#include "GuiTestSupport.h"
#include "dialogs/TextRules.h"
#include "dialogs/UnitPassword.h"
#include "dialogs/uPasswordSet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QtTest>

namespace {

// Where passwordGate ends the password dialog; the data rows hold it as an int, because the column
// is int, and passwordGate casts it back.
enum class TLeave { OkButton, EnterKey, EscapeKey, CancelButton, CloseBox };

} // namespace

// Each test builds a TGuiFixture first. A modal dialog is answered by a callback queued with
// TModalDriver::Then: in setPasswordKeysAndMemory the second callback handles the second showing,
// and Driver.Pending() of 0 confirms that every queued callback ran.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // In a right-to-left layout every line of a box keeps to the right, a Latin one too.
    void rightToLeftBoxAlignsEveryLineRight() {
        TGuiFixture Fixture;
        // Set before MakeMessageBox, so the box is built under the right-to-left direction.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // Two lines split by CRLF, the first in Latin letters; the check is that this line does
        // not fall back to left alignment.
        const std::unique_ptr<QMessageBox> Box =
            MakeMessageBox(QStringLiteral("NVL Kelvarn\r\n\u0627\u0644\u0625\u0635\u062F\u0627\u0631: 2.3"),
                           TMsgKind::Information, TMsgButtons::OK);
        // "qt_msgbox_label" is the object name QMessageBox gives its text label; QVERIFY ends the
        // test cleanly if it is absent.
        const auto* Label = Box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(Label);
        // The mask keeps only the horizontal flags and AlignAbsolute. Without AlignAbsolute, Qt
        // swaps left and right under a right-to-left layout, so the test demands an absolute right
        // alignment that no direction can flip.
        QCOMPARE(Label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
                 Qt::AlignRight | Qt::AlignAbsolute);
    }

    // AsciiSameText ignores case for ASCII letters only: "café" and "CAFÉ" differ at the é,
    // "straße" is not matched to "STRASSE" because ß is not expanded, a trailing space makes
    // strings unequal, and two empty strings are the same.
    void textRules_data() {
        QTest::addColumn<QString>("A");
        QTest::addColumn<QString>("B");
        QTest::addColumn<bool>("Same");
        QTest::newRow("ascii case") << "Secret-Pass9"
                                    << "sECRET-pASS9" << true;
        QTest::newRow("accented case differs") << "café"
                                               << "CAFÉ" << false;
        QTest::newRow("german sharp s") << "straße"
                                        << "STRASSE" << false;
        QTest::newRow("length") << "abc"
                                << "abc " << false;
        QTest::newRow("empty") << ""
                               << "" << true;
    }
    void textRules() {
        QFETCH(QString, A);
        QFETCH(QString, B);
        QFETCH(bool, Same);
        // Each pair is checked in both orders, so the comparison must be symmetric.
        QCOMPARE(AsciiSameText(A, B), Same);
        QCOMPARE(AsciiSameText(B, A), Same);
    }

    // In a right-to-left message each path is isolated as left-to-right text; otherwise nothing changes.
    void pathsAreIsolated_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<int>("Direction");
        QTest::addColumn<QString>("Expected");
        // U+2066 opens a left-to-right isolate and U+2069 closes it.
        const QString L(QChar(0x2066)), P(QChar(0x2069));
        // Under left-to-right the text comes back untouched even though it holds a path.
        QTest::newRow("ltr unchanged") << "Error hiding: /data/big.bin\r\nreason" << int(Qt::LeftToRight)
                                       << "Error hiding: /data/big.bin\r\nreason";
        // The path runs from its leading slash to the line break; the CRLF and "reason" stay
        // outside the isolate.
        QTest::newRow("path after text") << "x: /data/big.bin\r\nreason" << int(Qt::RightToLeft)
                                         << "x: " + L + "/data/big.bin" + P + "\r\nreason";
        // Spaces inside a path do not end it; with no line break after it, the isolate runs to the
        // end of the text.
        QTest::newRow("path alone, with spaces")
            << "a\r\n/d a t a/f" << int(Qt::RightToLeft) << "a\r\n" + L + "/d a t a/f" + P;
        // A slash inside a word does not start a path, so nothing is wrapped even in
        // right-to-left.
        QTest::newRow("slash inside a word") << "and/or" << int(Qt::RightToLeft) << "and/or";
    }
    void pathsAreIsolated() {
        QFETCH(QString, Text);
        QFETCH(int, Direction);
        QFETCH(QString, Expected);
        // Direction travels as an int in the data rows and is cast back to Qt::LayoutDirection
        // here.
        QCOMPARE(IsolatePaths(Text, Qt::LayoutDirection(Direction)), Expected);
    }

    void trimRemovesOnlyUpToSpace() {
        // Every character up to and including space is cut from both ends: tab, CR, LF and \x01
        // go, and the inner space stays.
        QCOMPARE(TrimBlanks(QStringLiteral(" \t\r\npass word\x01 ")), QStringLiteral("pass word"));
        // A non-breaking space is text, not a blank.
        QCOMPARE(TrimBlanks(QStringLiteral("\u00A0pw\u00A0")), QStringLiteral("\u00A0pw\u00A0"));
        // Input made only of blanks becomes an empty QString.
        QCOMPARE(TrimBlanks(QStringLiteral("   ")), QString());
    }

    // Stored is the password Execute checks against, Accepted is Execute's result, and
    // InvalidShown says whether "Invalid password." was shown. ASCII case is ignored, but
    // non-ASCII case and a trailing space are refused, since nothing is trimmed. Escape, Cancel
    // and the close box refuse without any message.
    void passwordGate_data() {
        QTest::addColumn<QString>("Stored");
        QTest::addColumn<QString>("Typed");
        QTest::addColumn<int>("Leave");
        QTest::addColumn<bool>("Accepted");
        QTest::addColumn<bool>("InvalidShown");
        const int Ok = int(TLeave::OkButton);
        QTest::newRow("exact") << "Paßwort1"
                               << "Paßwort1" << Ok << true << false;
        QTest::newRow("ascii case accepted") << "Secret"
                                             << "sEcReT" << Ok << true << false;
        QTest::newRow("non-ascii case refused") << "Ärger"
                                                << "ärger" << Ok << false << true;
        QTest::newRow("trailing space refused") << "Secret"
                                                << "Secret " << Ok << false << true;
        QTest::newRow("wrong") << "Secret"
                               << "Secre" << Ok << false << true;
        QTest::newRow("enter in the field") << "Secret"
                                            << "secret" << int(TLeave::EnterKey) << true << false;
        QTest::newRow("escape in the field") << "Secret"
                                             << "Secret" << int(TLeave::EscapeKey) << false << false;
        QTest::newRow("cancel") << "Secret"
                                << "Secret" << int(TLeave::CancelButton) << false << false;
        QTest::newRow("close box") << "Secret"
                                   << "Secret" << int(TLeave::CloseBox) << false << false;
    }
    void passwordGate() {
        QFETCH(QString, Stored);
        QFETCH(QString, Typed);
        QFETCH(int, Leave);
        QFETCH(bool, Accepted);
        QFETCH(bool, InvalidShown);
        TGuiFixture Fixture;
        TModalDriver Driver;
        // The callback runs once the password dialog is shown modally by Execute.
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmPassword*>(W);
            QVERIFY(Dialog);
            QCOMPARE(Dialog->windowTitle(), QStringLiteral("Enter Password"));
            // The field must start masked and empty on each showing.
            QCOMPARE(Dialog->edtPassword->echoMode(), QLineEdit::Password);
            QVERIFY(Dialog->edtPassword->text().isEmpty());
            Dialog->edtPassword->insert(Typed); // keyClicks types ASCII only
            switch (TLeave(Leave)) {
            case TLeave::OkButton:
                Dialog->btnOK->click();
                break;
            case TLeave::EnterKey:
                // Return in the field accepts, as OK does: the row accepts "secret" against
                // "Secret".
                QTest::keyClick(Dialog->edtPassword, Qt::Key_Return);
                break;
            case TLeave::EscapeKey:
                QTest::keyClick(Dialog->edtPassword, Qt::Key_Escape);
                break;
            case TLeave::CancelButton:
                Dialog->btnCancel->click();
                break;
            case TLeave::CloseBox:
                // close() takes the same path as the window's close box.
                Dialog->close();
                break;
            }
        });
        QCOMPARE(TfrmPassword::Execute(Stored), Accepted);
        // Zero pending callbacks means the dialog was in fact shown and answered.
        QCOMPARE(Driver.Pending(), 0);
        // Only a refused password shows a box, and then exactly one; leaving by Escape, Cancel or
        // close shows none.
        QCOMPARE(ShownTexts(), InvalidShown ? QStringList{QStringLiteral("Invalid password.")} : QStringList());
        if (InvalidShown)
            QCOMPARE(DialogSeam::Shown().first().Kind, TMsgKind::Error);
    }

    // Escape while OK has focus does not cancel: the dialog stays, and OK then accepts "pw"
    // against "PW" under the ASCII case rule.
    void escapeOutsideTheFieldDoesNothing() {
        TGuiFixture Fixture;
        TModalDriver Driver;
        Driver.Then([](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmPassword*>(W);
            QTest::keyClicks(Dialog->edtPassword, QStringLiteral("pw"));
            Dialog->btnOK->setFocus();
            // The key goes to btnOK, not to the field, which is what makes Escape inert here.
            QTest::keyClick(Dialog->btnOK, Qt::Key_Escape);
            QVERIFY(Dialog->isVisible());
            Dialog->btnOK->click();
        });
        // A true result also shows that the stray Escape kept the typed text.
        QVERIFY(TfrmPassword::Execute(QStringLiteral("PW")));
    }

    // Message is the one box expected, if any; Result is the value ChangePassword leaves, empty
    // meaning "old" stays. Blanks at both ends are trimmed before comparing, so "  pass\t" and
    // "pass   " match and give "pass". Input that is blank after trimming gets "Password is
    // required." rather than a mismatch.
    void setPassword_data() {
        QTest::addColumn<QString>("First");
        QTest::addColumn<QString>("Second");
        QTest::addColumn<QString>("Message");
        QTest::addColumn<QString>("Result");
        QTest::newRow("match") << "n3w pass"
                               << "n3w pass"
                               << ""
                               << "n3w pass";
        QTest::newRow("trailing blanks differ") << "  pass\t"
                                                << "pass   "
                                                << ""
                                                << "pass";
        QTest::newRow("case differs") << "Pass"
                                      << "pass"
                                      << "Passwords do not match."
                                      << "";
        QTest::newRow("one empty") << "pass"
                                   << ""
                                   << "Passwords do not match."
                                   << "";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Password is required."
                                    << "";
        QTest::newRow("both blank") << "   "
                                    << " "
                                    << "Password is required."
                                    << "";
    }
    void setPassword() {
        QFETCH(QString, First);
        QFETCH(QString, Second);
        QFETCH(QString, Message);
        QFETCH(QString, Result);
        TGuiFixture Fixture;
        // One dialog object on the stack; ChangePassword shows it modally and the callback below
        // answers it.
        TfrmPasswordSet Dialog;
        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            // The modal window must be this very dialog and not a new one.
            QCOMPARE(W, &Dialog);
            QCOMPARE(Dialog.windowTitle(), QStringLiteral(" Set Password"));
            // ChangePassword loads the incoming Value into Edit1 before showing.
            QCOMPARE(Dialog.Edit1->text(), QStringLiteral("old"));
            Dialog.Edit1->setText(First);
            Dialog.Edit2->setText(Second);
            // Button2 commits; a refused entry leaves the dialog open, hence the Cancel click that
            // follows.
            Dialog.Button2->click();
            if (Dialog.isVisible()) // refused: the dialog stays until Cancel
                Dialog.Button1->click();
        });
        QString Value = QStringLiteral("old");
        Dialog.ChangePassword(Value);
        // Value is changed in place only on acceptance.
        QCOMPARE(Value, Result.isEmpty() ? QStringLiteral("old") : Result);
        // Tag is 1 after an accepted change and 0 after Cancel.
        QCOMPARE(Dialog.Tag, Result.isEmpty() ? 0 : 1);
        QCOMPARE(ShownTexts(), Message.isEmpty() ? QStringList() : QStringList{Message});
    }

    void setPasswordKeysAndMemory() {
        TGuiFixture Fixture;
        TfrmPasswordSet Dialog;
        TModalDriver Driver;
        // "Show password" is set; Escape after editing cancels, as Cancel does, and leaves the value.
        Driver.Then([&](QWidget*) {
            Dialog.Edit1->setText(QStringLiteral("changed"));
            // Ticking the box switches both fields to clear text at once.
            Dialog.CheckBox1->click();
            QCOMPARE(Dialog.Edit1->echoMode(), QLineEdit::Normal);
            QCOMPARE(Dialog.Edit2->echoMode(), QLineEdit::Normal);
            QTest::keyClick(Dialog.Edit1, Qt::Key_Escape);
            QVERIFY(!Dialog.isVisible());
        });
        // Next showing: still in clear; Enter on the check box runs OK.
        Driver.Then([&](QWidget*) {
            // The same dialog object is shown again, so the check box and clear echo carry over
            // between showings.
            QVERIFY(Dialog.CheckBox1->isChecked());
            QCOMPARE(Dialog.Edit1->echoMode(), QLineEdit::Normal);
            QCOMPARE(Dialog.Edit2->echoMode(), QLineEdit::Normal);
            Dialog.Edit1->setText(QStringLiteral("fresh"));
            Dialog.Edit2->setText(QStringLiteral("fresh"));
            Dialog.CheckBox1->setFocus();
            // Return on the check box, not on a button, still commits: Value becomes "fresh"
            // below.
            QTest::keyClick(Dialog.CheckBox1, Qt::Key_Return);
        });
        QString Value = QStringLiteral("keep");
        Dialog.ChangePassword(Value);
        // The first call was cancelled, so Value and Tag keep their old state.
        QCOMPARE(Value, QStringLiteral("keep"));
        QCOMPARE(Dialog.Tag, 0);
        // The second call takes the second queued callback.
        Dialog.ChangePassword(Value);
        QCOMPARE(Value, QStringLiteral("fresh"));
        QCOMPARE(Driver.Pending(), 0);
    }

    // Requires more than one row in TranslationTable, so the test covers more than a single
    // language; column 1 of each row gives the language code, used both as row name and as data.
    void passwordSetWarnsOfNoRecovery_data() {
        QTest::addColumn<QString>("Code");
        TGuiFixture Fixture;
        QVERIFY(TranslationTable.size() > 1);
        for (const QStringList& Column : std::as_const(TranslationTable))
            QTest::newRow(qPrintable(Column.at(1))) << Column.at(1);
    }
    // The warning that a lost password is lost for good is shown whole, in every language.
    void passwordSetWarnsOfNoRecovery() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        // Switched before the dialog is built, so Dialog takes its texts in that language.
        TGuiFixture::UseLanguage(Code);
        TfrmPasswordSet Dialog;
        Dialog.show();
        // Geometry is only meaningful once the dialog is shown and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
        const QLabel* Label = Dialog.Label4;
        // Two translated sentences joined by one space.
        QCOMPARE(Label->text(),
                 Translate("This password is the only key to everything you hide. The program cannot "
                           "recover it if it is lost.") +
                     QLatin1Char(' ') +
                     Translate("Make a recovery key under Tools > Recovery Key... to keep a way back in."));
        QVERIFY(Label->isVisible());
        QVERIFY(Dialog.rect().contains(Label->geometry()));
        QVERIFY(Label->wordWrap());
        // The wrapped text's height at the label's current width must fit the label's height.
        QVERIFY(Label->heightForWidth(Label->width()) <= Label->height());
        // A word too long for a line would run past the edge even though the lines fit.
        const QRect Room = Label->contentsRect();
        // A height of 100000 leaves height unbounded, so the result is the full size the wrapped
        // text needs; its width exceeds the room only when a single word cannot be broken.
        const QRect Needed = Label->fontMetrics().boundingRect(Room.x(), Room.y(), Room.width(), 100000,
                                                               Qt::TextWordWrap, Label->text());
        QVERIFY2(Needed.width() <= Room.width() && Needed.height() <= Room.height(),
                 qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                                .arg(Needed.width())
                                .arg(Needed.height())
                                .arg(Room.width())
                                .arg(Room.height())));
    }

    // The conflict's three answers: Enter takes Cancel, which changes nothing, and each answer has
    // a key of its own in every language the keyboard is tested in.
    void yesNoCancelDefaultsToCancel_data() {
        QTest::addColumn<QString>("Code");
        for (const char* Code : {"en", "de", "ar", "cn", "jp", "el", "fr"})
            QTest::newRow(Code) << QString::fromLatin1(Code);
    }
    void yesNoCancelDefaultsToCancel() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        TGuiFixture::UseLanguage(Code);
        // MakeMessageBox fills Map with each button and its result in order; the last entry is
        // Cancel.
        QList<QPair<QAbstractButton*, TMsgResult>> Map;
        const std::unique_ptr<QMessageBox> Box =
            MakeMessageBox(QStringLiteral("x"), TMsgKind::Warning, TMsgButtons::YesNoCancel, &Map);
        QCOMPARE(Map.size(), 3);
        // Cancel is the default button, so Enter picks it.
        QCOMPARE(static_cast<QAbstractButton*>(Box->defaultButton()), Map.last().first);
        QCOMPARE(Map.last().second, TMsgResult::Cancel);
        // Cancel also answers Escape.
        QCOMPARE(Box->escapeButton(), Map.last().first);
        QSet<QChar> Keys;
        for (const auto& [Button, Result] : Map) {
            // The '&' marks the mnemonic, and a character must follow it.
            const qsizetype Mark = Button->text().indexOf(QLatin1Char('&'));
            QVERIFY2(Mark >= 0 && Mark + 1 < Button->text().size(), qPrintable(Button->text()));
            // Upper-casing makes "&y" and "&Y" one key; a set of three then proves that the three
            // keys are distinct.
            Keys.insert(Button->text().at(Mark + 1).toUpper());
        }
        QCOMPARE(Keys.size(), 3);
    }

    void messageBoxesTranslateTheirButtons() {
        TGuiFixture Fixture;
        // German, so the button texts can be checked as translated.
        TGuiFixture::UseLanguage(QStringLiteral("de"));
        ShowMessageBox(QStringLiteral("x"), TMsgKind::Warning, TMsgButtons::YesNoCancel);
        // DialogSeam records each box; the last entry is this one.
        const TShownDialog Shown = DialogSeam::Shown().last();
        QCOMPARE(Shown.Kind, TMsgKind::Warning);
        QCOMPARE(Shown.ButtonTexts, (QStringList{"&Ja", "&Nein", "&Abbrechen"}));
        // Unanswered boxes take their escape answer; a queued one takes the queue.
        QCOMPARE(ShowMessageBox(QStringLiteral("q"), TMsgKind::Warning, TMsgButtons::OKCancel), TMsgResult::Cancel);
        // The queued Yes answers the next box instead of its escape answer Cancel.
        DialogSeam::QueueResult(TMsgResult::Yes);
        QCOMPARE(ShowMessageBox(QStringLiteral("q"), TMsgKind::Warning, TMsgButtons::YesNoCancel), TMsgResult::Yes);
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets need.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
