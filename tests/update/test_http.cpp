// The HTTP client: permitted addresses, redirects, limits, errors and time-outs.
#include "platform/KelvarnError.h"
#include "LocalHttpServer.h"
#include "http/THttpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QtTest>

namespace {

// Runs a GET; the error's text, or an empty text when it worked.
QString GetInto(THttpClient& Client, const QString& Url, QByteArray& Body) {
    // The buffer writes into Body through a pointer. Whatever Get wrote before failing therefore
    // stays visible to the caller, as the abort test's 1000 bytes show.
    QBuffer Buffer(&Body);
    Buffer.open(QIODevice::WriteOnly);
    // Get reports failure by throwing EKelvarnError. An empty return is the only sign of success,
    // which is why the tests compare it with QString().
    try {
        Client.Get(QUrl(Url), Buffer);
    } catch (const EKelvarnError& Error) {
        return Error.Message();
    }
    return QString();
}

// Serves at /file a body that stops after its first kilobyte and never ends.
void ServeStalledFile(TLocalHttpServer& Server) {
    // The header promises 300000 bytes but only 1000 are sent, and the connection stays open. A
    // client therefore waits for the rest unless something ends the transfer.
    TRoute R;
    R.Body = Pattern(300000);
    R.Mode = TRoute::Stall;
    R.StallAfter = 1000;
    Server.Route("/file", R);
}

} // namespace

