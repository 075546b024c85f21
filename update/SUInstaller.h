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

    // Copies the tree at `from` to the new path `to`: folders 0755, files
    // 0755 when the source has an execute bit and 0644 otherwise (never
    // set-user, set-group or writable by others), links as they are (never
    // followed), every file and folder synced to disk. `to` must not exist;
    // on failure what was made is removed.
    static bool copyTree(const QString &from, const QString &to, QString *error);

    // Installs the update found in `updateFolder` over the host's tree, at
    // once: none found or one not of the host's identifier is 4002, a
    // package 4003 (only macOS opens one), an older version 4006. The new
    // tree is copied, with the modes copyTree gives, into a staging folder of
    // this process's own beside the target (".<name>.incoming", 0700, marked
    // as the update's), swapped in by one rename, and the old tree, named
    // "<name> (<version>)", goes to the Trash (stays beside the target
    // without one). Every step in the target's folder goes through a
    // descriptor of that folder, never by a path someone could redirect. A
    // failure leaves the old tree in place: 4000.
    static std::optional<SUError> installFromUpdateFolder(const QString &updateFolder, const SUHost &host);
    // The checks before any copy: the source found, no package, the host's
    // identifier, not older (the errors above). `sourcePath` gets the tree.
    static std::optional<SUError> checkUpdateFolder(const QString &updateFolder, const SUHost &host, QString *sourcePath);
    // The new tree's own checks: the host's identifier (else 4002), not
    // older than the host (4006).
    static std::optional<SUError> checkNewTree(const QString &tree, const SUHost &host);

    // A tree the user may not write: the same install, run by the tree's own
    // helper ("libexec/finish_installation" of the tree's real path) through
    // pkexec with the option below. A tree that others than root and its
    // owner could change (checkTreeTrusted) is refused before anyone is
    // asked; a dismissed or refused password (pkexec's 126 or 127) says so
    // and that a new check tries again; no pkexec is 4001; nothing changed.
    static std::optional<SUError> installWithAuthorization(const QString &updateFolder, const SUHost &host);
    // Whether the tree at `tree` (by its real path) may be replaced with
    // administrator rights: it, its folder and every folder above belong to
    // root or the tree's owner and nobody else may write them (see
    // openTrustedTree); else 4001 with the folder that fails.
    static std::optional<SUError> checkTreeTrusted(const QString &tree);
    // The helper's side of it, with the tree owner's rights. `tree` is the
    // tree the helper itself lies in, never one the caller names; it is
    // refused as checkTreeTrusted refuses. Nothing of `updateFolder` is
    // trusted: it is reached from "/" without following a link, the source
    // found in it through folder descriptors (each "Info.plist" read as a
    // bounded regular file), its manifest proved by the installed tree's own
    // key before anything else is read (a tree without a tree key takes no
    // update this way: 3001), and only what that manifest lists, as far as
    // its digests go, copied into this process's own staging folder
    // (copyListedTreeAt), given the tree's owner and group and the modes
    // above, and proved again on that copy with its version; then the swap
    // as above, the old tree going on only into this user's own Trash on the
    // tree's file system.
    static std::optional<SUError> installAsOwner(const QString &updateFolder, const QString &tree);

    // Tests: called with the name of each step of the swap as it is reached
    // ("staging", "staged", "swapped", "set-aside", "trashed"); the helper's
    // test hooks act there.
    static void setStepHookForTesting(std::function<void(const char *step)> hook);
};

} // namespace update
