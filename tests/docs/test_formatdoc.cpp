// The locker header table of docs/FORMAT.md read against LockerFormat's constants and a golden
// locker: a document of its own that a change of layout must keep up with.
#include "TestFiles.h"
#include "locker/uLockerFormat.h"

#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <cstring>

namespace {

const QString FormatDoc = QStringLiteral(KELVARN_TEST_SOURCE_DIR "/docs/FORMAT.md");

struct TDocRow {
    int64_t Offset = -1;
    int64_t Size = -1; // -1: "n", the payload's own length
    QString Field;
    QStringList Constants;
};

// The rows of the table between <!-- locker-header --> and <!-- /locker-header -->, in file order;
// Problem says why they could not be read.
QList<TDocRow> ReadHeaderTable(QString& Problem) {
    const QString Text = QString::fromUtf8(ReadTestFile(FormatDoc));
    const qsizetype Begin = Text.indexOf(QLatin1String("<!-- locker-header -->"));
    const qsizetype End = Text.indexOf(QLatin1String("<!-- /locker-header -->"));
    if (Begin < 0 || End < Begin) {
        Problem = QStringLiteral("no <!-- locker-header --> table in ") + FormatDoc;
        return {};
    }
    QList<TDocRow> Rows;
    static const QRegularExpression Backticked(QStringLiteral("`([^`]+)`"));
    for (const QString& Line : Text.mid(Begin, End - Begin).split(QLatin1Char('\n'))) {
        if (!Line.startsWith(QLatin1Char('|')))
            continue;
        const QStringList Cells = Line.split(QLatin1Char('|'));
        // "| a | b | c | d |" splits into an empty cell, the four, and an empty cell.
        if (Cells.size() != 6) {
            Problem = QStringLiteral("a row without four cells: ") + Line;
            return {};
        }
        bool OffsetOk = false;
        const int64_t Offset = Cells[1].trimmed().toLongLong(&OffsetOk);
        if (!OffsetOk)
            continue; // the heading and its rule
        TDocRow Row;
        Row.Offset = Offset;
        bool SizeOk = false;
        Row.Size = Cells[2].trimmed().toLongLong(&SizeOk);
        if (!SizeOk) {
            if (Cells[2].trimmed() != QLatin1String("n")) {
                Problem = QStringLiteral("a size that is neither a number nor n: ") + Line;
                return {};
            }
            Row.Size = -1;
        }
        Row.Field = Cells[3].trimmed();
        for (const QRegularExpressionMatch& Match : Backticked.globalMatch(Cells[4]))
            Row.Constants.append(Match.captured(1));
        Rows.append(Row);
    }
    if (Rows.isEmpty())
        Problem = QStringLiteral("the <!-- locker-header --> table has no rows");
    return Rows;
}

enum class TKind { Offset, Size };

struct TConstant {
    const char* Name;
    int64_t Value;
    TKind Kind;
};

// Every constant of the header's layout, and which column of the table states it.
const TConstant Constants[] = {
    {"Magic", static_cast<int64_t>(std::strlen(LockerFormat::Magic)), TKind::Size},
    {"PasswordSlotOffset", LockerFormat::PasswordSlotOffset, TKind::Offset},
    {"RecoverySlotOffset", LockerFormat::RecoverySlotOffset, TKind::Offset},
    {"SaltSize", LockerFormat::SaltSize, TKind::Size},
    {"KeySize", LockerFormat::KeySize, TKind::Size},
    {"NonceOffset", LockerFormat::NonceOffset, TKind::Offset},
    {"NonceSize", LockerFormat::NonceSize, TKind::Size},
    {"MacOffset", LockerFormat::MacOffset, TKind::Offset},
    {"MacSize", LockerFormat::MacSize, TKind::Size},
    {"PayloadLengthOffset", LockerFormat::PayloadLengthOffset, TKind::Offset},
    {"PayloadStart", LockerFormat::PayloadStart, TKind::Offset},
};

const TDocRow* RowNaming(const QList<TDocRow>& Rows, const QString& Constant) {
    for (const TDocRow& Row : Rows)
        if (Row.Constants.contains(Constant))
            return &Row;
    return nullptr;
}

} // namespace