class TestHttp : public QObject {
    Q_OBJECT

private slots:
    void permittedAddresses_data() {
        QTest::addColumn<QString>("Url");
        QTest::addColumn<bool>("Permitted");
        QTest::newRow("https") << "https://www.nvlkelvarn.org/download" << true;
        QTest::newRow("https upper case") << "HTTPS://WWW.NVLKELVARN.ORG/" << true;
        QTest::newRow("http v4 loopback") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("http v6 loopback") << "http://[::1]:8080/x" << true;
        QTest::newRow("http localhost") << "http://localhost/x" << true;
        QTest::newRow("http remote") << "http://www.nvlkelvarn.org/x" << false;
        QTest::newRow("http other 127") << "http://127.0.0.2/x" << false;
        QTest::newRow("http localhost lookalike") << "http://localhost.example.org/x" << false;
        QTest::newRow("ftp") << "ftp://www.nvlkelvarn.org/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }
    void permittedAddresses() {
        QFETCH(QString, Url);
        QFETCH(bool, Permitted);
        QCOMPARE(THttpClient::IsPermittedUrl(QUrl(Url)), Permitted);
    }

    // A redirect from https must stay on https, even towards loopback. From loopback http, another
    // loopback host or port is allowed, but remote http is not.
    void redirectsNeverLeaveHttps() {
        const QUrl Secure(QStringLiteral("https://a.example/x"));
        QVERIFY(THttpClient::IsPermittedRedirect(Secure, QUrl(QStringLiteral("https://b.example/y"))));
        QVERIFY(!THttpClient::IsPermittedRedirect(Secure, QUrl(QStringLiteral("http://127.0.0.1/y"))));
        const QUrl Local(QStringLiteral("http://127.0.0.1:1/x"));
        QVERIFY(THttpClient::IsPermittedRedirect(Local, QUrl(QStringLiteral("http://localhost:2/y"))));
        QVERIFY(!THttpClient::IsPermittedRedirect(Local, QUrl(QStringLiteral("http://www.nvlkelvarn.org/y"))));
    }

    // The body goes out in 5 writes of (200000 + 4) / 5 = 40000 bytes, 3 ms apart. The client must
    // join them in order, and a single recorded agent shows exactly one request.
    void bodyAndUserAgent() {
        TLocalHttpServer Server;
        QVERIFY(Server.Listening());
        const QByteArray Data = Pattern(200000);
        TRoute R;
        R.Body = Data;
        R.Pieces = 5;
        Server.Route("/file", R);
        THttpClient Client;
        Client.SetUserAgent(QStringLiteral("Mozilla/4.0 (compatible; MyApp)"));
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/file"), Body), QString());
        QCOMPARE(Body, Data);
        QCOMPARE(Client.ResponseCode(), 200);
        QCOMPARE(Server.Agents(), QList<QByteArray>{"Mozilla/4.0 (compatible; MyApp)"});
        // The connection stays open after Get returns. Only Disconnect closes it.
        QVERIFY(Client.Connected());
        Client.Disconnect();
        QVERIFY(!Client.Connected());
    }

    // The work event sees every byte count in order, and the headers as the server sent them.
    void workEventSeesLengthAndEncoding_data() {
        QTest::addColumn<bool>("Chunked");
        QTest::newRow("content length") << false;
        QTest::newRow("chunked") << true;
    }
    void workEventSeesLengthAndEncoding() {
        QFETCH(bool, Chunked);
        TLocalHttpServer Server;
        TRoute R;
        R.Body = Pattern(100000);
        R.Mode = Chunked ? TRoute::Chunked : TRoute::Length;
        R.Pieces = 4;
        Server.Route("/file", R);
        THttpClient Client;
        QList<qint64> Counts;
        QList<qint64> Lengths;
        QStringList Encodings;
        // The callback reads the response headers while the transfer runs. They must already be
        // parsed when the first work event fires.
        Client.SetOnWork([&](qint64 Bytes) {
            Counts.append(Bytes);
            Lengths.append(Client.ResponseContentLength());
            Encodings.append(Client.ResponseTransferEncoding());
        });
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/file"), Body), QString());
        QCOMPARE(Body, R.Body);
        // The counts are running totals: they never decrease and end at the full size. A chunked
        // answer has no length, so ResponseContentLength reports -1.
        QVERIFY(!Counts.isEmpty());
        QCOMPARE(Counts.last(), qint64(R.Body.size()));
        QVERIFY(std::is_sorted(Counts.cbegin(), Counts.cend()));
        QCOMPARE(Lengths.last(), Chunked ? qint64(-1) : qint64(R.Body.size()));
        QCOMPARE(Encodings.last(), Chunked ? QStringLiteral("chunked") : QString());
    }

    void workEventErrorEndsTheTransfer() {
        TLocalHttpServer Server;
        ServeStalledFile(Server);
        THttpClient Client;
        int Calls = 0;
        // The throw leaves Get as its error. Calls staying at 1 shows that no further work event
        // fires after it. Without the throw, the stalled route would only end by a time-out.
        Client.SetOnWork([&](qint64) {
            ++Calls;
            throw EKelvarnError(QStringLiteral("stop here"));
        });
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/file"), Body), QStringLiteral("stop here"));
        QCOMPARE(Calls, 1);
    }

    void abortEndsAStalledTransfer() {
        TLocalHttpServer Server;
        ServeStalledFile(Server);
        THttpClient Client;
        // The abort is queued with a zero-delay timer. It then runs from the event loop after the
        // callback has returned, while Get is still waiting for the rest of the body.
        Client.SetOnWork([&](qint64) { QTimer::singleShot(0, [&] { Client.Abort(QStringLiteral("aborted")); }); });
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/file"), Body), QStringLiteral("aborted"));
        QCOMPARE(Body.size(), 1000);
    }

    void statusErrors_data() {
        QTest::addColumn<int>("Status");
        QTest::addColumn<QString>("Message");
        QTest::newRow("404") << 404 << "HTTP 404 Not Found";
        QTest::newRow("500") << 500 << "HTTP 500 Internal Server Error";
    }
    // The message is "HTTP", the code and the server's reason phrase. The error page's body must
    // not reach the buffer.
    void statusErrors() {
        QFETCH(int, Status);
        QFETCH(QString, Message);
        TLocalHttpServer Server;
        Server.Page("/page", "an error page", Status);
        THttpClient Client;
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/page"), Body), Message);
        // An error page is not the resource.
        QVERIFY(Body.isEmpty());
    }

    void redirects_data() {
        QTest::addColumn<bool>("Follow");
        QTest::addColumn<int>("Hops");
        QTest::addColumn<QString>("Message");
        QTest::newRow("one") << true << 1 << QString();
        QTest::newRow("ten") << true << 10 << QString();
        QTest::newRow("eleven") << true << 11 << "Too many redirects (more than 10).";
        QTest::newRow("not followed") << false << 1 << "HTTP 302 Found";
    }
    // The limit is 10. A chain of 10 redirects reaches /final in 11 requests. A chain of 11 stops
    // after /start plus 10 followed hops, also 11 requests, and /final is never asked. When
    // redirects are not followed, the first 302 is itself the error.
    void redirects() {
        QFETCH(bool, Follow);
        QFETCH(int, Hops);
        QFETCH(QString, Message);
        TLocalHttpServer Server;
        Server.Page("/final", "arrived");
        Server.RedirectChain("/start", Hops, "/final");
        THttpClient Client;
        Client.SetHandleRedirects(Follow);
        Client.SetRedirectMaximum(10);
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/start"), Body), Message);
        QCOMPARE(Body, Message.isEmpty() ? QByteArray("arrived") : QByteArray());
        // Each hop asked once; past the limit nothing more is asked.
        QCOMPARE(Server.Paths().size(), Follow ? qMin(Hops, 10) + 1 : 1);
    }

    // The target is remote plain http. It is refused before any request, so only /start reaches
    // the server.
    void redirectToAnotherHostOverHttpIsRefused() {
        TLocalHttpServer Server;
        TRoute R;
        R.Status = 302;
        R.Location = "http://www.nvlkelvarn.org/download/version/nvlkelvarn-version.html";
        Server.Route("/start", R);
        THttpClient Client;
        Client.SetHandleRedirects(true);
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/start"), Body),
                 QStringLiteral("Refused the redirect to http://www.nvlkelvarn.org/download/version/"
                                "nvlkelvarn-version.html."));
        QCOMPARE(Server.Paths().size(), 1);
    }

