// The system's language picks the catalogue column when nothing is stored.
#include "platform/PlatformEnvironment.h"
#include "translation/translation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

// The process runs under a German locale (set in main before Qt reads the environment), the
// counterpart of a Windows whose user-interface language is German.
class TestSystemLanguage : public QObject {
    Q_OBJECT

private slots:
    // Each row names a locale, and the expected value is the language that locale resolves to.
    // Regional variants therefore collapse: zh_CN and zh_TW both expect "cn", and de_AT expects
    // "de". Languages with no catalogue code (ru, sv, hr) and the "C" locale all expect "en".
    void codeForEachLanguage_data() {
        QTest::addColumn<QLocale::Language>("Language");
        QTest::addColumn<QString>("Code");
        const struct {
            const char* Locale;
            const char* Code;
        } Rows[] = {
            {"ar_EG", "ar"}, {"zh_CN", "cn"}, {"zh_TW", "cn"}, {"cs_CZ", "cs"}, {"de_AT", "de"}, {"el_GR", "el"},
            {"es_MX", "es"}, {"fr_CA", "fr"}, {"hu_HU", "hu"}, {"it_IT", "it"}, {"ja_JP", "jp"}, {"ko_KR", "kr"},
            {"nl_BE", "nl"}, {"pl_PL", "pl"}, {"pt_BR", "pt"}, {"tr_TR", "tr"}, {"en_GB", "en"}, {"ru_RU", "en"},
            {"sv_SE", "en"}, {"hr_HR", "en"}, {"C", "en"},
        };
        // The locale name also serves as the row's tag in the test output.
        for (const auto& Row : Rows)
            QTest::newRow(Row.Locale) << QLocale(QString::fromLatin1(Row.Locale)).language()
                                      << QString::fromLatin1(Row.Code);
    }

    // The catalogue's codes are not always the locale's two letters. Japanese expects "jp", Korean
    // "kr" and Chinese "cn".
    void codeForEachLanguage() {
        QFETCH(QLocale::Language, Language);
        QFETCH(QString, Code);
        QCOMPARE(LanguageCodeFor(Language), Code);
    }

    // This holds only because main sets LC_ALL before QCoreApplication exists, which is when
    // QLocale::system takes the process locale.
    void systemLanguageIsGerman() {
        QCOMPARE(QLocale::system().language(), QLocale::German);
        QCOMPARE(SystemLanguageCode(), QStringLiteral("de"));
    }

    // No stored choice: the German column is used from the start.
    void germanTextsFromTheStart() {
        // Separate folders for catalogue and store. The config folder starts empty, so there is no
        // stored choice and the system language must decide.
        QTemporaryDir Catalogue;
        QTemporaryDir Config;
        QVERIFY(Catalogue.isValid() && Config.isValid());
        QFile File(Catalogue.filePath(QStringLiteral("transl.dt")));
        QVERIFY(File.open(QIODevice::WriteOnly));
        // The count 2 is followed by two column names, two codes and one row of pairs, with CR LF
        // breaks. "de" is therefore the second code, column 1.
        File.write("2\r\nEnglish\r\nDeutsch\r\nen\r\nde\r\nStop\r\nStopp\r\n");
        File.close();
        // The overrides send both lookups to the temporary folders. They are cleared at the end so
        // the default folders apply again.
        SetTranslationFolderOverride(Catalogue.path());
        SetConfigFolderOverride(Config.path());

        // With nothing stored, the wanted code comes from SystemLanguageCode, "de", and it matches
        // column 1.
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, QStringLiteral("de"));
        QCOMPARE(CurrentLanguageIndex, 1);
        QCOMPARE(Translate(QStringLiteral("Stop")), QStringLiteral("Stopp"));

        SetTranslationFolderOverride(QString());
        SetConfigFolderOverride(QString());
    }

    // The wanted code is still the system's "de", but with no transl.dt the table stays empty.
    // Translate then hands back its argument.
    void noCatalogueKeepsEnglishWhateverTheSystem() {
        QTemporaryDir Empty;
        QTemporaryDir Config;
        SetTranslationFolderOverride(Empty.path());
        SetConfigFolderOverride(Config.path());
        LoadTranslation();
        QCOMPARE(CurrentLanguageCode, QStringLiteral("de"));
        QCOMPARE(TranslationTable.size(), 0);
        QCOMPARE(Translate(QStringLiteral("Stop")), QStringLiteral("Stop"));
        SetTranslationFolderOverride(QString());
        SetConfigFolderOverride(QString());
    }
};

int main(int argc, char** argv) {
    // LC_ALL takes precedence over LC_MESSAGES and LANG. The other variables are unset so that
    // none can compete with it. setenv and unsetenv are POSIX calls.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    unsetenv("LANGUAGE");
    // The application is constructed only after the environment is final.
    QCoreApplication App(argc, argv);
    TestSystemLanguage Test;
    // main is written by hand instead of using QTEST_MAIN so that the locale is set before Qt
    // starts. This macro records the source path that QTEST_MAIN would otherwise set.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&Test, argc, argv);
}

#include "test_system_language.moc"
