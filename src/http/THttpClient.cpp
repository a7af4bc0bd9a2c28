// The blocking HTTP GET on Qt Network: https only (http on loopback), redirects, limits, time-outs.
#include "http/THttpClient.h"

#include "platform/KelvarnError.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Each read takes at most 64 KiB. This bounds the memory held per read and means the work handler
// is called at most once per chunk.
constexpr qint64 ChunkSize = 64 * 1024;

bool IsLoopbackHost(const QString& Host) {
    return Host == QLatin1String("127.0.0.1") || Host == QLatin1String("::1") || Host == QLatin1String("localhost");
}

bool IsSuccess(int Code) {
    return Code >= 200 && Code < 300;
}

} // namespace

THttpClient::THttpClient() : FManager(std::make_unique<QNetworkAccessManager>()) {
    // Every answer comes from the server: a cached page could hide a newer version.
    FManager->setCache(nullptr);
}

THttpClient::~THttpClient() = default;

bool THttpClient::IsPermittedUrl(const QUrl& Url) {
    if (!Url.isValid() || Url.host().isEmpty())
        return false;
    const QString Scheme = Url.scheme().toLower();
    if (Scheme == QLatin1String("https"))
        return true;
    return Scheme == QLatin1String("http") && IsLoopbackHost(Url.host().toLower());
}

// Going from https to http is refused even towards loopback. Going from loopback http to https is
// allowed.
bool THttpClient::IsPermittedRedirect(const QUrl& From, const QUrl& To) {
    const bool Downgrade =
        From.scheme().toLower() == QLatin1String("https") && To.scheme().toLower() != QLatin1String("https");
    return !Downgrade && IsPermittedUrl(To);
}

// A non-null FReply means a Get is still running, for example when Get is called again from a work
// handler while the local event loop runs. The per-Get state is reset below.
void THttpClient::Get(const QUrl& Url, QIODevice& Target) {
    if (FReply != nullptr)
        throw EKelvarnError(QStringLiteral("A transfer is already running."));
    if (!IsPermittedUrl(Url))
        throw EKelvarnError(
            QStringLiteral("Refused to fetch %1: only https addresses are fetched.").arg(Url.toDisplayString()));

    FTarget = &Target;
    FBytes = 0;
    FError.clear();
    FRaised = nullptr;
    QUrl Next = Url;
    // Redirects are followed here rather than inside Qt, so that every hop passes our address rules
    // before anything is sent to it.
    for (int Redirects = 0;; ++Redirects) {
        const QUrl Location = RunRequest(Next);
        if (Location.isEmpty() || !FError.isEmpty() || FRaised)
            break;
        if (Redirects >= FRedirectMaximum) {
            FError = QStringLiteral("Too many redirects (more than %1).").arg(FRedirectMaximum);
            break;
        }
        if (!IsPermittedRedirect(Next, Location)) {
            FError = QStringLiteral("Refused the redirect to %1.").arg(Location.toDisplayString());
            break;
        }
        Next = Location;
    }
    // Cleared so that no stray Drain writes to a target the caller may already have destroyed.
    FTarget = nullptr;

    // Failures are reported in a fixed order: the handler's exception, then the client's own
    // error, then the HTTP status, then Qt's network error. So a 404 reads "HTTP 404 Not Found"
    // rather than Qt's text.
    if (FRaised)
        std::rethrow_exception(FRaised);
    if (!FError.isEmpty())
        throw EKelvarnError(FError);
    // Below 200 no final answer arrived (Qt reports 100 for a reply that never got a status line).
    if (FResponseCode >= 200 && !IsSuccess(FResponseCode))
        throw EKelvarnError(QStringLiteral("HTTP %1 %2").arg(FResponseCode).arg(FReasonPhrase).trimmed());
    if (FNetworkError != QNetworkReply::NoError)
        throw EKelvarnError(FNetworkErrorText);
    if (FResponseCode < 200)
        throw EKelvarnError(QStringLiteral("The server sent no HTTP answer."));
}

