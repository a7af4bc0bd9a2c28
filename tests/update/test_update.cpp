// The update check, its dialog and the download, against the local server.
#include "GuiTestSupport.h"
#include "platform/KelvarnError.h"
#include "LocalHttpServer.h"
#include "app/StartupSequence.h"
#include "mainwindow/UnitMain.h"
#include "update/UpdateDownloadTarget.h"
#include "update/uNewVersionCheck.h"
#include "update/uNewVersionForm.h"
#include "dialogs/uPasswordSet.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QByteArray VersionPath = "/download/version/nvlkelvarn-version.html";
const QByteArray ChangesPath = "/download/version/nvlkelvarn-changes.html";
const QByteArray PackagePath = "/download/nvlkelvarn.deb";
// The User-Agent that both the check and the download must send: check() compares the agent of
// each of its two requests against it, and download() compares the agent of its one request.
const QString Agent = QStringLiteral("Mozilla/4.0 (compatible; MyApp)");
// Offer and Demand are the expected heads of NewVersionMessage, with %1 filled by DisplayVersion,
// so latest "24" appears as "2.4"; the expected message is a head followed by the kept change
// lines, each ending in CR LF.
const QString Offer = QStringLiteral("The new version %1 is available\r\n\r\nWhat's new:\r\n");
const QString Demand = QStringLiteral("This version of the software is out of date. You must download the current "
                                      "version %1 to continue using the software.\r\n\r\nWhat's new:\r\n");
// Expected start of every failure box from the download; the reason follows it, for example "HTTP
// 404 Not Found" or the cancellation text.
const QString DownloadFailed =
    QStringLiteral("Failed to download update. Please download manually on website.\r\n\r\n");

// The update server of one test: KELVARN_UPDATE_URL names it, the cache is private, and the module
// starts as at a fresh start.
class TUpdateFixture {
public:
    // Saves both variables before overriding them, so the destructor can put them back. It then
    // points the module at this fixture's server and the cache at a private temporary folder, so
    // download targets land under Cache.path().
    TUpdateFixture() {
        FOldUrl = qgetenv("KELVARN_UPDATE_URL");
        FOldCache = qgetenv("XDG_CACHE_HOME");
        // Server and Cache are members, so C++ has already constructed them by the time this body
        // reads Server.Base() and Cache.path().
        qputenv("KELVARN_UPDATE_URL", Server.Base().toUtf8());
        qputenv("XDG_CACHE_HOME", Cache.path().toUtf8());
        ResetUpdateState();
        SetVersionCheckTimeout(0);
    }
    // Repeats the reset and the time-out call, so a row that changed them, such as
    // silentServerTimesOut with 400, leaves nothing behind for the next row.
    ~TUpdateFixture() {
        Restore("KELVARN_UPDATE_URL", FOldUrl);
        Restore("XDG_CACHE_HOME", FOldCache);
        ResetUpdateState();
        SetVersionCheckTimeout(0);
    }
    // Serves both pages at once. The default changes text has an empty line between its two
    // entries, which check_data expects the module to drop.
    void Offers(const QByteArray& Version, const QByteArray& Changes = "- one\r\n\r\n- two\r\n") {
        Server.Page(VersionPath, Version);
        Server.Page(ChangesPath, Changes);
    }

    // Declared before Server and Cache, so the GUI support is built first and torn down last.
    TGuiFixture Gui;
    TLocalHttpServer Server;
    QTemporaryDir Cache;

private:
    // qgetenv returns a null array for an unset variable, so a null saved value is restored by
    // unsetting, not by setting the variable to empty.
    static void Restore(const char* Name, const QByteArray& Value) {
        if (Value.isNull())
            qunsetenv(Name);
        else
            qputenv(Name, Value);
    }
    QByteArray FOldUrl;
    QByteArray FOldCache;
};

