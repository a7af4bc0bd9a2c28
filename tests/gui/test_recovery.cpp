// The recovery key from the window: made, kept, put into lockers, replaced, used at the gate; and
// Check Lockers over a table of damaged and sound lockers.
#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "app/StartupSequence.h"
#include "crypto/uSecurityUtils.h"
#include "dialogs/UnitPassword.h"
#include "dialogs/uPasswordSet.h"
#include "dialogs/uRecoveryKeyForm.h"
#include "locker/uLocker.h"
#include "mainwindow/CheckReport.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "settings/uRecoveryKeyStore.h"
#include "workflow/uWorkflow.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Tests for the recovery key as the main window handles it, and for Check Lockers over damaged and
// sound lockers. Each test builds real lockers in a fresh temporary folder with HideItem, then
// drives the window. Modal dialogs are answered in order by handlers queued on a TModalDriver, and
// message boxes and file choosers are answered by results queued on DialogSeam. The checks read
// the lockers back through the small helpers in the anonymous namespace: ProbeLocker for the
// password and recovery slots, ExtractLocker for a full unpack, and Fingerprints to prove that
// nothing on disk changed.
const QString Password = QStringLiteral("pw");

// One read of the locker: whether Secret opens it through its password slot, and Code through its
// recovery slot, the whole locker authenticated.
bool PasswordOpens(const QString& Locker, const QString& Secret) {
    // The stream is opened for shared reading and closes when the function returns, so a probe
    // leaves no handle on the locker that a later write in the same test could collide with.
    TFileStream Stream(Locker, TFileStream::TMode::OpenReadShared);
    // The recovery code is passed empty, so only the password slot is asked about.
    return ProbeLocker(Stream, Secret, QString()).PasswordOpens;
}
bool KeyOpens(const QString& Locker, const QString& Key, const QString& Secret = Password) {
    TFileStream Stream(Locker, TFileStream::TMode::OpenReadShared);
    // An empty optional counts as not opening, so a locker whose probe gives no answer for the
    // code fails this check rather than aborting on value().
    return ProbeLocker(Stream, Secret, Key).CodeOpens.value_or(false);
}

// The engine's reader, apart from the verifier: the locker unpacks with Secret into a fresh folder.
bool ExtractsWith(const QString& Locker, const QString& Secret, const QByteArray& Expected, const QString& Name) {
    // The folder and what was extracted into it are removed when Out leaves scope, after the
    // comparison below has read the file.
    QTemporaryDir Out;
    const TLockerResult Result = ExtractLocker(Locker, Out.path(), Secret);
    // Both must hold: a reported success with wrong bytes, or the right bytes after a failed
    // result, still counts as false.
    return Result.Success && ReadTestFile(Out.path() + QLatin1Char('/') + Name) == Expected;
}

// Content digest and modification time of every file below Root: a check must change neither.
QMap<QString, QString> Fingerprints(const QString& Root) {
    // Entries are keyed by path relative to Root, so two maps are equal only if no file was added,
    // removed, renamed or given new content.
    QMap<QString, QString> Items = TreeSnapshot(Root);
    QDirIterator It(Root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        // lstat rather than stat, so a symbolic link's own time is recorded and the link is not
        // followed.
        struct stat St {};
        ::lstat(Enc(Path).constData(), &St);
        // The nanosecond part is kept so that a rewrite within the same second as the snapshot
        // still changes the entry.
        Items[QDir(Root).relativeFilePath(Path)] +=
            QStringLiteral(" mtime %1.%2").arg(St.st_mtim.tv_sec).arg(St.st_mtim.tv_nsec);
    }
    return Items;
}

// The message boxes the seam answered, without the input boxes and choosers.
QStringList ShownMessages() {
    QStringList Texts;
    // Input boxes and file choosers are also recorded by the seam, so filtering on Message keeps
    // the counts below about message boxes alone.
    for (const TShownDialog& Shown : DialogSeam::Shown())
        if (Shown.What == TShownDialog::Message)
            Texts.append(Shown.Text);
    return Texts;
}

