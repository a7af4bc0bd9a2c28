// The change of password: all or nothing, and finished at the next start after a crash.
#include "TestFiles.h"
#include "locker/uLocker.h"
#include "platform/PlatformJournal.h"
#include "workflow/uWorkflow.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>

// A change of password over three hidden items ends all or nothing: after a failure, a Stop or a
// crash, every item is hidden, under the password the settings hold, and nothing is left in plain
// view but an item that could not be hidden again, which is named.

namespace {

// The order of Names is also the order the helper hides and changes the items, so the Nth counts
// in the crash rows count items in this order.
const QString Old = QStringLiteral("old password");
const QString New = QStringLiteral("new password");
const QStringList Names = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};

// Limits the size of any file this process writes, as a full disk would, for its scope.
class TFileSizeLimit {
public:
    // Ignores SIGXFSZ so that a write past the limit fails with an error instead of killing the
    // test. Only the soft limit is lowered; the hard limit is kept, so the destructor can raise
    // the soft limit back.
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = FOld;
        Limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &Limit);
    }
    ~TFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    rlimit FOld{};
};

// The record that marks a change in progress; every test requires it to be gone at the end.
QString ChangeRecord() {
    return TJournalEntry::FolderPath() + QStringLiteral("/password-change");
}

} // namespace

class TestPasswordChange : public QObject {
    Q_OBJECT

    QTemporaryDir FWork;
    // A snapshot of each item's tree, taken before hiding, which the unpacked lockers must match
    // exactly.
    QMap<QString, QMap<QString, QString>> FOriginal;

    QString Item(const QString& Name) const { return FWork.path() + QLatin1Char('/') + Name; }
    QStringList Items() const {
        QStringList Paths;
        for (const QString& Name : Names)
            Paths.append(Item(Name));
        return Paths;
    }

    // Three folders, Gamma with one file larger than the others, each hidden under Old.
    void MakeFixture() {
        // Starts every row from an empty work folder, so each row has three freshly hidden items
        // and fresh snapshots.
        QDir(FWork.path()).removeRecursively();
        QDir().mkpath(FWork.path());
        for (const QString& Name : Names) {
            QVERIFY(WriteTestFile(Item(Name) + QStringLiteral("/note.txt"), Name.toUtf8() + " note"));
            // Gamma's 300000-byte file exceeds the 100000-byte limit of the full-disk rows, while
            // the 20000-byte files fit, so those rows fail at Gamma.
            QVERIFY(WriteTestFile(Item(Name) + QStringLiteral("/sub/data.bin"),
                                  QByteArray(Name == QLatin1String("Gamma") ? 300000 : 20000, Name.at(0).toLatin1())));
            FOriginal.insert(Name, TreeSnapshot(Item(Name), false));
        }
        for (const QString& Path : Items())
            QVERIFY(HideItem(Path, Old, false).Ok());
    }

