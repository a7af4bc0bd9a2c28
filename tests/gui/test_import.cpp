// Import Locker through the window: the chooser, the outcomes, a close during import.
#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "mainwindow/OpenLockerFileDialog.h"
#include "mainwindow/UnitMain.h"
#include "platform/KelvarnError.h"
#include "platform/PlatformDirHandle.h"
#include "platform/PlatformFiles.h"
#include "shellbrowser/ShellBrowser.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Column 0 texts of the window's top-level rows, in row order.
QStringList Listed(const TfrmMain& Window) {
    QStringList Paths;
    for (int I = 0; I < Window.ListViewPaths->topLevelItemCount(); ++I)
        Paths.append(Window.ListViewPaths->topLevelItem(I)->text(0));
    return Paths;
}

// The message boxes shown, without the input box.
QStringList Messages() {
    QStringList Texts;
    // Only message boxes count; input prompts answered from the text queue are left out.
    for (const TShownDialog& Shown : DialogSeam::Shown())
        if (Shown.What == TShownDialog::Message)
            Texts.append(Shown.Text);
    return Texts;
}

QStringList EntriesOf(const QString& Folder) {
    // Hidden and system entries included and sorted by name, so two listings compare equal only
    // when the same names are present.
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Where enterInTheChooser presses Enter; the data rows hold it as an int.
enum class TEnterIn { FolderRow, FolderBox, LockerRow };

} // namespace

// init gives each test a fresh FTree holding Plans with one.txt and deep/two.bin. frmOpenLocker,
// the chooser, is created on first use and kept, so tests share its state, including the folder it
// shows.
class TestImport : public QObject {
    Q_OBJECT

    QTemporaryDir FTree;
    // Path of Name inside the temporary tree; Name may hold subfolders.
    QString At(const QString& Name) const { return FTree.path() + QLatin1Char('/') + Name; }

    // Shows Folder in the chooser and waits until Name is listed there.
    bool ShowInChooser(TfrmMain& Window, const QString& Folder, const QString& Name) {
        // Created only while frmOpenLocker is null, with Window as parent; otherwise the one
        // already there is reused.
        if (!frmOpenLocker)
            frmOpenLocker = new TfrmOpenLocker(&Window);
        frmOpenLocker->JamShellList1->SetFolder(Folder);
        // The list may not be filled at once, so this polls for up to 10 s and returns false if
        // Name never appears.
        return QTest::qWaitFor([&] { return frmOpenLocker->JamShellList1->ShownNames().contains(Name); }, 10000);
    }

    // Runs the import: the chooser selects Select (nothing when empty) and closes with OK or Cancel
    // (Cancel when OK is not offered, which OkOffered then says), and the password box is answered
    // with each of Passwords in turn.
    void RunImport(TfrmMain& Window, const QString& Select, bool Ok, const QStringList& Passwords,
                   bool* OkOffered = nullptr) {
        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmOpenLocker*>(W);
            QVERIFY(Dialog);
            // Clears whatever an earlier use left selected, so only Select counts.
            Dialog->JamShellList1->clearSelection();
            if (!Select.isEmpty())
                QVERIFY(Dialog->JamShellList1->SelectPath(Select));
            if (OkOffered)
                *OkOffered = Dialog->Button2->isEnabled();
            (Ok && Dialog->Button2->isEnabled() ? Dialog->Button2 : Dialog->Button1)->click();
        });
        // Queued before the click, so each password prompt of the import takes the next text in
        // turn.
        for (const QString& Password : Passwords)
            DialogSeam::QueueText(Password);
        // The whole import, including the modal chooser and the prompts, runs inside this call.
        Window.btnImportLockerClick();
        // Zero pending means the chooser really appeared and was answered.
        QCOMPARE(Driver.Pending(), 0);
    }

