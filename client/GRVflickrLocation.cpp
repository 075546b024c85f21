// A photo's place, licence and dates. The setters report nothing; the place
// is shown by the record at once and reaches the cached replies only once the
// service has taken it. The calls behind them report their outcome to one
// who waits on a worker (the upload's steps after a photo arrived).
#include "client/GRVflickr.h"

#include "client/GRVflickrPhoto.h"

using namespace replytext;

QString GRVflickr::elementWithAttributeValue(const QString &element, QStringView name, const QString &value)
{
    const QString search = name.toString() + QStringLiteral("=\"");
    QString out;
    qsizetype from = 0;
    for (qsizetype at = findWhole(element, search); at >= 0; at = findWhole(element, search, from)) {
        const qsizetype start = at + search.size();
        const qsizetype close = element.indexOf(u'"', start);
        if (close < 0)
            break; // an attribute never closed is left as it is
        out += QStringView(element).sliced(from, start - from);
        out += value;
        from = close;
    }
    out += QStringView(element).sliced(from);
    return out;
}

void GRVflickr::flickrSetLatitude(const QString &latitude, const QString &longitude,
                                  const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    // The record shows the new place straight away, on the caller's thread.
    const GRVflickrPhoto::Location wanted{latitude.isNull() ? QStringLiteral("") : latitude,
                                          longitude.isNull() ? QStringLiteral("") : longitude};
    const GRVflickrPhoto::Location previous = photo->location();
    photo->setLocation(wanted);
    if (wanted.first.isEmpty() || wanted.second.isEmpty())
        return; // nothing the service could take
    detachNewThread([this, wanted, previous, photo] { setLocationForPhoto(wanted, previous, photo); });
}

void GRVflickr::setLocationForPhoto(const GRVflickrPhoto::Location &wanted, const GRVflickrPhoto::Location &previous,
                                    const std::shared_ptr<GRVflickrPhoto> &photo)
{
    const QString &latitude = wanted.first;
    const QString &longitude = wanted.second;
    if (setLocationOfPhoto(photo->photoID(), latitude, longitude)) {
        // Refused or unanswered: the service keeps the old place, and so does
        // the record (unless another edit changed it meanwhile).
        photo->replaceLocation(wanted, previous);
        return;
    }

    // The element in every cached reply takes the new values, whatever the
    // old ones were ("0" for none, or an empty text).
    const QString oldText = withoutTabs(photo->stringRepresentation());
    if (oldText.isEmpty())
        return;
    const QString newText = elementWithAttributeValue(
        elementWithAttributeValue(oldText, u"latitude", latitude), u"longitude", longitude);
    photo->setStringRepresentation(newText);
    updateCachesWithOriginalStringRepresentation(oldText, newText);
    saveSettingsOnMainThread();
}

void GRVflickr::flickrSetLicense(int license, const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    const QString photoID = photo->photoID();
    // The outcome is not looked at.
    detachNewThread([this, license, photoID] { setLicenseOfPhoto(photoID, license); });
}

void GRVflickr::flickrSetDateTaken(const QString &dateTaken, const QString &datePosted,
                                   const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo || (dateTaken.isEmpty() && datePosted.isEmpty()))
        return; // no date to set
    const QString photoID = photo->photoID();
    // The outcome is dropped.
    detachNewThread([this, photoID, dateTaken, datePosted] { setDatesOfPhoto(photoID, dateTaken, datePosted); });
}

namespace {

// The service's message when the reply is not a success; nothing otherwise.
std::optional<QString> failureOf(const std::optional<QString> &reply)
{
    const GRVResponseCheck check = GRVflickr::responseContainsError(reply);
    if (!check.isError)
        return std::nullopt;
    return check.errorText(reply.value_or(QString()));
}

} // namespace

std::optional<QString> GRVflickr::setLicenseOfPhoto(const QString &photoID, int license)
{
    return failureOf(executeMethod(
        QStringLiteral("flickr.photos.licenses.setLicense"),
        {{QStringLiteral("photo_id"), photoID}, {QStringLiteral("license_id"), QString::number(license)}}, Form::Post));
}

std::optional<QString> GRVflickr::setLocationOfPhoto(const QString &photoID, const QString &latitude,
                                                     const QString &longitude)
{
    return failureOf(executeMethod(QStringLiteral("flickr.photos.geo.setLocation"),
                                   {{QStringLiteral("lat"), latitude},
                                    {QStringLiteral("lon"), longitude},
                                    {QStringLiteral("photo_id"), photoID}},
                                   Form::Post));
}

std::optional<QString> GRVflickr::setDatesOfPhoto(const QString &photoID, const QString &dateTaken,
                                                  const QString &datePosted)
{
    GRVParameters parameters{{QStringLiteral("photo_id"), photoID}};
    if (!dateTaken.isEmpty())
        parameters.insert(QStringLiteral("date_taken"), dateTaken);
    if (!datePosted.isEmpty())
        parameters.insert(QStringLiteral("date_posted"), datePosted);
    if (parameters.size() < 2)
        return std::nullopt; // no date to set
    return failureOf(executeMethod(QStringLiteral("flickr.photos.setDates"), parameters, Form::Post));
}
