// The shipped catalogue is what translations/ builds and covers every translated text.
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformUserStore.h"
#include "TranslateLiteralScanner.h"
#include "translation/translation.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The shipped transl.dt: its languages, that it loads in each of them, and that it covers every
// text the sources pass to Translate().
namespace {

const QStringList KCodes = {"en", "ar", "cn", "cs", "de", "el", "es", "fr",
                            "hu", "it", "jp", "kr", "nl", "pl", "pt", "tr"};

// A non-empty environment variable overrides the source path compiled into the test. An empty
// variable counts as unset.
QString SourceDir() {
    const QString FromEnv = qEnvironmentVariable("KELVARN_SOURCE_DIR");
    return FromEnv.isEmpty() ? QStringLiteral(KELVARN_TEST_SOURCE_DIR) : FromEnv;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// the same to callers.
QByteArray ReadAll(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// The %s / %d / %.8X ... of a text, in order.
QStringList Placeholders(const QString& Text) {
    // Matches flag, width, precision and conversion letter. For example, "Saved %-8.2f of %d%%"
    // gives "%-8.2f", "%d", "%%", so a literal percent is compared too. The list keeps its order,
    // so a translation that swaps two placeholders counts as different. The static regex is
    // compiled once.
    static const QRegularExpression Placeholder(QStringLiteral("%[-+ 0#]*\\d*(?:\\.\\d+)?[a-zA-Z%]"));
    QStringList Found;
    for (auto It = Placeholder.globalMatch(Text); It.hasNext();)
        Found.append(It.next().captured());
    return Found;
}

// Doubled ampersands (a shown "&" in captions) and single ones (an accelerator in captions).
QPair<qsizetype, qsizetype> Ampersands(const QString& Text) {
    // count of "&&" does not overlap. For "Save && &Exit" it gives Doubled = 1, and 3 ampersands
    // minus 2 leaves 1 single, so {1, 1}. "&&&" also gives {1, 1}.
    const qsizetype Doubled = Text.count(QStringLiteral("&&"));
    return {Doubled, Text.count(u'&') - 2 * Doubled};
}

// Only A to Z are lowered, so "Skip" and "SKIP" are the same, while letters outside ASCII compare
// exactly.
bool SameTextAscii(const QString& A, const QString& B) {
    auto Lower = [](QString S) {
        for (QChar& C : S)
            if (C >= u'A' && C <= u'Z')
                C = QChar(C.unicode() + 32);
        return S;
    };
    return Lower(A) == Lower(B);
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. Every later slot reads FEnglish and the table that initTestCase loads.
class TestCatalogue : public QObject {
    Q_OBJECT

private:
    // Its path is handed to SetConfigFolderOverride for the whole run and cleared in
    // cleanupTestCase. The directory lives as long as the test object.
    QTemporaryDir FConfigDir;
    // Row 0 is the language's own name, row 1 its code, and texts start at row 2. This is why the
    // loops below begin at 2.
    QStringList FEnglish; // the first column, read with the program's own loader

    // Loads the shipped catalogue the way the program does, with Code as the stored choice.
    void LoadAs(const QString& Code) {
        // The choice is stored first, then the table and index are reset, so LoadTranslation
        // starts from an empty table as in a fresh program.
        QVERIFY(WriteUserStoreString(QStringLiteral("CurrentLanguage"), Code));
        TranslationTable.clear();
        CurrentLanguageIndex = 0;
        LoadTranslation();
    }

private slots:
    void initTestCase() {
        // The override must not be set to the path of a directory that failed to be created.
        QVERIFY(FConfigDir.isValid());
        SetConfigFolderOverride(FConfigDir.path());
        // The build puts the catalogue beside the programs; it must be the one in the sources.
        QCOMPARE(TranslationFilePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
        // One load in English fills every column; FEnglish keeps a copy of column 0 that later
        // loads in other languages leave untouched.
        LoadAs(QStringLiteral("en"));
        QCOMPARE(TranslationTable.size(), KCodes.size());
        FEnglish = TranslationTable.at(0);
    }

    // Clears the override set in initTestCase.
    void cleanupTestCase() { SetConfigFolderOverride(QString()); }

    // The build makes the catalogue beside the programs from translations/; the copy in the sources
    // must be the same.
    void shippedCatalogueIsWhatTheDataBuilds() {
        const QByteArray Shipped = ReadAll(SourceDir() + QStringLiteral("/src/app/transl.dt"));
        // ReadAll returns empty for an unreadable file, so an empty result is reported as missing.
        QVERIFY2(!Shipped.isEmpty(), "src/app/transl.dt is missing");
        // TranslationFilePath is the built copy beside the programs, as checked in initTestCase.
        QVERIFY2(ReadAll(TranslationFilePath()) == Shipped,
                 "src/app/transl.dt differs from what translations/ builds: run python3 script/make_transl.py");
    }

    // The builder takes the data as it is written and refuses data whose structure is broken.
    void builderReadsTheData_data() {
        // Files alternates a file name and its content. Each pair is written into a scratch data
        // folder before the builder runs.
        QTest::addColumn<QStringList>("Files"); // name, content, name, content...
        QTest::addColumn<int>("Exit");
        QTest::addColumn<QString>("Result"); // the catalogue, or a piece of the message
        const QString Languages = QStringLiteral("English\ten\nDeutsch\tde\n");
        // The expected output layout is the language count, then the names, then the codes, then
        // for each text its English and German lines in turn. So "Yes" and "Ja" are followed by
        // "No " and "Nein ", keeping their trailing blanks.
        const QString Two = QStringLiteral("2\nEnglish\nDeutsch\nen\nde\nYes\nJa\nNo \nNein \n");
        QTest::newRow("sound") << QStringList{"languages.tsv", Languages, "de.tsv", "Yes\tJa\nNo \tNein \n"} << 0
                               << Two;
        // A byte-order mark and CR LF line ends must yield the same catalogue as the plain case.
        QTest::newRow("byte-order mark and CR LF")
            << QStringList{"languages.tsv", "\uFEFFEnglish\ten\r\nDeutsch\tde\r\n", "de.tsv",
                           "\uFEFFYes\tJa\r\nNo \tNein \r\n"}
            << 0 << Two;
        QTest::newRow("texts in another order") << QStringList{"languages.tsv", Languages + "Fran\u00e7ais\tfr\n",
                                                               "de.tsv",        "Yes\tJa\nNo\tNein\n",
                                                               "fr.tsv",        "No\tNon\nYes\tOui\n"}
                                                << 1 << "fr.tsv:1: 'No' where de.tsv has 'Yes'";
        QTest::newRow("a text missing") << QStringList{"languages.tsv", Languages + "Fran\u00e7ais\tfr\n",
                                                       "de.tsv",        "Yes\tJa\nNo\tNein\n",
                                                       "fr.tsv",        "Yes\tOui\n"}
                                        << 1 << "fr.tsv: 1 texts where de.tsv has 2";
        QTest::newRow("a tab too many") << QStringList{"languages.tsv", Languages, "de.tsv", "Yes\tJa\tJa\n"} << 1
                                        << "de.tsv:1: 3 tab-separated fields instead of 2";
        QTest::newRow("no translation field") << QStringList{"languages.tsv", Languages, "de.tsv", "Yes\n"} << 1
                                              << "de.tsv:1: 1 tab-separated fields instead of 2";
        QTest::newRow("English not first")
            << QStringList{"languages.tsv", "Deutsch\tde\nEnglish\ten\n", "de.tsv", "Yes\tJa\n"} << 1
            << "English (en) must come first";
        QTest::newRow("a language not listed")
            << QStringList{"languages.tsv", Languages, "de.tsv", "Yes\tJa\n", "fr.tsv", "Yes\tOui\n"} << 1
            << "fr.tsv: not listed in languages.tsv";
        // Only the missing file's name is required in the message.
        QTest::newRow("a listed language without its file") << QStringList{"languages.tsv", Languages} << 1 << "de.tsv";
    }
    void builderReadsTheData() {
        QFETCH(QStringList, Files);
        QFETCH(int, Exit);
        QFETCH(QString, Result);
        QTemporaryDir Data;
        // Pairs are taken two at a time; I + 1 < size drops a trailing name that has no content.
        for (int I = 0; I + 1 < Files.size(); I += 2) {
            QFile File(Data.filePath(Files.at(I)));
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write(Files.at(I + 1).toUtf8());
        }
        QProcess Builder;
        // KELVARN_PYTHON names the interpreter. The builder writes into the scratch folder, never
        // into the sources.
        Builder.start(QStringLiteral(KELVARN_PYTHON),
                      {SourceDir() + QStringLiteral("/script/make_transl.py"), QStringLiteral("--data"), Data.path(),
                       QStringLiteral("--output"), Data.filePath(QStringLiteral("transl.dt"))});
        // A builder that hangs for more than 60 seconds fails the row instead of blocking the run.
        QVERIFY(Builder.waitForFinished(60000));
        QCOMPARE(Builder.exitCode(), Exit);
        if (Exit == 0) {
            // A successful build is compared as the whole decoded file.
            QCOMPARE(QString::fromUtf8(ReadAll(Data.filePath(QStringLiteral("transl.dt")))), Result);
        } else {
            // A refused build must explain itself on standard error, and the row passes if Result
            // appears anywhere in it.
            const QString Message = QString::fromUtf8(Builder.readAllStandardError());
            QVERIFY2(Message.contains(Result), qPrintable(Message));
            // A refused build must also leave no partial catalogue behind.
            QVERIFY(!QFileInfo::exists(Data.filePath(QStringLiteral("transl.dt"))));
        }
    }

    void languagesInOrderWithTheirOwnNames() {
        QStringList Codes;
        QStringList Names;
        for (const QStringList& Column : std::as_const(TranslationTable)) {
            // Column.at(1) is the code and Column.at(0) the name written in that language.
            Codes.append(Column.at(1));
            Names.append(Column.at(0));
        }
        QCOMPARE(Codes, KCodes);
        QCOMPARE(Names, QStringList({"English", "العربية", "中文", "Čeština", "Deutsch", "Ελληνικά", "Español",
                                     "Français", "Magyar", "Italiano", "日本語", "한국어", "Nederlands", "Polski",
                                     "Português", "Türkçe"}));
    }

    void loadsInEveryLanguage_data() {
        QTest::addColumn<QString>("Code");
        QTest::addColumn<int>("Index");
        // One row per language, carrying the column index the loader should select.
        for (int I = 0; I < KCodes.size(); ++I)
            QTest::newRow(qPrintable(KCodes.at(I))) << KCodes.at(I) << I;
    }

    void loadsInEveryLanguage() {
        QFETCH(QString, Code);
        QFETCH(int, Index);
        // The stored code is upper-cased, so the row passes only if the loader matches codes
        // regardless of case.
        LoadAs(Code.toUpper());
        QCOMPARE(CurrentLanguageIndex, Index);
        const QStringList& Column = TranslationTable.at(Index);
        QStringList Wrong;
        for (int Row = 2; Row < FEnglish.size(); ++Row) {
            // For English the text itself is expected. Otherwise indexOf finds the first row with
            // the same English text. If row 9 repeated row 4, Translate must return the row-4
            // translation. An empty expected text is also counted as wrong.
            const QString Expected = Index == 0 ? FEnglish.at(Row) : Column.at(FEnglish.indexOf(FEnglish.at(Row)));
            if (Translate(FEnglish.at(Row)) != Expected || Expected.isEmpty())
                Wrong.append(FEnglish.at(Row));
        }
        QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong.join(QStringLiteral(" | "))));
    }

    void englishTextsAreUnique() {
        QStringList Seen;
        QStringList Duplicates;
        for (int Row = 2; Row < FEnglish.size(); ++Row) {
            // Each further occurrence of a text is listed once, so a text present three times
            // appears twice.
            if (Seen.contains(FEnglish.at(Row)))
                Duplicates.append(FEnglish.at(Row));
            Seen.append(FEnglish.at(Row));
        }
        QVERIFY2(Duplicates.isEmpty(), qPrintable(Duplicates.join(QStringLiteral(" | "))));
    }

    // A translation must fill the same arguments and show the same ampersands and blanks at its
    // ends (the pieces are joined with paths and other texts).
    void translationsKeepTheirShape() {
        QStringList Problems;
        for (int Row = 2; Row < FEnglish.size(); ++Row) {
            const QString& English = FEnglish.at(Row);
            // Column 0 is English itself, so comparison starts at 1.
            for (int Col = 1; Col < TranslationTable.size(); ++Col) {
                const QString& Text = TranslationTable.at(Col).at(Row);
                const QString Where = QStringLiteral("[%1] \"%2\"").arg(KCodes.at(Col), English);
                if (Placeholders(Text) != Placeholders(English))
                    Problems.append(Where + QStringLiteral(": placeholders ") + Placeholders(Text).join(u',') +
                                    QStringLiteral(" instead of ") + Placeholders(English).join(u','));
                if (Ampersands(Text) != Ampersands(English))
                    Problems.append(Where + QStringLiteral(": ampersands differ"));
                // Only one blank character at each end is compared, not the full run of blanks.
                if (Text.endsWith(u' ') != English.endsWith(u' ') || Text.startsWith(u' ') != English.startsWith(u' '))
                    Problems.append(Where + QStringLiteral(": leading or trailing blank differs"));
            }
        }
        // Each problem is logged on its own line, and the failure message carries only the count.
        for (const QString& Problem : std::as_const(Problems))
            qWarning().noquote() << Problem;
        QVERIFY2(Problems.isEmpty(),
                 qPrintable(QString::number(Problems.size()) + QStringLiteral(" problems, listed above")));
    }

    // The program compares a translated caption or status with another translated text.
    void textsComparedAtRunTimeStayDistinct() {
        const QList<QPair<QString, QString>> Pairs = {
            {"Visible", "Encrypted & Hidden"}, {"Abort", "Skip"}, {"Abort", "Exit"}};
        for (const auto& [A, B] : Pairs) {
            const qsizetype RowA = FEnglish.indexOf(A);
            const qsizetype RowB = FEnglish.indexOf(B);
            QVERIFY2(RowA >= 2 && RowB >= 2, qPrintable(A + QStringLiteral(" / ") + B));
            // Column 0 is included, so the English texts themselves must differ too, ignoring
            // ASCII case.
            for (int Col = 0; Col < TranslationTable.size(); ++Col)
                QVERIFY2(!SameTextAscii(TranslationTable.at(Col).at(RowA), TranslationTable.at(Col).at(RowB)),
                         qPrintable(KCodes.at(Col) + QStringLiteral(": ") + A + QStringLiteral(" / ") + B));
        }
    }

    void scannerReadsTranslateArguments_data() {
        QTest::addColumn<QString>("Source");
        QTest::addColumn<QStringList>("Texts");
        QTest::addColumn<QList<bool>>("Literal");
        QTest::newRow("plain") << "x = Translate(\"Error hiding: \") + Path;" << QStringList{"Error hiding: "}
                               << QList<bool>{true};
        QTest::newRow("escapes") << "Translate(\"say \\\"hi\\\"\\t\\\\ \\x41\\u00e9\\303\\251\")"
                                 << QStringList{"say \"hi\"\t\\ A\u00e9\u00e9"} << QList<bool>{true};
        QTest::newRow("utf-8 text") << "Translate(\"Français\")" << QStringList{"Français"} << QList<bool>{true};
        QTest::newRow("joined literals over lines")
            << "Translate(\"one \"\n    \"two\" /* c */ \"three\")" << QStringList{"one twothree"} << QList<bool>{true};
        QTest::newRow("QStringLiteral and blanks")
            << "Translate ( QStringLiteral( \"Stop\" ) ).arg(1)" << QStringList{"Stop"} << QList<bool>{true};
        QTest::newRow("format with arg") << "Translate(\"Path not found: %s\").arg(P)"
                                         << QStringList{"Path not found: %s"} << QList<bool>{true};
        // The literal is still returned as Text, but Literal is false because more follows it
        // before the closing parenthesis.
        QTest::newRow("literal is only part of the argument")
            << "Translate(\"Error: \" + Reason)" << QStringList{"Error: "} << QList<bool>{false};
        // Everything before "g" is a comment, a string, another identifier or a member call, so
        // only one call is reported.
        QTest::newRow("comments, strings and other names skipped")
            << "// Translate(\"a\")\n/* Translate(\"b\") */ s = \"Translate(\\\"c\\\")\"; MyTranslate(\"d\"); "
               "o.Translate(\"e\"); p->Translate(\"f\"); char q = '\"'; Translate(\"g\");"
            << QStringList{"g"} << QList<bool>{true};
        // A name not followed by "(" and a call without a literal argument both produce no entry.
        QTest::newRow("declaration and variable argument")
            << "QString Translate(const QString& Text);\nTranslate(Text);" << QStringList{} << QList<bool>{};
        // The quote in 1'000 follows a digit, so it must not start a character literal that would
        // swallow Translate("h").
        QTest::newRow("digit separator") << "int n = 1'000; Translate(\"h\");" << QStringList{"h"} << QList<bool>{true};
    }

    void scannerReadsTranslateArguments() {
        QFETCH(QString, Source);
        QFETCH(QStringList, Texts);
        QFETCH(QList<bool>, Literal);
        QStringList FoundTexts;
        QList<bool> FoundLiteral;
        // Texts and flags are collected in scan order and compared as whole lists.
        for (const TTranslateCall& Call : ScanTranslateCalls(Source)) {
            FoundTexts.append(Call.Text);
            FoundLiteral.append(Call.Literal);
        }
        QCOMPARE(FoundTexts, Texts);
        QCOMPARE(FoundLiteral, Literal);
    }

    // Every text the sources translate has its row, filled in every language.
    void coversEveryTranslatedText() {
        const QString Src = SourceDir() + QStringLiteral("/src");
        QStringList Problems;
        int Calls = 0;
        // Header and source files in every subdirectory of src are scanned.
        QDirIterator It(Src, {"*.cpp", "*.h", "*.hpp", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QString Path = It.next();
            const QString Source = QString::fromUtf8(ReadAll(Path));
            for (const TTranslateCall& Call : ScanTranslateCalls(Source)) {
                ++Calls;
                const QString Where =
                    QStringLiteral("%1:%2 \"%3\"").arg(Path.mid(Src.size() + 1)).arg(Call.Line).arg(Call.Text);
                if (!Call.Literal) {
                    Problems.append(Where + QStringLiteral(": the argument must be the literal alone"));
                    continue;
                }
                // Searching from row 2 keeps a text equal to a language name or code from counting
                // as present.
                const qsizetype Row = FEnglish.indexOf(Call.Text, 2);
                if (Row < 0) {
                    Problems.append(Where + QStringLiteral(": missing from transl.dt"));
                    continue;
                }
                // Column 0 is the English text itself, so only the other languages are checked for
                // empty cells.
                for (int Col = 1; Col < TranslationTable.size(); ++Col)
                    if (TranslationTable.at(Col).at(Row).isEmpty())
                        Problems.append(Where + QStringLiteral(": empty in ") + KCodes.at(Col));
            }
        }
        // Finding no call at all means the wrong folder was scanned, which would otherwise pass
        // with no problems.
        QVERIFY2(Calls > 0, qPrintable(QStringLiteral("no Translate call found under ") + Src));
        for (const QString& Problem : std::as_const(Problems))
            qWarning().noquote() << Problem;
        QVERIFY2(Problems.isEmpty(),
                 qPrintable(QString::number(Problems.size()) + QStringLiteral(" texts, listed above")));
    }
};

// Creates a QCoreApplication, which applicationDirPath in initTestCase needs. No GUI is created.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
