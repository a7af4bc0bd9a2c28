// Power cuts in the middle of a hide or a restore: an ext4 image on a loop device is shut down at a
// random moment, without flushing its log, as pulling the plug would; then it is mounted again and
// the next operation runs. Needs root, loop devices and mkfs.ext4; skipped without them.
#include "TestFiles.h"
#include "workflow/uWorkflow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// From the kernel's ext4 headers, which userspace does not get.
constexpr unsigned long Ext4IocShutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t Ext4GoingFlagsNoLogFlush = 0x2;

const QString Password = QStringLiteral("power cut");

QString Run(const QString& Program, const QStringList& Arguments, int* Exit = nullptr) {
    QProcess Process;
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Program, Arguments);
    const bool Ended = Process.waitForFinished(60000) && Process.exitStatus() == QProcess::NormalExit;
    if (Exit)
        *Exit = Ended ? Process.exitCode() : -1;
    return QString::fromLocal8Bit(Process.readAll()).trimmed();
}

QStringList PrivateNames(const QString& Folder) {
    return QDir(Folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QStringLiteral(".kvlocker-"));
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

    QTemporaryDir FTmp;
    QString FImage;
    QString FMount;
    QString FDevice;

    bool Attach() {
        int Exit = 0;
        FDevice = Run(QStringLiteral("losetup"), {"-f", "--show", FImage}, &Exit);
        if (Exit != 0)
            return false;
        Run(QStringLiteral("mount"), {"-t", "ext4", FDevice, FMount}, &Exit);
        return Exit == 0;
    }

    void Detach() {
        int Exit = 1;
        for (int Attempt = 0; Attempt < 50 && Exit != 0; ++Attempt) {
            Run(QStringLiteral("umount"), {FMount}, &Exit);
            if (Exit != 0)
                QThread::msleep(100);
        }
        if (Exit != 0)
            Run(QStringLiteral("umount"), {"-l", FMount});
        Run(QStringLiteral("losetup"), {"-d", FDevice});
    }

    void SyncAll() {
        const int Fd = ::open(Enc(FMount).constData(), O_RDONLY | O_DIRECTORY);
        ::syncfs(Fd);
        ::close(Fd);
    }

    // Runs one operation in a helper process and cuts the power after Delay ms, unless it ended.
    // True when the cut came first.
    bool CutDuring(const QString& Item, const char* Mode, int Delay) {
        QProcess Helper;
        Helper.start(QStringLiteral(KELVARN_TRANSACTION_HELPER), {Item, Password, "-", Mode});
        if (!Helper.waitForStarted(10000))
            return false;
        if (Helper.waitForFinished(Delay))
            return false;
        const int Fd = ::open(Enc(FMount).constData(), O_RDONLY | O_DIRECTORY);
        uint32_t Flags = Ext4GoingFlagsNoLogFlush;
        const bool Cut = Fd >= 0 && ::ioctl(Fd, Ext4IocShutdown, &Flags) == 0;
        if (Fd >= 0)
            ::close(Fd);
        // The machine is off: nothing of the process runs on.
        if (Helper.processId() > 0)
            ::kill(static_cast<pid_t>(Helper.processId()), SIGKILL);
        Helper.waitForFinished(30000);
        return Cut;
    }

    // The helper's time for one whole operation, so that the cuts spread over all of it.
    qint64 Timed(const QString& Item, const char* Mode) {
        QElapsedTimer Clock;
        Clock.start();
        int Exit = -1;
        const QString Out = Run(QStringLiteral(KELVARN_TRANSACTION_HELPER), {Item, Password, "-", Mode}, &Exit);
        if (Exit != 0)
            qWarning("%s: %s", Mode, qPrintable(Out));
        return Exit == 0 ? Clock.elapsed() : -1;
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("needs root for loop devices");
        if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
            QSKIP("no loop devices");
        int Exit = -1;
        QVERIFY(FTmp.isValid());
        FImage = FTmp.path() + QStringLiteral("/disk.img");
        FMount = FTmp.path() + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(FMount));
        QFile Image(FImage);
        QVERIFY(Image.open(QIODevice::WriteOnly) && Image.resize(qint64(96) << 20));
        Image.close();
        Run(QStringLiteral("mkfs.ext4"), {"-q", "-F", FImage}, &Exit);
        if (Exit != 0)
            QSKIP("mkfs.ext4 is missing");
        if (!Attach())
            QSKIP("no free loop device, or mounting is not allowed here");
        // The journal of leftovers lives on the same disk, so it goes through the cut too.
        qputenv("XDG_STATE_HOME", Enc(FMount + QStringLiteral("/state")));
    }

    void cleanupTestCase() {
        if (!FDevice.isEmpty())
            Detach();
    }

    // Cuts at random moments of hides and restores by turns. After each, mounted again, the next
    // operation finds the item whole where it was or whole in its locker, and no private name is
    // left beside it.
    void cutDuringHideAndRestore() {
        const int Trials = qEnvironmentVariableIsSet("KELVARN_POWERCUT_TRIALS")
                               ? qEnvironmentVariableIntValue("KELVARN_POWERCUT_TRIALS")
                               : 40;
        const QString Box = FMount + QStringLiteral("/box");
        const QString Item = Box + QStringLiteral("/Photos");
        const QString Locker = Item + QStringLiteral(".kvlocker");
        QRandomGenerator Random(20261213);
        for (int I = 0; I < 150; ++I) {
            QByteArray Data(1024 + static_cast<int>(Random.bounded(8192)), '\0');
            Random.fillRange(reinterpret_cast<quint32*>(Data.data()), Data.size() / 4);
            QVERIFY(WriteTestFile(Item + QStringLiteral("/d%1/f%2.bin").arg(I % 7).arg(I), Data));
        }
        QByteArray Large(3 << 20, 'L');
        QVERIFY(WriteTestFile(Item + QStringLiteral("/large.bin"), Large));
        const QMap<QString, QString> Original = TreeSnapshot(Item, false);
        SyncAll();
        const qint64 HideTime = Timed(Item, "hide");
        const qint64 RestoreTime = Timed(Item, "restore");
        QVERIFY(HideTime > 0 && RestoreTime > 0);

        int Cuts = 0;
        for (int Trial = 0; Trial < Trials; ++Trial) {
            const bool Restore = Trial % 2 == 1;
            if (Restore)
                QVERIFY(Timed(Item, "hide") > 0);
            SyncAll();
            const qint64 Whole = Restore ? RestoreTime : HideTime;
            const int Delay = static_cast<int>(Random.bounded(Whole + Whole / 5)) + 1;
            if (CutDuring(Item, Restore ? "restore" : "hide", Delay))
                ++Cuts;
            Detach();
            QVERIFY2(Attach(), "the disk could not be mounted again");

            // The next operation: what it finds is the item, its locker, or both, each whole.
            SettleLeftovers(Box, Password);
            const bool HasItem = QFileInfo::exists(Item);
            const bool HasLocker = QFileInfo::exists(Locker);
            const QString Where =
                QStringLiteral("trial %1 (%2 cut after %3 ms)").arg(Trial).arg(Restore ? "restore" : "hide").arg(Delay);
            QVERIFY2(HasItem || HasLocker, qPrintable(Where + ": neither the item nor its locker is left"));
            if (HasItem)
                QVERIFY2(TreeSnapshot(Item, false) == Original, qPrintable(Where + ": the item is not whole"));
            if (HasLocker) {
                // Restored, or with the item there, dropped only when it holds the same bytes.
                const TWorkflowResult Result =
                    RestoreItem(Item, Password, false, [](const QString&) { return TConflictChoice::KeepItem; });
                QVERIFY2(Result.Ok(), qPrintable(Where + ": " + Result.Text));
                QVERIFY2(TreeSnapshot(Item, false) == Original, qPrintable(Where + ": the locker is not whole"));
            }
            QVERIFY2(!QFileInfo::exists(Locker), qPrintable(Where));
            QVERIFY2(PrivateNames(Box).isEmpty(), qPrintable(Where + ": " + PrivateNames(Box).join(' ')));
        }
        qInfo("%d of %d operations were cut before they ended", Cuts, Trials);
        QVERIFY(Cuts > 0);
    }
};

QTEST_GUILESS_MAIN(TestPowerCut)
#include "test_powercut.moc"
