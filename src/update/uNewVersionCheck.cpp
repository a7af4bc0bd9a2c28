// The update check: the version and changes pages fetched and compared with ours.
#include "update/uNewVersionCheck.h"

#include "platform/PlatformEnvironment.h"
#include "http/THttpClient.h"
#include "translation/translation.h"

#include <QBuffer>

// These are shared with the update dialog, which reads the message and flag and sets the cancel
// request; ResetUpdateState clears all three.
QString NewVersionMessage;
bool ExitAfterUpdateDialog = false;
bool DownloadCancelRequested = false;

namespace {

// The same limit bounds both connecting and reading, unless SetVersionCheckTimeout changes it.
constexpr int DefaultCheckTimeoutMs = 10000;
// Both pages are a few lines; anything much larger is not ours.
constexpr qint64 PageSizeLimit = 1024 * 1024;

int GCheckTimeoutMs = DefaultCheckTimeoutMs;

const QString CrLf = QStringLiteral("\r\n");

// The body is written into Page through a QBuffer; anything Get raises reaches the catch-all in
// CheckForNewVersion.
QByteArray FetchPage(THttpClient& Client, const QString& Path) {
    QByteArray Page;
    QBuffer Buffer(&Page);
    Buffer.open(QIODevice::WriteOnly);
    Client.Get(UpdateResourceUrl(Path), Buffer);
    return Page;
}

// Only ASCII digits are allowed, so "+24", "-1" or " 24" are refused before toInt sees them.
bool IsDecimal(const QString& Text) {
    if (Text.isEmpty())
        return false;
    for (const QChar C : Text)
        if (C < QLatin1Char('0') || C > QLatin1Char('9'))
            return false;
    return true;
}

// Heading is the translated announcement, with %s where the version goes.
QString ComposeMessage(QString Heading, const QString& Version, const QStringList& Changes) {
    // Heading is taken by value because replace changes it. For example, "The new version %s is
    // available" with "2.4" and one change "Fix" gives "The new version 2.4 is available", a blank
    // line, "What's new:", then "Fix", each line ending in CR LF.
    QString Text = Heading.replace(QStringLiteral("%s"), Version) + CrLf + CrLf + Translate("What's new:") + CrLf;
    for (const QString& Line : Changes)
        Text += Line + CrLf;
    return Text;
}

} // namespace

QString UpdateUserAgent() {
    return QStringLiteral("Mozilla/4.0 (compatible; MyApp)");
}

QString UpdateBaseAddress() {
    // An environment variable overrides the maker's address.
    QString Base = qEnvironmentVariable("KELVARN_UPDATE_URL");
    if (Base.isEmpty())
        Base = MakerWebAddress();
    while (Base.endsWith(QLatin1Char('/')))
        Base.chop(1);
    const QUrl Url(Base, QUrl::StrictMode);
    // A query or fragment is refused because Path is appended as text and would land inside it.
    if (!THttpClient::IsPermittedUrl(Url) || Url.hasQuery() || Url.hasFragment())
        return QString();
    return Base;
}

QUrl UpdateResourceUrl(const QString& Path) {
    const QString Base = UpdateBaseAddress();
    // A refused base gives an empty QUrl.
    return Base.isEmpty() ? QUrl() : QUrl(Base + Path);
}

QStringList TextLinesOf(const QByteArray& Page) {
    QString Text = QString::fromUtf8(Page);
    if (Text.startsWith(QChar(0xFEFF)))
        Text.remove(0, 1);
    // CR LF is replaced before a lone CR, so that one break does not become two.
    Text.replace(CrLf, QStringLiteral("\n"));
    Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // For example, "a\nb\n" splits into "a", "b", "". An empty page stays as one empty line, which
    // ParseVersionLine then rejects for having no slash.
    QStringList Lines = Text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (Text.endsWith(QLatin1Char('\n')))
        Lines.removeLast();
    return Lines;
}

