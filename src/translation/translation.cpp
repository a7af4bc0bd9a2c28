// The catalogue read from transl.dt, Translate, and the language choice.
#include "translation/translation.h"

#include "platform/PlatformEnvironment.h"
#include "platform/PlatformUserStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

QVector<QStringList> TranslationTable;
int CurrentLanguageIndex = 0;
QString CurrentLanguageCode = QStringLiteral("en");

namespace {

// The name searched for in each candidate folder.
const QString KFileName = QStringLiteral("transl.dt");
// The per-user store value that holds the chosen language's code.
const QString KStoreValue = QStringLiteral("CurrentLanguage");

// Empty means the normal search.
QString GFolderOverride;

// Only A to Z are folded, so "DE" equals "de" while other letters must match exactly.
bool SameTextAscii(const QString& A, const QString& B) {
    if (A.size() != B.size())
        return false;
    for (qsizetype I = 0; I < A.size(); ++I) {
        char16_t X = A.at(I).unicode();
        char16_t Y = B.at(I).unicode();
        if (X >= u'A' && X <= u'Z')
            X = static_cast<char16_t>(X + 32);
        if (Y >= u'A' && Y <= u'Z')
            Y = static_cast<char16_t>(Y + 32);
        if (X != Y)
            return false;
    }
    return true;
}

QString TrimmedAscii(const QString& Text) {
    qsizetype Start = 0;
    qsizetype End = Text.size();
    // Code units up to 0x20 (space, tab, control characters) are cut from both ends; " 3 " becomes
    // "3".
    while (Start < End && Text.at(Start).unicode() <= 0x20)
        ++Start;
    while (End > Start && Text.at(End - 1).unicode() <= 0x20)
        --End;
    return Text.mid(Start, End - Start);
}

// CR LF, LF and CR each end a line; a break after the last line adds no empty line.
QStringList SplitLines(const QString& Text) {
    QStringList Lines;
    qsizetype Start = 0;
    const qsizetype Size = Text.size();
    for (qsizetype I = 0; I < Size; ++I) {
        const QChar C = Text.at(I);
        if (C != u'\r' && C != u'\n')
            continue;
        Lines.append(Text.mid(Start, I - Start));
        // CR LF ends one line, not two. Example: "a\r\n\r\nb" gives "a", "" and "b".
        if (C == u'\r' && I + 1 < Size && Text.at(I + 1) == u'\n')
            ++I;
        Start = I + 1;
    }
    // A last line with no break is kept; "a\n" gives only "a".
    if (Start < Size)
        Lines.append(Text.mid(Start));
    return Lines;
}

QStringList CandidateFolders() {
    // The override replaces the whole search rather than adding to it.
    if (!GFolderOverride.isEmpty())
        return {GFolderOverride};
    QStringList Folders{ProgramFolder()};
    // An installed program finds its data beside bin/, wherever the tree was installed to.
    Folders.append(QDir::cleanPath(ProgramFolder() + QStringLiteral("/../share/nvlkelvarn")));
#ifdef KELVARN_DATA_DIR
    // A data folder fixed when the program is built, searched last.
    Folders.append(QStringLiteral(KELVARN_DATA_DIR));
#endif
    return Folders;
}

// Fills the table from the file, or leaves it empty when the file is missing or unusable. A file
// with fewer than 2N + 1 lines lacks a language's name or code and is treated like a missing one.
void ReadCatalogue() {
    const QString Path = TranslationFilePath();
    QFile File(Path);
    if (!QFileInfo(Path).isFile() || !File.open(QIODevice::ReadOnly))
        return;
    QByteArray Bytes = File.readAll();
    // A leading UTF-8 byte order mark is removed so that the count on the first line parses.
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        Bytes.remove(0, 3);
    const QStringList Lines = SplitLines(QString::fromUtf8(Bytes));
    if (Lines.isEmpty())
        return;

    bool Ok = false;
    // The first line is N, the number of languages, in base 10.
    const int N = TrimmedAscii(Lines.at(0)).toInt(&Ok, 10);
    if (!Ok || N <= 0 || Lines.size() < 2 * static_cast<qint64>(N) + 1)
        return;

    const qsizetype M = (Lines.size() - 1) / N;
    QVector<QStringList> Table(N);
    QStringList Codes;
    for (int C = 0; C < N; ++C) {
        QStringList& Column = Table[C];
        Column.reserve(M);
        for (qsizetype R = 0; R < M; ++R)
            Column.append(Lines.at(R * N + C + 1));
        // Row 1 always exists, since the 2N + 1 check makes M at least 2.
        Codes.append(Column.at(1));
    }
    TranslationTable = std::move(Table);

    // The first column whose code matches, ignoring ASCII case, becomes current; with no match the
    // index stays 0, which is English.
    for (int C = 0; C < Codes.size(); ++C) {
        if (SameTextAscii(Codes.at(C), CurrentLanguageCode)) {
            CurrentLanguageIndex = C;
            break;
        }
    }
}

} // namespace