    // Name's locker opens with Password and holds its tree, and the item is not in plain view.
    bool HiddenUnder(const QString& Name, const QString& Password) {
        // The plain item must be absent; the locker is unpacked into a scratch folder and its tree
        // compared with the snapshot.
        if (QFileInfo::exists(Item(Name)))
            return false;
        QTemporaryDir Scratch;
        const TLockerResult Result = ExtractLocker(Item(Name) + QStringLiteral(".kvlocker"), Scratch.path(), Password);
        return Result.Success && TreeSnapshot(Scratch.path() + QLatin1Char('/') + Name, false) == FOriginal.value(Name);
    }

private slots:
    // A failure or a Stop at each point of the unpacking, Stop while hiding again, and an item that
    // cannot be hidden again.
    void endsAllOrNothing_data() {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<bool>("Changed");
        QTest::addColumn<QString>("FailedAt");
        QTest::addColumn<QStringList>("LeftVisible");
        // Changed is true only in the rows that stop or fail after the new password was stored. In
        // the skip row Beta fails, because an extra plain file raises a conflict that is answered
        // with Skip.
        QTest::newRow("a damaged locker") << "damaged" << false << "Gamma" << QStringList();
        QTest::newRow("a locker under another password") << "other password" << false << "Gamma" << QStringList();
        QTest::newRow("a conflict answered with skip") << "skip" << false << "Beta" << QStringList();
        QTest::newRow("a full disk while unpacking") << "full disk" << false << "Gamma" << QStringList();
        QTest::newRow("Stop at the first item") << "stop first" << false << "" << QStringList();
        QTest::newRow("Stop while unpacking") << "stop unpacking" << false << "Beta" << QStringList();
        QTest::newRow("the settings cannot be written") << "store fails" << false << "" << QStringList();
        QTest::newRow("Stop while hiding again") << "stop hiding" << true << "" << QStringList();
        QTest::newRow("a full disk while hiding again") << "full disk hiding" << true << "" << QStringList{"Gamma"};
    }
    void endsAllOrNothing() {
        QFETCH(QString, Case);
        QFETCH(bool, Changed);
        QFETCH(QString, FailedAt);
        QFETCH(QStringList, LeftVisible);
        MakeFixture();
        const QString GammaLocker = Item(QStringLiteral("Gamma")) + QStringLiteral(".kvlocker");
        if (Case == QLatin1String("damaged")) {
            QFile File(GammaLocker);
            QVERIFY(File.open(QIODevice::ReadWrite));
            // Changes one bit of the byte in the middle of Gamma's locker, so that locker can no
            // longer be unpacked.
            File.seek(File.size() / 2);
            const char Byte = File.peek(1).at(0);
            File.write(QByteArray(1, static_cast<char>(Byte ^ 0x20)));
        } else if (Case == QLatin1String("other password")) {
            // Re-hides Gamma under a different password, so unpacking it with Old fails.
            QVERIFY(RestoreItem(Item(QStringLiteral("Gamma")), Old, false, nullptr).Ok());
            QVERIFY(HideItem(Item(QStringLiteral("Gamma")), QStringLiteral("another"), false).Ok());
        } else if (Case == QLatin1String("skip")) {
            QVERIFY(WriteTestFile(Item(QStringLiteral("Beta")) + QStringLiteral("/synced.txt"), "a sync tool's"));
        }
        const QByteArray GammaBefore = ReadTestFile(GammaLocker);

        // Operation is the index reported by Starting. The "stop unpacking" row cancels once it
        // reaches 2, which means at Beta, matching that row's FailedAt.
        int Operation = 0;
        bool Hiding = false;
        QString Stored;
        std::optional<TFileSizeLimit> Limit;
        // In this row the limit covers the whole change. In the "full disk hiding" row the limit
        // is applied only when HidingAgain fires, so unpacking succeeds and re-hiding the large
        // Gamma fails, leaving it in plain view.
        if (Case == QLatin1String("full disk"))
            Limit.emplace(100000);
        TPasswordChangeHooks Hooks;
        Hooks.Starting = [&](int Op, const QString&) { Operation = Op; };
        Hooks.HidingAgain = [&] {
            Hiding = true;
            if (Case == QLatin1String("full disk hiding"))
                Limit.emplace(100000);
        };
        Hooks.Cancel = [&] {
            if (Case == QLatin1String("stop first") || (Case == QLatin1String("stop hiding") && Hiding))
                return true;
            return Case == QLatin1String("stop unpacking") && Operation >= 2;
        };
        Hooks.Prompt = [](const QString&) { return TConflictChoice::Skip; };
        Hooks.StorePassword = [&](const QString& Password) {
            if (Case == QLatin1String("store fails"))
                throw std::runtime_error("the settings file cannot be written");
            Stored = Password;
        };
        const TPasswordChangeResult Result = ChangeLockersPassword(Items(), Old, New, false, Hooks);
        // Lifts the limit before the checks, so the test's own reads and unpacking are not
        // limited.
        Limit.reset();

        QCOMPARE(Result.Changed, Changed);
        QCOMPARE(Stored, Changed ? New : QString());
        QCOMPARE(Result.FailedPath, FailedAt.isEmpty() ? QString() : Item(FailedAt));
        if (!Changed)
            QVERIFY(Result.Stopped || Result.Skipped || !Result.FailedText.isEmpty());
        QStringList Left;
        // The first line of each LeftVisible entry, up to CR LF, holds the path; only its file
        // name is compared.
        for (const QString& Entry : Result.LeftVisible)
            Left.append(QFileInfo(Entry.section(QStringLiteral("\r\n"), 0, 0)).fileName());
        QCOMPARE(Left, LeftVisible);
        const QString Password = Changed ? New : Old;
        for (const QString& Name : Names) {
            if (LeftVisible.contains(Name)) {
                QCOMPARE(TreeSnapshot(Item(Name), false), FOriginal.value(Name));
                continue;
            }
            // Gamma cannot be unpacked with Old in these rows, so it is checked byte for byte
            // further down instead.
            if (Name == QLatin1String("Gamma") &&
                (Case == QLatin1String("damaged") || Case == QLatin1String("other password")))
                continue;
            // In the skip row Beta stays in plain view together with the extra file that raised
            // the conflict.
            if (Name == QLatin1String("Beta") && Case == QLatin1String("skip")) {
                QVERIFY(QFileInfo::exists(Item(Name) + QStringLiteral("/synced.txt")));
                continue;
            }
            QVERIFY2(HiddenUnder(Name, Password), qPrintable(Name));
        }
        // What could not be opened is kept byte for byte.
        if (Case == QLatin1String("damaged") || Case == QLatin1String("other password"))
            QCOMPARE(ReadTestFile(GammaLocker), GammaBefore);
        QVERIFY(!QFileInfo::exists(ChangeRecord()));
    }

