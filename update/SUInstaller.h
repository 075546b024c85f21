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
    static std::optional<SUError> installFromUpdateFolder(const QString &updateFolder, const SUHost &host);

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
