// The workflow layer's public header: the transactions the window and kvlocker call.
#pragma once

#include "locker/uLocker.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The hide, restore and import transaction that the window and kvlocker share. Once an operation
// has started, no path is resolved again: the item's folder is held open, and every rename or
// delete first checks that the name still refers to the very object that was opened or packed. A
// source is deleted only after a verified locker is on disk under its final name, the source was
// taken out of its place in one rename, and it was found unchanged since it was packed.

enum class TOutcome { Done, Cancelled, WrongSecret, Damaged, Exists, Changed, IoError };

struct TWorkflowResult {
    TOutcome Kind = TOutcome::IoError;
    QString Text;         // why it failed, translated; empty when done
    QString Warning;      // done, but something beside it did not work (shown after the fact)
    bool Skipped = false; // restore: the conflict prompt left the item alone
    QString ItemPath;     // restore and import: where the item now is
    QString Note;         // done, and the user should know where something went (told after the fact)
    bool Ok() const { return Kind == TOutcome::Done; }
};

struct TWorkflowCallbacks {
    TLockerProgressProc Progress;
    TLockerCancelFunc Cancel;
};

// Packs Path (a full path) into Path + ".kvlocker", then deletes Path. StrongHide also gives the
// locker the system attribute.
TWorkflowResult HideItem(const QString& Path, const QString& Password, bool StrongHide,
                         const TWorkflowCallbacks& Callbacks = {});

// The user's answer when the item and its locker both exist.
enum class TConflictChoice { Replace, KeepItem, Skip };
using TConflictPrompt = std::function<TConflictChoice(const QString& Path)>;

// Rebuilds Path from Path + ".kvlocker", then deletes the locker. When both exist, Prompt decides.
// On failure, the locker is hidden again (with the system attribute under StrongHide).
TWorkflowResult RestoreItem(const QString& Path, const QString& Password, bool StrongHide,
                            const TConflictPrompt& Prompt, const TWorkflowCallbacks& Callbacks = {});

// Rebuilds the item of the locker at LockerPath beside it, under the name it was packed with, and
// deletes the locker. Never over anything already there (Exists). ItemPath names the item.
TWorkflowResult ImportLocker(const QString& LockerPath, const QString& Secret,
                             const TWorkflowCallbacks& Callbacks = {});

// Writes a new verified locker for Source at LockerPath under a private temporary name, flushed,
// then named: replacing an existing file only with Replace. The recovery code comes back in
// RecoveryCode.
TWorkflowResult PublishLocker(const QString& Source, const QString& LockerPath, const QString& Password, bool Replace,
                              QString& RecoveryCode, const TWorkflowCallbacks& Callbacks = {});

// Finishes or undoes what ended operations left in Folder (a full path): temporary files and
// staging folders go; an item set aside comes back under its name, unless its deletion had begun
// and its locker verifies under Password, when the deletion is finished. Errors are ignored: the
// next operation tries again.
void SettleLeftovers(const QString& Folder, const QString& Password);

// Removes the temporary files and staging folders that ended operations left in Folder: what needs
// no password. Items set aside stay recorded for an operation that holds the application password,
// which alone can tell whether their deletion may be finished. Errors are ignored.
void SettleTemporaries(const QString& Folder);

// The application's recovery key. Once set, every locker that a hide, a batch or a change of
// password makes carries it in its recovery slot; while empty, each locker gets a code of its own,
// which no one keeps. Safe to call from any thread.
void SetRecoveryKeyForNewLockers(const QString& Key);
QString RecoveryKeyForNewLockers();

// Puts Key into the recovery slot of Path's locker (Path + ".kvlocker"). The locker must first open
// with Password and authenticate whole; then only the slot (iterations, salt, wrapped key) is
// rewritten in place and flushed, and read back to check that Key opens it. The password slot is
// never written, so the locker opens with the password whatever happens. Kinds: WrongSecret or
// Damaged for a locker that does not open, Cancelled, IoError.
TWorkflowResult PutRecoveryKey(const QString& Path, const QString& Password, const QString& Key,
                               const TWorkflowCallbacks& Callbacks = {});

// What a check of one listed row's locker found. It changes no file, and reads the locker past the
// page cache, as extraction does.
enum class TLockerVerdict {
    Sound,                  // opens with the password and authenticates whole
    DamagedOrWrongPassword, // the format cannot tell the two apart
    Missing,                // neither the locker nor the item is there
    OriginalInPlainView,    // the item is in plain view beside its locker
};
struct TLockerCheck {
    TLockerVerdict Verdict = TLockerVerdict::Missing;
    std::optional<bool> KeyOpens; // with a key given and a locker there: whether the key opens it
    QString Text;                 // the reader's reason, when not sound
    bool Cancelled = false;
};
// Checks Path's locker with Password and, when Key is not empty, whether Key opens it too.
TLockerCheck CheckLocker(const QString& Path, const QString& Password, const QString& Key,
                         const TWorkflowCallbacks& Callbacks = {});

// The hidden attribute (and system with UseSystem) on Path, or neither; raises "Path not found: %s"
// when the path cannot be queried, and the system's message when the change is refused.
void SetHiddenAttributes(const QString& Path, bool Hide, bool UseSystem);

// A change of the application password over the listed items that have a locker: each is unpacked
// with the old password, then every one is hidden again with the new. It ends all or nothing.
struct TPasswordChangeHooks {
    // Before each operation: its number, counted over both phases, and its item.
    std::function<void(int Operation, const QString& Path)> Starting;
    // Hiding again under the new password begins; from here on Stop is not honoured.
    std::function<void()> HidingAgain;
    TLockerProgressProc Progress;
    TLockerCancelFunc Cancel;
    TConflictPrompt Prompt;
    // Makes the new password the one the settings hold, on disk; raises when it cannot.
    std::function<void(const QString& Password)> StorePassword;
};

struct TPasswordChangeResult {
    bool Changed = false; // the settings hold the new password
    bool Stopped = false; // Stop ended the unpacking
    bool Skipped = false; // the conflict prompt left FailedPath's locker as it was
    QString FailedPath;   // the item whose unpacking ended the change, with why
    QString FailedText;
    QStringList LeftVisible; // items that could not be hidden again: path, CR LF, why
};

// Unpacks every item of Paths with Old, then stores New (StorePassword) and hides every one again
// with it. A failure or a Stop while unpacking hides again, with Old, what was unpacked so far, and
// the password stays Old. The change is recorded in the journal first (its phase and the items it
// unpacks, never a password), so that FinishPasswordChange can end it after a crash.
TPasswordChangeResult ChangeLockersPassword(const QStringList& Paths, const QString& Old, const QString& New,
                                            bool StrongHide, const TPasswordChangeHooks& Hooks);

struct TPasswordChangeRecovery {
    bool Found = false;       // a change had ended abruptly
    bool WhileHiding = false; // it had stored the new password
    QStringList HiddenAgain;
    QStringList LeftVisible; // path, CR LF, why
};

// Ends what an abruptly ended change of password left: every item it unpacked that is still in plain
// view is hidden again under Password, the one the settings hold.
TPasswordChangeRecovery FinishPasswordChange(const QString& Password, bool StrongHide,
                                             const TWorkflowCallbacks& Callbacks = {});
