#pragma once
// A photo or movie saved for the user, whole or not at all. The bytes go into
// a hidden partial file in the target folder (platform::folders::
// createPartialFile, which the start-up sweep knows); only a transfer that
// completed and was checked is renamed to a free name of its own, never over
// another file. Its kind (from its bytes, else from what the service says it
// is) decides the extension; the title, or the server's suggested name, only
// the stem. Every failure removes the partial file.
//
// Bounded: a ceiling on the bytes of a photo and of a movie (a declared
// length above it is refused before anything is written, a reply that grows
// past it is stopped), a floor on the average rate once a grace time has
// passed, and an idle bound. Redirects keep the scheme the address started
// with.
//
// Blocking; run on a worker. Any thread.
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace share {

struct DownloadLimits {
    qint64 photoBytes = 0;           // the ceiling of a photo
    qint64 movieBytes = 0;           // the ceiling of a movie
    qint64 minAverageBytesPerSecond = 0;
    int graceMs = 0;                 // before the average rate is judged
    int idleMs = 0;                  // no byte moving this long ends the transfer
};

// The bounds in force: the defaults (see the architecture document) or the
// ones a test set.
DownloadLimits downloadLimits();
// Tests: other bounds; nullopt restores the defaults.
void setDownloadLimitsForTesting(std::optional<DownloadLimits> limits);

struct SavedFileRequest {
    QString url;
    QString folder;
    QString title;           // the stem; empty: the server's suggested name's
    QString fallbackStem;    // when neither gives one
    bool movie = false;
    QString serviceExtension; // the kind the service gives ("jpg", "png" ...), for bytes of no known kind
    // Run once the file is whole and checked, just before it takes its final
    // name.
    std::function<void()> beforeNaming;
};

struct SavedFileEvents {
    // The reply began: the partial file and the declared length (-1: none).
    std::function<void(const QString &partialPath, qint64 length)> began;
    // Bytes received so far.
    std::function<void(qint64 received)> progressed;
};

struct SavedFileResult {
    QString path;  // the saved file; empty on failure
    QString error; // why not, in full (addresses, paths); empty when saved or cancelled
    bool cancelled = false;
    QString reason; // why not, in a few words for the user ("No space left on device")
};

// Transfers the address into the folder.
SavedFileResult saveWholeFile(const SavedFileRequest &request, const std::atomic<bool> *cancel,
                              const SavedFileEvents &events);

// Copies a file (the cached movie) into the folder the same way.
SavedFileResult copyWholeFile(const QString &source, const SavedFileRequest &request);

} // namespace share