private slots:
    void init() {
        // removeRecursively deletes the root too, so the folder is made again before the files are
        // written.
        QDir(FTree.path()).removeRecursively();
        QDir().mkpath(FTree.path());
        QVERIFY(WriteTestFile(At(QStringLiteral("Plans/one.txt")), "first"));
        // Large enough to span more than a single small buffer; its bytes are compared after a
        // restore.
        QVERIFY(WriteTestFile(At(QStringLiteral("Plans/deep/two.bin")), QByteArray(70000, 'x')));
    }

    // LockerName is what the locker is renamed to after hiding; Select is the entry picked in the
    // chooser, empty for none; Ok says whether OK is pressed; Password is the one answer queued;
    // Occupied puts a Plans/mine.txt back beside the locker; Message is the single box expected,
    // with %1 replaced by the tree's path; Restored says whether Plans comes back.
    void outcomes_data() {
        QTest::addColumn<QString>("LockerName");
        QTest::addColumn<QString>("Select");
        QTest::addColumn<bool>("Ok");
        QTest::addColumn<QString>("Password");
        QTest::addColumn<bool>("Occupied");
        QTest::addColumn<QString>("Message");
        QTest::addColumn<bool>("Restored");
        // The item keeps the name it was packed with, whatever the locker is called now.
        QTest::newRow("imported") << "Plans.kvlocker"
                                  << "Plans.kvlocker" << true << "pw" << false << "" << true;
        QTest::newRow("capital extension") << "Plans.KVLOCKER"
                                           << "Plans.KVLOCKER" << true << "pw" << false << "" << true;
        QTest::newRow("renamed locker") << "Old plans.kvlocker"
                                        << "Old plans.kvlocker" << true << "pw" << false << "" << true;
        QTest::newRow("wrong password") << "Plans.kvlocker"
                                        << "Plans.kvlocker" << true << "nope" << false
                                        << "Invalid password or recovery code." << false;
        // An empty answer gets "Password is required." rather than the invalid-password message.
        QTest::newRow("empty password") << "Plans.kvlocker"
                                        << "Plans.kvlocker" << true << "" << false << "Password is required." << false;
        // Plans exists again beside the renamed locker, so the import must refuse rather than
        // merge into it.
        QTest::newRow("item already there")
            << "Old plans.kvlocker"
            << "Old plans.kvlocker" << true << "pw" << true
            << "Nothing was imported, because this item already exists beside the locker file:\r\n%1/Plans" << false;
        QTest::newRow("cancel") << "Plans.kvlocker"
                                << "Plans.kvlocker" << false << "pw" << false << "" << false;
        // OK is not offered until a locker is selected.
        QTest::newRow("nothing selected") << "Plans.kvlocker"
                                          << "" << true << "pw" << false << "" << false;
        // "Sub" is a folder, so OK stays disabled and RunImport falls back to Cancel.
        QTest::newRow("not a locker") << "Plans.kvlocker"
                                      << "Sub" << true << "pw" << false << "" << false;
    }
    void outcomes() {
        QFETCH(QString, LockerName);
        QFETCH(QString, Select);
        QFETCH(bool, Ok);
        QFETCH(QString, Password);
        QFETCH(bool, Occupied);
        QFETCH(QString, Message);
        QFETCH(bool, Restored);
        TGuiFixture Fixture;
        // The rows that type "pw" expect success, so the locker is made with this password.
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        // Made in every row, so Before always includes it.
        QVERIFY(QDir().mkpath(At(QStringLiteral("Sub"))));
        // Read before hiding, while Plans still exists.
        const QByteArray Two = ReadTestFile(At(QStringLiteral("Plans/deep/two.bin")));
        QString ErrorText;
        // Afterwards Plans is gone and Plans.kvlocker stands beside it.
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        if (LockerName != QLatin1String("Plans.kvlocker"))
            QVERIFY(QFile::rename(At(QStringLiteral("Plans.kvlocker")), At(LockerName)));
        if (Occupied)
            QVERIFY(WriteTestFile(At(QStringLiteral("Plans/mine.txt")), "mine"));
        // Taken after all setup, so a failed import must leave exactly these names.
        const QStringList Before = EntriesOf(FTree.path());
        QVERIFY(ShowInChooser(Window, FTree.path(), LockerName));

        bool OkOffered = false;
        RunImport(Window, Select.isEmpty() ? QString() : At(Select), Ok, {Password}, &OkOffered);
        // OK is offered only when a locker is selected: not for an empty selection or the "Sub"
        // folder.
        QCOMPARE(OkOffered, !Select.isEmpty() && Select != QLatin1String("Sub"));

        QCOMPARE(Messages(), Message.isEmpty() ? QStringList() : QStringList{Message.arg(FTree.path())});
        // A successful import removes the locker file; any failure leaves it.
        QCOMPARE(Fs::FileExists(At(LockerName)), !Restored);
        QCOMPARE(Listed(Window), Restored ? QStringList{At(QStringLiteral("Plans"))} : QStringList());
        if (Restored) {
            QCOMPARE(ReadTestFile(At(QStringLiteral("Plans/one.txt"))), QByteArray("first"));
            QCOMPARE(ReadTestFile(At(QStringLiteral("Plans/deep/two.bin"))), Two);
            // Column 1 holds the row's status text.
            QCOMPARE(Window.ListViewPaths->topLevelItem(0)->text(1), QStringLiteral("Visible"));
            // The grown list is saved.
            PathList.clear();
            QVERIFY(LoadSettings());
            QCOMPARE(PathList, QStringList{At(QStringLiteral("Plans"))});
        } else {
            // Nothing written beside the locker, nothing half-made left over.
            QCOMPARE(EntriesOf(FTree.path()), Before);
            if (Occupied)
                QCOMPARE(EntriesOf(At(QStringLiteral("Plans"))), QStringList{"mine.txt"});
        }
    }

    // A wrong password is asked for again, up to three times, by a prompt that names the locker;
    // the right one on a later try imports it.
    void wrongPasswordAsksAgain_data() {
        // Passwords are answers queued for the prompts, possibly more than get asked; Errors is
        // how many invalid-password boxes appear.
        QTest::addColumn<QStringList>("Passwords");
        QTest::addColumn<int>("Errors");
        QTest::addColumn<bool>("Restored");
        QTest::newRow("right on the second try") << QStringList{"nope", "pw"} << 1 << true;
        // The empty second answer adds no invalid-password box, so only one is counted.
        QTest::newRow("right on the third try") << QStringList{"nope", "", "pw"} << 1 << true;
        // Three wrong answers end the import; the fourth, right answer is never asked for.
        QTest::newRow("three wrong tries") << QStringList{"a", "b", "c", "pw"} << 3 << false;
    }
    void wrongPasswordAsksAgain() {
        QFETCH(QStringList, Passwords);
        QFETCH(int, Errors);
        QFETCH(bool, Restored);
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QString ErrorText;
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        QVERIFY(ShowInChooser(Window, FTree.path(), QStringLiteral("Plans.kvlocker")));
        RunImport(Window, At(QStringLiteral("Plans.kvlocker")), true, Passwords);
        QCOMPARE(Messages().count(QStringLiteral("Invalid password or recovery code.")), Errors);
        QCOMPARE(Fs::DirectoryExists(At(QStringLiteral("Plans"))), Restored);
        QCOMPARE(Fs::FileExists(At(QStringLiteral("Plans.kvlocker"))), !Restored);
        // Every password prompt ends with the locker's full path.
        for (const TShownDialog& Shown : DialogSeam::Shown())
            if (Shown.What == TShownDialog::Input)
                QVERIFY2(Shown.Text.endsWith(At(QStringLiteral("Plans.kvlocker"))), qPrintable(Shown.Text));
    }

    // Enter opens a folder, from the list or typed in the folder box, and the chooser stays;
    // only Enter on a locker chooses, and that locker is imported.
    void enterInTheChooser_data() {
        QTest::addColumn<int>("In");
        QTest::newRow("folder row") << int(TEnterIn::FolderRow);
        QTest::newRow("folder box") << int(TEnterIn::FolderBox);
        QTest::newRow("locker row") << int(TEnterIn::LockerRow);
    }
    void enterInTheChooser() {
        QFETCH(int, In);
        // Only the locker row should import; the two folder cases must leave the chooser open.
        const bool Locker = TEnterIn(In) == TEnterIn::LockerRow;
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        // The folder Enter should open.
        QVERIFY(QDir().mkpath(At(QStringLiteral("Sub"))));
        QString ErrorText;
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        QVERIFY(ShowInChooser(Window, FTree.path(), QStringLiteral("Plans.kvlocker")));

        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmOpenLocker*>(W);
            QVERIFY(Dialog);
            TShellFileList* List = Dialog->JamShellList1;
            TShellFolderCombo* Box = Dialog->JamShellCombo1;
            switch (TEnterIn(In)) {
            case TEnterIn::FolderRow:
            case TEnterIn::LockerRow:
                List->setFocus();
                // The list has focus, so Return acts on the selected row.
                QVERIFY(List->SelectPath(At(Locker ? QStringLiteral("Plans.kvlocker") : QStringLiteral("Sub"))));
                QTest::keyClick(List, Qt::Key_Return);
                break;
            case TEnterIn::FolderBox:
                Box->setFocus();
                // Select-all first, so the typed path replaces the folder text instead of adding
                // to it.
                Box->lineEdit()->selectAll();
                QTest::keyClicks(Box, At(QStringLiteral("Sub")));
                QTest::keyClick(Box, Qt::Key_Return);
                break;
            }
            // On a locker, Enter has closed the chooser and the import goes on; the checks below
            // are for folders.
            if (Locker)
                return;
            // Enter opened Sub, the chooser is still visible and nothing was chosen (Tag 0);
            // Cancel then ends the import.
            QCOMPARE(List->Folder(), At(QStringLiteral("Sub")));
            QVERIFY(Dialog->isVisible());
            QCOMPARE(Dialog->Tag, 0);
            Dialog->Button1->click();
        });
        // A password is queued only when an import will ask for one.
        if (Locker)
            DialogSeam::QueueText(QStringLiteral("pw"));
        Window.btnImportLockerClick();

        QCOMPARE(Driver.Pending(), 0);
        // Tag is 1 after a locker was chosen and 0 after Cancel.
        QCOMPARE(frmOpenLocker->Tag, Locker ? 1 : 0);
        QVERIFY(Messages().isEmpty());
        QCOMPARE(Listed(Window), Locker ? QStringList{At(QStringLiteral("Plans"))} : QStringList());
        // The locker file is gone only when it was imported.
        QCOMPARE(Fs::FileExists(At(QStringLiteral("Plans.kvlocker"))), !Locker);
    }

    // A path still listed (its row says hidden) comes back to its own row.
    void importOfAListedPathKeepsOneRow() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        // Set before the window is made, so Plans already has its row.
        PathList = {At(QStringLiteral("Plans"))};
        TfrmMain Window;
        QString ErrorText;
        QVERIFY(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText));
        // Re-reads the statuses, so the row shows the hidden locker.
        Window.RefreshStatuses();
        QCOMPARE(Window.ListViewPaths->topLevelItem(0)->text(1), QStringLiteral("Encrypted & Hidden"));
        QVERIFY(ShowInChooser(Window, FTree.path(), QStringLiteral("Plans.kvlocker")));
        RunImport(Window, At(QStringLiteral("Plans.kvlocker")), true, {QStringLiteral("pw")});
        QVERIFY(Messages().isEmpty());
        // Still one row: the import updates the row that exists and adds none.
        QCOMPARE(Listed(Window), QStringList{At(QStringLiteral("Plans"))});
        QCOMPARE(Window.ListViewPaths->topLevelItem(0)->text(1), QStringLiteral("Visible"));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans.kvlocker"))));
    }

    // A locker's name that cannot be taken off the folder's .hidden does not undo an import: the
    // item is back and listed, and a warning says what stayed.
    void importWarnsOfAListThatKeepsTheLine() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        TfrmMain Window;
        QString ErrorText;
        QVERIFY2(Window.HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText), qPrintable(ErrorText));
        // Another name stays on the list, so that it is rewritten rather than removed.
        QVERIFY(WriteTestFile(At(QStringLiteral(".hidden")), "Plans.kvlocker\nsomeone-else\n"));
        QVERIFY(ShowInChooser(Window, FTree.path(), QStringLiteral("Plans.kvlocker")));
        // Throws only at the "EditHiddenList:replace" step, so rewriting .hidden fails while every
        // other file step proceeds.
        SetFileStepHookForTest([](const char* Step, const QString& Path) {
            if (QByteArray(Step) == "EditHiddenList:replace")
                throw EKelvarnError(QStringLiteral("Cannot write \"%1\". No space left on device.").arg(Path));
        });
        RunImport(Window, At(QStringLiteral("Plans.kvlocker")), true, {QStringLiteral("pw")});
        // Cleared right after, so it does not fire in later file work.
        SetFileStepHookForTest(nullptr);
        const QStringList Shown = Messages();
        // Exactly one box: the warning and no error.
        QCOMPARE(Shown.size(), 1);
        QVERIFY2(Shown.first().startsWith(QStringLiteral("The item is in place, but its locker's name could not be "
                                                         "removed from the folder's .hidden file:\r\n") +
                                          At(QStringLiteral("Plans.kvlocker"))),
                 qPrintable(Shown.first()));
        // A warning rather than an error, since the import itself succeeded.
        QCOMPARE(DialogSeam::Shown().last().Kind, TMsgKind::Warning);
        QCOMPARE(Listed(Window), QStringList{At(QStringLiteral("Plans"))});
        QCOMPARE(ReadTestFile(At(QStringLiteral("Plans/one.txt"))), QByteArray("first"));
        // The locker file is removed even though its line stayed in .hidden.
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans.kvlocker"))));
    }

    // A close while the import's chooser is open waits for the import: the window, which deletes
    // itself on close, outlives it, and the item comes back whole.
    void closeDuringImport() {
        TGuiFixture Fixture;
        GeneralPassword = QStringLiteral("pw");
        // Made on the heap because WA_DeleteOnClose deletes it when it closes.
        auto* Window = new TfrmMain;
        Window->setAttribute(Qt::WA_DeleteOnClose);
        // Becomes null once the window is deleted.
        QPointer<TfrmMain> Alive(Window);
        QString ErrorText;
        QVERIFY(Window->HidePathIntoLocker(At(QStringLiteral("Plans")), ErrorText));
        Window->show();
        QSignalSpy Closed(Window, &TfrmMain::Closed);
        QVERIFY(ShowInChooser(*Window, FTree.path(), QStringLiteral("Plans.kvlocker")));
        TModalDriver Driver;
        Driver.Then([&](QWidget* W) {
            auto* Dialog = qobject_cast<TfrmOpenLocker*>(W);
            QVERIFY(Dialog);
            // close() returns false while the import is under way.
            QVERIFY(!Window->close()); // refused while the import is under way
            QVERIFY(Dialog->JamShellList1->SelectPath(At(QStringLiteral("Plans.kvlocker"))));
            Dialog->Button2->click();
        });
        DialogSeam::QueueText(QStringLiteral("pw"));
        Window->btnImportLockerClick();
        // The window still exists when the import returns.
        QVERIFY(Alive);
        // The refused close is completed later, so QTRY waits for Closed to be emitted once.
        QTRY_COMPARE(Closed.count(), 1);
        // Deletion under WA_DeleteOnClose needs the event loop to run, hence another wait.
        QTRY_VERIFY(!Alive);
        QCOMPARE(ReadTestFile(At(QStringLiteral("Plans/one.txt"))), QByteArray("first"));
        QVERIFY(!Fs::PathExists(At(QStringLiteral("Plans.kvlocker"))));
    }

    // Folders to go into and lockers of any case, hidden ones included; archives a file manager may
    // show as folders, and other files, stay out.
    void chooserListsFoldersAndLockers() {
        TGuiFixture Fixture;
        TfrmMain Window;
        // Files: two lockers of different case, one hidden locker, and three that must stay out,
        // among them a name that is only "kvlocker" without a dot.
        for (const char* Name : {"a.kvlocker", ".dot.kvlocker", "B.KVLOCKER", "notes.txt", "arch.zip", "kvlocker"})
            QVERIFY(WriteTestFile(At(QLatin1String(Name)), "x"));
        // Folders: Sub and photos.kvlocker.d must be listed; the archive-named folders must not.
        for (const char* Name : {"Sub", "folder.zip", "pack.7z", "music.RAR", "old.tar", "photos.kvlocker.d"})
            QVERIFY(QDir().mkpath(At(QLatin1String(Name))));
        // B.KVLOCKER is waited for as a sign that the listing has filled.
        QVERIFY(ShowInChooser(Window, FTree.path(), QStringLiteral("B.KVLOCKER")));
        QStringList Shown = frmOpenLocker->JamShellList1->ShownNames();
        // Folders first.
        QCOMPARE(Shown.mid(0, 3), (QStringList{"photos.kvlocker.d", "Plans", "Sub"}));
        // Sorted without case, so the comparison ignores the order the list uses for files.
        Shown.sort(Qt::CaseInsensitive);
        QCOMPARE(Shown,
                 (QStringList{".dot.kvlocker", "a.kvlocker", "B.KVLOCKER", "photos.kvlocker.d", "Plans", "Sub"}));

        // The folder shown is kept from one use to the next; opening a folder goes into it.
        RunImport(Window, QString(), false, {});
        // The folder shown in the earlier ShowInChooser call is still shown after the chooser
        // reopens.
        QCOMPARE(frmOpenLocker->JamShellList1->Folder(), FTree.path());
        // Activates the "Sub" row as a double-click would; its row number is taken from
        // ShownNames, which must follow the model's row order.
        emit frmOpenLocker->JamShellList1->activated(frmOpenLocker->JamShellList1->model()->index(
            static_cast<int>(frmOpenLocker->JamShellList1->ShownNames().indexOf(QStringLiteral("Sub"))), 0,
            frmOpenLocker->JamShellList1->rootIndex()));
        // Activating a folder row moves the chooser into it.
        QCOMPARE(frmOpenLocker->JamShellList1->Folder(), At(QStringLiteral("Sub")));
    }
};

// QTEST_MAIN builds a full QApplication, which the window and chooser need.
QTEST_MAIN(TestImport)
#include "test_import.moc"
