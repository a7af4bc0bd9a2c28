// The window's hide and restore: refusals, conflicts, Stop, close while busy, Change Password.
#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "dialogs/uPasswordSet.h"
#include "locker/uLocker.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformFiles.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The counters seen during a batch: "First/N" first, "N/N" last, never going back.
bool CountsUp(const QStringList& Counters, int First, int N) {
    // Last starts at First, so a counter below First fails at once. With First 0 and N 5, "0/5 1/5
    // 1/5 3/5 5/5" passes because repeats and gaps are allowed. "0/5 2/5 1/5" fails at 1 < 2. "0/5
    // 3/5" fails at the end, because Last is 3 and not 5.
    int Last = First;
    for (const QString& Counter : Counters) {
        const QStringList Parts = Counter.split(QLatin1Char('/'));
        // The check ends on any counter that lacks exactly one slash, has another total, or is
        // smaller than the one before it.
        if (Parts.size() != 2 || Parts.at(1).toInt() != N || Parts.at(0).toInt() < Last)
            return false;
        Last = Parts.at(0).toInt();
    }
    // An empty list is false. So is a list that does not start at exactly "First/N" or never
    // reaches N.
    return !Counters.isEmpty() && Counters.first() == QStringLiteral("%1/%2").arg(First).arg(N) && Last == N;
}

bool HiddenInListing(const QString& Path) {
    // Reads the attribute bits of Path and keeps only the hidden one, so other attributes set
    // alongside it make no difference.
    return Fs::GetFileAttributes(Path) & Attr::Hidden;
}

} // namespace

// The next set-password dialog is answered with Password, typed twice, and OK.
void AnswerNewPassword(TModalDriver& Driver, const QString& Password) {
    // Password is captured by value because the callback runs later, when the driver meets the
    // dialog, after this function has returned.
    Driver.Then([Password](QWidget* W) {
        auto* Dialog = qobject_cast<TfrmPasswordSet*>(W);
        Dialog->Edit1->setText(Password);
        Dialog->Edit2->setText(Password);
        Dialog->Button2->click();
    });
}

// Each private slot is a Qt Test function run in turn, and init runs before each one. FTree is the
// one temporary folder all of them work in, so its contents must be rebuilt before every test.
class TestWorkflow : public QObject {
    Q_OBJECT

    QTemporaryDir FTree;
    // Joins a relative name, which may hold subfolders such as "Plans/deep/two.bin", under the
    // temporary folder. The named item need not exist.
    QString At(const QString& Name) const { return FTree.path() + QLatin1Char('/') + Name; }

private slots:
    // Every test starts from the same tree: a Plans folder with a small file, a 300000-byte file
    // in Plans/deep, an empty folder Plans/empty, and note.txt at the top. The explicit modes on
    // two files and on Plans/deep mean their permissions do not come from the umask.
    void init() {
        // Emptying and recreating the same path keeps FTree's root, which At relies on. It also
        // clears whatever an earlier test left behind, lockers and hidden lists included.
        QDir(FTree.path()).removeRecursively();
        QDir().mkpath(FTree.path());
        QVERIFY(WriteTestFile(At(QStringLiteral("Plans/one.txt")), "first", 0600));
        QVERIFY(WriteTestFile(At(QStringLiteral("Plans/deep/two.bin")), QByteArray(300000, 'x'), 0640));
        QVERIFY(QDir().mkpath(At(QStringLiteral("Plans/empty"))));
        ::chmod(Enc(At(QStringLiteral("Plans/deep"))).constData(), 0700);
        QVERIFY(WriteTestFile(At(QStringLiteral("note.txt")), "a note"));
    }

    // One row hides a folder with strong hide off, the other a single file with it on. Both item
    // kinds and both settings go through the same round trip.
    void hideAndRestoreRoundTrip_data() {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<bool>("Strong");
        QTest::newRow("folder") << "Plans" << false;
        QTest::newRow("file, strong hide") << "note.txt" << true;
    }
    // Before is taken ahead of the hide, so the final comparison shows the restore brought the
    // tree back to the same snapshot it had at the start.
    void hideAndRestoreRoundTrip() {
        QFETCH(QString, Name);
        QFETCH(bool, Strong);
        TGuiFixture Fixture;
        // The global password must be set before hiding; refusals shows HidePathIntoLocker failing
        // without it.
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        Window.chkStrongHide->setChecked(Strong);
        const QString Path = At(Name);
        const QMap<QString, QString> Before = TreeSnapshot(FTree.path());
        QString ErrorText;
        QVERIFY2(Window.HidePathIntoLocker(Path, ErrorText), qPrintable(ErrorText));
        // After a successful hide, the item itself is gone and only the locker file named by
        // LockerPathFor remains. No ".tmp" work file is left beside it, and the locker carries the
        // hidden attribute.
        QVERIFY(!Fs::PathExists(Path));
        QVERIFY(Fs::FileExists(LockerPathFor(Path)));
        QVERIFY(!Fs::PathExists(LockerPathFor(Path) + QStringLiteral(".tmp")));
        QVERIFY(HiddenInListing(LockerPathFor(Path)));
        QString Message;
        QVERIFY(VerifyLocker(LockerPathFor(Path), QStringLiteral("pw"), Message));

        QVERIFY2(Window.RestorePathFromLocker(Path, ErrorText), qPrintable(ErrorText));
        // A successful restore removes the locker file as well as bringing the item back.
        QVERIFY(!Fs::PathExists(LockerPathFor(Path)));
        QCOMPARE(TreeSnapshot(FTree.path()), Before);
    }

