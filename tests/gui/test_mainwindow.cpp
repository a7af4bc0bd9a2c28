// The main window's list, commands, menus, languages and row marks.
#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "dialogs/uPasswordSet.h"
#include "mainwindow/PathRules.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformEnvironment.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformJournal.h"
#include "workflow/uWorkflow.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

namespace {

// Reads column 0 of each top-level row, top to bottom, so tests can compare the listed paths in
// list order.
QStringList Captions(const TfrmMain& Window) {
    QStringList Rows;
    for (int I = 0; I < Window.ListViewPaths->topLevelItemCount(); ++I)
        Rows.append(Window.ListViewPaths->topLevelItem(I)->text(0));
    return Rows;
}

// A caption as read, without its accelerator mark: "&Datei" and "文件(&F)" read "Datei" and "文件".
QString Unmarked(QString Caption) {
    // Strips a bracketed accelerator such as "(&F)" first; only a single upper-case A to Z letter
    // matches, so "(&f)" is left for the loop below.
    static const QRegularExpression Suffix(QStringLiteral("\\(&[A-Z]\\)"));
    Caption.remove(Suffix);
    QString Plain;
    // A lone '&' before any other character is dropped. An escaped "&&" is kept as both
    // characters, and the second is consumed so it is not read as a new mark: "Encrypt && &Hide"
    // becomes "Encrypt && Hide", which matches the translation sources that keep "&&".
    for (qsizetype I = 0; I < Caption.size(); ++I) {
        if (Caption.at(I) == QLatin1Char('&') && I + 1 < Caption.size() && Caption.at(I + 1) != QLatin1Char('&'))
            continue;
        Plain.append(Caption.at(I));
        if (Caption.at(I) == QLatin1Char('&'))
            Plain.append(Caption.at(++I));
    }
    return Plain;
}

// The accelerator letter of a caption, upper case; null when it has none.
QChar MnemonicOf(const QString& Caption) {
    // Stops one short of the end, so a trailing '&' never counts. The first unescaped '&' gives
    // its next character upper-cased: "E&xit" gives 'X', and "A && B" gives null.
    for (qsizetype I = 0; I + 1 < Caption.size(); ++I) {
        if (Caption.at(I) != QLatin1Char('&'))
            continue;
        if (Caption.at(I + 1) == QLatin1Char('&')) {
            ++I;
            continue;
        }
        return Caption.at(I + 1).toUpper();
    }
    return QChar();
}

// Reads column 1 of each top-level row, the status text, in the same order as Captions.
QStringList Statuses(const TfrmMain& Window) {
    QStringList Rows;
    for (int I = 0; I < Window.ListViewPaths->topLevelItemCount(); ++I)
        Rows.append(Window.ListViewPaths->topLevelItem(I)->text(1));
    return Rows;
}

// Every control of the enabling rule with its state, by object name.
QMap<QString, bool> EnabledStates(TfrmMain& Window) {
    QMap<QString, bool> States;
    // These eleven buttons are looked up as plain widgets by object name, so the names must match
    // the window's exactly.
    for (const char* Name : {"btnRemove", "btnEncryptAndHideSelected", "btnDecryptAndUnhideSelected",
                             "btnEncryptAndHideAll", "btnDecryptAndUnhideAll", "btnAddFile", "btnAddFolder",
                             "btnImportLocker", "btnChangePassword", "btnStop", "btnAboutProgram"})
        States[QLatin1String(Name)] = Window.findChild<QWidget*>(QLatin1String(Name))->isEnabled();
    // These eight menu actions are read from QAction::isEnabled, keyed by the same object names,
    // "Dencrypt" spelling included.
    for (const char* Name : {"EncryptHideSelected1", "DencryptUnhideSelected1", "EncryptHideAll1", "DencryptUnhideAll1",
                             "AddFolder1", "AddFile1", "ImportLocker1", "ChangePassword1"})
        States[QLatin1String(Name)] = Window.findChild<QAction*>(QLatin1String(Name))->isEnabled();
    return States;
}

QByteArray SettingsBytes() {
    return ReadTestFile(SettingsFilePath(), "<none>");
}

} // namespace

// Each test works on a fresh file tree that is rebuilt under one temporary folder before every
// run.
class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir FTree;
    // Joins a relative name onto the tree root with '/'. Expected paths in the tests are built
    // this way, so listed rows compare as absolute paths.
    QString At(const QString& Name) const { return FTree.path() + QLatin1Char('/') + Name; }

