#pragma once
// The sample service's photo library kept in its library folder, so that a
// restart finds what the last run left: the photos with every edit, the sets
// and their order, galleries, pools, favourites, comments, notes, deletions,
// and the uploads with their tickets. Uploaded bytes are files of their own
// in ".fakeflickr-pictures/" (named UploadedFile::storedAs); the rest is one
// state file, ".fakeflickr-library" (JSON; words that are not UTF-8 kept as
// their bytes, in Base64), which the server never serves (no
// name beginning with "." is). Every change is written before it is answered
// (the whole state to a temporary file, renamed into place), so a run killed
// at any moment leaves what it had answered.
//
// A folder without a state file (empty, or made now) starts the generated
// demo library. The state file is kept with its last good copy (see
// platform/foundation/StateFile.h): one that does not read is set aside
// ("<file>.corrupt") and its copy read in its place, or the demo library
// started when that does not read either, and told in notice(). Tests that
// start the server in-process have no folder and keep their fresh library in
// memory unless they open one here.
#include "platform/foundation/StateFile.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Uploads.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace fakeflickr {

class LibraryFolder : public std::enable_shared_from_this<LibraryFolder> {
public:
    // Opens `folder` (making it when it is missing) and reads the library it
    // holds, or generates one with `options` when it holds none.
    static std::shared_ptr<LibraryFolder> open(const std::string &folder,
                                               const PhotoLibrary::Options &options = PhotoLibrary::Options());

    static std::string statePath(const std::string &folder);
    static std::string picturesPath(const std::string &folder);

    // The library read from the folder, or the generated one.
    const std::shared_ptr<PhotoLibrary> &library() const { return m_library; }
    // Whether the library was read from the folder.
    bool restored() const { return m_restored; }
    // A sentence on what was wrong with the state file, and where it was set
    // aside; empty when it read or there was none.
    const std::string &notice() const { return m_notice; }

    // Gives `uploads` the record the folder holds and the pictures folder;
    // from now on every change of the library and of the uploads is written
    // to the folder on the thread that made it, before it is answered. Call
    // before the server starts.
    void keep(const std::shared_ptr<Uploads> &uploads);
    // Writes the state as it is now, unless it was written since the last
    // change; false (with a line on standard error) when it could not be.
    bool save();

private:
    explicit LibraryFolder(std::string folder);

    const std::string m_folder;
    platform::files::StateFile m_stateFile; // written under m_writing
    std::shared_ptr<PhotoLibrary> m_library;
    std::shared_ptr<Uploads> m_uploads;
    bool m_restored = false;
    std::string m_notice;
    Uploads::Record m_savedUploads; // the uploads' part of the state read, given to keep()
    std::mutex m_writing;       // one write at a time, each of the state of its moment
    std::pair<long long, long long> m_written{-1, -1}; // the generations last written
    std::string m_writtenText;                         // and the text
    std::set<std::string> m_removedPictures; // pictures of deleted photos removed in this run
};

} // namespace fakeflickr