    // The checks run in order, and each expects the exact refusal text: no global password, a path
    // that does not exist, a locker name already taken by another file, then a restore with no
    // locker. The password is set only after the first check, which needs it unset.
    void refusals() {
        TGuiFixture Fixture;
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(!Window.HidePathIntoLocker(At(QStringLiteral("note.txt")), ErrorText));
        QCOMPARE(ErrorText, QStringLiteral("General password is not set."));
        GeneralPassword = QStringLiteral("pw");
        QVERIFY(!Window.HidePathIntoLocker(At(QStringLiteral("absent")), ErrorText));
        QCOMPARE(ErrorText, QStringLiteral("Path not found: ") + At(QStringLiteral("absent")));
        // A file already holding the locker's name makes the hide refuse rather than overwrite it.
        QVERIFY(WriteTestFile(At(QStringLiteral("note.txt.kvlocker")), "someone's file"));
        QVERIFY(!Window.HidePathIntoLocker(At(QStringLiteral("note.txt")), ErrorText));
        QCOMPARE(ErrorText, QStringLiteral("Locker already exists: ") + At(QStringLiteral("note.txt.kvlocker")));
        // Plans is still a folder here, but the restore looks only for Plans.kvlocker, which does
        // not exist yet.
        QVERIFY(!Window.RestorePathFromLocker(At(QStringLiteral("Plans")), ErrorText));
        QCOMPARE(ErrorText, QStringLiteral("Locker file not found: ") + At(QStringLiteral("Plans.kvlocker")));
        // A file that only looks like a leftover is no obstacle, and not ours to delete.
        QVERIFY(WriteTestFile(At(QStringLiteral("Plans.kvlocker.tmp")), "someone's"));
        // The stray Plans.kvlocker.tmp must not block this hide, and afterwards its content must
        // be unchanged byte for byte.
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        QCOMPARE(ReadTestFile(At(QStringLiteral("Plans.kvlocker.tmp"))), QByteArray("someone's"));
    }

