// settings.dt: layout, keys, golden files, damaged files kept aside, a full disk, the older format.
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformFiles.h"
#include "SettingsTestSupport.h"
#include "TestHex.h"
#include "TestRandom.h"
#include "settings/uSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The identity most tests load under; UserA contains a non-ASCII letter.
const QString HostA = QStringLiteral("host-a");
const QString UserA = QStringLiteral("al\u00efce");
// The identity the golden files were written for; they open only under these two names.
const QString GoldenHost = QStringLiteral("golden-host");
const QString GoldenUser = QStringLiteral("golden-user");

// The paths stored in the golden files, one of them non-ASCII.
QStringList GoldenPaths() {
    return {QStringLiteral("/home/golden/Plans"), QStringLiteral("/home/golden/\u00e9t\u00e9")};
}

// KELVARN_TEST_SOURCE_DIR is pasted in as a string literal, so the golden files are read from the
// source tree.
QString GoldenPath(const QString& Name) {
    return QStringLiteral(KELVARN_TEST_SOURCE_DIR "/tests/data/golden/") + Name;
}

// Returns a marker text when the file won't open, so comparing an absent file with expected bytes
// fails visibly instead of matching empty bytes.
QByteArray ReadFile(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return File.readAll();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Bytes) != Bytes.size())
        qFatal("cannot write fixture %s", qPrintable(Path));
}

void SetState(const QString& Password, bool Strong, const QStringList& Paths) {
    GeneralPassword = Password;
    StrongHide = Strong;
    PathList = Paths;
}

// The state at process start, before LoadSettings.
void ResetState() {
    // Empty password, StrongHide true and no paths are what the failed-load tests expect to find
    // afterwards.
    SetState(QString(), true, QStringList());
}

// Lowers the file-size limit for one scope: writes beyond it fail with EFBIG as on a full disk.
class TFileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, because otherwise the first write past the
    // limit would kill the test process instead of failing with EFBIG. Only the soft limit
    // changes; the hard limit stays, so the destructor can raise it back.
    explicit TFileSizeLimit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = FOld;
        Limit.rlim_cur = Bytes;
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    // The limit is restored before the handler, so an oversize write never meets the default
    // handler.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

