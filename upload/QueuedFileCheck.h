#pragma once
// What the upload list checks of a queued file: before a run sends it, and
// when a kept list is read again at the start. The file a record names is
// opened once, without blocking (a link, which a user may queue, is
// followed; it must lead to a regular file), and judged from that
// descriptor: still a picture or a movie the list takes, within the
// service's size for its kind, and a picture that reads to its end. What a
// run sends is what was judged: that descriptor, or a copy made from it.
#include "client/UploadFileKinds.h"
#include "platform/foundation/RegularFile.h"

#include <QString>

class QIODevice;

namespace upload {

enum class QueuedFileState {
    Fine,
    Missing,     // nothing under its name, or a link to nothing
    NotAPicture, // something else now: text, a folder, a FIFO, a kind the list does not take
    Damaged,     // a picture whose header does not read, or that does not reach its end
    TooBig,      // over what the service takes of its kind
    NoAccess,    // the program may not read it, or reading it failed
    Replaced,    // another file under its name (a link put there, a file renamed over it), or changed
};

struct CheckedFile {
    platform::files::UniqueFd fd; // open, at offset 0, when the file is fine
    qint64 size = 0;
    uploadfiles::Kind kind = uploadfiles::Kind::Other;
    platform::files::FileIdentity identity; // of the file found under the name
    QueuedFileState state = QueuedFileState::Missing;
    bool isFine() const { return state == QueuedFileState::Fine; }
};

// Any thread. Reads no more of the file than its checks need. A file that
// passes them and is not the one `queued` names (when known) is Replaced.
CheckedFile checkQueuedFile(const QString &path, const platform::files::FileIdentity &queued = {});

// Opens again, without blocking, a file checked before and closed since: it
// is kept open only when it is still the file that was checked (`checked`),
// of at most maxBytes; otherwise it is Replaced, or Missing, NotAPicture,
// TooBig or NoAccess by what is under the name now. Any thread.
CheckedFile reopenCheckedFile(const QString &path, const platform::files::FileIdentity &checked, qint64 maxBytes,
                              platform::files::Links links);

// The state of a file a bounded open or read refused.
QueuedFileState stateOfRefusal(platform::files::Refusal refusal);

// The text keys of a state that is not fine: the line naming a file that
// was not sent ("%1 (%2): why", title and file name), and the grid's mark.
const char *notSentKey(QueuedFileState state);
const char *fileStateMark(QueuedFileState state);

// The checks of a picture open in `content`, shared with the intake. Each
// reads from wherever it needs and leaves the position anywhere. Any thread.
class PictureChecks {
public:
    // Whether the header reads (what a decode would need first), by the
    // format the MIME type names: that spares Qt's search of every image
    // plugin. Content of another format than its type says is read again as
    // Qt itself detects it. The format of each MIME type is looked up once
    // in the process.
    static bool headerReads(QIODevice &content, const QString &mimeType);
    // A JPEG ends with its end marker, a PNG with its end chunk; a file with
    // more after it (a camera's trailer) is walked to find it. Other formats
    // are taken as their header reads.
    static bool readsToItsEnd(QIODevice &content);
    // Whether the content is a picture of some format at all (by what Qt's
    // readers and the MIME database recognise in it), however damaged.
    static bool isPictureAtAll(QIODevice &content);
};

} // namespace upload