    // A folder of the source swapped for a link while the source is deleted: nothing behind the link
    // is touched, what is left goes back under its name, and the locker stays.
    void sourceDeletionNeverFollowsALink() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QVERIFY(WriteTestFile(At(QStringLiteral("outside/keep.txt")), "keep"));
        // At the "Hide:delete" step, the hook replaces the deep folder inside the source's aside
        // copy with a link to "outside". Every other step passes through untouched.
        SetFileStepHookForTest([&](const char* Step, const QString&) {
            if (QByteArray(Step) != "Hide:delete")
                return;
            // The aside folder's name starts with a dot, so QDir::Hidden is needed for entryList
            // to list it.
            const QStringList Aside =
                QDir(FTree.path()).entryList({QStringLiteral(".kvlocker-aside-*")}, QDir::Dirs | QDir::Hidden);
            const QString Deep = At(Aside.value(0) + QStringLiteral("/deep"));
            QDir(Deep).removeRecursively();
            QFile::link(At(QStringLiteral("outside")), Deep);
        });
        QString ErrorText;
        const bool Hidden = Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText);
        // The hook is cleared before any check. A failing QVERIFY returns at once and would
        // otherwise leave the hook set for the tests that follow.
        SetFileStepHookForTest(nullptr);
        QVERIFY(!Hidden);
        QVERIFY2(ErrorText.contains(At(QStringLiteral("Plans/deep"))), qPrintable(ErrorText));
        QCOMPARE(ReadTestFile(At(QStringLiteral("outside/keep.txt"))), QByteArray("keep"));
        // Plans/deep being a link shows that the rest of the aside copy went back under the name
        // Plans rather than being deleted.
        QVERIFY(QFileInfo(At(QStringLiteral("Plans/deep"))).isSymLink());
        QString Message;
        QVERIFY(VerifyLocker(At(QStringLiteral("Plans.kvlocker")), QStringLiteral("pw"), Message));
    }

    // Something takes Path's name while the locker is being extracted: it is never replaced, the
    // extracted copy is removed, and the locker stays, hidden again.
    void restoreNeverReplacesAnItemThatAppears() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        const QString Path = At(QStringLiteral("Plans"));
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(Path, ErrorText));
        // The hook fires once the extracted data is flushed and puts a plain file at Path. The
        // name is therefore taken after extraction has written, but before the restore is over.
        SetFileStepHookForTest([&](const char* Step, const QString&) {
            if (QByteArray(Step) == "Extract:flushed")
                WriteTestFile(Path, "arrived meanwhile");
        });
        const bool Restored = Window.RestorePathFromLocker(Path, ErrorText);
        SetFileStepHookForTest(nullptr);
        QVERIFY(!Restored);
        QVERIFY2(ErrorText.contains(Path), qPrintable(ErrorText));
        QCOMPARE(ReadTestFile(Path), QByteArray("arrived meanwhile"));
        QVERIFY(HiddenInListing(LockerPathFor(Path)));
        // The exact listing shows that no extracted copy, staging folder or work file survives.
        // Besides the arrived file and the locker, only .hidden and note.txt are there.
        QCOMPARE(QDir(FTree.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".hidden", "note.txt", "Plans", "Plans.kvlocker"}));
    }

    // A neighbour's link in place of the folder's hidden list: the hide succeeds, the link and what it
    // leads to stay as they are, and a warning says the locker is not hidden from file managers.
    void hiddenListThatIsALinkOnlyWarns() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QVERIFY(WriteTestFile(At(QStringLiteral("elsewhere")), "not a list"));
        // .hidden is made a link to a plain file before the hide, so the hide finds a link where
        // the folder's hidden list would be.
        QVERIFY(QFile::link(At(QStringLiteral("elsewhere")), At(QStringLiteral(".hidden"))));
        QString ErrorText;
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans"))));
        QCOMPARE(ReadTestFile(At(QStringLiteral("elsewhere"))), QByteArray("not a list"));
        QVERIFY(QFileInfo(At(QStringLiteral(".hidden"))).isSymLink());
        // Exactly one box is shown, a warning naming the locker, yet the hide still counts as a
        // success.
        QCOMPARE(DialogSeam::Shown().size(), 1);
        QCOMPARE(int(DialogSeam::Shown().last().Kind), int(TMsgKind::Warning));
        QVERIFY(DialogSeam::Shown().last().Text.contains(At(QStringLiteral("Plans.kvlocker"))));
    }

    void wrongPasswordLeavesTheLocker() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("old");
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText));
        // Changing the global after the hide makes the restore use "other", while the locker was
        // made with "old".
        GeneralPassword = QStringLiteral("other");
        QVERIFY(!Window.RestorePathFromLocker(At(QStringLiteral("Plans")), ErrorText));
        QCOMPARE(ErrorText, QStringLiteral("Invalid password or recovery code."));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans"))));
        QVERIFY(Fs::FileExists(At(QStringLiteral("Plans.kvlocker"))));
        QVERIFY(HiddenInListing(At(QStringLiteral("Plans.kvlocker"))));
        // The full listing shows nothing was extracted beside the locker when the password failed.
        QCOMPARE(QDir(FTree.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".hidden", "note.txt", "Plans.kvlocker"}));
    }

    // "No" drops the locker only when the item already there holds everything in it.
    void conflictAnswers_data() {
        // Answer is the result queued for the conflict prompt. Existing is what gets written at
        // note.txt after it is hidden, NoteAfter and LockerAfter are the expected state, and Done
        // is what the restore returns. "a note" and "b note" are both six bytes, so the third row
        // shows the drop depends on content, not size. Cancel returns true because a skip counts
        // as done, yet it keeps both the item and the locker.
        QTest::addColumn<int>("Answer");
        QTest::addColumn<QByteArray>("Existing");
        QTest::addColumn<QByteArray>("NoteAfter");
        QTest::addColumn<bool>("LockerAfter");
        QTest::addColumn<bool>("Done");
        QTest::newRow("yes replaces") << int(TMsgResult::Yes) << QByteArray("newer") << QByteArray("a note") << false
                                      << true;
        QTest::newRow("no drops a locker the item holds byte for byte")
            << int(TMsgResult::No) << QByteArray("a note") << QByteArray("a note") << false << true;
        QTest::newRow("no keeps a locker whose text of the same size differs")
            << int(TMsgResult::No) << QByteArray("b note") << QByteArray("b note") << true << false;
        QTest::newRow("no keeps a locker the item lacks")
            << int(TMsgResult::No) << QByteArray("newer") << QByteArray("newer") << true << false;
        QTest::newRow("cancel skips") << int(TMsgResult::Cancel) << QByteArray("newer") << QByteArray("newer") << true
                                      << true;
    }
    void conflictAnswers() {
        QFETCH(int, Answer);
        QFETCH(QByteArray, Existing);
        QFETCH(QByteArray, NoteAfter);
        QFETCH(bool, LockerAfter);
        QFETCH(bool, Done);
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QString ErrorText;
        // note.txt is hidden and then written again, so the restore meets an item at its name and
        // asks what to do. The queued Answer replies to that prompt.
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("note.txt")), ErrorText));
        QVERIFY(WriteTestFile(At(QStringLiteral("note.txt")), Existing));
        DialogSeam::QueueResult(TMsgResult(Answer));
        QCOMPARE(Window.RestorePathFromLocker(At(QStringLiteral("note.txt")), ErrorText), Done);
        if (!Done)
            QVERIFY2(ErrorText.endsWith(At(QStringLiteral("note.txt"))), qPrintable(ErrorText));
        const QList<TShownDialog> Shown = DialogSeam::Shown();
        // The prompt is found by its Yes/No/Cancel buttons because other boxes may follow it, such
        // as the information box after Yes.
        const auto Prompt = std::find_if(Shown.cbegin(), Shown.cend(),
                                         [](const TShownDialog& D) { return D.Buttons == TMsgButtons::YesNoCancel; });
        QVERIFY(Prompt != Shown.cend());
        // The prompt's lines are split on CRLF: the second is the item's path and the last
        // explains Cancel.
        const QStringList Lines = Prompt->Text.split(QStringLiteral("\r\n"));
        QCOMPARE(Lines.value(1), At(QStringLiteral("note.txt")));
        QCOMPARE(Lines.last(), QStringLiteral("Cancel - skip this item."));
        QCOMPARE(ReadTestFile(At(QStringLiteral("note.txt"))), NoteAfter);
        QCOMPARE(Fs::FileExists(At(QStringLiteral("note.txt.kvlocker"))), LockerAfter);
        // After "Yes", the user is told where the item it replaced went.
        if (Answer == int(TMsgResult::Yes))
            QVERIFY2(Shown.last().Kind == TMsgKind::Information && Shown.last().Text.contains("Trash"),
                     qPrintable(Shown.last().Text));
    }

    // Yes is queued, but the global no longer matches the locker's password, so extraction cannot
    // succeed. The existing "newer" file must still be there afterwards, and the locker must stay.
    void conflictYesKeepsThePathWhenExtractionFails() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("note.txt")), ErrorText));
        QVERIFY(WriteTestFile(At(QStringLiteral("note.txt")), "newer"));
        GeneralPassword = QStringLiteral("not the one");
        DialogSeam::QueueResult(TMsgResult::Yes);
        QVERIFY(!Window.RestorePathFromLocker(At(QStringLiteral("note.txt")), ErrorText));
        QCOMPARE(ReadTestFile(At(QStringLiteral("note.txt"))), QByteArray("newer"));
        QVERIFY(Fs::FileExists(At(QStringLiteral("note.txt.kvlocker"))));
    }

    void stopDuringWork() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        // The 40 MiB file (40 << 20 = 41,943,040 bytes) keeps the hide busy long enough for
        // progress reports, during which the timer can press Stop. PathList is set before the
        // window is built so that it has a row to select.
        QVERIFY(WriteTestFile(At(QStringLiteral("Big/blob")), QByteArray(40 << 20, 'b')));
        PathList = {At(QStringLiteral("Big"))};
        TfrmMain Window;
        // Stop is pressed from a progress report's message processing, while the row is at work.
        QTimer Presser;
        // A zero-interval timer fires each time events are handled. It presses Stop once the
        // window is busy, the status shows "1/1" and Stop is enabled, so the press lands while the
        // row is being worked on.
        connect(&Presser, &QTimer::timeout, this, [&] {
            if (Window.FBusy && Window.lblStatus->text() == QStringLiteral("1/1") && Window.btnStop->isEnabled())
                Window.btnStop->click();
        });
        Presser.start(0);
        Window.ListViewPaths->topLevelItem(0)->setSelected(true);
        Window.btnEncryptAndHideSelectedClick();
        // A stopped hide leaves the folder in place with no locker or work file, resets FBusy to
        // false, and shows a single error box ending with the cancel text.
        QVERIFY(Fs::DirectoryExists(At(QStringLiteral("Big"))));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Big.kvlocker"))));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Big.kvlocker.tmp"))));
        QVERIFY(!Window.FBusy);
        QCOMPARE(DialogSeam::Shown().size(), 1);
        QCOMPARE(DialogSeam::Shown().last().Text, QStringLiteral("Error hiding: ") + At(QStringLiteral("Big")) +
                                                      QStringLiteral("\r\nOperation cancelled by user."));

        QString ErrorText;
        // Presser keeps running, so the unhide of the still selected row is stopped the same way
        // once the status reaches "1/1". The locker must then stay, Big must stay absent, and no
        // entry with "staging" in its name may be left.
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("Big")), ErrorText));
        Window.btnDecryptAndUnhideSelectedClick();
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Big"))));
        QVERIFY(Fs::FileExists(At(QStringLiteral("Big.kvlocker"))));
        const QStringList Left = QDir(FTree.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(std::none_of(Left.begin(), Left.end(), [](const QString& N) { return N.contains("staging"); }),
                 qPrintable(Left.join(',')));
        // The second box is the unhide's error, shown after the hide's box above.
        QCOMPARE(DialogSeam::Shown().size(), 2);
        QVERIFY(DialogSeam::Shown().last().Text.startsWith(QStringLiteral("Error unhiding: ")));
    }

    // A folder of many small files reports once per file; the window handles its events at most
    // every 50 ms and at each item's end, not once per file, and the folder still comes back whole.
    void manySmallFilesHandleEventsSparingly() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        // 400 files, f0 to f399, each holding its own number, make a folder where one report per
        // file would far exceed the bound below.
        for (int I = 0; I < 400; ++I)
            QVERIFY(WriteTestFile(At(QStringLiteral("Many/f%1").arg(I)), QByteArray::number(I)));
        const QMap<QString, QString> Before = TreeSnapshot(At(QStringLiteral("Many")));
        PathList = {At(QStringLiteral("Many"))};
        TfrmMain Window;
        // Each time events are handled, this one is handled and posts itself again.
        int Rounds = 0;
        QObject Counter;
        // Post is a std::function so that the queued lambda can call it again through the
        // reference. Each call queues one more invocation on Counter, so Rounds counts how many
        // times queued events were handled.
        std::function<void()> Post = [&] {
            QMetaObject::invokeMethod(
                &Counter,
                [&] {
                    ++Rounds;
                    Post();
                },
                Qt::QueuedConnection);
        };
        for (const bool Hide : {true, false}) {
            // The row is selected again on each pass, hide first and then unhide.
            Window.ListViewPaths->topLevelItem(0)->setSelected(true);
            Rounds = 0;
            Post();
            QElapsedTimer Clock;
            Clock.start();
            if (Hide)
                Window.btnEncryptAndHideSelectedClick();
            else
                Window.btnDecryptAndUnhideSelectedClick();
            // Begin, end and each stage of the item handle events once more; one report per file would
            // be over 400.
            const qint64 Bound = 20 + Clock.elapsed() / 50;
            // A run of 1,000 ms allows 20 + 1000 / 50 = 40 rounds, still far below the 400 that
            // one round per file would give.
            QVERIFY2(Rounds <= Bound, qPrintable(QStringLiteral("%1 rounds, at most %2").arg(Rounds).arg(Bound)));
            // The locker exists after the hide pass and is gone after the unhide pass.
            QCOMPARE(Fs::PathExists(At(QStringLiteral("Many.kvlocker"))), Hide);
            QCoreApplication::processEvents(); // the last self-post, so that it stops
        }
        // After both passes, the folder matches the snapshot taken before the first hide, and no
        // box was shown.
        QCOMPARE(TreeSnapshot(At(QStringLiteral("Many"))), Before);
        QCOMPARE(DialogSeam::Shown().size(), 0);
    }

    // Remove brings a hidden row's item back before the row goes; when that fails, the row stays.
    void removeRestoresAHiddenRow() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        PathList = {At(QStringLiteral("Plans")), At(QStringLiteral("note.txt"))};
        TfrmMain Window;
        const QMap<QString, QString> Before = TreeSnapshot(At(QStringLiteral("Plans")));
        QString ErrorText;
        // Both rows are hidden first. Remove is then tried on note.txt with a wrong password.
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText));
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("note.txt")), ErrorText));

        GeneralPassword = QStringLiteral("not the one");
        Window.ListViewPaths->topLevelItem(1)->setSelected(true);
        // The queued OK answers the box Remove shows before it restores the row's item.
        DialogSeam::QueueResult(TMsgResult::OK);
        Window.btnRemoveClick();
        QCOMPARE(DialogSeam::Shown().last().Text, QStringLiteral("Error removing: ") + At(QStringLiteral("note.txt")) +
                                                      QStringLiteral("\r\nInvalid password or recovery code."));
        // The failed restore keeps both rows. The error box names the item and the password
        // failure.
        QCOMPARE(Window.ListViewPaths->topLevelItemCount(), 2);

        GeneralPassword = QStringLiteral("pw");
        // The selection is cleared first; otherwise row 1 would stay selected alongside row 0.
        Window.ListViewPaths->clearSelection();
        Window.ListViewPaths->topLevelItem(0)->setSelected(true);
        DialogSeam::QueueResult(TMsgResult::OK);
        Window.btnRemoveClick();
        // Removing Plans with the right password restores the folder as it was, deletes its locker
        // and drops the row.
        QCOMPARE(Window.ListViewPaths->topLevelItemCount(), 1);
        QCOMPARE(TreeSnapshot(At(QStringLiteral("Plans"))), Before);
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans.kvlocker"))));
        // PathList is emptied before LoadSettings, so the comparison shows what was saved rather
        // than what stayed in memory: only note.txt is left.
        PathList.clear();
        QVERIFY(LoadSettings());
        QCOMPARE(PathList, QStringList{At(QStringLiteral("note.txt"))});
    }

    // Closing the window during a batch stops it; the window closes once the work has cleaned up.
    void closeWhileBusy() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        QVERIFY(WriteTestFile(At(QStringLiteral("Big/blob")), QByteArray(40 << 20, 'b')));
        PathList = {At(QStringLiteral("Big"))};
        TfrmMain Window;
        Window.show();
        QSignalSpy Closed(&Window, &TfrmMain::Closed);
        // Asked keeps the timer from calling close() again on later ticks once the first, refused
        // close has been made.
        bool Asked = false;
        QTimer Closer;
        connect(&Closer, &QTimer::timeout, this, [&] {
            if (Window.FBusy && !Asked && Window.lblStatus->text() == QStringLiteral("1/1")) {
                Asked = true;
                QVERIFY(!Window.close()); // refused for now
            }
        });
        Closer.start(0);
        Window.btnEncryptAndHideAllClick();
        // btnEncryptAndHideAllClick returns only after the batch has ended, so Asked must be true
        // by then. QTRY_COMPARE keeps handling events until Closed is emitted once, and the folder
        // is left as it was with no locker or work file.
        QVERIFY(Asked);
        QTRY_COMPARE(Closed.count(), 1);
        QVERIFY(!Window.isVisible());
        QVERIFY(Fs::DirectoryExists(At(QStringLiteral("Big"))));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Big.kvlocker"))));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Big.kvlocker.tmp"))));
    }

    // A close during Remove's restore (which handles events as it reports progress) waits for it: the
    // window, which deletes itself on close, outlives the work, and the item is whole afterwards.
    void closeDuringRemove() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        QVERIFY(WriteTestFile(At(QStringLiteral("Big/blob")), QByteArray(40 << 20, 'b')));
        PathList = {At(QStringLiteral("Big"))};
        // The window is made on the heap with WA_DeleteOnClose, and QPointer turns null once it is
        // deleted. This lets the test see whether the window outlived the work.
        auto* Window = new TfrmMain;
        Window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<TfrmMain> Alive(Window);
        QString ErrorText;
        QVERIFY(Window->HidePathIntoLocker(At(QStringLiteral("Big")), ErrorText));
        Window->show();
        // Row 0 is made current for Remove, and the queued OK answers Remove's box.
        Window->ListViewPaths->setCurrentItem(Window->ListViewPaths->topLevelItem(0));
        QSignalSpy Closed(Window, &TfrmMain::Closed);
        DialogSeam::QueueResult(TMsgResult::OK);
        // The single-shot timer fires during Remove's restore, while it handles events as it
        // reports progress, and closes the window from inside that work.
        QTimer::singleShot(1, Window, [&] { Window->close(); });
        Window->btnRemoveClick();
        // Alive is still set when btnRemoveClick returns, so the deletion waited for the handler.
        // QTRY_VERIFY below then handles events until the deferred deletion has happened.
        QVERIFY(Alive); // still here when the handler returns
        QTRY_COMPARE(Closed.count(), 1);
        QTRY_VERIFY(!Alive);
        // The stop was the close's own doing: no box says the user cancelled anything.
        for (const TShownDialog& Shown : DialogSeam::Shown())
            QVERIFY2(!Shown.Text.contains(QStringLiteral("cancelled")), qPrintable(Shown.Text));
        const bool Restored = Fs::DirectoryExists(At(QStringLiteral("Big")));
        // The close may come before or after the restore ends, so exactly one of the folder and
        // the locker must exist. A restored folder must hold the full 40 MiB blob.
        QVERIFY(Restored != Fs::FileExists(At(QStringLiteral("Big.kvlocker"))));
        if (Restored)
            QCOMPARE(ReadTestFile(At(QStringLiteral("Big/blob"))), QByteArray(40 << 20, 'b'));
    }

    // A row skipped at the conflict prompt during Change Password: nothing is re-made, what was
    // unpacked is hidden again, and every locker still opens with the password that stays saved.
    void changePasswordStopsAtASkippedRow() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("old");
        for (const char* Name : {"a", "b"})
            QVERIFY(WriteTestFile(At(QStringLiteral("two/") + QLatin1String(Name)), Name));
        PathList = {At(QStringLiteral("two/a")), At(QStringLiteral("two/b"))};
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("two/a")), ErrorText));
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("two/b")), ErrorText));
        // Rewriting two/b after it was hidden creates a conflict when Change Password unpacks that
        // row.
        QVERIFY(WriteTestFile(At(QStringLiteral("two/b")), "b again"));
        // The conflict prompt takes the queued Cancel, while the set-password dialog is answered
        // by the driver with "new".
        DialogSeam::QueueResult(TMsgResult::Cancel);
        TModalDriver Driver;
        AnswerNewPassword(Driver, QStringLiteral("new"));
        Window.btnChangePasswordClick();
        // The skipped row stops the change: the global stays "old", both lockers still open with
        // it, two/a is hidden again, and the last box names two/b.
        QCOMPARE(GeneralPassword, QStringLiteral("old"));
        for (const char* Name : {"a", "b"}) {
            QString Message;
            QVERIFY2(VerifyLocker(At(QStringLiteral("two/") + QLatin1String(Name) + QStringLiteral(".kvlocker")),
                                  QStringLiteral("old"), Message),
                     Name);
        }
        QVERIFY(!Fs::PathExists(At(QStringLiteral("two/a"))));
        QVERIFY(DialogSeam::Shown().last().Text.contains(At(QStringLiteral("two/b"))));
        GeneralPassword.clear();
    }

    // One damaged locker among three, or Stop early or late: the change ends all or nothing, and
    // the message says what became of the password.
    void changePasswordEndsAllOrNothing_data() {
        // Case is either "damaged" or "stop " followed by the counter at which Stop is pressed.
        // The counter runs to 6 for three hidden items, as hideAllAndChangePassword shows, so 2/6
        // falls early and 5/6 late. Changed says whether "new" is in force afterwards.
        QTest::addColumn<QString>("Case");
        QTest::addColumn<bool>("Changed");
        QTest::newRow("a damaged locker") << "damaged" << false;
        QTest::newRow("Stop early") << "stop 2/6" << false;
        QTest::newRow("Stop late") << "stop 5/6" << true;
    }
    void changePasswordEndsAllOrNothing() {
        QFETCH(QString, Case);
        QFETCH(bool, Changed);
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("old");
        const QStringList Names = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
        for (const QString& Name : Names) {
            // Three folders, each with a 12 MiB blob (12 << 20 = 12,582,912 bytes) filled with the
            // name's first letter, give the Stop cases time to catch their counter.
            QVERIFY(WriteTestFile(At(Name + QStringLiteral("/blob")), QByteArray(12 << 20, Name.at(0).toLatin1())));
            PathList.append(At(Name));
        }
        TfrmMain Window;
        Window.show();
        QString ErrorText;
        for (const QString& Name : Names)
            QVERIFY(Window.HidePathIntoLocker(At(Name), ErrorText));
        const QString Damaged = At(QStringLiteral("Gamma.kvlocker"));
        QByteArray Before;
        if (Case == QLatin1String("damaged")) {
            QFile File(Damaged);
            QVERIFY(File.open(QIODevice::ReadWrite));
            // The byte at the middle of Gamma's locker has its lowest bit flipped. peek does not
            // move the position, so the write replaces that same byte. Before keeps the damaged
            // bytes, so the test can show the change left the file alone.
            File.seek(File.size() / 2);
            const char Byte = File.peek(1).at(0);
            File.write(QByteArray(1, static_cast<char>(Byte ^ 1)));
            File.close();
            Before = ReadTestFile(Damaged);
        }
        bool Pressed = false;
        QString StopTip;
        QTimer Stopper;
        connect(&Stopper, &QTimer::timeout, this, [&] {
            // The timer acts once, only in the Stop cases, and only when the status shows the
            // counter after "stop "; Case.mid(5) turns "stop 2/6" into "2/6".
            if (!Window.FBusy || Pressed || !Case.startsWith(QLatin1String("stop")) ||
                Window.lblStatus->text() != Case.mid(5))
                return;
            Pressed = true;
            // If Stop is disabled at that moment, its tooltip is kept. btnStopClick is called
            // directly, so the stop is requested either way.
            StopTip = Window.btnStop->isEnabled() ? QString() : Window.btnStop->toolTip();
            Window.btnStopClick();
        });
        Stopper.start(0);
        TModalDriver Driver;
        AnswerNewPassword(Driver, QStringLiteral("new"));
        Window.btnChangePasswordClick();
        // The timer is stopped so that it cannot act while the checks below run.
        Stopper.stop();
        // Password is the one that must be in force afterwards: "new" only for the late stop.
        const QString Password = Changed ? QStringLiteral("new") : QStringLiteral("old");
        QCOMPARE(GeneralPassword, Password);
        for (const QString& Name : Names) {
            // No item is left visible in any case, and every locker except the damaged one must
            // open with Password.
            QVERIFY2(!Fs::PathExists(At(Name)), qPrintable(Name));
            if (Case == QLatin1String("damaged") && Name == QLatin1String("Gamma"))
                continue;
            QString Message;
            QVERIFY2(VerifyLocker(At(Name + QStringLiteral(".kvlocker")), Password, Message), qPrintable(Name));
        }
        if (Case == QLatin1String("damaged")) {
            // The damaged locker is unchanged byte for byte, and the box names Gamma and says the
            // password stayed.
            QCOMPARE(ReadTestFile(Damaged), Before);
            const QString Shown = DialogSeam::Shown().last().Text;
            QVERIFY2(Shown.startsWith(QStringLiteral("Password change failed.\r\nError decrypting: ") + At("Gamma")),
                     qPrintable(Shown));
            QVERIFY2(
                Shown.endsWith(QStringLiteral("The password was not changed, and every item is hidden as before.")),
                qPrintable(Shown));
        } else if (Changed) {
            // A late stop still ends with the new password and no box. StopTip is non-empty only
            // if Stop was disabled, with a tooltip, when "5/6" appeared.
            QVERIFY(Pressed);
            QVERIFY2(!StopTip.isEmpty(), "Stop stays pressable while the items are hidden again");
            QVERIFY(DialogSeam::Shown().isEmpty());
        } else {
            QVERIFY(Pressed);
            QCOMPARE(DialogSeam::Shown().last().Text,
                     QStringLiteral("The password was not changed, and every item is hidden as before."));
        }
        GeneralPassword.clear();
        // Reloading settings after clearing the global shows that the saved password matches the
        // one in force.
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, Password);
        GeneralPassword.clear();
    }

    void hideAllAndChangePassword() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("old");
        for (const char* Name : {"a", "b", "c", "d", "e"})
            QVERIFY(WriteTestFile(At(QStringLiteral("five/") + QLatin1String(Name)), Name));
        for (const char* Name : {"a", "b", "c", "d", "e"})
            PathList.append(At(QStringLiteral("five/") + QLatin1String(Name)));
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("five/b")), ErrorText));
        // b and d are hidden beforehand, so Hide All meets rows in both states.
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("five/d")), ErrorText));

        QStringList Counters;
        QTimer Watch;
        connect(&Watch, &QTimer::timeout, this, [&] {
            // The timer samples the status only when events are handled, so Counters can skip
            // values. It appends only while busy and only on a change, so equal neighbours are
            // never recorded.
            if (Window.FBusy && (Counters.isEmpty() || Counters.last() != Window.lblStatus->text()))
                Counters.append(Window.lblStatus->text());
        });
        Watch.start(0);
        Window.btnEncryptAndHideAllClick();
        for (const char* Name : {"a", "b", "c", "d", "e"})
            QVERIFY(Fs::FileExists(At(QStringLiteral("five/") + QLatin1String(Name) + QStringLiteral(".kvlocker"))));
        QVERIFY(DialogSeam::Shown().isEmpty());
        // Hide All counts all five rows, the already hidden ones included, from 0/5 to 5/5, and it
        // shows no box.
        QVERIFY2(CountsUp(Counters, 0, 5), qPrintable(Counters.join(' ')));

        // Three hidden and two visible: only the three are re-made, under the new password.
        QVERIFY(Window.RestorePathFromLocker(At(QStringLiteral("five/a")), ErrorText));
        QVERIFY(Window.RestorePathFromLocker(At(QStringLiteral("five/c")), ErrorText));
        Counters.clear();
        TModalDriver Driver;
        AnswerNewPassword(Driver, QStringLiteral("new"));
        Window.btnChangePasswordClick();
        QCOMPARE(GeneralPassword, QStringLiteral("new"));
        QVERIFY2(CountsUp(Counters, 0, 6), qPrintable(Counters.join(' ')));
        for (const char* Name : {"b", "d", "e"}) {
            QString Message;
            QVERIFY(VerifyLocker(At(QStringLiteral("five/") + QLatin1String(Name) + QStringLiteral(".kvlocker")),
                                 QStringLiteral("new"), Message));
        }
        // a stays visible with its own content. Reloading settings shows that "new" was saved as
        // well as put in force.
        QCOMPARE(ReadTestFile(At(QStringLiteral("five/a"))), QByteArray("a"));
        GeneralPassword.clear();
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("new"));
    }
};

// QTEST_MAIN builds the application and runs the slots. The moc include is needed because Q_OBJECT
// is declared in this .cpp file.
QTEST_MAIN(TestWorkflow)
#include "test_workflow.moc"
