// The windows' text comparisons: ASCII-only case folding and trimming of blanks.
#include "dialogs/TextRules.h"

#include <QStringList>

namespace {

char16_t AsciiLower(char16_t C) {
    return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + (u'a' - u'A')) : C;
}

} // namespace

bool AsciiSameText(const QString& A, const QString& B) {
    // Lengths in UTF-16 code units must match first, so the loop can compare position by position.
    if (A.size() != B.size())
        return false;
    for (qsizetype I = 0; I < A.size(); ++I)
        if (AsciiLower(A.at(I).unicode()) != AsciiLower(B.at(I).unicode()))
            return false;
    return true;
}

QString TrimBlanks(const QString& Text) {
    qsizetype First = 0;
    qsizetype Last = Text.size();
    // Everything at or below U+0020 counts as blank here, tab, newline and NUL included: " \tab\n"
    // gives "ab".
    while (First < Last && Text.at(First).unicode() <= 0x20)
        ++First;
    // Last never passes First, so an all-blank text gives an empty result rather than a negative
    // length.
    while (Last > First && Text.at(Last - 1).unicode() <= 0x20)
        --Last;
    return Text.mid(First, Last - First);
}

QString IsolatePaths(const QString& Text, Qt::LayoutDirection Direction) {
    if (Direction != Qt::RightToLeft)
        return Text;
    const QChar Isolate(0x2066), PopIsolate(0x2069);
    QStringList Lines = Text.split(QLatin1Char('\n'));
    for (QString& Line : Lines) {
        qsizetype Start = -1;
        for (qsizetype I = 0; I < Line.size(); ++I)
            if (Line.at(I) == QLatin1Char('/') && (I == 0 || Line.at(I - 1).isSpace())) {
                Start = I;
                break;
            }
        if (Start < 0)
            continue;
        qsizetype End = Line.size();
        // The carriage return of a "\r\n" line stays outside the isolate, so the line break is not
        // wrapped into the path.
        if (Line.endsWith(QLatin1Char('\r')))
            --End;
        // "Open /a/b\r" becomes "Open ", U+2066, "/a/b", U+2069, "\r".
        Line = Line.left(Start) + Isolate + Line.mid(Start, End - Start) + PopIsolate + Line.mid(End);
    }
    return Lines.join(QLatin1Char('\n'));
}

namespace {

bool IsLatinLetter(QChar C) {
    return (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) || (C >= QLatin1Char('a') && C <= QLatin1Char('z'));
}

} // namespace

QString WithMnemonic(const QString& Caption, const QString& English, QString& Used) {
    for (qsizetype I = 0; I < Caption.size(); ++I) {
        if (Caption.at(I) == QLatin1Char('&')) {
            // Skips the character after "&", so the escaped character is never itself marked.
            ++I; // "&&", a literal ampersand
            continue;
        }
        const QChar Upper = Caption.at(I).toUpper();
        // Used holds upper-case letters, so "y" and "Y" clash: with Used "OC", "Cancel" skips C
        // and becomes "C&ancel".
        if (IsLatinLetter(Caption.at(I)) && !Used.contains(Upper)) {
            Used.append(Upper);
            return Caption.left(I) + QLatin1Char('&') + Caption.mid(I);
        }
    }
    QChar Letter;
    // English is searched before A–Z: with Used "Y" and English "Yes", the letter is E.
    for (const QChar C : English + QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        if (IsLatinLetter(C) && !Used.contains(C.toUpper())) {
            Letter = C.toUpper();
            break;
        }
    // The alphabet holds all 26 letters, so the caption stays unmarked only when Used already has
    // every one.
    if (Letter.isNull())
        return Caption;
    Used.append(Letter);
    const QString Suffix = QStringLiteral("(&") + Letter + QLatin1Char(')');
    const QString Ellipsis = QStringLiteral("...");
    // A trailing "..." stays last: a caption ending in "..." with letter S becomes its stem,
    // "(&S)", then "...".
    if (Caption.endsWith(Ellipsis))
        return Caption.left(Caption.size() - Ellipsis.size()) + Suffix + Ellipsis;
    return Caption + Suffix;
}
