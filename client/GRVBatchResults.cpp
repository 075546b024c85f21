/*
 * Collects the failures of a batch of photo calls and turns them into one message. record() sorts
 * each reply into done, no response, gone or refused and stores all but the done ones; summary()
 * builds the text from the stored failures, and failure() wraps that text in a QVariant. An
 * unanswered call is stored with the error "noresponse", which summary() and failure() both
 * compare against, so the literal must stay the same in all three places.
 */
#include "client/GRVBatchResults.h"

#include "platform/foundation/Localized.h"

#include <algorithm>

bool GRVBatchResults::meansPhotoIsGone(const QString &error)
{
    // Matched on the error's wording, case-sensitively: with any other wording record() returns
    // Refused instead of Gone.
    return error.contains(QLatin1String("not found (not your photo)"))
        || error.contains(QLatin1String("Photo not in favorites"));
}

GRVBatchResults::Outcome GRVBatchResults::record(const QString &title, const std::optional<QString> &reply)
{
    return record(title, GRVflickr::responseContainsError(reply), reply);
}

GRVBatchResults::Outcome GRVBatchResults::record(const QString &title, const GRVResponseCheck &check,
                                                 const std::optional<QString> &reply)
{
    // A missing reply has to leave here, because *reply is read below.
    if (!reply || check.noResponse) {
        recordFailure(title, QStringLiteral("noresponse"));
        return Outcome::NoResponse;
    }
    if (!check.isError)
        return Outcome::Done;
    const QString error = check.errorText(*reply);
    recordFailure(title, error);
    return meansPhotoIsGone(error) ? Outcome::Gone : Outcome::Refused;
}

void GRVBatchResults::recordFailure(const QString &title, const QString &error)
{
    m_failures.append({title, error});
}

QString GRVBatchResults::summary(const SummaryKeys &keys, const QStringList &extraArguments) const
{
    if (m_failures.isEmpty())
        return QString();
    const qsizetype failed = m_failures.size();
    // With 5 photos and 2 failures, keys.some gets "2", "5" and then the extra arguments; with 5
    // failures, keys.none gets the extra arguments alone.
    QString text = failed >= m_photoCount
        ? platform::localized(keys.none, extraArguments)
        : platform::localized(keys.some,
                              QStringList{QString::number(failed), QString::number(m_photoCount)} + extraArguments);
    // A photo whose call got no answer says so: nothing answered for it.
    for (const Failure &failure : m_failures)
        text += platform::localized(keys.line, {failure.title, failure.error == QLatin1String("noresponse")
                                                                   ? platform::localized("ServiceDidNotAnswer")
                                                                   : failure.error});
    if (failed < m_photoCount && !keys.advice.isEmpty())
        text += platform::localized(keys.advice);
    return text;
}

QVariant GRVBatchResults::failure(const SummaryKeys &keys, const QStringList &extraArguments) const
{
    if (m_failures.isEmpty())
        return QVariant();
    // Read as text wherever an error is read as text.
    [[maybe_unused]] static const bool converts =
        QMetaType::registerConverter<GRVBatchFailure, QString>([](const GRVBatchFailure &f) { return f.summary; });
    // One answered error is enough to set this; it stays false when every failure is "noresponse".
    const bool refused = std::any_of(m_failures.cbegin(), m_failures.cend(), [](const Failure &f) {
        return f.error != QLatin1String("noresponse");
    });
    return QVariant::fromValue(GRVBatchFailure{summary(keys, extraArguments), refused});
}

QList<std::shared_ptr<GRVflickrPhoto>> withoutNullPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    QList<std::shared_ptr<GRVflickrPhoto>> out;
    for (const auto &photo : photos)
        if (photo)
            out.append(photo);
    return out;
}
