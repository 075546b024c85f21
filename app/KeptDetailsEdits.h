#pragma once
// What was typed into an information panel and not saved when the desktop
// ended the program, kept in a file ("unsavedDetails.plist") for the next
// start, which offers to save it. Each photo's edit is sent on its own, one
// after another, by the client's edit of a photo, as the panel's Save sends
// it: the values the photo's record held when the edit was kept stand for
// the record, so only what was changed goes (a value of a group changed in
// part is read from the service first), and the rest stays as the service
// holds it.
#include "client/GRVflickr.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace app {

// One photo's kept edit.
struct KeptDetailsEdit {
    QVariantMap photo; // "id" and the values the photo's record held
    QVariantMap edit;  // the fields' values and "edited" (InfoViewController::unsavedEditsRecord)

    QString photoID() const;
    // The photo as the user knew it: its title in quotes, else its identifier.
    QString name() const;
    // A line saying what was typed.
    QString line() const;
};

// The kept file's edits, one for each photo, in order; a file of another
// form gives none.
QList<KeptDetailsEdit> keptDetailsEditsOf(const QVariant &file);
// The kept file's form of these edits.
QVariantMap keptDetailsEditsFile(const QList<KeptDetailsEdit> &edits);

// Sends kept edits one at a time. A success comes back to it
// (flickrEditedPhoto); a failure goes to the client's delegate, which hands
// it on (failed) while this sender has an edit on its way. After each
// answer, `answered` gets the edits still to keep (those the service did not
// take and those not sent yet), and whether the last answer is in.
class KeptDetailsEditsSender : public GRVflickrDelegate {
public:
    using Answered = std::function<void(const QList<KeptDetailsEdit> &stillKept, bool done)>;
    KeptDetailsEditsSender(QList<KeptDetailsEdit> edits, Answered answered);

    // Sends the first edit through the client (none: finished at once).
    void start(GRVflickr *client);
    // The edit on its way, or null.
    const KeptDetailsEdit *sending() const;
    // The edit on its way was not taken: it stays kept, and the next goes.
    void failed();

    void flickrEditedPhoto(const QVariant &result) override;

private:
    void sendNext();

    GRVflickr *m_client = nullptr;
    QList<KeptDetailsEdit> m_edits;
    qsizetype m_next = 0;
    bool m_waiting = false;
    QList<KeptDetailsEdit> m_unsaved;
    Answered m_answered;
};

} // namespace app
