// Translate, the catalogue's loading rules and the stored language choice.
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformUserStore.h"
#include "translation/translation.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Restores what a fresh process starts with: an empty table, index 0 and code "en". init and
// cleanup call it, and tests call it mid-way to act as a restart.
void ResetCatalogue() {
    TranslationTable.clear();
    CurrentLanguageIndex = 0;
    CurrentLanguageCode = QStringLiteral("en");
}

// Truncate ensures a shorter rewrite leaves no tail of an earlier file. The result is true only if
// the file opened and every byte was written.
bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile File(Path);
    return File.open(QIODevice::WriteOnly | QIODevice::Truncate) && File.write(Bytes) == Bytes.size();
}

QString StoredLanguage() {
    QString Value;
    return ReadUserStoreString(QStringLiteral("CurrentLanguage"), Value) ? Value : QStringLiteral("<none>");
}

// There are three columns in file order: en is 0, de is 1 and fr is 2. Each column holds its name,
// its code and one cell of the single row.
const QByteArray KEnDeFr = "3\nEnglish\nDeutsch\nFrançais\nen\nde\nfr\nHello\nHallo\nBonjour\n";

} // namespace

class TestTranslation : public QObject {
    Q_OBJECT

private:
    // QScopedPointer lets init replace both folders for every test. reset deletes the previous
    // QTemporaryDir and, with it, its folder.
    QScopedPointer<QTemporaryDir> FCatalogueDir;
    QScopedPointer<QTemporaryDir> FConfigDir;

    QString CataloguePath() const { return FCatalogueDir->filePath(QStringLiteral("transl.dt")); }

private slots:
    // Runs before every test function and every data row. Each one gets empty catalogue and config
    // folders, so no store or catalogue carries over from another.
    void init() {
        FCatalogueDir.reset(new QTemporaryDir);
        FConfigDir.reset(new QTemporaryDir);
        QVERIFY(FCatalogueDir->isValid() && FConfigDir->isValid());
        SetTranslationFolderOverride(FCatalogueDir->path());
        SetConfigFolderOverride(FConfigDir->path());
        ResetCatalogue();
    }

    // Clearing the overrides restores the default folders. The temporary folders themselves go
    // when init resets the pointers or the test object is destroyed.
    void cleanup() {
        SetTranslationFolderOverride(QString());
        SetConfigFolderOverride(QString());
        ResetCatalogue();
    }

    void translateBeforeLoadingReturnsItsArgument() {
        // The index points past an empty table. Translate must check the table's size rather than
        // trust the index.
        CurrentLanguageIndex = 3; // an index without a table must not reach into it
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Hello"));
    }