class TestFormatDoc : public QObject {
    Q_OBJECT

    QList<TDocRow> FRows;

private slots:
    void initTestCase() {
        QString Problem;
        FRows = ReadHeaderTable(Problem);
        QVERIFY2(Problem.isEmpty(), qPrintable(Problem));
    }

    // One field after another from offset 0, each where the one before it ends, the payload last;
    // and no constant named that the code does not have.
    void tableIsOneRunOfFields() {
        QCOMPARE(FRows.first().Offset, 0);
        for (qsizetype I = 0; I < FRows.size(); ++I) {
            const TDocRow& Row = FRows[I];
            if (I + 1 < FRows.size()) {
                QVERIFY2(Row.Size > 0, qPrintable(QStringLiteral("only the last row may have size n: ") + Row.Field));
                QVERIFY2(Row.Offset + Row.Size == FRows[I + 1].Offset,
                         qPrintable(QStringLiteral("\"%1\" at %2, %3 bytes, does not end where \"%4\" begins (%5)")
                                        .arg(Row.Field)
                                        .arg(Row.Offset)
                                        .arg(Row.Size)
                                        .arg(FRows[I + 1].Field)
                                        .arg(FRows[I + 1].Offset)));
            }
            for (const QString& Name : Row.Constants) {
                bool Known = false;
                for (const TConstant& Constant : Constants)
                    Known = Known || Name == QLatin1String(Constant.Name);
                QVERIFY2(Known, qPrintable(QStringLiteral("the table names LockerFormat::%1, which this test does not "
                                                          "know: add it to Constants")
                                               .arg(Name)));
            }
        }
    }

    void constantAgrees_data() {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<qint64>("Value");
        QTest::addColumn<bool>("IsOffset");
        for (const TConstant& Constant : Constants)
            QTest::newRow(Constant.Name) << QString::fromLatin1(Constant.Name) << qint64(Constant.Value)
                                         << (Constant.Kind == TKind::Offset);
    }
    // Every row naming the constant states its value in the offset or the size column.
    void constantAgrees() {
        QFETCH(QString, Name);
        QFETCH(qint64, Value);
        QFETCH(bool, IsOffset);
        QVERIFY2(RowNaming(FRows, Name),
                 qPrintable(QStringLiteral("no row of the table names LockerFormat::%1").arg(Name)));
        for (const TDocRow& Row : FRows) {
            if (!Row.Constants.contains(Name))
                continue;
            const qint64 Stated = IsOffset ? Row.Offset : Row.Size;
            QVERIFY2(Stated == Value,
                     qPrintable(QStringLiteral("docs/FORMAT.md gives \"%1\" %2 %3; LockerFormat::%4 is %5")
                                    .arg(Row.Field, IsOffset ? QStringLiteral("offset") : QStringLiteral("size"))
                                    .arg(Stated)
                                    .arg(Name)
                                    .arg(Value)));
        }
    }

    // A checked-in locker read at the table's offsets: the magic where the table puts it, and a
    // payload length that ends the file.
    void goldenLockerReadsByTheTable() {
        const QByteArray Bytes =
            ReadTestFile(QStringLiteral(KELVARN_TEST_SOURCE_DIR "/tests/data/golden/file.kvlocker"));
        QVERIFY(!Bytes.isEmpty());
        const TDocRow* Magic = RowNaming(FRows, QStringLiteral("Magic"));
        const TDocRow* Length = RowNaming(FRows, QStringLiteral("PayloadLengthOffset"));
        const TDocRow* Payload = RowNaming(FRows, QStringLiteral("PayloadStart"));
        QVERIFY(Magic && Length && Payload);
        QCOMPARE(qFromLittleEndian<qint32>(Bytes.constData()), qint32(Magic->Size));
        QCOMPARE(Bytes.mid(Magic->Offset, Magic->Size), QByteArray(LockerFormat::Magic));
        QCOMPARE(Length->Size, 8);
        QCOMPARE(qFromLittleEndian<qint64>(Bytes.constData() + Length->Offset), Bytes.size() - Payload->Offset);
    }
};

QTEST_GUILESS_MAIN(TestFormatDoc)
#include "test_formatdoc.moc"
