// The steps docs/ARCHITECTURE.md names read against the steps the sources report through the step
// hook, both ways: a renamed, added or removed step fails here until the document follows.
#include "TestFiles.h"

#include <QDirIterator>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString SourceDir = QStringLiteral(KELVARN_TEST_SOURCE_DIR);

// Step name -> the table ("hide", "restore", ...) that first names it: the first cell of every row,
// when it is one name in backticks, of the tables between <!-- steps: ... --> and <!-- /steps -->.
QMap<QString, QString> DocumentedSteps() {
    const QString Text = QString::fromUtf8(ReadTestFile(SourceDir + QStringLiteral("/docs/ARCHITECTURE.md")));
    static const QRegularExpression Block(QStringLiteral("<!-- steps: ([a-z]+) -->(.*?)<!-- /steps -->"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression NamedRow(QStringLiteral("^\\| `([^`]+)` \\|"), QRegularExpression::MultilineOption);
    QMap<QString, QString> Steps;
    for (const QRegularExpressionMatch& Table : Block.globalMatch(Text))
        for (const QRegularExpressionMatch& Row : NamedRow.globalMatch(Table.captured(2)))
            if (!Steps.contains(Row.captured(1)))
                Steps.insert(Row.captured(1), Table.captured(1));
    return Steps;
}

// Step name -> the source file under src/ that reports it.
QMap<QString, QString> ReportedSteps() {
    static const QRegularExpression Call(QStringLiteral("RunFileStepHook\\(\\s*\"([^\"]+)\""));
    QMap<QString, QString> Steps;
    QDirIterator It(SourceDir + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        const QString Text = QString::fromUtf8(ReadTestFile(Path));
        for (const QRegularExpressionMatch& Match : Call.globalMatch(Text))
            Steps.insert(Match.captured(1), Path.mid(SourceDir.size() + 1));
    }
    return Steps;
}

} // namespace

class TestArchitectureDoc : public QObject {
    Q_OBJECT

    QMap<QString, QString> FDocumented;
    QMap<QString, QString> FReported;

private slots:
    void initTestCase() {
        FDocumented = DocumentedSteps();
        FReported = ReportedSteps();
        QVERIFY2(!FDocumented.isEmpty(), "docs/ARCHITECTURE.md has no <!-- steps: ... --> table naming a step");
        QVERIFY2(!FReported.isEmpty(), "no RunFileStepHook(\"...\") call found under src/");
    }

    void documentedStepIsReported_data() {
        QTest::addColumn<QString>("Step");
        for (const QString& Step : FDocumented.keys())
            QTest::newRow(qPrintable(Step)) << Step;
    }
    void documentedStepIsReported() {
        QFETCH(QString, Step);
        QVERIFY2(FReported.contains(Step),
                 qPrintable(QStringLiteral("docs/ARCHITECTURE.md (table \"%1\") names the step %2, which no "
                                           "RunFileStepHook call under src/ reports")
                                .arg(FDocumented.value(Step), Step)));
    }

    void reportedStepIsDocumented_data() {
        QTest::addColumn<QString>("Step");
        for (const QString& Step : FReported.keys())
            QTest::newRow(qPrintable(Step)) << Step;
    }
    void reportedStepIsDocumented() {
        QFETCH(QString, Step);
        QVERIFY2(FDocumented.contains(Step),
                 qPrintable(QStringLiteral("%1 reports the step %2, which no step table of docs/ARCHITECTURE.md "
                                           "names")
                                .arg(FReported.value(Step), Step)));
    }
};

QTEST_GUILESS_MAIN(TestArchitectureDoc)
#include "test_architecturedoc.moc"