    // File rules and the failure table. The wanted language is always "de" (stored choice).
    void loadRules_data() {
        // An empty byte array means that loadRules writes no file at all. The "empty file" row
        // therefore uses a lone BOM to get a file with no lines.
        QTest::addColumn<QByteArray>("File"); // empty: no file at all
        QTest::addColumn<int>("Columns");
        QTest::addColumn<int>("Rows");
        QTest::addColumn<int>("Index");
        QTest::addColumn<QString>("Hello");

        // The table is stored by column. With this text, column 0 is English, en, Hello, Bye and
        // column 1 is Deutsch, de, Hallo, Tschüss, so each column has 4 entries.
        const QByteArray Lf = "2\nEnglish\nDeutsch\nen\nde\nHello\nHallo\nBye\nTschüss\n";
        QByteArray CrLf = Lf;
        CrLf.replace("\n", "\r\n");
        QByteArray Cr = Lf;
        Cr.replace("\n", "\r");
        QTest::newRow("LF") << Lf << 2 << 4 << 1 << "Hallo";
        // The BOM is dropped before the count is read. With CR LF breaks, the result matches the
        // LF row.
        QTest::newRow("BOM and CR LF") << QByteArray("\xEF\xBB\xBF") + CrLf << 2 << 4 << 1 << "Hallo";
        QTest::newRow("CR") << Cr << 2 << 4 << 1 << "Hallo";
        // CR LF, lone CR and lone LF each end one line. That gives seven lines: the count, 2
        // names, 2 codes and one pair, so 3 entries per column.
        QTest::newRow("mixed breaks") << QByteArray("2\r\nEnglish\rDeutsch\nen\r\nde\rHello\nHallo") << 2 << 3 << 1
                                      << "Hallo";
        QTest::newRow("break after last line adds no line")
            << QByteArray("2\nEnglish\nDeutsch\nen\nde\nHello\nHallo\n") << 2 << 3 << 1 << "Hallo";
        // The extra empty line is a real line. With a count of 2 it forms a group of one, which is
        // dropped, so the columns still hold 3 entries.
        QTest::newRow("empty line counts")
            << QByteArray("2\nEnglish\nDeutsch\nen\nde\nHello\nHallo\n\n") << 2 << 3 << 1 << "Hallo";
        // After the header, the lines form the groups Bye/Tschüss and a lone Hello. The lone Hello
        // is an incomplete group and is dropped, so "Hello" stays untranslated.
        QTest::newRow("incomplete last group ignored")
            << QByteArray("2\nEnglish\nDeutsch\nen\nde\nBye\nTschüss\nHello\n") << 2 << 3 << 1 << "Hello";
        // Codes are matched without regard to case: the wanted "de" finds "DE" in column 1.
        QTest::newRow("code differs in case")
            << QByteArray("2\nEnglish\nDeutsch\nEN\nDE\nHello\nHallo\n") << 2 << 3 << 1 << "Hallo";
        QTest::newRow("count with blanks")
            << QByteArray(" 2 \nEnglish\nDeutsch\nen\nde\nHello\nHallo\n") << 2 << 3 << 1 << "Hallo";
        // The table still loads, but no code is "de". The index therefore stays 0 and texts come
        // back unchanged.
        QTest::newRow("wanted code missing")
            << QByteArray("2\nEnglish\nFrançais\nen\nfr\nHello\nBonjour\n") << 2 << 3 << 0 << "Hello";
        // The loaded table does give Hello an empty German cell. Translate treats an empty cell as
        // untranslated and returns the source text.
        QTest::newRow("empty cell stays English")
            << QByteArray("2\nEnglish\nDeutsch\nen\nde\nHello\n\nBye\nTschüss\n") << 2 << 4 << 1 << "Hello";
        // Hello appears twice. The first row's Hallo wins over the later Servus.
        QTest::newRow("first of two equal rows")
            << QByteArray("2\nEnglish\nDeutsch\nen\nde\nHello\nHallo\nHello\nServus\n") << 2 << 4 << 1 << "Hallo";
        // The count line plus 2 names and 2 codes is exactly 2N + 1 = 5 lines. The table then has
        // headers and no rows, and the index is still found.
        QTest::newRow("exactly 2N + 1 lines") << QByteArray("2\nEnglish\nDeutsch\nen\nde\n") << 2 << 2 << 1 << "Hello";
        QTest::newRow("no file") << QByteArray() << 0 << 0 << 0 << "Hello";
        QTest::newRow("empty file") << QByteArray("\xEF\xBB\xBF") << 0 << 0 << 0 << "Hello";
        QTest::newRow("count not a number")
            << QByteArray("two\nEnglish\nDeutsch\nen\nde\nHello\nHallo\n") << 0 << 0 << 0 << "Hello";
        QTest::newRow("count negative") << QByteArray("-2\nEnglish\nDeutsch\nen\nde\nHello\nHallo\n") << 0 << 0 << 0
                                        << "Hello";
        QTest::newRow("count zero") << QByteArray("0\nEnglish\nDeutsch\nen\nde\nHello\nHallo\n") << 0 << 0 << 0
                                    << "Hello";
        // 99999999999 does not fit an int, so the count must be rejected rather than wrapped.
        QTest::newRow("count beyond int") << QByteArray("99999999999\nEnglish\nen\n") << 0 << 0 << 0 << "Hello";
        // The count is INT_MAX, so 2N + 1 does not fit an int. With only three lines present, the
        // load must still fail rather than pass a wrapped line count.
        QTest::newRow("huge count, few lines") << QByteArray("2147483647\nEnglish\nen\n") << 0 << 0 << 0 << "Hello";
        // A count of 3 needs 7 lines. Here there are 6: the count, 3 names and only 2 codes.
        QTest::newRow("fewer than 2N + 1 lines")
            << QByteArray("3\nEnglish\nDeutsch\nFrançais\nen\nde\n") << 0 << 0 << 0 << "Hello";
    }

