// The application's recovery key: carried by new lockers, put into old ones without ever risking
// the password slot, replaced, and checked with every listed locker without changing a file.
#include "TestFiles.h"
#include "crypto/uSecurityUtils.h"
#include "locker/uLocker.h"
#include "workflow/uWorkflow.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

const QString Password = QStringLiteral("the password");
const QStringList Names = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Outside")};

// A locker's bytes and its modification time, to show that nothing was written.
struct TFileState {
    QByteArray Sha;
    qint64 MtimeNs = 0;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const QString& Path) {
    struct stat St {};
    ::stat(Enc(Path).constData(), &St);
    return {QCryptographicHash::hash(ReadTestFile(Path), QCryptographicHash::Sha256),
            qint64(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec};
}

void PatchByte(const QString& Path, qint64 Offset, char Xor) {
    QFile File(Path);
    QVERIFY(File.open(QIODevice::ReadWrite));
    QVERIFY(File.seek(Offset));
    char Byte = 0;
    QVERIFY(File.getChar(&Byte));
    QVERIFY(File.seek(Offset));
    QVERIFY(File.putChar(static_cast<char>(Byte ^ Xor)));
}

} // namespace

class TestRecoveryKey : public QObject {
    Q_OBJECT

    QTemporaryDir FWork;
    QMap<QString, QMap<QString, QString>> FOriginal;

    QString Item(const QString& Name) const { return FWork.path() + QLatin1Char('/') + Name; }
    QString Locker(const QString& Name) const { return Item(Name) + QStringLiteral(".kvlocker"); }

    // Three folders hidden under Password, without a key.
    void MakeFixture() {
        QDir(FWork.path()).removeRecursively();
        QDir().mkpath(FWork.path());
        SetRecoveryKeyForNewLockers(QString());
        for (const QString& Name : Names) {
            QVERIFY(WriteTestFile(Item(Name) + QStringLiteral("/note.txt"), Name.toUtf8() + " note"));
            QVERIFY(
                WriteTestFile(Item(Name) + QStringLiteral("/sub/data.bin"), QByteArray(70000, Name.at(0).toLatin1())));
            FOriginal.insert(Name, TreeSnapshot(Item(Name), false));
            QVERIFY(HideItem(Item(Name), Password, false).Ok());
        }
    }

    // Name's locker opens with Secret, by the engine's reader, and holds its tree.
    bool OpensWith(const QString& Name, const QString& Secret) {
        QTemporaryDir Scratch;
        const TLockerResult Result = ExtractLocker(Locker(Name), Scratch.path(), Secret);
        return Result.Success && TreeSnapshot(Scratch.path() + QLatin1Char('/') + Name, false) == FOriginal.value(Name);
    }

private slots:
    void cleanup() { SetRecoveryKeyForNewLockers(QString()); }

    // Once a key is set, a hide writes it into the new locker: the engine's reader and kvlocker
    // both open it with the key, typed as a person may type it.
    void newLockersCarryTheKey() {
        MakeFixture();
        const QString Key = GenerateRecoveryCode();
        QVERIFY(WriteTestFile(Item("Later") + QStringLiteral("/a.txt"), "later"));
        FOriginal.insert("Later", TreeSnapshot(Item("Later"), false));
        SetRecoveryKeyForNewLockers(Key.toLower());
        QCOMPARE(RecoveryKeyForNewLockers(), Key);
        QVERIFY(HideItem(Item("Later"), Password, false).Ok());
        QVERIFY(OpensWith("Later", Key));
        QVERIFY(OpensWith("Later", Password));
        QVERIFY(!OpensWith("Alpha", Key)); // made before the key
        QTemporaryDir Out;
        QProcess Extract;
        Extract.start(QStringLiteral(KVLOCKER_PATH), {"extract", "--password-stdin", Locker("Later"), Out.path()});
        Extract.write(Key.toLower().replace('-', ' ').toLatin1() + '\n');
        Extract.closeWriteChannel();
        QVERIFY(Extract.waitForFinished(60000));
        QCOMPARE(Extract.exitCode(), 0);
        QCOMPARE(TreeSnapshot(Out.path() + QStringLiteral("/Later"), false), FOriginal.value("Later"));
    }