QString Translate(const QString& Text) {
    // Index 0 or a table too small for the index returns the text as it is, so English and a
    // missing catalogue never search.
    if (CurrentLanguageIndex <= 0 || CurrentLanguageIndex >= TranslationTable.size())
        return Text;
    const QStringList& English = TranslationTable.at(0);
    const QStringList& Target = TranslationTable.at(CurrentLanguageIndex);
    // The English text must match exactly, case included; the first matching row wins.
    const qsizetype Row = English.indexOf(Text);
    // A shorter column or an empty cell falls back to English.
    if (Row < 0 || Row >= Target.size() || Target.at(Row).isEmpty())
        return Text;
    return Target.at(Row);
}

QString LanguageCodeFor(QLocale::Language Language) {
    switch (Language) {
    case QLocale::Arabic:
        return QStringLiteral("ar");
    case QLocale::Chinese:
        return QStringLiteral("cn");
    case QLocale::Czech:
        return QStringLiteral("cs");
    case QLocale::German:
        return QStringLiteral("de");
    case QLocale::Greek:
        return QStringLiteral("el");
    case QLocale::Spanish:
        return QStringLiteral("es");
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::Hungarian:
        return QStringLiteral("hu");
    case QLocale::Italian:
        return QStringLiteral("it");
    case QLocale::Japanese:
        return QStringLiteral("jp");
    case QLocale::Korean:
        return QStringLiteral("kr");
    case QLocale::Dutch:
        return QStringLiteral("nl");
    case QLocale::Polish:
        return QStringLiteral("pl");
    case QLocale::Portuguese:
        return QStringLiteral("pt");
    case QLocale::Turkish:
        return QStringLiteral("tr");
    default:
        // Every other language, English included, maps to "en".
        return QStringLiteral("en");
    }
}

QString SystemLanguageCode() {
    return LanguageCodeFor(QLocale::system().language());
}

QString TranslationFilePath() {
    const QStringList Folders = CandidateFolders();
    for (const QString& Folder : Folders) {
        const QString Path = QDir(Folder).filePath(KFileName);
        if (QFileInfo(Path).isFile())
            return Path;
    }
    // With nothing found, the path in the first candidate folder comes back; ReadCatalogue then
    // finds no file and leaves the table empty.
    return QDir(Folders.first()).filePath(KFileName);
}

void LoadTranslation() {
    // The system language is the default, and a stored choice overrides it.
    CurrentLanguageCode = SystemLanguageCode();
    // Not guarded: a stored choice that is not text is an error the start-up reports.
    QString Stored;
    if (ReadUserStoreString(KStoreValue, Stored))
        CurrentLanguageCode = Stored;

    TranslationTable.clear();
    // Reset before reading, since ReadCatalogue sets the index only on a match and returns early
    // on a missing or unusable file.
    CurrentLanguageIndex = 0;
    try {
        ReadCatalogue();
    } catch (const std::exception&) {
        // An unreadable catalogue only costs the translation; the program goes on in English.
        TranslationTable.clear();
        CurrentLanguageIndex = 0;
    }
}

void SaveLanguageChoice() {
    WriteUserStoreString(KStoreValue, CurrentLanguageCode);
}

bool ChooseLanguage(int Index) {
    if (Index < 0 || Index >= TranslationTable.size())
        return false;
    CurrentLanguageIndex = Index;
    // Row 1 is the column's code; it is stored rather than the index, so a later LoadTranslation
    // finds the same language even if the file's order changes.
    CurrentLanguageCode = TranslationTable.at(Index).at(1);
    SaveLanguageChoice();
    return true;
}

void SetTranslationFolderOverride(const QString& Folder) {
    // Takes effect at the next TranslationFilePath or LoadTranslation; the table already loaded is
    // unchanged.
    GFolderOverride = Folder;
}