    // The store says "de" in every row, so only the file varies. Each column's length is checked,
    // not just the first one.
    void loadRules() {
        QFETCH(QByteArray, File);
        QFETCH(int, Columns);
        QFETCH(int, Rows);
        QFETCH(int, Index);
        QFETCH(QString, Hello);
        if (!File.isEmpty())
            QVERIFY(WriteFile(CataloguePath(), File));
        // The store is written even when no file is, so the failure rows test the table rather
        // than the choice.
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), QStringLiteral("de")));

        LoadTranslation();

        QCOMPARE(TranslationTable.size(), Columns);
        for (const QStringList& Column : std::as_const(TranslationTable))
            QCOMPARE(Column.size(), Rows);
        QCOMPARE(CurrentLanguageIndex, Index);
        QCOMPARE(CurrentLanguageCode, QStringLiteral("de")); // the wanted code is kept either way
        QCOMPARE(Translate(QStringLiteral("Hello")), Hello);
        // A text that appears in no row is always returned unchanged, whatever the load did.
        QCOMPARE(Translate(QStringLiteral("Not in the file")), QStringLiteral("Not in the file"));
    }

    // This confirms the column-major layout. Column i is the i-th name, then the i-th code, then
    // the i-th cell of every row, in file order.
    void rowsAndColumnsFollowFileOrder() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        LoadTranslation();
        QCOMPARE(TranslationTable.size(), 3);
        QCOMPARE(TranslationTable.at(0), QStringList({"English", "en", "Hello"}));
        QCOMPARE(TranslationTable.at(1), QStringList({"Deutsch", "de", "Hallo"}));
        QCOMPARE(TranslationTable.at(2), QStringList({"Français", "fr", "Bonjour"}));
    }

    // The expected code comes from SystemLanguageCode because this process's locale is not fixed.
    // The second check shows that loading alone never writes a choice.
    void noStoredChoiceUsesSystemLanguage() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, SystemLanguageCode());
        QCOMPARE(StoredLanguage(), QStringLiteral("<none>")); // loading writes nothing
    }

    // An empty string that is stored counts as a choice, so the system language is not consulted.
    // No code is empty, so the index is 0.
    void emptyStoredChoiceGivesEmptyCode() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), QString()));
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, QString());
        QCOMPARE(CurrentLanguageIndex, 0);
    }

    // These rows write raw INI so QSettings parsing applies. The quotes around "de" are removed,
    // "7" stays text and matches no code, and "FR" finds fr at index 2 among other keys.
    void storedTextValues_data() {
        QTest::addColumn<QByteArray>("Ini");
        QTest::addColumn<QString>("Code");
        QTest::addColumn<int>("Index");
        QTest::newRow("plain") << QByteArray("[General]\nCurrentLanguage=fr\n") << "fr" << 2;
        QTest::newRow("quoted") << QByteArray("[General]\nCurrentLanguage=\"de\"\n") << "de" << 1;
        QTest::newRow("digits are text") << QByteArray("[General]\nCurrentLanguage=7\n") << "7" << 0;
        QTest::newRow("other keys beside it") << QByteArray("[General]\nOther=1\nCurrentLanguage=FR\n") << "FR" << 2;
    }

    void storedTextValues() {
        QFETCH(QByteArray, Ini);
        QFETCH(QString, Code);
        QFETCH(int, Index);
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteFile(UserStorePath(), Ini));
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, Code);
        QCOMPARE(CurrentLanguageIndex, Index);
    }

    // A value of another type than text is the error that ends the start-up, file or no file.
    void storedNonTextValueRaises_data() {
        QTest::addColumn<QByteArray>("Ini");
        QTest::newRow("list") << QByteArray("[General]\nCurrentLanguage=de, fr\n");
        QTest::newRow("bytes") << QByteArray("[General]\nCurrentLanguage=@ByteArray(de)\n");
        QTest::newRow("point") << QByteArray("[General]\nCurrentLanguage=@Point(1 2)\n");
        QTest::newRow("invalid") << QByteArray("[General]\nCurrentLanguage=@Invalid()\n");
    }

    // QFAIL is reached only if nothing is thrown. The error's message must name the key so the bad
    // entry can be found.
    void storedNonTextValueRaises() {
        QFETCH(QByteArray, Ini);
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteFile(UserStorePath(), Ini));
        try {
            LoadTranslation();
            QFAIL("LoadTranslation accepted a stored value that is not text");
        } catch (const EKelvarnError& Error) {
            QVERIFY2(Error.Message().contains(QStringLiteral("CurrentLanguage")), qPrintable(Error.Message()));
        }
    }

    void unreadableStoreFallsBackToSystemLanguage() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        // A folder made at the store's own path leaves QSettings nothing it can read. That is
        // treated as no stored choice, not as an error.
        QVERIFY(QDir().mkpath(UserStorePath())); // a folder where the store file should be
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, SystemLanguageCode());
    }

    // ChooseLanguage switches the code and the translations and writes the store at once.
    // ResetCatalogue followed by LoadTranslation then acts as the next start, which must read "fr"
    // back into index 2.
    void choiceIsStoredAndUsedAtNextStart() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        LoadTranslation();
        QVERIFY(ChooseLanguage(2));
        QCOMPARE(CurrentLanguageCode, QStringLiteral("fr"));
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Bonjour"));
        QCOMPARE(StoredLanguage(), QStringLiteral("fr"));

        ResetCatalogue();
        LoadTranslation();
        QCOMPARE(CurrentLanguageIndex, 2);
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Bonjour"));
    }

    // Column 0 holds the source texts, so choosing it makes Translate return every argument
    // unchanged. That includes "Deutsch", a text found in the table. The stored code is column 0's
    // "en".
    void choosingFirstLanguageTurnsTranslationOff() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), QStringLiteral("de")));
        LoadTranslation();
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Hallo"));
        QVERIFY(ChooseLanguage(0));
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Hello"));
        QCOMPARE(Translate(QStringLiteral("Deutsch")), QStringLiteral("Deutsch"));
        QCOMPARE(StoredLanguage(), QStringLiteral("en"));
    }

    // Both ends are checked: 3 equals the column count, and -1 is below zero. Each call returns
    // false, and neither the index nor the store changes.
    void choiceOutsideTableChangesNothing() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), QStringLiteral("de")));
        LoadTranslation();
        QVERIFY(!ChooseLanguage(3));
        QVERIFY(!ChooseLanguage(-1));
        QCOMPARE(CurrentLanguageIndex, 1);
        QCOMPARE(StoredLanguage(), QStringLiteral("de"));
    }

    // A code that no column has still loads with index 0. It is kept as the current code, and the
    // stored value is not rewritten.
    void unknownStoredCodeStaysStored() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), QStringLiteral("xx")));
        LoadTranslation();
        QCOMPARE(CurrentLanguageIndex, 0);
        QCOMPARE(CurrentLanguageCode, QStringLiteral("xx"));
        QCOMPARE(StoredLanguage(), QStringLiteral("xx"));
    }

    // The store's folder cannot be made: the choice holds for this run and nothing is reported.
    void choiceWithoutWritableStoreHoldsForTheRun() {
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        LoadTranslation();
        // A plain file sits where the store's parent folder would have to be, so that folder
        // cannot be created.
        const QString Blocker = FConfigDir->filePath(QStringLiteral("not-a-folder"));
        QVERIFY(WriteFile(Blocker, "x"));
        SetConfigFolderOverride(Blocker + QStringLiteral("/NVL Kelvarn"));
        // The choice still succeeds and takes effect for this run. StoredLanguage reads through
        // the same blocked path and finds nothing.
        QVERIFY(ChooseLanguage(1));
        QCOMPARE(CurrentLanguageIndex, 1);
        QCOMPARE(Translate(QStringLiteral("Hello")), QStringLiteral("Hallo"));
        QCOMPARE(StoredLanguage(), QStringLiteral("<none>"));
    }

    // SaveLanguageChoice writes CurrentLanguageCode as it stands. The other keys in the store
    // survive, which is checked by reading the file back with QSettings directly.
    void storeKeepsOtherValues() {
        QVERIFY(WriteFile(UserStorePath(), "[General]\nOther=kept\n"));
        CurrentLanguageCode = QStringLiteral("pl");
        SaveLanguageChoice();
        QSettings Store(UserStorePath(), QSettings::IniFormat);
        QCOMPARE(Store.value(QStringLiteral("Other")).toString(), QStringLiteral("kept"));
        QCOMPARE(Store.value(QStringLiteral("CurrentLanguage")).toString(), QStringLiteral("pl"));
    }

    // Without any override the store lives in the test's private config folder.
    void storeInPrivateHome() {
        // This runs only when XDG_CONFIG_HOME is the private test home. Otherwise clearing the
        // override would touch the user's real config folder.
        const QString ConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!ConfigHome.contains(QStringLiteral("test-home")))
            QSKIP("needs the private test home that ctest provides");
        SetConfigFolderOverride(QString());
        QVERIFY(UserStorePath().startsWith(ConfigHome + QStringLiteral("/NVL Kelvarn/")));
        // Any store left by an earlier run is removed, so the first load has no stored choice.
        QFile::remove(UserStorePath());
        QVERIFY(WriteFile(CataloguePath(), KEnDeFr));
        LoadTranslation();
        QVERIFY(ChooseLanguage(1));
        ResetCatalogue();
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, QStringLiteral("de"));
        QCOMPARE(CurrentLanguageIndex, 1);
        // The removal succeeding proves that ChooseLanguage created the store under the config
        // home. It also leaves nothing behind.
        QVERIFY(QFile::remove(UserStorePath()));
    }

    void catalogueIsLookedForInTheGivenFolder() {
        // With the override, the catalogue is transl.dt in the given folder. Without it, the
        // folder changes but the file name does not.
        QCOMPARE(TranslationFilePath(), CataloguePath());
        SetTranslationFolderOverride(QString());
        QVERIFY(TranslationFilePath().endsWith(QStringLiteral("/transl.dt")));
    }
};

// The test runs under QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestTranslation)
#include "test_translation.moc"