    // Added to the listed lockers, the key opens each, beside the password; a replacement opens
    // them all and the old key none; a locker outside the list is never written.
    void addAndReplace() {
        MakeFixture();
        const TFileState Outside = StateOf(Locker("Outside"));
        const QStringList Listed = {"Alpha", "Beta"};
        const QString First = GenerateRecoveryCode();
        for (const QString& Name : Listed)
            QVERIFY(PutRecoveryKey(Item(Name), Password, First).Ok());
        for (const QString& Name : Listed) {
            QVERIFY(OpensWith(Name, First));
            QVERIFY(OpensWith(Name, Password));
        }
        const QString Second = GenerateRecoveryCode();
        for (const QString& Name : Listed)
            QVERIFY(PutRecoveryKey(Item(Name), Password, Second).Ok());
        for (const QString& Name : Listed) {
            QVERIFY(OpensWith(Name, Second));
            QVERIFY(!OpensWith(Name, First));
            QVERIFY(OpensWith(Name, Password));
        }
        QVERIFY(StateOf(Locker("Outside")) == Outside);
        QVERIFY(!OpensWith("Outside", Second));
    }

    // What must not get a new slot is left byte for byte: a locker the password does not open, a
    // damaged one, and a key that is not a recovery code.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<int>("Kind");
        QTest::newRow("another password") << "password" << int(TOutcome::WrongSecret);
        // A changed locker and another password look alike, as they do to extraction.
        QTest::newRow("a flipped payload byte") << "payload" << int(TOutcome::WrongSecret);
        QTest::newRow("not a recovery code") << "key" << int(TOutcome::Damaged);
        QTest::newRow("no locker") << "missing" << int(TOutcome::IoError);
    }
    void refusalsWriteNothing() {
        QFETCH(QString, Case);
        QFETCH(int, Kind);
        MakeFixture();
        if (Case == "payload")
            PatchByte(Locker("Alpha"), 400, 0x10);
        if (Case == "missing")
            QVERIFY(QFile::remove(Locker("Alpha")));
        const TFileState Before = StateOf(Locker("Alpha"));
        const TWorkflowResult Result =
            PutRecoveryKey(Item("Alpha"), Case == "password" ? QStringLiteral("another") : Password,
                           Case == "key" ? QStringLiteral("not a code") : GenerateRecoveryCode());
        QCOMPARE(int(Result.Kind), Kind);
        QVERIFY(!Result.Text.isEmpty());
        QVERIFY(StateOf(Locker("Alpha")) == Before);
    }

    // A kill at each step of adding the key, and at random moments: the locker still opens with
    // the password; after a rerun it opens with the key too. A slot left half written by a power
    // cut only fails the key.
    void killWhileAddingKeepsThePassword_data() {
        QTest::addColumn<QByteArray>("Step");
        QTest::newRow("before the slot is written") << QByteArray("Recovery:write");
        QTest::newRow("after the slot is flushed") << QByteArray("Recovery:written");
        QTest::newRow("at random moments") << QByteArray("random");
        QTest::newRow("a slot half written") << QByteArray("torn");
    }
    void killWhileAddingKeepsThePassword() {
        QFETCH(QByteArray, Step);
        MakeFixture();
        const QString Key = GenerateRecoveryCode();
        const int RandomTrials = qEnvironmentVariableIsSet("KELVARN_RECOVERY_KILL_TRIALS")
                                     ? qEnvironmentVariableIntValue("KELVARN_RECOVERY_KILL_TRIALS")
                                     : 12;
        const int Trials = Step == "random" ? RandomTrials : 1;
        int Killed = 0;
        QRandomGenerator Random(30);
        for (int Trial = 0; Trial < Trials; ++Trial) {
            if (Step == "torn") {
                QFile File(Locker("Alpha"));
                QVERIFY(File.open(QIODevice::ReadWrite) && File.seek(LockerFormat::RecoverySlotOffset + 20));
                QVERIFY(File.write(QByteArray(LockerFormat::SlotSize / 2, '\x5A')) == LockerFormat::SlotSize / 2);
            } else {
                QProcess Helper;
                Helper.start(QStringLiteral(KELVARN_TRANSACTION_HELPER),
                             {Item("Alpha"), Password, Step == "random" ? QByteArray("-") : Step, "recovery-key"});
                Helper.write(Key.toLatin1() + '\n');
                Helper.closeWriteChannel();
                bool Ended = false;
                if (Step == "random") {
                    Ended = Helper.waitForFinished(static_cast<int>(Random.bounded(120)) + 1);
                    if (!Ended && Helper.processId() > 0)
                        ::kill(static_cast<pid_t>(Helper.processId()), SIGKILL);
                }
                QVERIFY(Ended || Helper.waitForFinished(60000));
                if (Helper.exitStatus() == QProcess::CrashExit || Helper.exitCode() == 9)
                    ++Killed;
            }
            QVERIFY2(OpensWith("Alpha", Password), "the password no longer opens the locker");
        }
        if (Step != "random" && Step != "torn")
            QCOMPARE(Killed, 1);
        qInfo("%d of %d runs ended by a kill", Killed, Trials);
        QVERIFY(PutRecoveryKey(Item("Alpha"), Password, Key).Ok());
        QVERIFY(OpensWith("Alpha", Key));
        QVERIFY(OpensWith("Alpha", Password));
    }

    // Each locker gets the verdict that fits it, and no file is changed by the check.
    void checkGivesEachItsVerdict_data() {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<int>("Verdict");
        QTest::addColumn<int>("KeyOpens"); // -1: not asked
        QTest::newRow("sound, with the key") << "sound" << int(TLockerVerdict::Sound) << 1;
        QTest::newRow("sound, made before the key") << "no key" << int(TLockerVerdict::Sound) << 0;
        QTest::newRow("a flipped payload byte") << "payload" << int(TLockerVerdict::DamagedOrWrongPassword) << 0;
        QTest::newRow("truncated") << "truncated" << int(TLockerVerdict::DamagedOrWrongPassword) << 0;
        QTest::newRow("another password") << "password" << int(TLockerVerdict::DamagedOrWrongPassword) << 1;
        QTest::newRow("missing") << "missing" << int(TLockerVerdict::Missing) << -1;
        QTest::newRow("original in plain view") << "visible" << int(TLockerVerdict::OriginalInPlainView) << 1;
    }
    void checkGivesEachItsVerdict() {
        QFETCH(QString, Case);
        QFETCH(int, Verdict);
        QFETCH(int, KeyOpens);
        MakeFixture();
        const QString Key = GenerateRecoveryCode();
        if (Case != "no key")
            QVERIFY(PutRecoveryKey(Item("Alpha"), Password, Key).Ok());
        if (Case == "payload")
            PatchByte(Locker("Alpha"), 300, 0x01);
        if (Case == "truncated")
            QVERIFY(QFile::resize(Locker("Alpha"), QFileInfo(Locker("Alpha")).size() - 100));
        if (Case == "missing")
            QVERIFY(QFile::remove(Locker("Alpha")));
        if (Case == "visible")
            QVERIFY(WriteTestFile(Item("Alpha") + QStringLiteral("/note.txt"), "in plain view"));
        const TFileState Before = StateOf(Locker("Alpha"));
        const QString Used = Case == "password" ? QStringLiteral("another password") : Password;
        const TLockerCheck Check = CheckLocker(Item("Alpha"), Used, Key);
        QCOMPARE(int(Check.Verdict), Verdict);
        QCOMPARE(Check.KeyOpens.has_value(), KeyOpens >= 0);
        if (KeyOpens >= 0)
            QCOMPARE(*Check.KeyOpens, KeyOpens == 1);
        if (Verdict == int(TLockerVerdict::DamagedOrWrongPassword))
            QVERIFY(!Check.Text.isEmpty());
        QVERIFY(!Check.Cancelled);
        QVERIFY(StateOf(Locker("Alpha")) == Before);
    }

    // Stop ends a check and an addition early, and the addition then writes nothing.
    void stopEndsEarly() {
        MakeFixture();
        const TFileState Before = StateOf(Locker("Alpha"));
        const TWorkflowCallbacks Stop{nullptr, [] { return true; }};
        const TWorkflowResult Added = PutRecoveryKey(Item("Alpha"), Password, GenerateRecoveryCode(), Stop);
        QCOMPARE(int(Added.Kind), int(TOutcome::Cancelled));
        QVERIFY(StateOf(Locker("Alpha")) == Before);
        const TLockerCheck Check = CheckLocker(Item("Alpha"), Password, QString(), Stop);
        QVERIFY(Check.Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestRecoveryKey)
#include "test_recoverykey.moc"