bool ParseVersionLine(const QString& Line, QString& LatestText, int& Latest, int& Minimum) {
    // The first slash splits the line, so "24/23/1" leaves "23/1" as the minimum and fails
    // IsDecimal.
    const qsizetype Slash = Line.indexOf(QLatin1Char('/'));
    if (Slash < 0)
        return false;
    const QString LatestPart = Line.left(Slash);
    const QString MinimumPart = Line.mid(Slash + 1);
    if (!IsDecimal(LatestPart) || !IsDecimal(MinimumPart))
        return false;
    bool LatestOk = false;
    bool MinimumOk = false;
    // toInt still reports failure on overflow, for example "99999999999".
    Latest = LatestPart.toInt(&LatestOk);
    Minimum = MinimumPart.toInt(&MinimumOk);
    if (!LatestOk || !MinimumOk)
        return false;
    LatestText = LatestPart;
    return true;
}

QString DisplayVersion(const QString& LatestText) {
    if (LatestText.isEmpty())
        return QString();
    // A single digit "5" gives ".5".
    return LatestText.left(LatestText.size() - 1) + QLatin1Char('.') + LatestText.right(1);
}

bool CheckForNewVersion() {
    try {
        // A refused base address ends the check before any network use.
        if (UpdateBaseAddress().isEmpty())
            return false;
        QString VersionLine;
        QStringList Changes;
        {
            // The client lives only in this block, so it is gone before parsing begins.
            THttpClient Client;
            Client.SetUserAgent(UpdateUserAgent());
            Client.SetHandleRedirects(true);
            Client.SetRedirectMaximum(10);
            // A dead network must not hold the start-up for minutes: connecting is bounded too.
            Client.SetReadTimeout(GCheckTimeoutMs);
            Client.SetConnectTimeout(GCheckTimeoutMs);
            Client.SetMaximumBodySize(PageSizeLimit);
            const QStringList VersionLines =
                TextLinesOf(FetchPage(Client, QStringLiteral("/download/version/nvlkelvarn-version.html")));
            // Only the first line of the version page counts; value(0) gives an empty text when
            // there are no lines.
            VersionLine = VersionLines.value(0);
            Changes = TextLinesOf(FetchPage(Client, QStringLiteral("/download/version/nvlkelvarn-changes.html")));
            // Removing from the end keeps earlier indices valid as lines are removed.
            for (qsizetype I = Changes.size() - 1; I >= 0; --I)
                if (Changes.at(I).isEmpty())
                    Changes.removeAt(I);
            if (Client.Connected())
                Client.Disconnect();
        }

        QString LatestText;
        int Latest = 0;
        int Minimum = 0;
        if (!ParseVersionLine(VersionLine, LatestText, Latest, Minimum))
            return false;
        const QString Display = DisplayVersion(LatestText);
        // The minimum is checked first, so the mandatory message wins. With the line "24/23",
        // program 22 gets the mandatory update and Exit; program 23 gets the optional offer of
        // 2.4.
        if (Minimum > ProgramVersionNumber()) {
            ExitAfterUpdateDialog = true;
            NewVersionMessage =
                ComposeMessage(Translate("This version of the software is out of date. You must download the "
                                         "current version %s to continue using the software."),
                               Display, Changes);
            return true;
        }
        if (Latest > ProgramVersionNumber()) {
            NewVersionMessage = ComposeMessage(Translate("The new version %s is available"), Display, Changes);
            return true;
        }
    } catch (...) {
    }
    // This is also reached when the program is current, and after any exception.
    return false;
}

void SetVersionCheckTimeout(int Ms) {
    // Zero or a negative time-out restores the 10000 ms default.
    GCheckTimeoutMs = Ms > 0 ? Ms : DefaultCheckTimeoutMs;
}

void ResetUpdateState() {
    NewVersionMessage.clear();
    ExitAfterUpdateDialog = false;
    DownloadCancelRequested = false;
}