private slots:
    // Qt Test calls init before every test function and before every data row, so each case starts
    // from the same files.
    void init() {
        QVERIFY(FTree.isValid());
        // removeRecursively also deletes the root folder itself, which is why mkpath recreates it
        // before any file is written.
        QDir(FTree.path()).removeRecursively();
        QDir().mkpath(FTree.path());
        QVERIFY(WriteTestFile(At(QStringLiteral("Photos/a.jpg")), "jpeg"));
        QVERIFY(WriteTestFile(At(QStringLiteral("report.pdf")), "pdf"));
        // "Gone" has only its locker on disk, with no item beside it.
        QVERIFY(WriteTestFile(At(QStringLiteral("Gone.kvlocker")), "locker stand-in"));
        // On this platform QFile::link makes a symbolic link, so Link resolves to the Photos
        // folder.
        QVERIFY(QFile::link(At(QStringLiteral("Photos")), At(QStringLiteral("Link"))));
    }

    // Each row adds one path to an empty window and checks the single row that results, or the one
    // message shown instead.
    void addPath_data() {
        QTest::addColumn<QString>("Added");  // relative to the tree unless absolute
        QTest::addColumn<QString>("Listed"); // the new row, or empty for none
        QTest::addColumn<QString>("Status");
        QTest::addColumn<QString>("Message");
        QTest::newRow("folder") << "Photos"
                                << "Photos"
                                << "Visible"
                                << "";
        // The trailing separators are dropped, so the row is the bare folder path.
        QTest::newRow("trailing separators") << "Photos//"
                                             << "Photos"
                                             << "Visible"
                                             << "";
        // Dot segments are resolved, so the row is the file the path names.
        QTest::newRow("dot segments") << "Photos/../report.pdf"
                                      << "report.pdf"
                                      << "Visible"
                                      << "";
        // With only Gone.kvlocker on disk, the item is still accepted and listed as already
        // encrypted and hidden.
        QTest::newRow("only its locker") << "Gone"
                                         << "Gone"
                                         << "Encrypted & Hidden"
                                         << "";
        // "%1" is filled with the tree root, and lines of the message are joined by CR LF.
        QTest::newRow("missing") << "Nothing"
                                 << ""
                                 << ""
                                 << "Path does not exist:\r\n%1/Nothing";
        // A link is refused even though its target exists and would be accepted on its own.
        QTest::newRow("a link") << "Link"
                                << ""
                                << ""
                                << "A symbolic link cannot be put in a locker.\r\n%1/Link";
    }
    void addPath() {
        QFETCH(QString, Added);
        QFETCH(QString, Listed);
        QFETCH(QString, Status);
        QFETCH(QString, Message);
        TGuiFixture Fixture;
        TfrmMain Window;
        // Relative paths resolve against the current folder.
        const QString Saved = QDir::currentPath();
        // AddPath resolves relative paths against the process's current folder, so the tree root
        // is made current for that one call.
        QDir::setCurrent(FTree.path());
        Window.AddPath(Added);
        // The old folder is restored before any QCOMPARE, because a failing compare returns at
        // once and would leave the later tests in the tree.
        QDir::setCurrent(Saved);
        // An accepted row always shows as the absolute path, whatever form was passed in.
        QCOMPARE(Captions(Window), Listed.isEmpty() ? QStringList() : QStringList{At(Listed)});
        if (!Listed.isEmpty())
            QCOMPARE(Statuses(Window), QStringList{Status});
        // ShownTexts holds the message boxes the fixture recorded. No message is expected unless
        // the row names one.
        QCOMPARE(ShownTexts(), Message.isEmpty() ? QStringList() : QStringList{Message.arg(FTree.path())});
    }

    // Rows whose locker would hold the program's own files, or another row, are refused with the
    // reason and, for another row, its name; nothing is added.
    void unsafeRowsAreRefused_data() {
        // Every row is checked against Photos/sub, which is listed first. Each data row gives the
        // message's first line, and for conflicts the listed row named on the third line.
        QTest::addColumn<QString>("Added");    // "~": the home folder; "@config", "@journal": those folders
        QTest::addColumn<QString>("Reason");   // the message's first line
        QTest::addColumn<QString>("OtherRow"); // the row named, relative to the tree
        const QString Own = QStringLiteral("This path holds the program's own settings or journal, which it needs to "
                                           "open your lockers, and cannot be listed:");
        // The root is refused by its own rule, not by the settings rule.
        QTest::newRow("the root") << "/"
                                  << "This folder holds the whole system and cannot be listed:"
                                  << "";
        QTest::newRow("the home folder") << "~" << Own << "";
        QTest::newRow("the settings folder") << "@config" << Own << "";
        QTest::newRow("the journal folder") << "@journal" << Own << "";
        // "Photos/.." is the tree root, which would enclose Photos/sub.
        QTest::newRow("a parent of a listed row") << "Photos/.."
                                                  << "This path holds a listed path, which its locker would hold:"
                                                  << "Photos/sub";
        QTest::newRow("a child of a listed row") << "Photos/sub/deep"
                                                 << "This path lies inside a listed path, whose locker would hold it:"
                                                 << "Photos/sub";
        // The path is resolved through Link to Photos/sub/deep before the nesting check, so the
        // link does not hide the conflict.
        QTest::newRow("a listed row through a link")
            << "Link/sub/deep"
            << "This path lies inside a listed path, whose locker would hold it:"
            << "Photos/sub";
    }
    void unsafeRowsAreRefused() {
        QFETCH(QString, Added);
        QFETCH(QString, Reason);
        QFETCH(QString, OtherRow);
        TGuiFixture Fixture;
        // Writing one file under deep creates Photos/sub and Photos/sub/deep, so both the listed
        // row and the nested case exist on disk.
        QVERIFY(WriteTestFile(At(QStringLiteral("Photos/sub/deep/x")), "x"));
        TfrmMain Window;
        Window.AddPath(At(QStringLiteral("Photos/sub")));
        // Maps the placeholders in the data to real folders; absolute paths pass unchanged, and
        // anything else is taken relative to the tree.
        QString Path = Added == "~"            ? QDir::homePath()
                       : Added == "@config"    ? AppConfigFolder()
                       : Added == "@journal"   ? TJournalEntry::FolderPath()
                       : Added.startsWith('/') ? Added
                                               : At(Added);
        // The path is created first, so a refusal comes from the safety rule and not from the path
        // being missing.
        QDir().mkpath(Path);
        Window.AddPath(Path);
        // Only the row added first survives; the refused path is never added.
        QCOMPARE(Captions(Window), QStringList{At(QStringLiteral("Photos/sub"))});
        QCOMPARE(ShownTexts().size(), 1);
        const QStringList Lines = ShownTexts().first().split(QStringLiteral("\r\n"));
        QCOMPARE(Lines.first(), Reason);
        // The second line is the path in the form ListedPathFor gives it, so "Photos/.." shows as
        // the tree root itself.
        QCOMPARE(Lines.value(1), ListedPathFor(Path));
        if (!OtherRow.isEmpty())
            QCOMPARE(Lines.value(2), At(OtherRow));
    }

    // Rows listed before these rules stay listed, but are not hidden; nor is a row whose item and
    // locker both exist, and the user is told what to do.
    void hideRefusesWhatItCannotDoSafely() {
        // Rows come in through PathList, which the window reads when it is built, so the nested
        // rows skip the checks that AddPath would apply.
        TGuiFixture Fixture;
        // A general password is set so hiding goes ahead without asking for one.
        GeneralPassword = QStringLiteral("pw");
        QVERIFY(WriteTestFile(At(QStringLiteral("Photos/sub/x")), "x"));
        QVERIFY(WriteTestFile(At(QStringLiteral("both")), "plain"));
        QVERIFY(WriteTestFile(At(QStringLiteral("both.kvlocker")), "locker"));
        PathList = {At(QStringLiteral("Photos")), At(QStringLiteral("Photos/sub")), At(QStringLiteral("both"))};
        TfrmMain Window;
        QCOMPARE(Captions(Window), PathList);
        // One message per refused row, in list order: Photos encloses Photos/sub, Photos/sub lies
        // inside Photos, and "both" has its item and locker together.
        Window.btnEncryptAndHideAllClick();
        const QStringList Shown = ShownTexts();
        QCOMPARE(Shown.size(), 3);
        QVERIFY2(Shown.at(0).contains(QStringLiteral("This path holds a listed path")), qPrintable(Shown.at(0)));
        QVERIFY2(Shown.at(1).contains(QStringLiteral("This path lies inside a listed path")), qPrintable(Shown.at(1)));
        QVERIFY2(Shown.at(2).contains(QStringLiteral("Unhide it to choose which to keep")), qPrintable(Shown.at(2)));
        // Nothing was packed: the nested file is still there, no locker was made for Photos, and
        // the locker already beside "both" was not written over.
        QVERIFY(QFileInfo::exists(At(QStringLiteral("Photos/sub/x"))));
        QVERIFY(!QFileInfo::exists(At(QStringLiteral("Photos.kvlocker"))));
        QCOMPARE(ReadTestFile(At(QStringLiteral("both.kvlocker"))), QByteArray("locker"));
    }

    // What a screen reader announces: the list, the bar (with the counter and the item during a
    // batch) and both fields of the set-password dialog have names, in the user's language.
    void controlsHaveAccessibleNames_data() {
        // English gives a baseline; German proves the names are really translated.
        QTest::addColumn<QString>("Code");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }
    void controlsHaveAccessibleNames() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        // The language is chosen before the window is built, so every text is set in that language
        // from the start.
        TGuiFixture::UseLanguage(Code);
        TfrmMain Window;
        // Gives an empty name when Qt offers no accessible interface for the widget, so a missing
        // name fails the compare instead of crashing.
        auto NameOf = [](QWidget* Widget) {
            QAccessibleInterface* Face = QAccessible::queryAccessibleInterface(Widget);
            return Face != nullptr ? Face->text(QAccessible::Name) : QString();
        };
        QCOMPARE(NameOf(Window.ListViewPaths), Translate("Listed files and folders"));
        QCOMPARE(NameOf(Window.ProgressBar1), Translate("Progress"));
        // Without this check, a Translate call that simply returned its English source would make
        // the German row pass without testing anything.
        if (Code != "en")
            QVERIFY(NameOf(Window.ListViewPaths) != QStringLiteral("Listed files and folders"));
        TfrmPasswordSet Dialog;
        Dialog.show();
        // Only a prefix of the name is required, and chopped(1) drops the label's last character
        // (the colon in English) before that prefix is compared.
        QVERIFY2(NameOf(Dialog.Edit1).startsWith(Translate("Password:").chopped(1)), qPrintable(NameOf(Dialog.Edit1)));
        QCOMPARE(NameOf(Dialog.Edit2), Translate("Confirm password"));
        Dialog.hide();
    }

    void addPathIgnoresAsciiCaseDuplicates() {
        TGuiFixture Fixture;
        TfrmMain Window;
        Window.AddPath(At(QStringLiteral("Photos")));
        // PHOTOS is a separate folder on a case-sensitive file system, yet it is still taken as a
        // duplicate of Photos, because names that differ only in ASCII case count as the same.
        QVERIFY(WriteTestFile(At(QStringLiteral("PHOTOS/b")), "other folder, same name but for case"));
        Window.AddPath(At(QStringLiteral("PHOTOS")));
        QCOMPARE(Captions(Window), QStringList{At(QStringLiteral("Photos"))});
        // A duplicate is dropped without any message.
        QVERIFY(DialogSeam::Shown().isEmpty());
        // The root stays "/" and its locker would sit beside it, never inside a packed tree.
        QCOMPARE(ListedPathFor(QStringLiteral("///")), QStringLiteral("/"));
        // The trailing slash is removed before ".kvlocker" is added, so the locker sits beside the
        // folder and not inside it.
        QCOMPARE(LockerPathFor(At(QStringLiteral("Photos/"))), At(QStringLiteral("Photos.kvlocker")));
    }

    void startupListsWhatIsOnDisk() {
        TGuiFixture Fixture;
        // Photos now has its locker beside it, so that row reads encrypted and hidden even though
        // the folder is still there.
        QVERIFY(WriteTestFile(At(QStringLiteral("Photos.kvlocker")), "locker beside its folder"));
        // This startup list holds one of each case: a folder with its locker, a path with neither
        // item nor locker, a locker alone, a duplicate written with a slash, and a plain file.
        PathList = {At(QStringLiteral("Photos")), At(QStringLiteral("Missing")), At(QStringLiteral("Gone")),
                    At(QStringLiteral("Photos/")), At(QStringLiteral("report.pdf"))};
        StrongHide = false;
        TfrmMain Window;
        // Missing is dropped because nothing of it is on disk, and "Photos/" is dropped as a
        // duplicate of Photos; the order of the rest is kept.
        QCOMPARE(Captions(Window), (QStringList{At(QStringLiteral("Photos")), At(QStringLiteral("Gone")),
                                                At(QStringLiteral("report.pdf"))}));
        QCOMPARE(Statuses(Window), (QStringList{"Encrypted & Hidden", "Encrypted & Hidden", "Visible"}));
        // Only the missing entry raises a message; the duplicate is dropped silently.
        QCOMPARE(ShownTexts(), QStringList{QStringLiteral("Path does not exist:\r\n") + At(QStringLiteral("Missing"))});
        QVERIFY(!Window.chkStrongHide->isChecked());
        QVERIFY(!Window.chkStrongHide->isVisible());
        // Creation and closing write nothing; the next save drops the missing entries.
        QCOMPARE(SettingsBytes(), QByteArray("<none>"));
        Window.close();
        QCOMPARE(SettingsBytes(), QByteArray("<none>"));
        Window.SaveFormState();
        // PathList is cleared before LoadSettings, so the compare sees what was stored and not
        // what was left in memory.
        PathList.clear();
        QVERIFY(LoadSettings());
        // The saved list equals the rows shown, so the dropped entries are gone from the settings
        // too.
        QCOMPARE(PathList, Captions(Window));
        QCOMPARE(StrongHide, false);
    }

    // Each row sets whether a batch is running, how many rows are listed (0 or 2), and whether the
    // second row is selected.
    void updateButtons_data() {
        QTest::addColumn<bool>("Busy");
        QTest::addColumn<int>("Rows");
        QTest::addColumn<bool>("Selected");
        QTest::newRow("idle, empty") << false << 0 << false;
        QTest::newRow("idle, rows, none selected") << false << 2 << false;
        QTest::newRow("idle, selected") << false << 2 << true;
        QTest::newRow("busy, selected") << true << 2 << true;
    }
    void updateButtons() {
        QFETCH(bool, Busy);
        QFETCH(int, Rows);
        QFETCH(bool, Selected);
        TGuiFixture Fixture;
        TfrmMain Window;
        if (Rows > 0)
            Window.AddPath(At(QStringLiteral("Photos")));
        if (Rows > 1)
            Window.AddPath(At(QStringLiteral("report.pdf")));
        if (Selected)
            Window.ListViewPaths->topLevelItem(1)->setSelected(true);
        // FBusy is set directly and UpdateButtons is called by hand, so only the enabling rule is
        // tested and not a real batch.
        Window.FBusy = Busy;
        Window.UpdateButtons();
        const bool Idle = !Busy;
        const QMap<QString, bool> States = EnabledStates(Window);
        // Commands on the selection need both an idle window and a selected row.
        for (const char* Name : {"btnRemove", "btnEncryptAndHideSelected", "btnDecryptAndUnhideSelected",
                                 "EncryptHideSelected1", "DencryptUnhideSelected1"})
            QVERIFY2(States.value(QLatin1String(Name)) == (Idle && Selected), Name);
        // Commands on all rows need an idle window and at least one row; selection does not
        // matter.
        for (const char* Name :
             {"btnEncryptAndHideAll", "btnDecryptAndUnhideAll", "EncryptHideAll1", "DencryptUnhideAll1"})
            QVERIFY2(States.value(QLatin1String(Name)) == (Idle && Rows > 0), Name);
        // Adding, importing and changing the password depend only on the window being idle.
        for (const char* Name : {"btnAddFile", "btnAddFolder", "btnImportLocker", "btnChangePassword", "AddFolder1",
                                 "AddFile1", "ImportLocker1", "ChangePassword1"})
            QVERIFY2(States.value(QLatin1String(Name)) == Idle, Name);
        // Stop is the reverse of the rest: it is enabled only during a batch, while About and Exit
        // stay enabled in every case.
        QCOMPARE(States.value(QStringLiteral("btnStop")), Busy);
        QVERIFY(States.value(QStringLiteral("btnAboutProgram")));
        QVERIFY(Window.findChild<QAction*>(QStringLiteral("Exit1"))->isEnabled());
    }

    void languageSwitchRewritesEverything() {
        TGuiFixture Fixture;
        // A locker beside report.pdf makes its row read encrypted and hidden, so both status texts
        // have to be retranslated.
        QVERIFY(WriteTestFile(At(QStringLiteral("report.pdf.kvlocker")), "locker"));
        PathList = {At(QStringLiteral("Photos")), At(QStringLiteral("report.pdf"))};
        TfrmMain Window;
        // The selection is made before switching, to check that rebuilding the texts keeps it.
        Window.ListViewPaths->topLevelItem(1)->setSelected(true);
        const QList<QAction*> Items = Window.mmLanguage->actions();
        // The language menu has one item per table entry, with English first and checked at the
        // start.
        QCOMPARE(Items.size(), TranslationTable.size());
        QCOMPARE(Items.first()->text(), QStringLiteral("English"));
        QVERIFY(Items.first()->isChecked());

        // Triggers the item whose object name is "mmLanguage_" plus the code. A code with no item
        // triggers nothing.
        auto Choose = [&](const QString& Code) {
            for (QAction* Item : Items)
                if (Item->objectName() == QStringLiteral("mmLanguage_") + Code)
                    Item->trigger();
        };
        Choose(QStringLiteral("de"));
        QCOMPARE(CurrentLanguageCode, QStringLiteral("de"));
        QString Stored;
        // The choice is stored in the user store under "CurrentLanguage", not only held in memory.
        QVERIFY(ReadUserStoreString(QStringLiteral("CurrentLanguage"), Stored));
        QCOMPARE(Stored, QStringLiteral("de"));
        // Exactly one item stays checked, and it is the one at CurrentLanguageIndex, so table
        // order and menu order agree.
        QCOMPARE(std::count_if(Items.begin(), Items.end(), [](QAction* A) { return A->isChecked(); }), 1);
        QVERIFY(Items.at(CurrentLanguageIndex)->isChecked());
        // Every caption of the table in German, each one different from its English source.
        const QList<QPair<QString, QString>> Texts = {
            {Unmarked(Window.File1->title()), "File"},
            {Unmarked(Window.findChild<QAction*>("EncryptHideSelected1")->text()), "Encrypt && Hide Selected"},
            {Unmarked(Window.mmLanguage->title()), "Language"},
            {Window.btnRemove->toolTip(), "Remove Selected From List"},
            {Window.btnRemove->accessibleName(), "Remove Selected From List"},
            {Window.btnChangePassword->text(), "Change Password..."},
            {Window.lblStatus->text(), "Ready"},
            {Window.btnStop->text(), "Stop"},
            {Window.ListViewPaths->headerItem()->text(0), "Path"},
            {Window.ListViewPaths->headerItem()->text(1), "Status"},
        };
        for (const auto& [Shown, English] : Texts) {
            QCOMPARE(Shown, Translate(English));
            // "Status" is the one source text whose German form is the same word, so it is let
            // through.
            QVERIFY2(Shown != English || English == QStringLiteral("Status"), qPrintable(English)); // same in German
        }
        QCOMPARE(Statuses(Window), (QStringList{Translate("Visible"), Translate("Encrypted & Hidden")}));
        QCOMPARE(Captions(Window), (QStringList{At(QStringLiteral("Photos")), At(QStringLiteral("report.pdf"))}));
        QVERIFY(Window.ListViewPaths->topLevelItem(1)->isSelected());
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);

        // Qt's own texts (the file chooser, the list headers) follow, where Qt has a catalogue.
        if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
            QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Size"), QStringLiteral("Größe"));
        // Arabic switches the whole application and this window to right-to-left.
        Choose(QStringLiteral("ar"));
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(Window.layoutDirection(), Qt::RightToLeft);
        // Going back to English restores left-to-right, Qt's untranslated strings, and the marked
        // title "&File".
        Choose(QStringLiteral("en"));
        QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Size"), QStringLiteral("Size"));
        QCOMPARE(Window.File1->title(), QStringLiteral("&File"));
        QCOMPARE(Statuses(Window), (QStringList{"Visible", "Encrypted & Hidden"}));
    }

    // Every menu and item is reached by the keyboard in every language: one accelerator each,
    // none shared among siblings, and the standard shortcuts shown in their menus.
    void keyboardReachesEveryMenu_data() {
        // These are the languages whose menus are checked for accelerators.
        QTest::addColumn<QString>("Code");
        for (const char* Code : {"en", "de", "ar", "cn", "jp", "el", "fr"})
            QTest::newRow(Code) << QString::fromLatin1(Code);
    }
    void keyboardReachesEveryMenu() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        TGuiFixture::UseLanguage(Code);
        TfrmMain Window;
        QString TopLetters;
        // The four top-level menus must each have an accelerator, and no two may share one.
        for (QMenu* Menu : {Window.File1, Window.Edit1, Window.ools1, Window.Help1}) {
            const QChar Top = MnemonicOf(Menu->title());
            QVERIFY2(!Top.isNull() && !TopLetters.contains(Top), qPrintable(Menu->title()));
            TopLetters.append(Top);
            QString Letters;
            // Separators have no text and are skipped. Every other item, submenu entries included,
            // needs a letter unique among its siblings. Letters are compared upper case, so "&f"
            // and "&F" clash.
            for (QAction* Item : Menu->actions()) {
                if (Item->isSeparator())
                    continue;
                const QChar Letter = MnemonicOf(Item->text());
                QVERIFY2(!Letter.isNull() && !Letters.contains(Letter), qPrintable(Item->text()));
                Letters.append(Letter);
            }
        }
        // Shortcuts are written in PortableText, so the expected strings such as "Del" stay the
        // same in every language.
        const QList<QPair<QAction*, QString>> Shortcuts = {
            {Window.AddFolder1, "Ctrl+O"},    {Window.AddFile1, "Ctrl+Shift+O"}, {Window.Remove1, "Del"},
            {Window.ImportLocker1, "Ctrl+I"}, {Window.Exit1, "Ctrl+Q"},          {Window.utorial1, "F1"}};
        for (const auto& [Item, Keys] : Shortcuts)
            QCOMPARE(Item->shortcut().toString(QKeySequence::PortableText), Keys);
    }

    // The texts of the bottom strip are never cut at the default window size, the counter's
    // "stopping" text included.
    void bottomTextsFit_data() {
        // These languages are checked for bottom-strip texts that might be cut off.
        QTest::addColumn<QString>("Code");
        for (const char* Code : {"en", "de", "ar", "cn", "el", "hu", "fr", "pt"})
            QTest::newRow(Code) << QString::fromLatin1(Code);
    }
    void bottomTextsFit() {
        QFETCH(QString, Code);
        TGuiFixture Fixture;
        TGuiFixture::UseLanguage(Code);
        TfrmMain Window;
        // The window is shown and exposed so that widths come from real geometry and not from a
        // layout that has never run.
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
        // The progress bar is made visible as it is during a batch, so it takes its share of the
        // strip.
        Window.ProgressBar1->setVisible(true);
        // The translated counter is used as a printf format with 100/100, the widest case likely
        // in practice; in English that reads "100/100 stopping...".
        Window.lblStatus->setText(QString::asprintf(Translate("%d/%d stopping...").toUtf8().constData(), 100, 100));
        // Both layouts are activated so the new label text is laid out before the widths are read.
        Window.centralWidget()->layout()->activate();
        Window.Panel2->layout()->activate();
        // A width at least equal to the size hint means the text is not cut off.
        QVERIFY2(Window.lblStatus->width() >= Window.lblStatus->sizeHint().width(),
                 qPrintable(Window.lblStatus->text()));
        QVERIFY2(Window.btnChangePassword->width() >= Window.btnChangePassword->sizeHint().width(),
                 qPrintable(Window.btnChangePassword->text()));
        QVERIFY(Window.btnStop->width() >= Window.btnStop->sizeHint().width());
        // The path takes the spare width of the list.
        QVERIFY(Window.ListViewPaths->columnWidth(0) > Window.ListViewPaths->columnWidth(1));
    }

    // A row whose item is still there beside its locker, or whose item and locker are both gone,
    // says so beside its status.
    void rowMarks() {
        // "both" has its item and its locker, "gone" is removed after startup, and "plain" has
        // only its item.
        TGuiFixture Fixture;
        QVERIFY(WriteTestFile(At(QStringLiteral("both")), "plain"));
        QVERIFY(WriteTestFile(At(QStringLiteral("both.kvlocker")), "locker"));
        QVERIFY(WriteTestFile(At(QStringLiteral("gone")), "soon gone"));
        QVERIFY(WriteTestFile(At(QStringLiteral("plain")), "plain"));
        PathList = {At(QStringLiteral("both")), At(QStringLiteral("gone")), At(QStringLiteral("plain"))};
        TfrmMain Window;
        // "gone" is deleted after the window has listed it, so only RefreshStatuses can notice
        // that both item and locker are now missing.
        QVERIFY(QFile::remove(At(QStringLiteral("gone"))));
        Window.RefreshStatuses();
        // The expected tooltips are given in row order; plain has none.
        const QStringList Expected = {Translate("The original is still here: it is not hidden."),
                                      Translate("Neither the item nor its locker exists."), QString()};
        for (int I = 0; I < 3; ++I) {
            const QTreeWidgetItem* Row = Window.ListViewPaths->topLevelItem(I);
            QCOMPARE(Row->toolTip(1), Expected.at(I));
            // The status icon appears exactly when there is a tooltip, so an unmarked row has
            // neither.
            QCOMPARE(Row->icon(1).isNull(), Expected.at(I).isEmpty());
        }
        // "both" still reads encrypted and hidden, and "gone" keeps reading visible; the mark in
        // the tooltip is what tells them apart.
        QCOMPARE(Statuses(Window),
                 (QStringList{Translate("Encrypted & Hidden"), Translate("Visible"), Translate("Visible")}));
    }

    void dropsAreRefusedWhileBusy() {
        TGuiFixture Fixture;
        TfrmMain Window;
        const QStringList Dropped = {At(QStringLiteral("Photos")), At(QStringLiteral("report.pdf")),
                                     At(QStringLiteral("Gone"))};
        // While busy, the drop is ignored as a whole: no row is added and no settings file is
        // written.
        Window.FBusy = true;
        Window.AddDroppedFiles(Dropped);
        QVERIFY(Captions(Window).isEmpty());
        QCOMPARE(SettingsBytes(), QByteArray("<none>"));
        Window.FBusy = false;
        // When idle, all three paths are added in drop order, including Gone, which has only its
        // locker.
        Window.AddDroppedFiles(Dropped);
        QCOMPARE(Captions(Window), Dropped);
        // The buttons are updated after a drop, so hiding all becomes possible at once.
        QVERIFY(EnabledStates(Window).value(QStringLiteral("btnEncryptAndHideAll")));
        // SaveFormState is never called here, so the reloaded list proves that the drop saved the
        // settings itself.
        PathList.clear();
        QVERIFY(LoadSettings());
        QCOMPARE(PathList, Dropped);
    }

    void removeAVisibleRowLeavesTheDisk() {
        TGuiFixture Fixture;
        PathList = {At(QStringLiteral("Photos")), At(QStringLiteral("report.pdf"))};
        TfrmMain Window;
        // With no row selected, Remove returns without asking anything.
        Window.btnRemoveClick(); // nothing selected: no question
        QVERIFY(DialogSeam::Shown().isEmpty());
        Window.ListViewPaths->topLevelItem(0)->setSelected(true);
        // No answer is queued, so the fixture answers the question with Cancel and both rows stay.
        Window.btnRemoveClick(); // unanswered: Cancel
        QCOMPARE(Captions(Window).size(), 2);
        DialogSeam::QueueResult(TMsgResult::OK);
        Window.btnRemoveClick();
        // Two questions were shown, the cancelled one and the confirmed one, and each is a warning
        // with OK and Cancel.
        QCOMPARE(DialogSeam::Shown().size(), 2);
        QCOMPARE(DialogSeam::Shown().last().Kind, TMsgKind::Warning);
        QCOMPARE(DialogSeam::Shown().last().Buttons, TMsgButtons::OKCancel);
        QCOMPARE(Captions(Window), QStringList{At(QStringLiteral("report.pdf"))});
        // Removing a visible row only takes it off the list; its folder stays on disk.
        QVERIFY(QFileInfo::exists(At(QStringLiteral("Photos/a.jpg"))));
        PathList.clear();
        // The removal is saved at once, without a call to SaveFormState.
        QVERIFY(LoadSettings());
        QCOMPARE(PathList, QStringList{At(QStringLiteral("report.pdf"))});
    }

    // Help, Contact Us and Visit Website go to the browser; without one, the address is shown in a
    // box whose Copy button puts it on the clipboard and leaves the box open.
    void helpWithoutABrowserShowsTheAddress() {
        TGuiFixture Fixture;
        TfrmMain Window;
        // By default the fixture's desktop opener succeeds, so the address is opened and no
        // message is shown.
        Window.ContactUs1Click();
        QCOMPARE(DialogSeam::Opened().size(), 1);
        QVERIFY(DialogSeam::Shown().isEmpty());
        // From here on every open fails, which is the case where no browser is available.
        DialogSeam::SetDesktopOpens(false);
        Window.utorial1Click();
        // The failed open is still recorded, and a message appears in its place.
        QCOMPARE(DialogSeam::Opened().size(), 2);
        QCOMPARE(DialogSeam::Shown().size(), 1);
        const QString Address = DialogSeam::Opened().last().toString();
        // The message ends with CR LF and then the exact address that was attempted.
        QVERIFY2(DialogSeam::Shown().first().Text.endsWith(QStringLiteral("\r\n") + Address),
                 qPrintable(DialogSeam::Shown().first().Text));
        QAbstractButton* Copy = nullptr;
        // The address box is built directly so its Copy button can be clicked; MakeAddressBox
        // passes that button back through Copy.
        const std::unique_ptr<QMessageBox> Box = MakeAddressBox(QUrl(Address), &Copy);
        Box->show();
        QVERIFY(Copy != nullptr);
        Copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), Address);
        // Copy fills the clipboard without closing the box.
        QVERIFY(Box->isVisible());
        Box->close();
    }

    void aboutBox() {
        TGuiFixture Fixture;
        // Chinese is used so the version label must come through Translate while the product name
        // stays untranslated.
        TGuiFixture::UseLanguage(QStringLiteral("cn"));
        TfrmMain Window;
        Window.btnAboutProgramClick();
        const TShownDialog Shown = DialogSeam::Shown().last();
        QCOMPARE(Shown.Kind, TMsgKind::Information);
        const QStringList Lines = Shown.Text.split(QStringLiteral("\r\n"));
        // Splitting on CR LF gives ten parts because the text ends with CR LF, and the last part
        // is empty.
        QCOMPARE(Lines.size(), 10); // nine lines, each ended by CR LF
        QCOMPARE(Lines.at(0), QStringLiteral("NVL Kelvarn"));
        QCOMPARE(Lines.at(1), Translate("Version: ") + QStringLiteral("2.3"));
        // The fourth line carries a web address.
        QVERIFY(Lines.at(3).contains(QStringLiteral("https://")));
        for (int I = 5; I <= 7; ++I)
            QVERIFY(Lines.at(I).endsWith(QLatin1Char(' ')));
        // The window title is the product name and version, whatever the language.
        QCOMPARE(Window.windowTitle(), QStringLiteral("NVL Kelvarn 2.3"));
    }

    void setHiddenAttributesReports() {
        TGuiFixture Fixture;
        // A missing path must raise EKelvarnError. Reaching QFAIL means no error was thrown.
        try {
            SetHiddenAttributes(At(QStringLiteral("none")), true, false);
            QFAIL("no error for a missing path");
        } catch (const EKelvarnError& Error) {
            QCOMPARE(Error.Message(), QStringLiteral("Path not found: ") + At(QStringLiteral("none")));
        }
        // With the flags as given, the first call sets the Hidden bit and the second clears it, as
        // read back through Fs::GetFileAttributes.
        SetHiddenAttributes(At(QStringLiteral("report.pdf")), true, false);
        QVERIFY(Fs::GetFileAttributes(At(QStringLiteral("report.pdf"))) & Attr::Hidden);
        SetHiddenAttributes(At(QStringLiteral("report.pdf")), false, true);
        QVERIFY(!(Fs::GetFileAttributes(At(QStringLiteral("report.pdf"))) & Attr::Hidden));
    }
};

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
