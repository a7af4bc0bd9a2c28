// Identity and config folder ignore the environment; core dumps are off.
#include "platform/PlatformEnvironment.h"
#include "platform/ProcessHardening.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Sets or removes an environment variable for one scope and puts the old value back afterwards.
class TEnvGuard {
public:
    // Records whether the variable was set and its old value before changing it, because qgetenv
    // returns an empty value both for an unset variable and for one set to empty, and only the
    // flag lets the destructor tell them apart. Set false removes the variable, so a data row can
    // model "absent" apart from "empty".
    TEnvGuard(const char* Name, const QByteArray& Value, bool Set) : FName(Name) {
        FHad = qEnvironmentVariableIsSet(Name);
        FOld = qgetenv(Name);
        if (Set)
            qputenv(Name, Value);
        else
            qunsetenv(Name);
    }
    // Puts back exactly what was there: a variable that was absent is removed again rather than
    // left set to empty. Guards die in reverse order, so two guards on one name would still
    // restore the first value.
    ~TEnvGuard() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept; callers pass string literals, which outlive the guard.
    const char* FName;
    // True when the variable existed before the guard changed it, even if its value was empty.
    bool FHad = false;
    QByteArray FOld;
};

} // namespace

// All tests share one process, and the identity and config folder overrides are process-wide, so
// each test that sets one relies on the cleanup slot to clear it.
class TestEnvironment : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls cleanup after every test function and data row, so an override left by a test
    // that failed half-way cannot change the results of the next one.
    void cleanup() {
        SetIdentityOverride(QString(), QString());
        SetConfigFolderOverride(QString());
    }

    // The config folder rows expect this same title as the last part of every path.
    void applicationTitleIsFixed() { QCOMPARE(ApplicationTitle(), QStringLiteral("NVL Kelvarn")); }

    // The identity binds the settings file: it must not change between a terminal and the desktop
    // session, so it may not come from USER, LOGNAME or HOSTNAME.
    void identityIgnoresEnvironment() {
        // The password database entry for the effective user is the reference the test expects
        // UserName to match, whatever the environment says.
        const passwd* Entry = getpwuid(geteuid());
        QVERIFY(Entry != nullptr);
        // The buffer is zeroed and one byte less is passed, so the name stays NUL-terminated even
        // if gethostname truncates it without a terminator.
        char Host[256] = {};
        QCOMPARE(gethostname(Host, sizeof(Host) - 1), 0);

        // Each guard sets a value unlike the real one; if UserName or ComputerName read these
        // variables, the comparisons below fail.
        TEnvGuard User("USER", "someone-else", true);
        TEnvGuard Login("LOGNAME", "someone-else", true);
        TEnvGuard HostVar("HOSTNAME", "other-host", true);
        QCOMPARE(UserName(), QString::fromUtf8(Entry->pw_name));
        QCOMPARE(ComputerName(), QString::fromUtf8(Host));
        // Without these checks two empty results would compare equal and hide a failed lookup.
        QVERIFY(!UserName().isEmpty());
        QVERIFY(!ComputerName().isEmpty());
    }

    void identityOverride() {
        const QString RealUser = UserName();
        const QString RealHost = ComputerName();
        // Non-ASCII values show that the override comes back as the same Unicode text, not bytes
        // re-decoded.
        SetIdentityOverride(QStringLiteral("h\u00F4te"), QStringLiteral("Zo\u00EB"));
        QCOMPARE(ComputerName(), QStringLiteral("h\u00F4te"));
        QCOMPARE(UserName(), QStringLiteral("Zo\u00EB"));
        // One empty part is still an override: an identity may lack a host name.
        SetIdentityOverride(QStringLiteral("box"), QString());
        QCOMPARE(ComputerName(), QStringLiteral("box"));
        QCOMPARE(UserName(), QString());
        SetIdentityOverride(QString(), QString());
        QCOMPARE(UserName(), RealUser);
        QCOMPARE(ComputerName(), RealHost);
    }

    // The Has columns separate an unset variable from one set to an empty string; rows check that
    // an empty or relative XDG_CONFIG_HOME falls back to HOME/.config, that trailing slashes are
    // not doubled, and that with neither usable the program's folder is used.
    void configFolder_data() {
        QTest::addColumn<bool>("HasXdg");
        QTest::addColumn<QString>("Xdg");
        QTest::addColumn<bool>("HasHome");
        QTest::addColumn<QString>("Home");
        QTest::addColumn<QString>("Expected"); // "<program>" stands for the program's folder

        QTest::newRow("xdg") << true << "/cfg/x" << true << "/home/u"
                             << "/cfg/x/NVL Kelvarn";
        QTest::newRow("xdg trailing slash") << true << "/cfg/x/" << true << "/home/u"
                                            << "/cfg/x/NVL Kelvarn";
        QTest::newRow("xdg empty, home") << true << "" << true << "/home/u"
                                         << "/home/u/.config/NVL Kelvarn";
        QTest::newRow("xdg unset, home") << false << "" << true << "/home/u/"
                                         << "/home/u/.config/NVL Kelvarn";
        QTest::newRow("xdg relative is ignored") << true << "rel/cfg" << true << "/home/u"
                                                 << "/home/u/.config/NVL Kelvarn";
        QTest::newRow("non-ascii xdg") << true << "/cfg/\u00E9t\u00E9" << false << ""
                                       << "/cfg/\u00E9t\u00E9/NVL Kelvarn";
        QTest::newRow("neither") << false << "" << false << ""
                                 << "<program>/NVL Kelvarn";
        QTest::newRow("both empty") << true << "" << true << ""
                                    << "<program>/NVL Kelvarn";
    }

    void configFolder() {
        QFETCH(bool, HasXdg);
        QFETCH(QString, Xdg);
        QFETCH(bool, HasHome);
        QFETCH(QString, Home);
        QFETCH(QString, Expected);
        // HasXdg false removes the variable for the test's scope, so "xdg unset" really has no
        // XDG_CONFIG_HOME; both guards restore the runner's environment at the end.
        TEnvGuard XdgGuard("XDG_CONFIG_HOME", Xdg.toUtf8(), HasXdg);
        TEnvGuard HomeGuard("HOME", Home.toUtf8(), HasHome);
        // The program's folder is known only at run time, so the placeholder in the table is
        // replaced here.
        Expected.replace(QStringLiteral("<program>"), QCoreApplication::applicationDirPath());
        QCOMPARE(AppConfigFolder(), Expected);
    }

    // An override beats a valid XDG_CONFIG_HOME; clearing it with an empty string returns to the
    // path derived from the environment.
    void configFolderOverrideWins() {
        TEnvGuard XdgGuard("XDG_CONFIG_HOME", "/cfg/x", true);
        SetConfigFolderOverride(QStringLiteral("/tmp/t\u00E9st/here"));
        QCOMPARE(AppConfigFolder(), QStringLiteral("/tmp/t\u00E9st/here"));
        SetConfigFolderOverride(QString());
        QCOMPARE(AppConfigFolder(), QStringLiteral("/cfg/x/NVL Kelvarn"));
    }

    void programFolderHoldsThisProgram() {
        const QString Folder = ProgramFolder();
        QVERIFY(QFileInfo(Folder).isAbsolute());
        // Checks that the running executable's own file name exists in the reported folder; the
        // message prints the folder on failure.
        QVERIFY2(QFileInfo::exists(Folder + QLatin1Char('/') +
                                   QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 qPrintable(Folder));
    }

    // Secrets in memory: no core file, and the process cannot be attached to or read through /proc.
    void coreDumpsAreOff() {
        // Both the soft and the hard core limit must be zero; a hard limit of zero means the
        // process cannot raise the soft one again. PR_GET_DUMPABLE returning 0 is the flag that on
        // Linux also blocks ptrace attach and /proc access by other processes of the same user.
        DisableCoreDumps();
        rlimit Core{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &Core), 0);
        QCOMPARE(Core.rlim_cur, rlim_t(0));
        QCOMPARE(Core.rlim_max, rlim_t(0));
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestEnvironment)
#include "test_environment.moc"