QUrl THttpClient::RunRequest(const QUrl& Url) {
    QNetworkRequest Request(Url);
    if (!FUserAgent.isEmpty())
        Request.setRawHeader("User-Agent", FUserAgent.toUtf8());
    // Bytes as the server stores them: Content-Length then counts what arrives, and a download is
    // saved exactly as published.
    Request.setRawHeader("Accept-Encoding", "identity");
    // Qt returns the 3xx answer itself, and Get decides whether to follow it.
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    FAnswerBegun = false;
    FInWork = false;
    FContentLength = -1;
    FTransferEncoding.clear();
    FResponseCode = 0;

    QEventLoop Loop;
    QTimer Timer;
    Timer.setSingleShot(true);
    FTimer = &Timer;
    // The timer, and therefore FTimer, lives only for this call. FTimer is reset at the end, so
    // ArmTimer does nothing outside a request.
    QObject::connect(&Timer, &QTimer::timeout, &Loop, [this] { OnTimeout(); });

    FReply = FManager->get(Request);
    // Set as soon as a request goes out; only Disconnect clears it.
    FConnected = true;
    QObject::connect(FReply, &QNetworkReply::metaDataChanged, &Loop, [this] { OnMetaData(); });
    QObject::connect(FReply, &QNetworkReply::readyRead, &Loop, [this] { OnReadyRead(); });
    // An abort from Fail also ends in finished, which quits the loop.
    QObject::connect(FReply, &QNetworkReply::finished, &Loop, &QEventLoop::quit);
    ArmTimer();
    // A reply that has already finished would never emit finished again, so the loop would never
    // quit.
    if (!FReply->isFinished())
        Loop.exec();
    Timer.stop();
    // Picks up the status, and any bytes still waiting, including those that arrived while the
    // work handler ran and Drain was held off.
    if (FError.isEmpty() && !FRaised) {
        OnMetaData();
        Drain();
    }

    FNetworkError = FReply->error();
    FNetworkErrorText = FReply->errorString();
    FReasonPhrase = FReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QUrl Location;
    if (FHandleRedirects && FResponseCode >= 300 && FResponseCode < 400) {
        const QVariant Target = FReply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (Target.isValid())
            Location = Url.resolved(Target.toUrl());
    }
    // Disconnected before deletion, so no signal from the dying reply reaches the handlers.
    FReply->disconnect();
    delete FReply;
    FReply = nullptr;
    FTimer = nullptr;
    return Location;
}

// Fail keeps an earlier message, so Message is the error only when no error came first.
void THttpClient::Abort(const QString& Message) {
    if (FReply != nullptr)
        Fail(Message);
}

// The next request then opens a new connection.
void THttpClient::Disconnect() {
    FManager->clearConnectionCache();
    FConnected = false;
}

// Nothing is recorded until the status code is known. Once it is, FAnswerBegun switches ArmTimer
// from the connect time-out to the read time-out.
void THttpClient::OnMetaData() {
    if (FReply == nullptr)
        return;
    const QVariant Code = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!Code.isValid())
        return;
    FAnswerBegun = true;
    FResponseCode = Code.toInt();
    const QVariant Length = FReply->header(QNetworkRequest::ContentLengthHeader);
    FContentLength = Length.isValid() ? Length.toLongLong() : -1;
    FTransferEncoding = QString::fromLatin1(FReply->rawHeader("Transfer-Encoding"));
    ArmTimer();
}

// Data can arrive before metaDataChanged has been handled. With the code still 0, Drain would
// treat every chunk as an error page and discard it.
void THttpClient::OnReadyRead() {
    if (FResponseCode == 0)
        OnMetaData();
    Drain();
}

// Without a connect time-out, the read time-out covered the wait for the answer too, so the
// failure is reported as a read time-out.
void THttpClient::OnTimeout() {
    Fail(FAnswerBegun || FConnectTimeout <= 0 ? QStringLiteral("Read timed out.")
                                              : QStringLiteral("Connect timed out."));
}

// The first message wins. abort() makes the reply emit finished, which ends the loop.
void THttpClient::Fail(const QString& Message) {
    if (FError.isEmpty())
        FError = Message;
    if (FReply != nullptr && FReply->isRunning())
        FReply->abort();
}

// Reads what has arrived. A work handler that processes events may see more data arrive; that
// data waits in the reply and is read here once the handler has returned.
void THttpClient::Drain() {
    // FInWork keeps Drain from running again from events processed inside the work handler.
    if (FReply == nullptr || FInWork)
        return;
    while (FReply != nullptr && FReply->bytesAvailable() > 0 && FError.isEmpty() && !FRaised) {
        const QByteArray Chunk = FReply->read(ChunkSize);
        // An error page is not the resource: it never reaches the target.
        if (!IsSuccess(FResponseCode))
            continue;
        // Checked before writing, so the target never receives more than the limit. For example,
        // with a limit of 100, 90 bytes so far and a chunk of 20, Get fails and none of the chunk
        // is written.
        if (FMaximumBodySize > 0 && FBytes + Chunk.size() > FMaximumBodySize) {
            Fail(QStringLiteral("The answer is larger than %1 bytes.").arg(FMaximumBodySize));
            return;
        }
        // A short write fails Get with the target's own error text.
        if (FTarget->write(Chunk) != Chunk.size()) {
            Fail(FTarget->errorString());
            return;
        }
        FBytes += Chunk.size();
        // The read time-out measures silence between chunks, not the length of the whole transfer.
        ArmTimer();
        // An exception from the handler is kept and the reply aborted. Get rethrows it after the
        // loop.
        if (FOnWork) {
            FInWork = true;
            try {
                FOnWork(FBytes);
            } catch (...) {
                FRaised = std::current_exception();
            }
            FInWork = false;
            if (FRaised && FReply != nullptr && FReply->isRunning())
                FReply->abort();
        }
    }
}

// Before the answer begins, the connect time-out is used when it is set; otherwise the read
// time-out is used. For example, with 10000 and 30000, Get waits 10 s for the status and then
// allows 30 s of silence at a time. A zero interval stops the timer.
void THttpClient::ArmTimer() {
    if (FTimer == nullptr)
        return;
    const int Interval = !FAnswerBegun && FConnectTimeout > 0 ? FConnectTimeout : FReadTimeout;
    if (Interval > 0)
        FTimer->start(Interval);
    else
        FTimer->stop();
}