// Yields an empty array when the file cannot be opened, so a missing target never compares equal
// to a non-empty package.
QByteArray ReadAll(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// lstat reports a symlink's own mode rather than its target's. The mask keeps the permission,
// setuid, setgid and sticky bits, and -1 for a missing path makes any comparison with 0700 fail.
int ModeOf(const QString& Path) {
    struct stat Info {};
    return lstat(QFile::encodeName(Path).constData(), &Info) == 0 ? int(Info.st_mode & 07777) : -1;
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function, so a main-window hook set during one test cannot
    // fire in a later one.
    void cleanup() { SetMainWindowShownHook(nullptr); }

    void baseAddress_data() {
        QTest::addColumn<QString>("Override");
        QTest::addColumn<QString>("Base");
        // Rows spell out the rule. No override gives the public site. An https override is taken
        // with its trailing slash stripped. Plain http is accepted only for the loopback address.
        // Any other http host, other scheme or non-address gives an empty base.
        QTest::newRow("none") << QString() << "https://www.nvlkelvarn.org";
        QTest::newRow("https mirror") << "https://mirror.example/kelvarn/"
                                      << "https://mirror.example/kelvarn";
        QTest::newRow("http loopback") << "http://127.0.0.1:8080"
                                       << "http://127.0.0.1:8080";
        QTest::newRow("http remote") << "http://mirror.example" << QString();
        QTest::newRow("other scheme") << "ftp://mirror.example" << QString();
        QTest::newRow("not an address") << "mirror" << QString();
    }
    void baseAddress() {
        QFETCH(QString, Override);
        QFETCH(QString, Base);
        TUpdateFixture Fixture;
        // An empty Override means the variable is unset, not set to empty, so the "none" row
        // exercises the default.
        if (Override.isEmpty())
            qunsetenv("KELVARN_UPDATE_URL");
        else
            qputenv("KELVARN_UPDATE_URL", Override.toUtf8());
        QCOMPARE(UpdateBaseAddress(), Base);
    }

    void check_data() {
        QTest::addColumn<QByteArray>("Version");
        QTest::addColumn<QByteArray>("Changes");
        QTest::addColumn<bool>("Result");
        QTest::addColumn<bool>("Exit");
        QTest::addColumn<QString>("Message");
        // The rows behave as if the running version were 23. The first line of the version page
        // reads "latest/minimum": a latest above 23 offers, a minimum above 23 demands, and
        // anything else yields false with an empty message.
        const QByteArray Changes = "- one\r\n\r\n- two\r\n";
        const QString Lines = QStringLiteral("- one\r\n- two\r\n");
        // Latest equals the running version and the minimum is not above it, so nothing is
        // offered.
        QTest::newRow("23/23 current") << QByteArray("23/23\r\n") << Changes << false << false << QString();
        QTest::newRow("22/20 older") << QByteArray("22/20") << Changes << false << false << QString();
        QTest::newRow("24/23 offer") << QByteArray("24/23\r\n") << Changes << true << false << Offer.arg("2.4") + Lines;
        QTest::newRow("24/24 demand") << QByteArray("24/24") << Changes << true << true << Demand.arg("2.4") + Lines;
        // A minimum of 24 forces the demand, yet the message names the latest, 2.3, not the
        // minimum.
        QTest::newRow("23/24 demand names 2.3")
            << QByteArray("23/24") << Changes << true << true << Demand.arg("2.3") + Lines;
        QTest::newRow("100/23 as 10.0") << QByteArray("100/23") << Changes << true << false
                                        << Offer.arg("10.0") + Lines;
        // Split into two literals because '2' is a hex digit and would otherwise extend the \xBF
        // escape. The byte-order mark is skipped, the first line ends at the lone CR, and
        // "ignored" is never parsed.
        QTest::newRow("BOM and CR") << QByteArray("\xEF\xBB\xBF"
                                                  "24/23\rignored")
                                    << Changes << true << false << Offer.arg("2.4") + Lines;
        QTest::newRow("LF") << QByteArray("24/23\nignored") << Changes << true << false << Offer.arg("2.4") + Lines;
        QTest::newRow("CR LF") << QByteArray("24/23\r\nignored") << Changes << true << false
                               << Offer.arg("2.4") + Lines;
        // Lines split at LF, CR or CR LF alike. Empty lines are removed, a line of three blanks is
        // kept, and every kept line is rejoined with CR LF.
        QTest::newRow("changes: empty lines dropped, blanks kept")
            << QByteArray("24/23") << QByteArray("\r\none\n\n   \rtwo\r\n\r\n") << true << false
            << Offer.arg("2.4") + QStringLiteral("one\r\n   \r\ntwo\r\n");
        // Only the first line is read, so an empty first line rejects the page even though the
        // second line is valid.
        QTest::newRow("empty first line") << QByteArray("\r\n24/23") << Changes << false << false << QString();
        QTest::newRow("empty page") << QByteArray() << Changes << false << false << QString();
        QTest::newRow("no slash") << QByteArray("24") << Changes << false << false << QString();
        QTest::newRow("letters") << QByteArray("2a/23") << Changes << false << false << QString();
        QTest::newRow("letters in minimum") << QByteArray("24/2x") << Changes << false << false << QString();
        // A leading blank, any non-digit or a number too large for its type rejects the page
        // instead of being partly read.
        QTest::newRow("blank before number") << QByteArray(" 24/23") << Changes << false << false << QString();
        QTest::newRow("too large") << QByteArray("99999999999/23") << Changes << false << false << QString();
    }
    void check() {
        QFETCH(QByteArray, Version);
        QFETCH(QByteArray, Changes);
        QFETCH(bool, Result);
        QFETCH(bool, Exit);
        QFETCH(QString, Message);
        TUpdateFixture Fixture;
        Fixture.Offers(Version, Changes);
        QCOMPARE(CheckForNewVersion(), Result);
        // ExitAfterUpdateDialog and NewVersionMessage are module state that the check sets and the
        // dialog later reads.
        QCOMPARE(ExitAfterUpdateDialog, Exit);
        QCOMPARE(NewVersionMessage, Message);
        // Both pages are always fetched, with our User-Agent.
        QCOMPARE(Fixture.Server.Paths(), (QList<QByteArray>{VersionPath, ChangesPath}));
        QCOMPARE(Fixture.Server.Agents(), (QList<QByteArray>{Agent.toUtf8(), Agent.toUtf8()}));
        // The check only prepares state; no message box is shown during it.
        QVERIFY(DialogSeam::Shown().isEmpty());
    }

    void failedFetchesOfferNothing_data() {
        QTest::addColumn<int>("VersionStatus");
        QTest::addColumn<int>("ChangesStatus");
        // A non-success status on either page makes the check report nothing, even though the
        // version page here would otherwise demand an update.
        QTest::newRow("changes page missing") << 200 << 404;
        QTest::newRow("version page missing") << 404 << 200;
        QTest::newRow("server error") << 500 << 200;
    }
    void failedFetchesOfferNothing() {
        QFETCH(int, VersionStatus);
        QFETCH(int, ChangesStatus);
        TUpdateFixture Fixture;
        // Page's third argument sets the HTTP status returned for that path.
        Fixture.Server.Page(VersionPath, "24/24", VersionStatus);
        Fixture.Server.Page(ChangesPath, "- one", ChangesStatus);
        QVERIFY(!CheckForNewVersion());
        QVERIFY(!ExitAfterUpdateDialog);
        QVERIFY(NewVersionMessage.isEmpty());
    }

    void redirectsWithinTen_data() {
        QTest::addColumn<int>("Hops");
        QTest::addColumn<bool>("Result");
        // The version page is reached through a chain of redirects: ten are followed, and eleven
        // make the check fail.
        QTest::newRow("ten") << 10 << true;
        QTest::newRow("eleven") << 11 << false;
    }
    void redirectsWithinTen() {
        QFETCH(int, Hops);
        QFETCH(bool, Result);
        TUpdateFixture Fixture;
        Fixture.Offers("24/23");
        Fixture.Server.RedirectChain(VersionPath, Hops, "/moved/version");
        Fixture.Server.Page("/moved/version", "24/23");
        QCOMPARE(CheckForNewVersion(), Result);
    }

    void silentServerTimesOut() {
        TUpdateFixture Fixture;
        // The silent route accepts the request but never answers, so only the 400 ms time-out can
        // end the check. Requiring at least 350 ms allows for timer slack, and 20 s is a generous
        // upper bound.
        TRoute Silent;
        Silent.Mode = TRoute::Silent;
        Fixture.Server.Route(VersionPath, Silent);
        SetVersionCheckTimeout(400);
        QElapsedTimer Clock;
        Clock.start();
        QVERIFY(!CheckForNewVersion());
        QVERIFY(Clock.elapsed() >= 350);
        QVERIFY2(Clock.elapsed() < 20000, qPrintable(QString::number(Clock.elapsed())));
    }

    void refusedPortFailsAtOnce() {
        TUpdateFixture Fixture;
        // Overridden after the fixture is built, so the fixture's destructor still restores the
        // value saved before the test.
        qputenv("KELVARN_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(RefusedPort()).toUtf8());
        QElapsedTimer Clock;
        Clock.start();
        QVERIFY(!CheckForNewVersion());
        // The 10 s time-out is not waited out.
        QVERIFY2(Clock.elapsed() < 5000, qPrintable(QString::number(Clock.elapsed())));
    }

    void displayForm_data() {
        QTest::addColumn<QString>("Latest");
        QTest::addColumn<QString>("Shown");
        // DisplayVersion puts a dot before the last digit and keeps everything else as written:
        // "100" gives "10.0", "5" gives ".5" with nothing before the dot, and "024" keeps its
        // leading zero.
        QTest::newRow("24") << "24"
                            << "2.4";
        QTest::newRow("100") << "100"
                             << "10.0";
        QTest::newRow("5") << "5"
                           << ".5";
        QTest::newRow("024 as written") << "024"
                                        << "02.4";
    }
    void displayForm() {
        QFETCH(QString, Latest);
        QFETCH(QString, Shown);
        QCOMPARE(DisplayVersion(Latest), Shown);
    }

    // Offer and demand: texts on show, and the Tag every way of closing leaves.
    void dialogStates_data() {
        QTest::addColumn<bool>("Mandatory");
        QTest::addColumn<QString>("How");
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<int>("Tag");
        // The dialog opens with Tag 1. Closing an offer in any way keeps 1, the Skip outcome;
        // closing a demand in any way sets 0, the Exit outcome.
        QTest::newRow("offer, Skip") << false << "button"
                                     << "Skip" << 1;
        QTest::newRow("offer, close box") << false << "close"
                                          << "Skip" << 1;
        QTest::newRow("offer, Escape") << false << "escape"
                                       << "Skip" << 1;
        QTest::newRow("demand, Exit") << true << "button"
                                      << "Exit" << 0;
        QTest::newRow("demand, close box") << true << "close"
                                           << "Exit" << 0;
        QTest::newRow("demand, Escape") << true << "escape"
                                        << "Exit" << 0;
    }
    void dialogStates() {
        QFETCH(bool, Mandatory);
        QFETCH(QString, How);
        QFETCH(QString, Caption);
        QFETCH(int, Tag);
        TUpdateFixture Fixture;
        ExitAfterUpdateDialog = Mandatory;
        // The tags in the message must be shown literally, since Label1 uses plain text, and each
        // CR LF must appear as a single LF.
        NewVersionMessage = Offer.arg("2.4") + QStringLiteral("<b>not markup</b>\r\n");
        TModalDriver Driver;
        // The callback runs against the modal dialog once it is shown; Pending() being 0 after
        // exec() shows it actually ran.
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmNewVersion*>(W);
            QVERIFY(Dialog);
            QCOMPARE(Dialog->Tag, 1);
            QCOMPARE(Dialog->windowTitle(), QStringLiteral(" NVL Kelvarn"));
            QCOMPARE(Dialog->btUpdateNow->text(), QStringLiteral("Update Now"));
            QCOMPARE(Dialog->btCancel->text(), Caption);
            QCOMPARE(Dialog->Label1->textFormat(), Qt::PlainText);
            QCOMPARE(Dialog->Label1->text(), QString(NewVersionMessage).replace("\r\n", "\n"));
            QVERIFY(!Dialog->ProgressBar1->isVisible());
            if (How == QLatin1String("button"))
                QTest::mouseClick(Dialog->btCancel, Qt::LeftButton);
            else if (How == QLatin1String("escape"))
                QTest::keyClick(Dialog, Qt::Key_Escape);
            else
                Dialog->close();
        });
        TfrmNewVersion Dialog;
        Dialog.exec();
        QCOMPARE(Driver.Pending(), 0);
        QVERIFY(!Dialog.isVisible());
        QCOMPARE(Dialog.Tag, Tag);
        // Showing and closing the dialog requests nothing from the server.
        QVERIFY(Fixture.Server.Paths().isEmpty());
    }

    // Update Now: every outcome closes the dialog with Tag 0, also from an optional offer.
    void download_data() {
        QTest::addColumn<QString>("Case");
        QTest::addColumn<QStringList>("Boxes");
        QTest::addColumn<bool>("Opens");
        // When Opens is true, the downloaded package is opened. Otherwise a box with
        // DownloadFailed plus the reason appears, and the site's base address is opened for a
        // manual download.
        QTest::newRow("content length") << "length" << QStringList() << true;
        QTest::newRow("chunked") << "chunked" << QStringList() << true;
        QTest::newRow("404") << "404" << QStringList{DownloadFailed + "HTTP 404 Not Found"} << false;
        QTest::newRow("Abort") << "abort"
                               << QStringList{DownloadFailed + "Download is cancelled. Please download manually."}
                               << false;
        QTest::newRow("close box while downloading")
            << "closebox" << QStringList{DownloadFailed + "Download is cancelled. Please download manually."} << false;
    }
    void download() {
        QFETCH(QString, Case);
        QFETCH(QStringList, Boxes);
        QFETCH(bool, Opens);
        TUpdateFixture Fixture;
        // 400000 bytes sent in 8 pieces, so a transfer with a known length reports intermediate
        // percentages between 0 and 100.
        const QByteArray Package = Pattern(400000);
        TRoute R;
        R.Body = Package;
        R.Pieces = 8;
        if (Case == QLatin1String("chunked"))
            R.Mode = TRoute::Chunked;
        if (Case == QLatin1String("abort") || Case == QLatin1String("closebox")) {
            // Stalling after 50000 bytes keeps the transfer unfinished once data has arrived,
            // which gives the Stopper time to act mid-download.
            R.Mode = TRoute::Stall;
            R.StallAfter = 50000;
        }
        // No route in the 404 row, so the server answers the package request with 404.
        if (Case != QLatin1String("404"))
            Fixture.Server.Route(PackagePath, R);
        NewVersionMessage = Offer.arg("2.4");

        TfrmNewVersion Dialog;
        QList<int> Progress;
        // Records every progress value so the rows can check where it started, where it ended and
        // that it never fell.
        connect(Dialog.ProgressBar1, &QProgressBar::valueChanged, this, [&](int Value) { Progress.append(Value); });
        QString CaptionWhileDownloading;
        bool UpdateNowEnabled = true;
        // Once data has arrived, the user stops the download: Abort, or the close box.
        QTimer Stopper;
        Stopper.setInterval(5);
        connect(&Stopper, &QTimer::timeout, this, [&] {
            // Polls every 5 ms until the bar is visible and above 0, that is, until data has
            // arrived. It then records the button states before stopping the download.
            if (!Dialog.ProgressBar1->isVisible() || Dialog.ProgressBar1->value() <= 0)
                return;
            Stopper.stop();
            CaptionWhileDownloading = Dialog.btCancel->text();
            UpdateNowEnabled = Dialog.btUpdateNow->isEnabled();
            if (Case == QLatin1String("abort"))
                QTest::mouseClick(Dialog.btCancel, Qt::LeftButton);
            else
                Dialog.close();
        });
        TModalDriver Driver;
        Driver.Then([&](QWidget*) {
            if (Case == QLatin1String("abort") || Case == QLatin1String("closebox"))
                Stopper.start();
            QTest::mouseClick(Dialog.btUpdateNow, Qt::LeftButton);
        });
        Dialog.exec();

        QVERIFY(!Dialog.isVisible());
        QCOMPARE(Dialog.Tag, 0);
        // Update Now leaves ExitAfterUpdateDialog set in every row, even though this test never
        // sets it and the message is an offer.
        QVERIFY(ExitAfterUpdateDialog);
        QCOMPARE(ShownTexts(), Boxes);
        // Exactly one request, the package, is sent, with our agent.
        QCOMPARE(Fixture.Server.Agents(), QList<QByteArray>{Agent.toUtf8()});
        const QString Target = UpdateDownloadPath();
        QVERIFY(Target.startsWith(Fixture.Cache.path() + QStringLiteral("/")));
        if (Opens) {
            QCOMPARE(DialogSeam::Opened(), QList<QUrl>{QUrl::fromLocalFile(Target)});
            QCOMPARE(ReadAll(Target), Package);
        } else {
            QCOMPARE(DialogSeam::Opened(), QList<QUrl>{QUrl(Fixture.Server.Base() + QStringLiteral("/"))});
        }
        if (Case == QLatin1String("length")) {
            QVERIFY(Progress.size() >= 2);
            QCOMPARE(Progress.first(), 0);
            QCOMPARE(Progress.last(), 100);
            QVERIFY(std::is_sorted(Progress.cbegin(), Progress.cend()));
        } else if (Case == QLatin1String("chunked")) {
            // A chunked reply has no length, so no percentage can be computed and the bar stays at
            // its initial 0.
            QCOMPARE(Progress, QList<int>{0});
        } else if (Case != QLatin1String("404")) {
            // While downloading, the cancel button reads Abort and Update Now is disabled.
            QCOMPARE(CaptionWhileDownloading, QStringLiteral("Abort"));
            QVERIFY(!UpdateNowEnabled);
        }
        // The download folder ends at mode 0700 in every row, including the failures.
        QCOMPARE(ModeOf(UpdateDownloadFolder()), 0700);
    }

    // The package goes into a folder of the user's alone, through no link.
    void downloadTarget_data() {
        QTest::addColumn<QString>("Before");
        QTest::addColumn<bool>("Works");
        // Existing targets are handled in three ways: a 0755 folder is narrowed to 0700, an old
        // package is overwritten, and a symlink at either path or a folder at the file path makes
        // creation fail.
        QTest::newRow("nothing yet") << "none" << true;
        QTest::newRow("open folder narrowed") << "open folder" << true;
        QTest::newRow("old file emptied") << "old file" << true;
        QTest::newRow("link as file") << "file link" << false;
        QTest::newRow("link as folder") << "folder link" << false;
        QTest::newRow("folder as file") << "folder at file" << false;
    }
    void downloadTarget() {
        QFETCH(QString, Before);
        QFETCH(bool, Works);
        TUpdateFixture Fixture;
        const QString Folder = UpdateDownloadFolder();
        const QString Path = UpdateDownloadPath();
        // The folder is "NVL Kelvarn" directly under XDG_CACHE_HOME, and the package path is
        // nvl_update.deb inside it.
        QCOMPARE(Folder, Fixture.Cache.path() + QStringLiteral("/NVL Kelvarn"));
        QCOMPARE(Path, Folder + QStringLiteral("/nvl_update.deb"));
        QTemporaryDir Elsewhere;
        // The victim lives outside the cache and must keep "precious" in every row, proving that
        // nothing is written through a link.
        const QString Victim = Elsewhere.path() + QStringLiteral("/victim");
        QFile::remove(Victim);
        {
            QFile File(Victim);
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write("precious");
        }
        // In the folder-link row the folder itself becomes a symlink to Elsewhere. Every other row
        // except "none" creates a real folder at 0755, so the narrowing can be checked.
        if (Before == QLatin1String("folder link")) {
            QVERIFY(QFile::link(Elsewhere.path(), Folder));
        } else if (Before != QLatin1String("none")) {
            QVERIFY(QDir().mkpath(Folder));
            QVERIFY(chmod(QFile::encodeName(Folder).constData(), 0755) == 0);
        }
        if (Before == QLatin1String("old file")) {
            QFile File(Path);
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write("an older package");
        } else if (Before == QLatin1String("file link")) {
            QVERIFY(QFile::link(Victim, Path));
        } else if (Before == QLatin1String("folder at file")) {
            QVERIFY(QDir().mkpath(Path));
        }

        // CreateDownloadTarget either returns an open file or throws EKelvarnError. A return in a
        // failing row trips QVERIFY(Works), and a throw in a working row reports the error's
        // message.
        try {
            const std::unique_ptr<QFile> File = CreateDownloadTarget();
            QVERIFY(Works);
            QVERIFY(File->isOpen());
            QCOMPARE(File->write("new"), qint64(3));
            File->close();
            QCOMPARE(ReadAll(Path), QByteArray("new"));
            QCOMPARE(ModeOf(Folder), 0700);
            // The group and other bits of the package file must all be clear.
            QCOMPARE(ModeOf(Path) & 077, 0);
        } catch (const EKelvarnError& Error) {
            QVERIFY2(!Works, qPrintable(Error.Message()));
        }
        QCOMPARE(ReadAll(Victim), QByteArray("precious"));
    }

    // The start-up with a real check against the local server.
    void startup_data() {
        QTest::addColumn<QByteArray>("Version");
        QTest::addColumn<QString>("Caption");
        QTest::addColumn<QStringList>("Seen");
        // Seen lists the object names of the modal dialogs in the order they appeared. Exit ends
        // the start-up at the update dialog, Skip goes on to the password dialog, and a refused
        // connection shows only the password dialog.
        QTest::newRow("24/24: Exit ends before the settings")
            << QByteArray("24/24") << "Exit" << QStringList{QStringLiteral("frmNewVersion")};
        QTest::newRow("24/23: Skip goes on")
            << QByteArray("24/23") << "Skip"
            << QStringList{QStringLiteral("frmNewVersion"), QStringLiteral("frmPasswordSet")};
        QTest::newRow("nothing listening: no dialog")
            << QByteArray() << QString() << QStringList{QStringLiteral("frmPasswordSet")};
    }
    void startup() {
        QFETCH(QByteArray, Version);
        QFETCH(QString, Caption);
        QFETCH(QStringList, Seen);
        TUpdateFixture Fixture;
        if (Version.isEmpty())
            qputenv("KELVARN_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1").arg(RefusedPort()).toUtf8());
        else
            Fixture.Offers(Version);
        const bool Ends = Caption == QLatin1String("Exit");
        // Reading this settings file fails the start-up with status 1: a clean 0 proves it was never read.
        if (Ends)
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), SettingsFilePath()));
        TModalDriver Driver;
        // Handles the first modal dialog, which is either the update dialog or, when none was
        // offered, the password dialog.
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmNewVersion*>(W);
            if (Dialog == nullptr) {
                // Skipped or never offered: the first start asks for a password; cancelling ends.
                qobject_cast<TfrmPasswordSet*>(W)->Button1->click();
                return;
            }
            QCOMPARE(Dialog->btCancel->text(), Caption);
            QTest::mouseClick(Dialog->btCancel, Qt::LeftButton);
        });
        // A second modal dialog appears only in the Skip row, where the password dialog follows
        // the update dialog.
        Driver.Then([](QWidget* W) {
            if (auto* Set = qobject_cast<TfrmPasswordSet*>(W))
                Set->Button1->click();
        });
        // Start-up returns 0 in every row: after Exit on a demand, and after the password dialog
        // is cancelled.
        QCOMPARE(RunStartup(), 0);
        QCOMPARE(Driver.Seen(), Seen);
        QVERIFY(ShownTexts().isEmpty());
        // The settings file does not exist afterwards unless it is the link planted in the Exit
        // row, which must never have been read.
        QVERIFY(!QFile::exists(SettingsFilePath()) || Ends);
    }
};

QTEST_MAIN(TestUpdate)
#include "test_update.moc"
