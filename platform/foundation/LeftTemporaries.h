#pragma once
// The start-up sweep of what runs that were killed left behind: the program's
// own temporary files, by the names it gives them, in the folders it writes
// them to, and nothing else. And the export command's copies, once the upload
// list no longer needs them.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform::folders {

// A file saved for the user on its way into `folder`: a new, empty, hidden
// file there, ".glimmora-" + 32 random hexadecimal digits + ".part", mode
// 0600, locked (flock) for as long as the returned descriptor is open, so a
// sweep never takes it from a live transfer. The folder is noted for the
// sweep before the file is made (see noteFolderOfPartialFiles). Returns the
// open descriptor (read and write) and sets `path`; -1 on failure. The caller
// renames the file into place or removes it, and then closes the descriptor.
int createPartialFile(const QString &folder, QString *path);

// Notes, once per run and folder, that partial files may lie in `folder`:
// kept in "partialFileFolders.plist" in applicationSupport(), written safely
// before the call returns. Any thread.
void noteFolderOfPartialFiles(const QString &folder);

// Removes, and returns how many went:
//  - in downloads(): downloads under way ("dl-" and 32 hexadecimal digits,
//    with or without a suffix, as createDownloadFile names them) and upload
//    spool files ("ul-", 32 hexadecimal digits, ".upload") that no process
//    holds (they are locked while in use);
//  - in pictureCache(): the temporary files of atomic writes (the icons') that
//    no process is writing (files::removeStaleTemporaries);
//  - in applicationSupport(): the fixed upload spool of earlier versions,
//    "uploadFile" and its "uploadFile.part";
//  - in exportCopies(): the folders of exports whose command ended before
//    the hand-off (they still hold kUnsentExportMark) and older than a day,
//    longer than any command waits. Copies that were handed over stay: the
//    upload list reads them when it uploads, and removeUnneededExportCopies
//    takes them once it no longer names them.
//  - in the download folder, the desktop-picture folder and every folder noted
//    by noteFolderOfPartialFiles: partial files (createPartialFile's names)
//    that no process holds; the note is then emptied.
// Files of the downloads folder are nobody's once the program is gone, so
// this runs at start, once this process is the only instance and before any
// worker runs.
int removeLeftTemporaries();

// The file an export's folder holds until its copies are handed over.
inline constexpr char kUnsentExportMark[] = ".unsent";

// How long after its hand-off an export's copies stay, named or not: the
// hand-off may still be on its way to the program.
inline constexpr int kHandOffGraceSeconds = 10 * 60;

// Removes the export command's copies that nothing needs any more: in
// exportCopies(), in the folders of exports handed over (no kUnsentExportMark)
// at least kHandOffGraceSeconds ago, every copy (the entry in one of the
// export's numbered folders) that is not among `needed` and holds nothing
// that is; an export none of whose copies is needed goes whole. Paths are
// compared with links resolved. Returns how many copies went. `needed` names
// every file the program still reads or may read again; it is asked only
// when some export may go. No answer (a list of those files that could not
// be read) removes nothing.
int removeUnneededExportCopies(const std::function<std::optional<QStringList>()> &needed);

} // namespace platform::folders
