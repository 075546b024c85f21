#pragma once
// The outcome of a batch edit: one service call per photo, in order, and one
// summary text of the failures, built from localized formats whose keys the
// operation names ("DeletePhotoErr", "AddToSetErr"...).
//
// One rule for every batch edit: a photo whose call got no reply counts as
// failed, with the text "noresponse", and changes no cache.
//
// Used by one worker at a time; not shared between threads.
#include "client/GRVflickr.h"

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QString>
#include <QStringList>
#include <optional>

// What a batch with failures reports as its error: the summary (which its
// QVariant gives as text too, toString()), and whether the service answered
// for any photo that failed, refusing it, or for none of them.
struct GRVBatchFailure {
    QString summary;
    bool refused = false; // some failed photo was refused; otherwise none was answered
};
Q_DECLARE_METATYPE(GRVBatchFailure)

class GRVBatchResults {
public:
    enum class Outcome {
        Done,       // the service accepted the call
        Refused,    // the service refused it with a message
        Gone,       // refused because the photo is not there ("not found (not your photo)",
                    // "Photo not in favorites"): failed, yet a removal takes it out of the caches
        NoResponse, // no reply: failed as "noresponse", no cache changes
    };
    // Whether a removal with this outcome takes the photo out of the caches.
    static bool removesPhoto(Outcome outcome) { return outcome == Outcome::Done || outcome == Outcome::Gone; }

    struct Failure {
        QString title; // the photo's title
        QString error; // the service's message, "noresponse" or the operation's own text
    };

    // The localized keys of a summary:
    //  - none: when every photo failed, a format of the extra arguments;
    //  - some: otherwise, a format of the number of failures, the number of
    //    photos and then the extra arguments;
    //  - line: one per failure, in order, a format of the title and the error;
    //  - advice: after the lines when some photo succeeded (empty: none).
    struct SummaryKeys {
        QString none, some, line, advice;
    };

    // A batch of `photoCount` photos (all of them, those that need no call too).
    explicit GRVBatchResults(qsizetype photoCount) : m_photoCount(photoCount) {}

    // Records the outcome of one photo's call from its reply (checked here).
    Outcome record(const QString &title, const std::optional<QString> &reply);
    // The same for a reply already checked.
    Outcome record(const QString &title, const GRVResponseCheck &check, const std::optional<QString> &reply);
    // A failure found without a call ("Photo is owned by you").
    void recordFailure(const QString &title, const QString &error);

    qsizetype photoCount() const { return m_photoCount; }
    const QList<Failure> &failures() const { return m_failures; }
    bool hasFailures() const { return !m_failures.isEmpty(); }

    // The summary of the failures; null when none failed.
    QString summary(const SummaryKeys &keys, const QStringList &extraArguments = {}) const;
    // The error a batch with failures reports: a GRVBatchFailure of the
    // summary; invalid when none failed.
    QVariant failure(const SummaryKeys &keys, const QStringList &extraArguments = {}) const;

    // The texts of a refusal that mean the photo is not there.
    static bool meansPhotoIsGone(const QString &error);

private:
    qsizetype m_photoCount = 0;
    QList<Failure> m_failures;
};

// The photos of a batch without the null entries, in order.
QList<std::shared_ptr<GRVflickrPhoto>> withoutNullPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
