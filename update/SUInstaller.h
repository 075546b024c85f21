#pragma once
// Finding the new program tree in an unpacked update, and putting it in
// place of the old one (the relaunch helper does that after the program has
// quit).
#include "update/SUErrors.h"

#include <QString>
#include <functional>
#include <optional>

namespace update {

class SUHost;

// The helper's option for the install with the tree owner's rights:
// finish_installation --install-as-owner UPDATE-FOLDER TREE
inline constexpr char kInstallAsOwnerOption[] = "--install-as-owner";

class SUInstaller {
public:
    // The update in `updateFolder` for `host`: walked in name order, never
    // through links, the first folder named like the host's tree (or its
    // name), or holding an "Info.plist" with the host's identifier, is the
    // source; a "pkg" or "mpkg" named like the tree is taken at once, else
    // the last one seen when no tree was found. None when there is nothing.
    static std::optional<QString> installSourcePathInUpdateFolder(const QString &updateFolder, const SUHost &host,
                                                                  bool *isPackage);
    // The tree in `updateFolder`, when the update is one (not a package).
    static std::optional<QString> appPathInUpdateFolder(const QString &updateFolder, const SUHost &host);

    // Copies the tree at `from` to the new path `to`: folders, files with
    // their permission bits (never set-user or set-group) and links as they
    // are (never followed), every file and folder synced to disk. `to` must
    // not exist; on failure what was made is removed.
    static bool copyTree(const QString &from, const QString &to, QString *error);

    // Installs the update found in `updateFolder` over the host's tree, at
    // once: none found or one not of the host's identifier is 4002, a
    // package 4003 (no installer tool here), an older version 4006. The new
    // tree is copied beside the target (same file system, modes and links
    // kept, synced), swapped in by one rename, and the old tree, named
    // "<name> (<version>)", goes to the Trash (stays beside the target
    // without one). A failure leaves the old tree in place: 4000.
    // `checkStaged`, when given, judges the copy beside the target before the
    // swap; its error ends the install with the copy removed.
    using StagedCheck = std::function<std::optional<SUError>(const QString &staged)>;
    static std::optional<SUError> installFromUpdateFolder(const QString &updateFolder, const SUHost &host,
                                                          const StagedCheck &checkStaged = {});
    // The checks before any copy: the source found, no package, the host's
    // identifier, not older (the errors above). `sourcePath` gets the tree.
    static std::optional<SUError> checkUpdateFolder(const QString &updateFolder, const SUHost &host, QString *sourcePath);
    // The new tree's own checks: the host's identifier (else 4002), not
    // older than the host (4006).
    static std::optional<SUError> checkNewTree(const QString &tree, const SUHost &host);

    // A tree the user may not write: the same install, run by the tree's own
    // helper ("libexec/finish_installation") through pkexec with the option
    // below. A refused or failed authorisation, or no pkexec, is 4001 with
    // nothing changed.
    static std::optional<SUError> installWithAuthorization(const QString &updateFolder, const SUHost &host);
    // The helper's side of it, with the tree owner's rights: the new tree
    // copied beside the target by this process, given the owner and group of
    // the target's folder, and proved by the tree signature of the target's
    // own key on that copy (a tree without a tree key takes no update this
    // way: 3001); then the swap as above.
    static std::optional<SUError> installAsOwner(const QString &updateFolder, const SUHost &host);

    // The name for the old tree beside `target`: "<name> (<version>)", the
    // version reduced to letters, digits and ".-_()" ("old" when empty), then
    // "<that> 2" up to 999 while taken.
    static QString oldCopyPath(const QString &target, const QString &version);

    // Tests: called with the name of each step of the swap as it is reached
    // ("staged", "swapped", "set-aside", "trashed"); the helper's test hook
    // kills the process there.
    static void setStepHookForTesting(std::function<void(const char *step)> hook);
};

} // namespace update