    // A crash at each step of a change, then the next start's recovery under the password the
    // settings hold: every item hidden, every locker open with that password.
    void crashIsFinishedAtNextStart_data() {
        QTest::addColumn<QByteArray>("Step");
        QTest::addColumn<int>("Nth");
        // Step names a point where the change reports a file step, and Nth says which arrival
        // there ends the helper with status 9, as a crash would.
        QTest::newRow("recorded, before the first unpack") << QByteArray("Change:unpack") << 1;
        QTest::newRow("before the second unpack") << QByteArray("Change:unpack") << 2;
        QTest::newRow("while the second is flushed") << QByteArray("Extract:flush") << 2;
        QTest::newRow("the third in place, its locker not yet deleted") << QByteArray("Locker:aside") << 3;
        QTest::newRow("before the new password is stored") << QByteArray("Change:store") << 1;
        QTest::newRow("stored, before hiding again") << QByteArray("Change:hide") << 1;
        QTest::newRow("a locker under the new password named") << QByteArray("Hide:flushed") << 1;
        QTest::newRow("the second being deleted") << QByteArray("Hide:delete") << 2;
        QTest::newRow("the last set aside") << QByteArray("Hide:compare") << 3;
        QTest::newRow("a journal record being written") << QByteArray("Journal:written") << 4;
    }
    void crashIsFinishedAtNextStart() {
        QFETCH(QByteArray, Step);
        QFETCH(int, Nth);
        MakeFixture();
        QProcess Helper;
        Helper.setProcessChannelMode(QProcess::ForwardedChannels);
        Helper.start(QStringLiteral(KELVARN_CHANGE_HELPER),
                     {FWork.path(), Old, New, QString::fromLatin1(Step), QString::number(Nth)});
        QVERIFY(Helper.waitForFinished(120000));
        // Status 9 proves the helper ended at the chosen step rather than finishing the change or
        // failing.
        QCOMPARE(Helper.exitCode(), 9);
        const QByteArray Stored = ReadTestFile(FWork.path() + QStringLiteral("/stored"));
        // An empty or missing stored file means the crash came before the store, so Old still
        // holds; otherwise the stored new password does.
        const QString Password = Stored.isEmpty() ? Old : QString::fromUtf8(Stored);
        // Found shows that the crash left a change record for recovery to act on.
        const TPasswordChangeRecovery Recovery = FinishPasswordChange(Password, false);
        QVERIFY(Recovery.Found);
        QVERIFY2(Recovery.LeftVisible.isEmpty(), qPrintable(Recovery.LeftVisible.join(QLatin1Char('\n'))));
        for (const QString& Name : Names)
            QVERIFY2(HiddenUnder(Name, Password), qPrintable(Name));
        QVERIFY(!QFileInfo::exists(ChangeRecord()));
        // No leftover ".kvlocker-" entries may remain in the work folder, including hidden and
        // system ones.
        const QStringList Private =
            QDir(FWork.path())
                .entryList({QStringLiteral(".kvlocker-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
        QVERIFY2(Private.isEmpty(), qPrintable(Private.join(QLatin1Char(' '))));
        // Nothing recorded, nothing to do.
        QVERIFY(!FinishPasswordChange(Password, false).Found);
    }
};

QTEST_GUILESS_MAIN(TestPasswordChange)
#include "test_passwordchange.moc"