    // No server is needed: a remote http address is refused before any connection is tried.
    void refusedAddressIsNeverFetched() {
        THttpClient Client;
        QByteArray Body;
        QVERIFY(GetInto(Client, QStringLiteral("http://www.nvlkelvarn.org/x"), Body).startsWith("Refused to fetch"));
    }

    // The 5000-byte page exceeds the 4096-byte limit. The error names the limit.
    void bodyLimit() {
        TLocalHttpServer Server;
        Server.Page("/big", Pattern(5000));
        THttpClient Client;
        Client.SetMaximumBodySize(4096);
        QByteArray Body;
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/big"), Body),
                 QStringLiteral("The answer is larger than 4096 bytes."));
    }

    // RefusedPort returns a port that was just released, so the connection is refused. Finishing
    // well under the 60-second time-outs shows that a refusal ends the attempt at once.
    void refusedPortFailsAtOnce() {
        THttpClient Client;
        Client.SetReadTimeout(60000);
        Client.SetConnectTimeout(60000);
        QByteArray Body;
        QElapsedTimer Clock;
        Clock.start();
        const QString Error = GetInto(Client, QStringLiteral("http://127.0.0.1:%1/x").arg(RefusedPort()), Body);
        QVERIFY(!Error.isEmpty());
        // Far below the time-outs: a refusal is not waited out.
        QVERIFY2(Clock.elapsed() < 20000, qPrintable(QString::number(Clock.elapsed())));
    }

    // The time-out bounds the wait for a server that accepts and never answers, or stops sending.
    void silenceTimesOut_data() {
        QTest::addColumn<int>("Mode");
        QTest::addColumn<int>("ConnectTimeout");
        QTest::addColumn<QString>("Message");
        QTest::newRow("silent, read bound") << int(TRoute::Silent) << 0 << "Read timed out.";
        QTest::newRow("silent, connect bound") << int(TRoute::Silent) << 300 << "Connect timed out.";
        QTest::newRow("stalled body") << int(TRoute::Stall) << 300 << "Read timed out.";
    }
    // Silent accepts the connection and never answers. With no connect time-out, the 300 ms read
    // time-out ends it. With one set, the same silence is reported as a connect time-out. The
    // stalled body has already sent headers and 100 bytes, so the read time-out applies.
    void silenceTimesOut() {
        QFETCH(int, Mode);
        QFETCH(int, ConnectTimeout);
        QFETCH(QString, Message);
        TLocalHttpServer Server;
        TRoute R;
        // The mode travels as an int because the data column is declared as int.
        R.Mode = static_cast<TRoute::TMode>(Mode);
        R.Body = Pattern(5000);
        R.StallAfter = 100;
        Server.Route("/x", R);
        THttpClient Client;
        Client.SetReadTimeout(300);
        Client.SetConnectTimeout(ConnectTimeout);
        QByteArray Body;
        QElapsedTimer Clock;
        Clock.start();
        QCOMPARE(GetInto(Client, Server.Base() + QStringLiteral("/x"), Body), Message);
        // The 250 ms floor, below 300, shows that the wait was actually bounded by the time-out,
        // while leaving slack for timer precision.
        QVERIFY(Clock.elapsed() >= 250);
        QVERIFY2(Clock.elapsed() < 20000, qPrintable(QString::number(Clock.elapsed())));
    }
};

// The test runs under QCoreApplication without a GUI. The client's waits run on its event loop.
QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
