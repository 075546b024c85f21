#pragma once
// The start-up sweep of what runs that were killed left behind: the program's
// own temporary files, by the names it gives them, in the folders it writes
// them to, and nothing else.
namespace platform::folders {

// Removes, and returns how many went:
//  - in downloads(): downloads under way ("dl-" and 32 hexadecimal digits,
//    with or without a suffix, as createDownloadFile names them) and upload
//    spool files ("ul-", 32 hexadecimal digits, ".upload");
//  - in pictureCache(): the temporary files of atomic writes (the icons') that
//    no process is writing (files::removeStaleTemporaries);
//  - in applicationSupport(): the fixed upload spool of earlier versions,
//    "uploadFile" and its "uploadFile.part";
//  - in exportCopies(): the folders of exports whose command ended before
//    the hand-off (they still hold kUnsentExportMark) and older than a day,
//    longer than any command waits. Copies that were handed over stay: the
//    upload list reads them when it uploads.
// Files of the downloads folder are nobody's once the program is gone, so
// this runs at start, once this process is the only instance and before any
// worker runs.
int removeLeftTemporaries();

// The file an export's folder holds until its copies are handed over.
inline constexpr char kUnsentExportMark[] = ".unsent";

} // namespace platform::folders