// Answers the recovery-key dialog: keeps the key it shows, and confirms it by its last group.
TModalDriver::TAction ConfirmKey(QString& Shown) {
    // The lambda captures Shown by reference, so the caller's string must outlive the driver's
    // call to this action.
    return [&Shown](QWidget* W) {
        auto* Dialog = qobject_cast<TfrmRecoveryKey*>(W);
        QVERIFY(Dialog);
        Shown = Dialog->lblKey->text();
        // A key has eight groups of four separated by dashes, so right(4) is its last group; it is
        // typed lower-cased, which shows the dialog compares without regard to case.
        QTest::keyClicks(Dialog->edtConfirm, Shown.right(4).toLower());
        QVERIFY(Dialog->btnOK->isEnabled());
        Dialog->btnOK->click();
    };
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FTree;
    // FTree is valid only between init and cleanup; each test gets a fresh folder.
    QString At(const QString& Name) const { return FTree->path() + QLatin1Char('/') + Name; }

    // Items one/two/three with content of their names; the first two listed and hidden under the
    // password, the third hidden under it too but not listed.
    void MakeLockers(TfrmMain& Window) {
        // Each content is its name repeated 1000 times, so "one" gives 3000 bytes.
        for (const char* Name : {"one", "two", "three"}) {
            QVERIFY(WriteTestFile(At(QLatin1String(Name)), QByteArray(Name).repeated(1000)));
            QVERIFY(HideItem(At(QLatin1String(Name)), Password, false).Ok());
        }
        // "three" is left off the list: its locker is the control that the key must not reach.
        Window.AddPath(At(QStringLiteral("one")));
        Window.AddPath(At(QStringLiteral("two")));
        // Statuses are refreshed so the rows show the lockers just made before any action runs.
        Window.RefreshStatuses();
    }

private slots:
    void init() {
        FTree = std::make_unique<QTemporaryDir>();
        QVERIFY(FTree->isValid());
        // Clears the key for new lockers so a key set by an earlier test cannot reach lockers made
        // in this one.
        SetRecoveryKeyForNewLockers(QString());
    }
    void cleanup() {
        // Cleared again before the folder goes, so state from this test does not leak into the
        // next.
        SetRecoveryKeyForNewLockers(QString());
        FTree.reset();
    }

    // The dialog takes effect only on the key's last group; the key is kept, shapes new lockers, and
    // goes into every listed locker and no other.
    void makeKeepAndAdd() {
        TGuiFixture Fixture;
        GeneralPassword = Password;
        TfrmMain Window;
        MakeLockers(Window);
        // A byte copy of the unlisted locker, compared again after the key is added.
        const QByteArray Outside = ReadTestFile(At(QStringLiteral("three.kvlocker")));
        QVERIFY(!Window.RecoveryKey1->icon().isNull());
        QVERIFY(!Window.RecoveryKey1->toolTip().isEmpty());

        TfrmRecoveryKey::SetClipboardClearDelay(100);
        const QString TextSheet = At(QStringLiteral("sheet.txt"));
        const QString PdfSheet = At(QStringLiteral("sheet.pdf"));
        QString Key;
        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmRecoveryKey*>(W);
            QVERIFY(Dialog);
            Key = Dialog->lblKey->text();
            QVERIFY(!Dialog->lblReplacing->isVisible());
            QVERIFY(Dialog->lblWarning->text().contains(QStringLiteral("opens every locker")));
            QVERIFY(!Dialog->btnOK->isEnabled());
            // Group k starts at 5k, so mid(30, 4) is the seventh group and right(4) the eighth,
            // from 35. OK turns on only if the two happen to be equal.
            QTest::keyClicks(Dialog->edtConfirm, Key.mid(30, 4));
            QCOMPARE(Dialog->btnOK->isEnabled(), Key.mid(30, 4) == Key.right(4));
            Dialog->edtConfirm->clear();
            Dialog->btnCopy->click();
            QCOMPARE(QGuiApplication::clipboard()->text(), Key);
            // Each queued text answers the save chooser that the following click opens, in order.
            DialogSeam::QueueText(TextSheet);
            Dialog->btnSaveText->click();
            DialogSeam::QueueText(PdfSheet);
            Dialog->btnSavePdf->click();
            QTest::keyClicks(Dialog->edtConfirm, Key.right(4));
            QVERIFY(Dialog->btnOK->isEnabled());
            Dialog->btnOK->click();
        });
        DialogSeam::QueueResult(TMsgResult::OK); // "Add it to the 2 lockers of the list now?"
        Window.RecoveryKey1->trigger();
        // Zero pending means every queued modal handler was consumed, so the dialog really opened.
        QCOMPARE(Driver.Pending(), 0);

        QVERIFY(CanonicalRecoveryCode(Key).has_value());
        // Eight groups of four plus seven dashes give 39 characters.
        QCOMPARE(Key.size(), 39);
        QCOMPARE(LoadRecoveryKey(), Key);
        QCOMPARE(RecoveryKeyForNewLockers(), Key);
        QVERIFY(Window.RecoveryKey1->icon().isNull());
        QCOMPARE(ShownMessages().size(), 1);
        QVERIFY(ShownMessages().first().contains(QStringLiteral("Add it to the 2 lockers of the list now?")));

        // Both sheets hold the key, owner-only; their names do not.
        QVERIFY(ReadTestFile(TextSheet).contains(Key.toUtf8()));
        QVERIFY(ReadTestFile(PdfSheet).startsWith("%PDF"));
        for (const QString& Sheet : {TextSheet, PdfSheet}) {
            struct stat St {};
            QCOMPARE(::stat(Enc(Sheet).constData(), &St), 0);
            // Only the permission bits are compared: read and write for the owner, nothing for
            // group or others.
            QCOMPARE(St.st_mode & 0777, mode_t(0600));
        }
        // QTRY keeps the event loop running, so the clipboard timer can fire while the test waits.
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().isEmpty(), 3000);

        for (const char* Name : {"one", "two"}) {
            const QString Locker = At(QLatin1String(Name) + QStringLiteral(".kvlocker"));
            // The locker name is the failure message, so a failure shows which locker broke.
            QVERIFY2(KeyOpens(Locker, Key), Name);
            QVERIFY2(PasswordOpens(Locker, Password), Name);
        }
        // The unlisted locker is unchanged byte for byte and not merely unopened by the key.
        QCOMPARE(ReadTestFile(At(QStringLiteral("three.kvlocker"))), Outside);
        QVERIFY(!KeyOpens(At(QStringLiteral("three.kvlocker")), Key));

        // A locker the window makes from now on carries the key.
        QVERIFY(WriteTestFile(At(QStringLiteral("four")), "four"));
        Window.AddPath(At(QStringLiteral("four")));
        // The file is hidden by the window's own action, not by HideItem, so the key for new
        // lockers set by the dialog is what the locker gets.
        Window.btnEncryptAndHideAll->click();
        // ExtractLocker takes the key in place of the password, so each secret is tried on its own
        // full unpack.
        QVERIFY(ExtractsWith(At(QStringLiteral("four.kvlocker")), Key, "four", QStringLiteral("four")));
        QVERIFY(ExtractsWith(At(QStringLiteral("four.kvlocker")), Password, "four", QStringLiteral("four")));
    }

    // A key typed back wrong, or a dialog cancelled, sets nothing.
    void cancelledSetsNothing() {
        TGuiFixture Fixture;
        GeneralPassword = Password;
        TfrmMain Window;
        MakeLockers(Window);
        // The snapshot is taken after the lockers exist, so only changes made by the dialog could
        // show.
        const QMap<QString, QString> Before = Fingerprints(FTree->path());
        TModalDriver Driver;
        Driver.Then([](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmRecoveryKey*>(W);
            // Four characters that do not match the key's last group leave OK disabled, so Cancel
            // is the only way out.
            QTest::keyClicks(Dialog->edtConfirm, QStringLiteral("zzzz"));
            QVERIFY(!Dialog->btnOK->isEnabled());
            Dialog->btnCancel->click();
        });
        Window.RecoveryKey1->trigger();
        QCOMPARE(Driver.Pending(), 0);
        // No key file was written and no key was set for new lockers.
        QVERIFY(!QFile::exists(RecoveryKeyFilePath()));
        QVERIFY(RecoveryKeyForNewLockers().isEmpty());
        QCOMPARE(Fingerprints(FTree->path()), Before);
    }

    // A new key goes into every listed locker without asking, as the dialog said, and the old one
    // then opens none of them.
    void replacing() {
        TGuiFixture Fixture;
        GeneralPassword = Password;
        TfrmMain Window;
        MakeLockers(Window);
        QString Old, New;
        bool SaidReplacing = false;
        TModalDriver Driver;
        // The first trigger shows Old; the second handler also records whether the replacement
        // notice was visible.
        Driver.Then(ConfirmKey(Old));
        Driver.Then([&](QWidget* W) {
            SaidReplacing = qobject_cast<TfrmRecoveryKey*>(W)->lblReplacing->isVisible();
            // The action is built and called at once on the same widget, so the second dialog is
            // confirmed like the first.
            ConfirmKey(New)(W);
        });
        DialogSeam::QueueResult(TMsgResult::OK);
        Window.RecoveryKey1->trigger();
        DialogSeam::ClearShown();
        Window.RecoveryKey1->trigger();
        QCOMPARE(Driver.Pending(), 0);
        QVERIFY(SaidReplacing);
        QVERIFY(Old != New);
        QCOMPARE(ShownMessages(), QStringList());
        QCOMPARE(LoadRecoveryKey(), New);
        for (const char* Name : {"one", "two"}) {
            const QString Locker = At(QLatin1String(Name) + QStringLiteral(".kvlocker"));
            // Replacing removes the old key from each listed locker, while the password slot still
            // opens it.
            QVERIFY2(!KeyOpens(Locker, Old), Name);
            QVERIFY2(KeyOpens(Locker, New), Name);
            QVERIFY2(PasswordOpens(Locker, Password), Name);
        }
    }

    void stopEndsTheBatch_data() {
        QTest::addColumn<bool>("Adding");
        QTest::newRow("adding the key") << true;
        QTest::newRow("checking the lockers") << false;
    }
    // Stop, pressed as the batch begins, ends it before the next locker: the summary says how far it
    // came, and a locker the batch did not reach is as it was.
    void stopEndsTheBatch() {
        // True runs the add-key batch directly; false runs Check Lockers from its menu item.
        QFETCH(bool, Adding);
        TGuiFixture Fixture;
        GeneralPassword = Password;
        TfrmMain Window;
        MakeLockers(Window);
        const QByteArray Second = ReadTestFile(At(QStringLiteral("two.kvlocker")));
        // A key made here, not through the dialog, so nothing is kept or set for new lockers.
        const QString Key = GenerateRecoveryCode();
        QStringList Rows;
        TModalDriver Driver;
        // Records the report's summary; only the check batch shows this dialog.
        Driver.Then([&](QWidget* W) {
            auto* Report = qobject_cast<TfrmCheckReport*>(W);
            Rows.append(Report->lblSummary->text());
            Report->btnClose->click();
        });
        // The first events the batch handles are those of its busy state, before any locker.
        QTimer::singleShot(0, &Window, [&Window] { Window.btnStop->click(); });
        if (Adding)
            Window.AddRecoveryKeyToLockers({At(QStringLiteral("one")), At(QStringLiteral("two"))}, Key);
        else
            Window.CheckLockers1->trigger();
        // When adding, the report handler stays queued because that batch reports through a
        // message box; the check batch consumes it.
        QCOMPARE(Driver.Pending(), Adding ? 1 : 0);
        // The window has left its busy state after the stop.
        QVERIFY(!Window.FBusy);
        QCOMPARE(ReadTestFile(At(QStringLiteral("two.kvlocker"))), Second);
        if (Adding) {
            QCOMPARE(ShownMessages().size(), 1);
            // "0 of 2" shows the stop landed before the first locker; the full text is the failure
            // message.
            QVERIFY2(ShownMessages().at(0).startsWith(QStringLiteral("The recovery key was added to 0 of 2 lockers.")),
                     qPrintable(ShownMessages().value(0)));
            QVERIFY(!KeyOpens(At(QStringLiteral("two.kvlocker")), Key));
        } else {
            // A stopped check keeps no results.
            QVERIFY(Window.FLastCheck.isEmpty());
            QCOMPARE(Rows, QStringList{QStringLiteral("0 of 0 lockers are sound. Stopped: 0 of 2 lockers were "
                                                      "checked.")});
        }
    }

    void keyboardReachesEveryControl_data() {
        QTest::addColumn<QString>("Code");
        // The fixture exists while the table is read; column 1 of each entry serves as both the
        // row name and the language code.
        TGuiFixture Fixture;
        for (const QStringList& Column : std::as_const(TranslationTable))
            QTest::newRow(qPrintable(Column.at(1))) << Column.at(1);
    }
    // In every language each control of the new dialogs has an accelerator of its own and a name
    // that screen readers say.
    void keyboardReachesEveryControl() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        TGuiFixture::UseLanguage(Code);
        // The dialogs are built after UseLanguage, so their captions are in that language.
        TfrmRecoveryKey KeyDialog(GenerateRecoveryCode(), true);
        TfrmCheckReport Report({}, 0, true);
        TfrmPassword Gate;
        for (QDialog* Dialog : std::initializer_list<QDialog*>{&KeyDialog, &Report, &Gate}) {
            QStringList Letters;
            for (QWidget* Control : Dialog->findChildren<QWidget*>()) {
                // Hidden controls are skipped, except the gate's Forgot button, which is checked
                // even while it is hidden.
                if (!Control->isVisibleTo(Dialog) && Control != Gate.btnForgot)
                    continue;
                QString Caption;
                if (auto* Button = qobject_cast<QPushButton*>(Control))
                    Caption = Button->text();
                else if (auto* Label = qobject_cast<QLabel*>(Control); Label && Label->buddy())
                    Caption = Label->text();
                else
                    continue;
                // In the gate only the Forgot button is checked for an accelerator.
                if (Dialog == &Gate && Control != Gate.btnForgot)
                    continue; // the gate's own buttons keep Enter and Escape
                // The first ampersand marks the accelerator. For "&Copy" Mark is 0 and the letter
                // is C; a trailing ampersand fails the check because no letter follows it.
                const qsizetype Mark = Caption.indexOf(QLatin1Char('&'));
                QVERIFY2(Mark >= 0 && Mark + 1 < Caption.size(), qPrintable(Caption));
                Letters.append(Caption.at(Mark + 1).toUpper());
                // Buttons must also have a screen reader name; labels are checked for accelerators
                // only.
                if (qobject_cast<QPushButton*>(Control))
                    QVERIFY2(!Control->accessibleName().isEmpty(), qPrintable(Control->objectName()));
            }
            // A set no smaller than the list means no two controls in this dialog share an
            // accelerator letter.
            QCOMPARE(QSet<QString>(Letters.cbegin(), Letters.cend()).size(), Letters.size());
        }
        QVERIFY(!KeyDialog.edtConfirm->accessibleName().isEmpty());
        QVERIFY(!KeyDialog.lblKey->accessibleName().isEmpty());
        // The confirm label's accelerator focuses the confirm field.
        QCOMPARE(KeyDialog.lblConfirm->buddy(), KeyDialog.edtConfirm);
        QVERIFY(!Report.ListResults->accessibleName().isEmpty());
    }

    void gate_data() {
        // The other rows hold text that is typed exactly as given.
        QTest::addColumn<QString>("Typed"); // "key" for the real key, as typed back in lower case
        QTest::addColumn<bool>("Resets");
        QTest::addColumn<QString>("Said");
        QTest::newRow("the key") << "key" << true
                                 << "The recovery key was accepted. Choose a new password: every listed locker is "
                                    "then made again under it.";
        QTest::newRow("another key") << "0000-1111-2222-3333-4444-5555-6666-7777" << false
                                     << "This recovery key opens none of the listed lockers.";
        QTest::newRow("no key at all") << "my old password" << false
                                       << "This is not a recovery key: it has 32 letters and digits, in groups of "
                                          "four.";
    }
    // "Forgot password?" takes the key; a new password is set and every listed locker is made again
    // under it.
    void gate() {
        QFETCH(QString, Typed);
        QFETCH(bool, Resets);
        QFETCH(QString, Said);
        TGuiFixture Fixture;
        // The key is kept and set for new lockers, so the two lockers made next carry it.
        const QString Key = GenerateRecoveryCode();
        SaveRecoveryKey(Key);
        SetRecoveryKeyForNewLockers(Key);
        for (const char* Name : {"one", "two"}) {
            QVERIFY(WriteTestFile(At(QLatin1String(Name)), QByteArray(Name)));
            QVERIFY(HideItem(At(QLatin1String(Name)), QStringLiteral("forgotten"), false).Ok());
        }
        // Cleared before start-up, so the key reaches the lockers only through what was written
        // into them.
        SetRecoveryKeyForNewLockers(QString());
        GeneralPassword = QStringLiteral("forgotten");
        PathList = {At(QStringLiteral("one")), At(QStringLiteral("two"))};
        // Settings hold the old password and both paths; the globals are then cleared so that
        // start-up must load them.
        QVERIFY(SaveSettings());
        GeneralPassword.clear();
        PathList.clear();

        TModalDriver Driver;
        Driver.Then([](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmPassword*>(W);
            QVERIFY(Dialog);
            // The gate shows Forgot here because a key is kept.
            QVERIFY(Dialog->btnForgot->isVisible());
            Dialog->btnForgot->click();
        });
        Driver.Then([](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmPasswordSet*>(W);
            QVERIFY(Dialog);
            Dialog->Edit1->setText(QStringLiteral("brand new"));
            Dialog->Edit2->setText(QStringLiteral("brand new"));
            Dialog->Button2->click();
        });
        // The real key is typed lower-cased and without dashes, so the gate is expected to accept
        // it in that form.
        DialogSeam::QueueText(Typed == QLatin1String("key") ? Key.toLower().remove(QLatin1Char('-')) : Typed);
        bool Opened = false;
        // The main window appears only after a reset; the other rows end at the gate, leaving
        // Opened false.
        SetMainWindowShownHook([&](TfrmMain* Main) {
            Opened = true;
            // The timer is parented to the window and is deleted with it.
            auto* Poll = new QTimer(Main);
            QObject::connect(Poll, &QTimer::timeout, Main, [Main] {
                // Closes only once remaking the lockers has finished and the new password is in
                // place, polling every 20 ms.
                if (!Main->FBusy && GeneralPassword == QStringLiteral("brand new"))
                    Main->close();
            });
            Poll->start(20);
        });
        QCOMPARE(RunStartup(), 0);
        SetMainWindowShownHook(nullptr);
        QCOMPARE(Opened, Resets);
        QCOMPARE(ShownTexts().value(0), QStringLiteral("Enter your recovery key:"));
        QVERIFY(!ShownMessages().isEmpty());
        QCOMPARE(ShownMessages().first(), Said);
        GeneralPassword.clear();
        // Settings are reloaded from disk, so the check covers what was saved and not what is held
        // in memory.
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, Resets ? QStringLiteral("brand new") : QStringLiteral("forgotten"));
        for (const char* Name : {"one", "two"}) {
            const QString Locker = At(QLatin1String(Name) + QStringLiteral(".kvlocker"));
            // The lockers extract under whichever password is now current: the new one after a
            // reset, otherwise the old one.
            QVERIFY2(ExtractsWith(Locker, GeneralPassword, QByteArray(Name), QLatin1String(Name)), Name);
            QCOMPARE(PasswordOpens(Locker, QStringLiteral("forgotten")), !Resets);
            // The key still opens every locker, so lockers remade under a new password keep it.
            QVERIFY2(ExtractsWith(Locker, Key, QByteArray(Name), QLatin1String(Name)), Name);
        }
        GeneralPassword.clear();
        PathList.clear();
    }

    // A kept key that does not open here is said once, after the gate; new lockers then get none,
    // and the Tools item keeps its mark.
    void unreadableKeptKeyIsReported() {
        TGuiFixture Fixture;
        GeneralPassword = Password;
        QVERIFY(SaveSettings());
        GeneralPassword.clear();
        // The key file is written before the identity changes and the settings are saved again
        // after it, so only the settings match the identity that start-up sees.
        SaveRecoveryKey(GenerateRecoveryCode());
        SetIdentityOverride(QStringLiteral("test-host"), QStringLiteral("someone else"));
        GeneralPassword = Password;
        QVERIFY(SaveSettings());
        GeneralPassword.clear();
        const QByteArray Kept = ReadTestFile(RecoveryKeyFilePath());
        TModalDriver Driver;
        Driver.Then([](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmPassword*>(W);
            QTest::keyClicks(Dialog->edtPassword, Password);
            Dialog->btnOK->click();
        });
        bool Marked = false;
        SetMainWindowShownHook([&](TfrmMain* Main) {
            // Read when the window is first shown, after the gate and the report.
            Marked = !Main->RecoveryKey1->icon().isNull();
            // Closed from the event loop rather than inside the hook, so the window finishes
            // showing first.
            QTimer::singleShot(0, Main, &QWidget::close);
        });
        QCOMPARE(RunStartup(), 0);
        SetMainWindowShownHook(nullptr);
        QVERIFY(Marked);
        // Exactly one message box, so the report is not repeated.
        QCOMPARE(ShownMessages(),
                 QStringList{QStringLiteral("The recovery key kept on this computer could not be read. New lockers "
                                            "get no recovery key until a new one is made under Tools > Recovery "
                                            "Key....")});
        QVERIFY(RecoveryKeyForNewLockers().isEmpty());
        QCOMPARE(ReadTestFile(RecoveryKeyFilePath()), Kept);
        GeneralPassword.clear();
        PathList.clear();
    }

    void checkLockers_data() {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<int>("Verdict");
        QTest::newRow("sound") << "sound" << int(TLockerVerdict::Sound);
        QTest::newRow("flipped payload byte") << "flip" << int(TLockerVerdict::DamagedOrWrongPassword);
        QTest::newRow("truncated") << "truncate" << int(TLockerVerdict::DamagedOrWrongPassword);
        QTest::newRow("another password") << "other" << int(TLockerVerdict::DamagedOrWrongPassword);
        QTest::newRow("missing") << "missing" << int(TLockerVerdict::Missing);
        QTest::newRow("original in plain view") << "plain" << int(TLockerVerdict::OriginalInPlainView);
    }
    // Each case beside a sound locker: the right verdict on each line, the key's answer for the sound
    // one, and no file changed.
    void checkLockers() {
        QFETCH(QString, Case);
        QFETCH(int, Verdict);
        TGuiFixture Fixture;
        GeneralPassword = Password;
        const QString Key = GenerateRecoveryCode();
        SetRecoveryKeyForNewLockers(Key);
        QByteArray Payload;
        // Each entry is I*7919 mod 10007 written out in digits; for I = 2, 15838 mod 10007 = 5831.
        for (int I = 0; I < 20000; ++I)
            Payload += QByteArray::number(I * 7919 % 10007);
        QVERIFY(WriteTestFile(At(QStringLiteral("good")), Payload));
        QVERIFY(WriteTestFile(At(QStringLiteral("item")), Payload));
        QVERIFY(HideItem(At(QStringLiteral("good")), Password, false).Ok());
        // The "other" case hides the item under "else", which the check, using "pw", cannot open.
        QVERIFY(HideItem(At(QStringLiteral("item")), Case == QLatin1String("other") ? QStringLiteral("else") : Password,
                         false)
                    .Ok());
        // Listed while all is well, as a row that went missing later was.
        TfrmMain Window;
        // Both rows are added while both lockers are intact, so the damage is made later.
        Window.AddPath(At(QStringLiteral("good")));
        Window.AddPath(At(QStringLiteral("item")));
        QCOMPARE(Window.ListViewPaths->topLevelItemCount(), 2);
        const QString Locker = At(QStringLiteral("item.kvlocker"));
        QByteArray Bytes = ReadTestFile(Locker);
        if (Case == QLatin1String("flip")) {
            // XOR with 0x10 flips one bit of the middle byte.
            Bytes[Bytes.size() / 2] = static_cast<char>(Bytes.at(Bytes.size() / 2) ^ 0x10);
            QVERIFY(WriteTestFile(Locker, Bytes));
        } else if (Case == QLatin1String("truncate")) {
            // Drops a third of the bytes from the end.
            Bytes.chop(Bytes.size() / 3);
            QVERIFY(WriteTestFile(Locker, Bytes));
        } else if (Case == QLatin1String("missing")) {
            QVERIFY(QFile::remove(Locker));
        } else if (Case == QLatin1String("plain")) {
            // The original reappears beside its locker, which is left intact.
            QVERIFY(WriteTestFile(At(QStringLiteral("item")), "back in plain view"));
        }
        // Taken after the damage, so only changes made by the check itself would show.
        const QMap<QString, QString> Before = Fingerprints(FTree->path());

        QStringList Rows;
        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            auto* Report = qobject_cast<TfrmCheckReport*>(W);
            QVERIFY(Report);
            for (int I = 0; I < Report->ListResults->topLevelItemCount(); ++I)
                Rows.append(Report->ListResults->topLevelItem(I)->text(1));
            Report->btnClose->click();
        });
        Window.CheckLockers1->trigger();
        QCOMPARE(Driver.Pending(), 0);

        QCOMPARE(Window.FLastCheck.size(), 2);
        // Results keep the list order: the sound locker first, then the case under test.
        QCOMPARE(Window.FLastCheck.at(0).Check.Verdict, TLockerVerdict::Sound);
        QCOMPARE(Window.FLastCheck.at(0).Check.KeyOpens, std::optional<bool>(true));
        QCOMPARE(int(Window.FLastCheck.at(1).Check.Verdict), Verdict);
        // The report's rows say exactly what CheckVerdictText gives for each result.
        QCOMPARE(Rows, QStringList({CheckVerdictText(Window.FLastCheck.at(0).Check),
                                    CheckVerdictText(Window.FLastCheck.at(1).Check)}));
        QCOMPARE(Fingerprints(FTree->path()), Before);
        GeneralPassword.clear();
    }
};

QTEST_MAIN(TestRecovery)
#include "test_recovery.moc"
