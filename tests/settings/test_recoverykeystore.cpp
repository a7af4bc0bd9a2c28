// recovery.dt: the key comes back only here, for this user, from an intact file written owner-only.
#include "crypto/uSecurityUtils.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "settings/uRecoveryKeyStore.h"
#include "settings/uSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadFile(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        qFatal("cannot write fixture %s", qPrintable(Path));
}

// True only when LoadRecoveryKey raises EKelvarnError. A normal return, even with an empty key,
// gives false, and any other exception escapes to the test framework.
bool LoadRaises() {
    try {
        (void)LoadRecoveryKey();
    } catch (const EKelvarnError&) {
        return true;
    }
    return false;
}

} // namespace

class TestRecoveryKeyStore : public QObject {
    Q_OBJECT

private:
    // Recreated in init, so every test begins with an empty config folder and no recovery.dt.
    std::unique_ptr<QTemporaryDir> FConfig;

private slots:
    void init() {
        FConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(FConfig->isValid());
        SetConfigFolderOverride(FConfig->path());
        // The host and user chosen here decide which identity a saved key opens for. The refused
        // rows change one of them, and the user name carries a non-ASCII letter.
        SetIdentityOverride(QStringLiteral("host-a"), QStringLiteral("al\u00efce"));
    }
    // Clears both overrides before the folder goes, so no later test sees an injected folder or
    // identity.
    void cleanup() {
        SetConfigFolderOverride(QString());
        SetIdentityOverride(QString(), QString());
        FConfig.reset();
    }

    void noFileIsNoKey() {
        QCOMPARE(LoadRecoveryKey(), QString());
        // The recovery file sits in the same folder as settings.dt.
        QCOMPARE(QFileInfo(RecoveryKeyFilePath()).absolutePath(), QFileInfo(SettingsFilePath()).absolutePath());
    }

    // The key comes back; the settings file is neither written nor needed; the key shows nowhere in
    // the folder, not in a name nor in the bytes; and only the owner may read the file.
    void roundTripOwnerOnly() {
        // With umask 0 nothing is masked off, so the 0600 mode checked below comes from the save
        // itself. The old mask is restored straight after.
        const mode_t Old = ::umask(0);
        const QString Key = GenerateRecoveryCode();
        SaveRecoveryKey(Key);
        ::umask(Old);
        QCOMPARE(LoadRecoveryKey(), Key);
        QVERIFY(!QFileInfo::exists(SettingsFilePath()));

        struct stat Info {};
        QCOMPARE(::stat(QFile::encodeName(RecoveryKeyFilePath()).constData(), &Info), 0);
        QCOMPARE(Info.st_mode & 07777, mode_t(0600));
        // Hidden entries are listed too, so a temporary file or a settings file left by the save
        // would show here.
        const QStringList Names =
            QDir(FConfig->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(Names, QStringList{QStringLiteral("recovery.dt")});
        const QByteArray Bytes = ReadFile(RecoveryKeyFilePath());
        QVERIFY(!Bytes.contains(Key.toUtf8()));
        // The first nine characters are checked as well, so not even a prefix of the key appears
        // in the bytes.
        QVERIFY(!Bytes.contains(Key.left(9).toUtf8()));

        // A second key replaces the first, under a fresh salt and nonce.
        const QString Next = GenerateRecoveryCode();
        SaveRecoveryKey(Next);
        QCOMPARE(LoadRecoveryKey(), Next);
        QVERIFY(ReadFile(RecoveryKeyFilePath()) != Bytes);
    }

    void refused_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("another computer") << "host";
        QTest::newRow("another user") << "user";
        QTest::newRow("flipped ciphertext byte") << "flip-last";
        QTest::newRow("flipped MAC byte") << "flip-mac";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("settings file in its place") << "settings";
        QTest::newRow("garbage") << "garbage";
    }
    // Nothing of a file that does not open is used, and the file is left as it is.
    void refused() {
        QFETCH(QString, how);
        // Each row starts from a freshly saved key and then damages either the file or the
        // identity used to load it.
        SaveRecoveryKey(GenerateRecoveryCode());
        const QString Path = RecoveryKeyFilePath();
        QByteArray Bytes = ReadFile(Path);
        // The host and user rows keep Bytes as saved and change only the identity. The MAC row
        // flips bit 7 at offset 44, past three 4-byte fields and two 16-byte ones.
        if (how == QLatin1String("host"))
            SetIdentityOverride(QStringLiteral("host-b"), QStringLiteral("al\u00efce"));
        else if (how == QLatin1String("user"))
            SetIdentityOverride(QStringLiteral("host-a"), QStringLiteral("bob"));
        else if (how == QLatin1String("flip-last"))
            Bytes[Bytes.size() - 1] = static_cast<char>(Bytes.at(Bytes.size() - 1) ^ 0x01);
        else if (how == QLatin1String("flip-mac"))
            Bytes[4 + 4 + 4 + 16 + 16] = static_cast<char>(Bytes.at(4 + 4 + 4 + 16 + 16) ^ 0x80);
        else if (how == QLatin1String("truncate"))
            Bytes.chop(3);
        else if (how == QLatin1String("settings")) {
            // The settings row puts a valid settings file, written under the same identity, into
            // recovery.dt, to show the two files are not interchangeable.
            GeneralPassword = QStringLiteral("pw");
            QVERIFY(SaveSettings());
            GeneralPassword.clear();
            Bytes = ReadFile(SettingsFilePath());
        } else
            Bytes = QByteArray(90, 'x');
        WriteFile(Path, Bytes);
        QVERIFY(LoadRaises());
        // The refused file stays byte for byte as written; the recovery store does not move it
        // aside or delete it.
        QCOMPARE(ReadFile(Path), Bytes);
    }
};

QTEST_GUILESS_MAIN(TestRecoveryKeyStore)
#include "test_recoverykeystore.moc"
