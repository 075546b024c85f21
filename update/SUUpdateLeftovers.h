#pragma once
// What the update road leaves on disk when a run of the program or of the
// relaunch helper is killed, and its removal, by the names the road gives:
//  - download folders in the application-support folder, each marked by a
//    file of the program's own when it is made (a folder without the mark is
//    never touched, whatever its name);
//  - the copied helper "finish_installation" there, and its temporaries;
//  - beside the tree, the helper's staging folder ".<tree>.incoming", marked
//    when it is made, holding the tree by its name (before the swap the new
//    tree, after it the old one); a folder there without the mark is never
//    touched unless it is empty;
//  - beside the tree, an old tree the helper set aside ("Glimmora (1.0)"),
//    marked by the helper before it got that name: it goes to the Trash, as
//    a finished install would have sent it.
//
// An install the helper could not finish leaves a note there,
// "finish_installation.failed", with what went wrong: the relaunched program
// shows it once and removes it (the helper runs after the program has quit,
// so nobody would hear of the failure otherwise).
//
// A helper at work holds the update lock (a lock on the application-support
// folder) from its start to its end; the sweep takes it without waiting and
// does nothing while a helper holds it.
#include <QString>

namespace update {

class SUHost;

inline constexpr char kDownloadFolderMarker[] = ".GlimmoraUpdateDownload";
inline constexpr char kSetAsideMarker[] = ".GlimmoraSetAside";
inline constexpr char kStagingMarker[] = ".GlimmoraStaging";
inline constexpr char kCopiedHelperName[] = "finish_installation";
inline constexpr char kInstallFailureNote[] = "finish_installation.failed";

// The helper's staging copy beside `target`: "<folder>/.<name>.incoming".
QString stagingPathFor(const QString &target);

// Puts the empty file `marker` in `folder`, which makes it one the sweep
// removes; false when it cannot be made.
bool markFolder(const QString &folder, const char *marker);

// Removes a folder of the program's own with everything below it, opening
// folders that an archive left without write permission first; a link there
// is removed itself, never followed.
bool removeFolderOfOurOwn(const QString &path);

// The update lock of an application-support folder, held while it lives.
class UpdateLock {
public:
    // Waits for the lock when `wait`, else takes it only when it is free.
    UpdateLock(const QString &appSupport, bool wait);
    ~UpdateLock();
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Leaves the note of a failed install in `appSupport` (whole, or not at all).
void noteInstallFailure(const QString &appSupport, const QString &text);
// The note of a failed install in `appSupport`, removed as it is read; empty
// when there is none.
QString takeInstallFailure(const QString &appSupport);

// Removes what killed runs left for the tree of `host` (see above) unless a
// helper is at work; returns how many things went.
int removeUpdateLeftovers(const SUHost &host);
// The same for the running program's tree; nothing outside a tree.
int removeUpdateLeftoversOfRunningTree();

} // namespace update