// init wipes the temp tree and resets the identity and globals before every test, so no test
// depends on files or state left by another.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    QString FFolder; // the injected config folder, with a non-ASCII name

    QString FilePath() const { return FFolder + QStringLiteral("/settings.dt"); }
    // The name a damaged file is moved to; Tail adds ".1", ".2" and so on when that name is taken.
    QString AsidePath(const QString& Tail = QString()) const { return FilePath() + ".unreadable" + Tail; }
    // Spelled out here rather than taken from SettingsPassPhrase, so passPhraseAndPath checks the
    // code against an independent string.
    static QString PassPhraseA() { return HostA + "|" + UserA + "|NVL Kelvarn/settings-v2"; }

    // System and hidden entries are listed too, so leftover temporary files or links would show.
    QStringList FolderEntries() const {
        return QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        // The folder is only named here; it has a non-ASCII part and a space, and init makes sure
        // it doesn't exist at the start of a test.
        FFolder = FDir.filePath(QStringLiteral("r\u00e9glages/NVL Kelvarn"));
    }

    // Removing and recreating FDir's path drops everything earlier tests wrote, including the
    // config folder and any kept copies.
    void init() {
        SetConfigFolderOverride(FFolder);
        SetIdentityOverride(HostA, UserA);
        QDir(FDir.path()).removeRecursively();
        QDir().mkpath(FDir.path());
        ResetState();
    }

    void cleanupTestCase() {
        SetConfigFolderOverride(QString());
        SetIdentityOverride(QString(), QString());
    }

    void settingsString_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QByteArray>("Encoded");
        QTest::newRow("empty") << QString() << Hex("00000000");
        QTest::newRow("ascii") << "abc" << Hex("03000000 616263");
        // The count is in UTF-8 bytes. The acute e is 2, the two CJK characters 6, and one
        // character outside the BMP 4, though it takes two QString units.
        QTest::newRow("e acute counts 2") << QStringLiteral("\u00e9") << Hex("02000000 c3a9");
        QTest::newRow("cjk") << QStringLiteral("\u65e5\u672c") << Hex("06000000 e697a5 e69cac");
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << Hex("04000000 f09f9880");
    }

    void settingsString() {
        QFETCH(QString, Text);
        QFETCH(QByteArray, Encoded);
        TSettingsStream Stream;
        WriteSettingsString(Stream, Text);
        QCOMPARE(Stream.Bytes().toHex(), Encoded.toHex());
        // Rewinds so the same stream is read back. Remaining 0 shows the reader took exactly the
        // bytes that were written.
        Stream.Seek(0);
        QCOMPARE(ReadSettingsString(Stream), Text);
        QCOMPARE(Stream.Remaining(), 0);
    }

    void readSettingsStringRejects_data() {
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<QString>("Message");
        // A negative count fails with its own message. Non-negative counts that run past the end,
        // and a count field shorter than 4 bytes, fail as read errors.
        QTest::newRow("count -1") << Hex("ffffffff 41") << "Invalid string length in settings.";
        QTest::newRow("most negative count") << Hex("00000080") << "Invalid string length in settings.";
        QTest::newRow("count beyond the end") << Hex("05000000 414243") << "Stream read error";
        QTest::newRow("huge count, no bytes") << Hex("ffffff7f") << "Stream read error";
        QTest::newRow("count cut short") << Hex("0300") << "Stream read error";
    }

    void readSettingsStringRejects() {
        QFETCH(QByteArray, Bytes);
        QFETCH(QString, Message);
        TSettingsStream Stream(Bytes);
        try {
            ReadSettingsString(Stream);
            QFAIL("no error raised");
        } catch (const EKelvarnError& E) {
            QCOMPARE(E.Message(), Message);
        }
    }

    void readSettingsBytesAndConcat() {
        TSettingsStream Stream(Hex("0102030405"));
        // Reading zero bytes succeeds at any position and returns empty bytes.
        QCOMPARE(ReadSettingsBytes(Stream, 0), QByteArray());
        QCOMPARE(ReadSettingsBytes(Stream, 2), Hex("0102"));
        // Only 3 bytes remain after position 2, so asking for 4 raises and the position stays at
        // 2.
        QVERIFY_THROWS_EXCEPTION(EKelvarnError, ReadSettingsBytes(Stream, 4));
        QCOMPARE(Stream.Position(), 2); // a failed read consumes nothing
        try {
            // A negative count has its own message, distinct from a short read.
            ReadSettingsBytes(Stream, -1);
            QFAIL("no error raised");
        } catch (const EKelvarnError& E) {
            QCOMPARE(E.Message(), QStringLiteral("Invalid byte count in settings."));
        }
        QCOMPARE(ReadSettingsBytes(Stream, 3), Hex("030405"));
        QCOMPARE(ConcatBytes(Hex("01"), Hex("0203")), Hex("010203"));
        QCOMPARE(ConcatBytes(QByteArray(), QByteArray()), QByteArray());
    }

    void passPhraseAndPath() {
        QCOMPARE(SettingsPassPhrase(), PassPhraseA());
        // With an empty host the pass phrase starts with the separator; the empty part is kept,
        // not dropped.
        SetIdentityOverride(QString(), QStringLiteral("bob"));
        QCOMPARE(SettingsPassPhrase(), QStringLiteral("|bob|NVL Kelvarn/settings-v2"));

        // SettingsFilePath creates the folder and its missing parent as a side effect. Later tests
        // call it for that alone before writing a file into the folder.
        QVERIFY(!QFileInfo::exists(FFolder));
        QCOMPARE(SettingsFilePath(), FilePath());
        QVERIFY(QFileInfo(FFolder).isDir()); // created with its missing parent
    }

    // The file is checked byte by byte with keys derived here, not by the reader under test.
    void fileLayout_data() {
        QTest::addColumn<QString>("Password");
        QTest::addColumn<bool>("Strong");
        QTest::addColumn<QStringList>("Paths");
        QTest::addColumn<QByteArray>("Record");
        QTest::addColumn<int>("FileSize");
        // Each size is 76 header bytes plus the record. The empty record is 4+1+4 = 9, giving 85.
        // "abc" with one 10-character path is 4+3+1+4+4+10 = 26, giving 102. The 5-byte UTF-8
        // password record with an 8-byte and a 2-byte path is 14+12+6 = 32, giving 108.
        QTest::newRow("empty") << QString() << true << QStringList() << Hex("00000000 01 00000000") << 85;
        QTest::newRow("three letters, ten chars")
            << "abc" << true << QStringList{"/tmp/a/b/c"} << RecordBody("abc", 1, 1, {"/tmp/a/b/c"}) << 102;
        QTest::newRow("non-ascii, flag off")
            << QStringLiteral("p\u00e4ss") << false << QStringList{QStringLiteral("/home/\u00e9"), "/x"}
            << RecordBody("p\xc3\xa4ss", 0, 2, {"/home/\xc3\xa9", "/x"}) << 108;
    }

    void fileLayout() {
        QFETCH(QString, Password);
        QFETCH(bool, Strong);
        QFETCH(QStringList, Paths);
        QFETCH(QByteArray, Record);
        QFETCH(int, FileSize);
        SetState(Password, Strong, Paths);
        QVERIFY(SaveSettings());

        const QByteArray File = ReadFile(FilePath());
        QCOMPARE(File.size(), FileSize);
        // The first 12 bytes are the length-prefixed magic and version 2, the same header
        // EncodeCurrent writes.
        QCOMPARE(File.left(12), Hex("04000000 4b565332 02000000"));
        // Salt at 12, nonce at 28, 32-byte MAC at 44, ciphertext from 76 to the end.
        const QByteArray Salt = File.mid(12, 16), Nonce = File.mid(28, 16), Mac = File.mid(44, 32);
        QByteArray Cipher = File.mid(76);
        const TTestKeys Keys = TestKeys(PassPhraseA(), Salt);
        // The MAC covers the nonce and ciphertext only; the salt is still bound, because both keys
        // are derived from it.
        QCOMPARE(HmacSha256(Keys.Mac, Nonce + Cipher), Mac);
        // XOR with the same keystream decrypts in place, so Cipher then holds the plaintext
        // record.
        HmacCtrXor(Cipher, Keys.Encryption, Nonce);
        QCOMPARE(Cipher.toHex(), Record.toHex());

        struct stat St {};
        QCOMPARE(::stat(QFile::encodeName(FilePath()).constData(), &St), 0);
        QCOMPARE(St.st_mode & 07777, mode_t(0600));
        QCOMPARE(FolderEntries(), QStringList{"settings.dt"}); // no temporary file left behind

        // Reloading after ResetState shows the reader brings back exactly the state that was
        // saved.
        ResetState();
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, Password);
        QCOMPARE(StrongHide, Strong);
        QCOMPARE(PathList, Paths);
    }

    void twoSavesDifferAndBothLoad() {
        const QStringList Paths{QStringLiteral("/data/\u00e9t\u00e9 2024"), QStringLiteral("/data/\u65e5\u672c")};
        SetState("secret", true, Paths);
        QVERIFY(SaveSettings());
        const QByteArray First = ReadFile(FilePath());
        QVERIFY(SaveSettings());
        const QByteArray Second = ReadFile(FilePath());
        // The sizes match because the record is the same, while salt, nonce and ciphertext all
        // differ because each save draws fresh random bytes.
        QCOMPARE(First.size(), Second.size());
        QVERIFY(First.mid(12, 16) != Second.mid(12, 16)); // salt
        QVERIFY(First.mid(28, 16) != Second.mid(28, 16)); // nonce
        QVERIFY(First.mid(76) != Second.mid(76));         // ciphertext

        // Each file is put back in turn, so both load, not only the later one.
        for (const QByteArray& File : {First, Second}) {
            WriteFile(FilePath(), File);
            ResetState();
            QVERIFY(LoadSettings());
            QCOMPARE(GeneralPassword, QStringLiteral("secret"));
            QCOMPARE(PathList, Paths);
        }
    }

    void emptyEntriesAreSkippedOnLoad() {
        // The current-format reader drops empty path entries, where the legacy reader keeps them.
        SetState("pw", false, QStringList{"", "/a", "", "/b"});
        QVERIFY(SaveSettings());
        ResetState();
        QVERIFY(LoadSettings());
        QCOMPARE(PathList, (QStringList{"/a", "/b"}));
        QCOMPARE(StrongHide, false);
    }

    // Any damage after the magic makes the file unreadable and the program starts empty; the load
    // moves the damaged file aside whole, so no later save can replace it.
    void damagedFileLoadsNothing_data() {
        QTest::addColumn<int>("Offset");
        QTest::addColumn<int>("Bit");
        // The rows hit both ends of every field. A negative offset counts from the end, so -1 is
        // the last ciphertext byte.
        QTest::newRow("salt first") << 12 << 0;
        QTest::newRow("salt last") << 27 << 7;
        QTest::newRow("nonce first") << 28 << 3;
        QTest::newRow("nonce last") << 43 << 7;
        QTest::newRow("mac first") << 44 << 0;
        QTest::newRow("mac last") << 75 << 5;
        QTest::newRow("ciphertext first") << 76 << 0;
        QTest::newRow("ciphertext last") << -1 << 7;
        // The version byte at offset 8 holds 2; XOR with bit 0 turns it into 3, a version the
        // reader refuses.
        QTest::newRow("version 2 -> 3") << 8 << 0;
        // Offset 7 is the last magic letter, so the file no longer counts as current format, yet
        // it still fails to load and is kept aside like the rest.
        QTest::newRow("magic") << 7 << 0;
    }

    void damagedFileLoadsNothing() {
        QFETCH(int, Offset);
        QFETCH(int, Bit);
        SetState("pw", false, QStringList{"/a", "/b"});
        QVERIFY(SaveSettings());
        QByteArray File = ReadFile(FilePath());
        const int At = Offset < 0 ? File.size() + Offset : Offset;
        File[At] = static_cast<char>(File[At] ^ (1 << Bit));
        WriteFile(FilePath(), File);

        ResetState();
        // The TSettingsLoad result is used both as a bool and through Read and KeptAs; KeptAs
        // names where the unreadable file was moved.
        const TSettingsLoad Loaded = LoadSettings();
        QVERIFY(!Loaded.Read);
        QCOMPARE(Loaded.KeptAs, AsidePath());
        QCOMPARE(GeneralPassword, QString());
        QCOMPARE(StrongHide, true);
        QCOMPARE(PathList, QStringList());
        // The kept copy holds the damaged bytes whole and settings.dt is gone, so no later save
        // can overwrite what could still be recovered.
        QCOMPARE(ReadFile(AsidePath()), File);
        QCOMPARE(FolderEntries(), QStringList{"settings.dt.unreadable"});
    }

    void otherIdentityLoadsNothing_data() {
        QTest::addColumn<QString>("Host");
        QTest::addColumn<QString>("User");
        QTest::newRow("other host") << "host-b" << UserA;
        QTest::newRow("other user") << HostA << "bob";
        // Swapping the names changes the pass phrase too, because host and user keep fixed
        // positions in it.
        QTest::newRow("names swapped") << UserA << HostA;
        QTest::newRow("no host name") << QString() << UserA;
    }

    void otherIdentityLoadsNothing() {
        QFETCH(QString, Host);
        QFETCH(QString, User);
        SetState("pw", true, QStringList{"/a"});
        QVERIFY(SaveSettings());
        ResetState();
        SetIdentityOverride(Host, User);
        QVERIFY(!LoadSettings());
        QCOMPARE(GeneralPassword, QString());
        QCOMPARE(PathList, QStringList());

        // The copy kept aside opens again under the identity it was written for.
        QVERIFY(QFile::rename(AsidePath(), FilePath()));
        SetIdentityOverride(HostA, UserA);
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("pw"));
    }

    // Each undecodable file is kept beside the new settings, whatever made it so; none replaces the one
    // kept before it, which still opens under its own host name.
    void undecodableFilesAreAllKept_data() {
        QTest::addColumn<QString>("Damage");
        QTest::newRow("other host") << "other host";
        QTest::newRow("flipped bit") << "flipped bit";
        QTest::newRow("cut short") << "cut short";
    }
    void undecodableFilesAreAllKept() {
        QFETCH(QString, Damage);
        // The first file is written under old-host, so the later load as host-a cannot open it.
        SetIdentityOverride(QStringLiteral("old-host"), UserA);
        SetState("pw", true, QStringList{"/kept/by/hand"});
        QVERIFY(SaveSettings());
        const QByteArray Foreign = ReadFile(FilePath());

        SetIdentityOverride(HostA, UserA);
        ResetState();
        const TSettingsLoad First = LoadSettings();
        QVERIFY(!First.Read);
        QCOMPARE(First.KeptAs, AsidePath());
        SetState("new", true, QStringList{"/new"});
        // Two saves after the failed load write settings.dt and leave the kept copy untouched, as
        // the comparison below shows.
        QVERIFY(SaveSettings());
        QVERIFY(SaveSettings());
        QCOMPARE(ReadFile(AsidePath()), Foreign);

        // Three ways to make the second file undecodable: a different host, a flipped bit at
        // offset 80 inside the ciphertext, or the last byte cut off.
        if (Damage == "other host") {
            SetIdentityOverride(QStringLiteral("newer-host"), UserA);
        } else {
            QByteArray File = ReadFile(FilePath());
            if (Damage == "flipped bit")
                File[80] = static_cast<char>(File[80] ^ 0x04);
            else
                File.chop(1);
            WriteFile(FilePath(), File);
        }
        const QByteArray Second = ReadFile(FilePath());
        ResetState();
        const TSettingsLoad Next = LoadSettings();
        QVERIFY(!Next.Read);
        // The first kept name is taken, so the second copy goes to ".1" and the first copy stays
        // as it was.
        QCOMPARE(Next.KeptAs, AsidePath(".1"));
        QCOMPARE(ReadFile(AsidePath(".1")), Second);
        QCOMPARE(ReadFile(AsidePath()), Foreign);
        QCOMPARE(FolderEntries(), (QStringList{"settings.dt.unreadable", "settings.dt.unreadable.1"}));

        // Copying the first kept file back under old-host shows it still opens with its own paths.
        SetIdentityOverride(QStringLiteral("old-host"), UserA);
        QVERIFY(QFile::copy(AsidePath(), FilePath()));
        QVERIFY(LoadSettings());
        QCOMPARE(PathList, QStringList{"/kept/by/hand"});
    }

    // The first name nothing holds, not even a dangling link or a folder; the others stay as they were.
    void keptCopyTakesTheFirstFreeName_data() {
        QTest::addColumn<bool>("Fallback");
        QTest::newRow("renameat2") << false;
        QTest::newRow("link and unlink") << true;
    }
    void keptCopyTakesTheFirstFreeName() {
        QFETCH(bool, Fallback);
        // Fallback picks between the two ways the code moves a file without replacing another.
        // TReset puts it back even when a check returns early.
        SetRenameNoReplaceFallbackForTest(Fallback);
        struct TReset {
            ~TReset() { SetRenameNoReplaceFallbackForTest(false); }
        } Reset;
        // Called only so that the folder exists before fixtures are written into it.
        SettingsFilePath();
        // ".unreadable" is a file, ".1" a dangling link, ".2" a folder and ".4" a file, so ".3" is
        // the first name that holds nothing. Each of the others must stay exactly as it was.
        WriteFile(AsidePath(), "kept before");
        QVERIFY(QFile::link(FFolder + "/nowhere", AsidePath(".1")));
        QVERIFY(QDir().mkpath(AsidePath(".2")));
        WriteFile(AsidePath(".4"), "kept before too");
        WriteFile(FilePath(), "undecodable");

        const TSettingsLoad Loaded = LoadSettings();
        QVERIFY(!Loaded.Read);
        QCOMPARE(Loaded.KeptAs, AsidePath(".3"));
        QCOMPARE(ReadFile(AsidePath(".3")), QByteArray("undecodable"));
        QCOMPARE(ReadFile(AsidePath()), QByteArray("kept before"));
        QCOMPARE(QFileInfo(AsidePath(".1")).symLinkTarget(), FFolder + "/nowhere");
        QVERIFY(QFileInfo(AsidePath(".2")).isDir());
        QCOMPARE(ReadFile(AsidePath(".4")), QByteArray("kept before too"));
        // The load moved settings.dt away, so no file is left under that name.
        QVERIFY(!QFileInfo::exists(FilePath()));
    }

    // Readable files stay where they are through a load and a save.
    void readableFilesAreNotKeptAside_data() {
        QTest::addColumn<QByteArray>("File");
        // Each row loads with Read true, so nothing is moved aside and the save that follows
        // leaves settings.dt alone in the folder. An empty file counts as readable.
        QTest::newRow("current") << EncodeCurrent(RecordBody("pw", 1, 1, {"/a"}), PassPhraseA());
        QTest::newRow("legacy") << EncodeLegacy(Int32Le(1) + RecordBody("pw", 1, 1, {"/a"}));
        QTest::newRow("empty") << QByteArray();
    }
    void readableFilesAreNotKeptAside() {
        QFETCH(QByteArray, File);
        SettingsFilePath();
        WriteFile(FilePath(), File);
        const TSettingsLoad Loaded = LoadSettings();
        QVERIFY(Loaded.Read);
        QCOMPARE(Loaded.KeptAs, QString());
        QVERIFY(SaveSettings());
        QCOMPARE(FolderEntries(), QStringList{"settings.dt"});
    }

    // A file that carries the current magic is never handed to the legacy reader, whatever fails.
    void currentMagicIsNeverLegacy_data() {
        QTest::addColumn<QByteArray>("File");
        QTest::addColumn<bool>("Current");
        // Every row that carries the magic is current format whether or not it decodes: a bad MAC,
        // an unknown version, nothing after the magic, or another identity's keys.
        const QByteArray Sound = EncodeCurrent(RecordBody("pw", 1, 1, {"/a"}), PassPhraseA());
        QByteArray BadMac = Sound;
        BadMac[50] = static_cast<char>(BadMac[50] ^ 1);
        QTest::newRow("sound") << Sound << true;
        QTest::newRow("mac mismatch") << BadMac << true;
        QTest::newRow("version 3") << EncodeCurrent(RecordBody("pw", 1, 1, {"/a"}), PassPhraseA(), 3) << true;
        QTest::newRow("magic only") << SettingsString("KVS2") << true;
        QTest::newRow("other host") << EncodeCurrent(RecordBody("pw", 1, 0, {}), "host-b|bob|NVL Kelvarn/settings-v2")
                                    << true;
        QTest::newRow("legacy") << EncodeLegacy(Int32Le(1) + RecordBody("pw", 1, 1, {"/a"})) << false;
        // The magic must match exactly in case and in count; a count of 5, or a count with only
        // two letters after it, does not match.
        QTest::newRow("magic in lower case") << SettingsString("kvs2") + Int32Le(2) << false;
        QTest::newRow("magic with a longer count") << SettingsString("KVS2x") + Int32Le(2) << false;
        QTest::newRow("magic cut short") << SettingsString("KVS2").left(6) << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void currentMagicIsNeverLegacy() {
        QFETCH(QByteArray, File);
        QFETCH(bool, Current);
        // IsCurrentFormatFile is true even for the bad-MAC, version 3 and magic-only rows, so it
        // judges by the magic alone.
        QCOMPARE(IsCurrentFormatFile(File), Current);
    }

    // Settings files checked in under tests/data/golden: the current one was written once with the
    // random bytes 00 01 02 ... (salt, then nonce); the legacy one by the older program's encoding.
    void goldenFilesOpen_data() {
        QTest::addColumn<QString>("Name");
        QTest::newRow("current") << "settings-current.dt";
        QTest::newRow("legacy") << "settings-legacy.dt";
    }
    void goldenFilesOpen() {
        QFETCH(QString, Name);
        SetIdentityOverride(GoldenHost, GoldenUser);
        SettingsFilePath();
        // Copies the checked-in file into the config folder, since LoadSettings reads only from
        // there.
        WriteFile(FilePath(), ReadFile(GoldenPath(Name)));
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("golden pw"));
        QCOMPARE(StrongHide, false);
        QCOMPARE(PathList, GoldenPaths());
    }

    // The same state, identity and random bytes give the checked-in file byte for byte.
    void writerRebuildsGoldenFile() {
        SetIdentityOverride(GoldenHost, GoldenUser);
        // The same state the golden file holds; with the counting random bytes the salt and nonce
        // match too, so the whole file must match byte for byte.
        SetState("golden pw", false, GoldenPaths());
        {
            // The braces limit Fixed to this one save.
            TCountingRandom Fixed;
            QVERIFY(SaveSettings());
        }
        QCOMPARE(ReadFile(FilePath()).toHex(), ReadFile(GoldenPath("settings-current.dt")).toHex());
    }

    // The keys of the golden file, worked out apart from this code: PBKDF2-HMAC-SHA256 (200000
    // iterations) of the pass phrase under the salt 00..0F, then HMAC-SHA256 of each label.
    void keySchedule() {
        // The salt runs 00 to 0F, as the counting random source gives for the golden file.
        QByteArray Salt(16, '\0');
        for (int I = 0; I < 16; ++I)
            Salt[I] = static_cast<char>(I);
        const TTestKeys Keys = TestKeys(GoldenHost + "|" + GoldenUser + "|NVL Kelvarn/settings-v2", Salt);
        // Fixed expected keys tie TestKeys, and so every layout check built on it, to values
        // worked out outside this code.
        QCOMPARE(Keys.Encryption.toHex(),
                 QByteArray("c4cf0d664190f947a221589fea473ec845a5a83007a46450be47de7d549565ed"));
        QCOMPARE(Keys.Mac.toHex(), QByteArray("5003b4e08224ab2a94e5763a6cf8ca571ba1747af5aa2f956271de7628ecfb1f"));
    }

    // Files with a valid MAC over unusual records, built here.
    void authenticatedRecords_data() {
        QTest::addColumn<QByteArray>("Record");
        QTest::addColumn<int>("Version");
        QTest::addColumn<bool>("Result");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<bool>("Strong");
        QTest::addColumn<QStringList>("Paths");
        // Count 0 reads no entries even though one follows; the bytes after it are ignored and the
        // load succeeds.
        QTest::newRow("count 0") << RecordBody("pw", 1, 0, {"/ignored"}) << 2 << true << "pw" << true << QStringList();
        QTest::newRow("negative count") << RecordBody("pw", 0, -3, {"/ignored"}) << 2 << true << "pw" << false
                                        << QStringList();
        // A flag of 255 reads as true, like any non-zero flag.
        QTest::newRow("flag 255") << RecordBody("", 255, 1, {"/a"}) << 2 << true << "" << true << QStringList{"/a"};
        // Version 3 is refused under a valid MAC and nothing is assigned, so the version is
        // checked before the record is read.
        QTest::newRow("version 3") << RecordBody("pw", 0, 1, {"/a"}) << 3 << false << "" << true << QStringList();
        // An empty ciphertext under a valid MAC still fails, because even the password count is
        // missing.
        QTest::newRow("empty ciphertext") << QByteArray() << 2 << false << "" << true << QStringList();
        // Cut short after a valid MAC: what was read before the end stays.
        QTest::newRow("entry missing") << RecordBody("pw", 0, 3, {"/a", "/b"}) << 2 << false << "pw" << false
                                       << QStringList{"/a", "/b"};
        // A count of 0x7fffffff with one entry reads "/a" and then fails at the missing second
        // entry; "/a" stays in PathList.
        QTest::newRow("hostile entry count")
            << RecordBody("pw", 1, 0x7fffffff, {"/a"}) << 2 << false << "pw" << true << QStringList{"/a"};
        // Length -1 for the only entry fails before anything is added, so PathList stays empty.
        QTest::newRow("negative entry length")
            << RecordBody("pw", 1, 1, {}) + Int32Le(-1) << 2 << false << "pw" << true << QStringList();
    }

    void authenticatedRecords() {
        QFETCH(QByteArray, Record);
        QFETCH(int, Version);
        QFETCH(bool, Result);
        QFETCH(QString, Password);
        QFETCH(bool, Strong);
        QFETCH(QStringList, Paths);
        SettingsFilePath();
        // EncodeCurrent draws its own salt and nonce and authenticates under PassPhraseA, so each
        // record reaches the reader past a valid MAC.
        WriteFile(FilePath(), EncodeCurrent(Record, PassPhraseA(), Version));
        QCOMPARE(LoadSettings().Read, Result);
        QCOMPARE(GeneralPassword, Password);
        QCOMPARE(StrongHide, Strong);
        QCOMPARE(PathList, Paths);
    }

    void missingEmptyAndShortFiles() {
        // No file: true, nothing loaded, the folder now exists.
        SetState("kept", false, QStringList{"/cleared"});
        // With no file the load returns true and leaves the password and flag as they were, but it
        // clears PathList.
        QVERIFY(LoadSettings());
        QVERIFY(QFileInfo(FFolder).isDir());
        QCOMPARE(GeneralPassword, QStringLiteral("kept"));
        QCOMPARE(StrongHide, false);
        QCOMPARE(PathList, QStringList());

        // 0 bytes: the same.
        WriteFile(FilePath(), QByteArray());
        PathList = QStringList{"/cleared"};
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("kept"));
        QCOMPARE(PathList, QStringList());

        // The right magic and too few bytes for the fixed fields.
        ResetState();
        // 40 bytes after the header are fewer than the 64 that salt, nonce and MAC need, so the
        // load fails.
        WriteFile(FilePath(), SettingsString("KVS2") + Int32Le(2) + RandomBytes(40));
        QVERIFY(!LoadSettings());
        QCOMPARE(GeneralPassword, QString());

        // A folder where the file should be is no file; saving over it fails.
        QVERIFY(QDir().mkpath(FilePath() + "/inner"));
        // A folder at the file's path is not read as a file, so the load succeeds with nothing.
        // Saving over it raises and leaves the folder in place.
        QVERIFY(LoadSettings());
        QVERIFY_THROWS_EXCEPTION(EKelvarnError, SaveSettings());
        QVERIFY(QFileInfo(FilePath() + "/inner").isDir());
        // settings.dt is the folder; settings.dt.unreadable is the short file the earlier load
        // moved aside.
        QCOMPARE(FolderEntries(), (QStringList{"settings.dt", "settings.dt.unreadable"}));
    }

    // Root can read anything by permissions, so the unreadable file is a link to memory that fails with EIO.
    void unreadableFileRaises() {
        SettingsFilePath();
        // Reading /proc/self/mem from offset 0 fails with EIO even for root, so the load has to
        // report a read error rather than treat the file as empty or damaged.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), FilePath()));
        try {
            LoadSettings();
            QFAIL("no error raised");
        } catch (const EKelvarnError& E) {
            QVERIFY2(E.Message().startsWith(QStringLiteral("Cannot read file")), qPrintable(E.Message()));
        }
    }

    void legacyFileLoadsAndNextSaveIsCurrent() {
        const QByteArray Legacy =
            EncodeLegacy(Int32Le(1) + RecordBody("old pw", 0, 3, {"/old/a", "", "/old/caf\xc3\xa9"}));
        SettingsFilePath();
        WriteFile(FilePath(), Legacy);
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("old pw"));
        QCOMPARE(StrongHide, false);
        QCOMPARE(PathList, (QStringList{"/old/a", "", QStringLiteral("/old/caf\u00e9")}));
        QCOMPARE(ReadFile(FilePath()), Legacy); // loading never rewrites

        QVERIFY(SaveSettings());
        // The save writes the current format, starting with the same 12-byte header that
        // fileLayout checks.
        QCOMPARE(ReadFile(FilePath()).left(12), Hex("04000000 4b565332 02000000"));
        ResetState();
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("old pw"));
        QCOMPARE(StrongHide, false);
        QCOMPARE(PathList, (QStringList{"/old/a", QStringLiteral("/old/caf\u00e9")}));
    }

    void legacyFailuresLoadNothing_data() {
        QTest::addColumn<QByteArray>("File");
        QTest::newRow("version 0") << EncodeLegacy(Int32Le(0) + RecordBody("pw", 1, 1, {"/a"}));
        // Three bytes cannot hold the 4-byte version. The random row is three bytes too, so it
        // fails for the same shortness whatever its bytes decode to.
        QTest::newRow("shorter than 4 bytes") << EncodeLegacy(Hex("010000"));
        QTest::newRow("random bytes") << Hex("8e1f2a");
    }

    void legacyFailuresLoadNothing() {
        QFETCH(QByteArray, File);
        SettingsFilePath();
        WriteFile(FilePath(), File);
        QVERIFY(!LoadSettings());
        QCOMPARE(GeneralPassword, QString());
        QCOMPARE(PathList, QStringList());
    }

    // Root ignores permission bits, so the unwritable folder is a path through a regular file.
    void saveIntoUnusableFolderRaises() {
        // Blocker is a regular file, so no folder can be created beneath it, even by root.
        const QString Blocker = FDir.filePath(QStringLiteral("blocker"));
        WriteFile(Blocker, "not a folder");
        SetConfigFolderOverride(Blocker + QStringLiteral("/NVL Kelvarn"));
        SetState("pw", true, QStringList{"/a"});
        QVERIFY_THROWS_EXCEPTION(EKelvarnError, SaveSettings());
        QCOMPARE(ReadFile(Blocker), QByteArray("not a folder"));
        QCOMPARE(GeneralPassword, QStringLiteral("pw")); // a failed save changes nothing in memory
        QCOMPARE(PathList, QStringList{"/a"});
    }

    // A disk that fills up part-way through the write leaves the old file whole and no debris.
    void fullDiskKeepsTheOldFile() {
        SetState("old", true, QStringList{"/old"});
        QVERIFY(SaveSettings());
        const QByteArray Old = ReadFile(FilePath());

        // 200 paths make a record of several kilobytes, far past the 512-byte limit, so the write
        // fails part-way.
        QStringList Many;
        for (int I = 0; I < 200; ++I)
            Many.append(QStringLiteral("/new/path/number/%1").arg(I));
        SetState("new", false, Many);
        {
            // The limit is lifted when Limit leaves the scope, before the checks below read or
            // write files.
            TFileSizeLimit Limit(512);
            try {
                SaveSettings();
                QFAIL("no error raised");
            } catch (const EKelvarnError& E) {
                QVERIFY2(E.Message().contains(QStringLiteral("Cannot write file")), qPrintable(E.Message()));
            }
        }
        // The old file is whole and no partial file remains, so the failed write never touched
        // settings.dt itself.
        QCOMPARE(ReadFile(FilePath()), Old);
        QCOMPARE(FolderEntries(), QStringList{"settings.dt"});
        // The failed save leaves the in-memory state as it was set.
        QCOMPARE(PathList.size(), 200);

        ResetState();
        QVERIFY(LoadSettings());
        QCOMPARE(GeneralPassword, QStringLiteral("old"));
        QCOMPARE(PathList, QStringList{"/old"});
    }

    // Saving replaces an existing file of any mode with an owner-only one.
    void saveTightensPermissions() {
        SettingsFilePath();
        WriteFile(FilePath(), "legacy or foreign");
        // The mode is 0604 before the save, and the save must end with 0600 whatever mode it
        // found.
        QFile::setPermissions(FilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QVERIFY(SaveSettings());
        struct stat St {};
        QCOMPARE(::stat(QFile::encodeName(FilePath()).constData(), &St), 0);
        QCOMPARE(St.st_mode & 07777, mode_t(0600));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
