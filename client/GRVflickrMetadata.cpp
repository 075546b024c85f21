// Editing an own photo's title, description, tags, visibility and licence.
//
// Only the calls whose values changed are sent. The record and the kept
// replies take a change only when its call succeeded or was not needed, so a
// refused title is never shown and the same edit again sends it again. A
// change of visibility makes the service issue new secrets, which the kept
// lists then carry.
#include "client/GRVflickr.h"

#include "client/GRVRecordSupport.h"
#include "client/GRVflickrPhoto.h"
#include "client/HTMLEntities.h"
#include "client/ReplyText.h"
#include "client/StringAdditions.h"
#include "platform/foundation/UserDefaults.h"

using namespace replytext;

namespace {

const QString kEditPhoto = QStringLiteral("flickrEditPhoto");

// The five predefined XML entities.
QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default: out += ch;
        }
    }
    return out;
}

// A tag as the service keeps it: no blanks, lower case, no punctuation.
QString cleanTag(const QString &tag)
{
    QString t = tag;
    t.remove(u' ');
    return stringByReplacingOccurrencesOfCharactersFromSet(t.toLower(), punctuationCharacterSet(), QString());
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// Replaces `what` by `with` in `text` without regard to case; nothing for an
// empty `what` or when both are equal.
void replaceIgnoringCase(QString &text, const QString &what, const QString &with)
{
    if (!what.isEmpty() && what != with)
        text.replace(what, with, Qt::CaseInsensitive);
}

// The element text with the photo's secrets rewritten: every occurrence of
// the old secret becomes the new one, and the original's address points at
// the new original secret.
QString withNewSecrets(QString element, const QString &oldSecret, const QString &secret, const QString &originalSecret,
                       const QString &farm, const QString &server, const QString &photoID)
{
    if (!secret.isEmpty() && !oldSecret.isEmpty())
        element = replaced(element, oldSecret, secret);
    static constexpr QStringView kUrlO = u"url_o=\"";
    const qsizetype at = find(element, kUrlO);
    if (!originalSecret.isEmpty() && at >= 0) {
        const qsizetype start = at + kUrlO.size();
        const qsizetype end = element.indexOf(u'"', start);
        if (end >= 0) {
            const QString address =
                grvFarmPictureURL(farm, QStringLiteral("%1/%2_%3_o.jpg").arg(server, photoID, originalSecret));
            element.replace(start, end - start, address);
        }
    }
    return element;
}

// The values of an edit that the service takes in groups.
struct EditedValues {
    QString title, description;
    bool isPublic = false, isFriend = false, isFamily = false;
};

// The text of the reply's element `name` (such as "title"), its entities
// decoded; null when the reply has no such element. A self-closing element
// is empty.
QString elementText(const QString &reply, QStringView name)
{
    const QString opening = u'<' + name.toString();
    for (qsizetype at = find(reply, opening); at >= 0; at = find(reply, opening, at + 1)) {
        const qsizetype after = at + opening.size();
        if (after >= reply.size())
            return QString();
        const QChar next = reply.at(after);
        if (next != u'>' && next != u' ' && next != u'/')
            continue; // another element whose name begins the same
        const qsizetype close = reply.indexOf(u'>', after);
        if (close < 0)
            return QString();
        if (reply.at(close - 1) == u'/')
            return QStringLiteral("");
        const qsizetype end = find(reply, QStringView(QStringLiteral("</%1>").arg(name)), close + 1);
        if (end < 0)
            return QString();
        return gtm_stringByUnescapingFromHTML(reply.mid(close + 1, end - close - 1));
    }
    return QString();
}

// Takes into `values` what a photo's information reply says of the fields
// asked for; false when it does not say all of them.
bool heldValues(const QString &info, EditedValues &values, bool title, bool description, bool isPublic, bool isFriend,
                bool isFamily)
{
    const QString visibility = [&] {
        const qsizetype at = find(info, u"<visibility");
        const qsizetype end = at < 0 ? -1 : info.indexOf(u'>', at);
        return end < 0 ? QString() : info.mid(at, end - at);
    }();
    const auto flag = [&](QStringView name, bool &into) {
        const QString value = stringAfter(visibility, name.toString() + QStringLiteral("=\""));
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            return false;
        into = value == QLatin1String("1");
        return true;
    };
    if (title) {
        const QString text = elementText(info, u"title");
        if (text.isNull())
            return false;
        values.title = text;
    }
    if (description) {
        const QString text = elementText(info, u"description");
        if (text.isNull())
            return false;
        values.description = text;
    }
    return (!isPublic || flag(u"ispublic", values.isPublic)) && (!isFriend || flag(u"isfriend", values.isFriend))
        && (!isFamily || flag(u"isfamily", values.isFamily));
}

} // namespace

struct GRVflickr::EditPhotoArgs {
    std::shared_ptr<GRVflickrPhoto> photo;
    QString title, description, tags, isPublic, isFamily, isFriend;
    GRVflickrDelegateRef receiver;
    qint64 license = 0;
};

void GRVflickr::flickrEditPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, const QString &title,
                                const QString &description, const QString &tags, const QString &isPublic,
                                const QString &isFamily, const QString &isFriend, qint64 license,
                                GRVflickrDelegate *delegate)
{
    if (!photo)
        return;
    EditPhotoArgs args;
    args.photo = photo;
    args.title = title.isNull() ? QStringLiteral("") : title;
    args.description = description.isNull() ? QStringLiteral("") : description;
    args.tags = tags.isNull() ? QStringLiteral("") : tags;
    args.isPublic = isPublic.isNull() ? QStringLiteral("1") : isPublic;
    args.isFamily = isFamily.isNull() ? QStringLiteral("0") : isFamily;
    args.isFriend = isFriend.isNull() ? QStringLiteral("0") : isFriend;
    args.receiver = delegate ? GRVflickrDelegateRef(delegate) : m_delegate;
    args.license = license;
    detachNewThread([this, args] { threadEditPhoto(args); });
}

void GRVflickr::threadEditPhoto(const EditPhotoArgs &a)
{
    const auto &photo = a.photo;
    const QString photoID = photo->photoID();

    // The tags: as split, their clean forms, and the service's form (a tag
    // with a blank in double quotes).
    QString bareTags = a.tags;
    bareTags.remove(u'"');
    const QStringList tagList = bareTags.split(u',');
    QStringList cleanTags;
    for (const QString &tag : tagList)
        cleanTags.append(cleanTag(tag));
    QStringList serviceTags = tagList;
    for (QString &tag : serviceTags)
        if (tag.contains(u' '))
            tag = u'"' + tag + u'"';

    // The record's values before the edit.
    const QString oldTitle = photo->title();
    const QString oldDescription = photo->picDescription();
    const bool oldPublic = photo->isPublic(), oldFamily = photo->isFamily(), oldFriend = photo->isFriend();
    const qint64 oldLicense = photo->license();

    // What the caller changed is what differs from the record. The service
    // takes the title with the description, and the three flags together: of
    // such a group, a value the caller left as it was goes as the service
    // holds it, read first, never as the record holds it (a record may be
    // older than the service's own value).
    EditedValues wanted{a.title, a.description, boolValue(a.isPublic), boolValue(a.isFriend), boolValue(a.isFamily)};
    const bool titleChanged = wanted.title != oldTitle, descriptionChanged = wanted.description != oldDescription;
    const bool publicChanged = wanted.isPublic != oldPublic, friendChanged = wanted.isFriend != oldFriend,
               familyChanged = wanted.isFamily != oldFamily;
    const bool metaChanged = titleChanged || descriptionChanged;
    const bool permsChanged = publicChanged || friendChanged || familyChanged;
    const bool metaPartly = metaChanged && !(titleChanged && descriptionChanged);
    const bool permsPartly = permsChanged && !(publicChanged && friendChanged && familyChanged);

    // The calls. A call that fails, or gets no reply, leaves its values as
    // they were; the last failure is the one reported.
    std::optional<QString> failure;
    std::optional<QString> permsReply;
    const auto call = [&](const QString &method, GRVParameters parameters, Form form = Form::Post) {
        parameters.insert(QStringLiteral("photo_id"), photoID);
        const std::optional<QString> reply = executeMethod(method, parameters, form);
        const GRVResponseCheck check = responseContainsError(reply);
        if (check.isError) {
            failure = check.errorText(reply.value_or(QString()));
            return std::optional<QString>();
        }
        return reply;
    };
    bool held = true; // the service's values of the groups changed in part are known
    if (metaPartly || permsPartly) {
        const std::optional<QString> info = call(QStringLiteral("flickr.photos.getInfo"), {}, Form::Get);
        held = info && heldValues(*info, wanted, metaPartly && !titleChanged, metaPartly && !descriptionChanged,
                                  permsPartly && !publicChanged, permsPartly && !friendChanged,
                                  permsPartly && !familyChanged);
        if (info && !held)
            failure = QStringLiteral("noresponse"); // a reply without the values asked for
    }
    const int newPublic = int(wanted.isPublic), newFamily = int(wanted.isFamily), newFriend = int(wanted.isFriend);

    bool metaAccepted = true, permsAccepted = true, tagsAccepted = true, licenseAccepted = true;
    if (metaChanged)
        metaAccepted = (held || !metaPartly)
            && call(QStringLiteral("flickr.photos.setMeta"),
                    {{QStringLiteral("title"), wanted.title}, {QStringLiteral("description"), wanted.description}});
    if (permsChanged) {
        if (held || !permsPartly)
            permsReply = call(QStringLiteral("flickr.photos.setPerms"),
                              {{QStringLiteral("is_public"), flagText(wanted.isPublic)},
                               {QStringLiteral("is_friend"), flagText(wanted.isFriend)},
                               {QStringLiteral("is_family"), flagText(wanted.isFamily)},
                               {QStringLiteral("perm_comment"), QStringLiteral("3")},
                               {QStringLiteral("perm_addmeta"), QStringLiteral("0")}});
        permsAccepted = permsReply.has_value();
    }
    if (photo->tags().join(u',') != bareTags)
        // The service reads the tags as one blank-separated text.
        tagsAccepted = call(QStringLiteral("flickr.photos.setTags"), {{QStringLiteral("tags"), serviceTags.join(u' ')}})
                           .has_value();
    if (a.license != oldLicense)
        licenseAccepted = call(QStringLiteral("flickr.photos.licenses.setLicense"),
                               {{QStringLiteral("license_id"), QString::number(a.license)}})
                              .has_value();

    // The tag memory: the raw form of every new clean tag, and every tag ever
    // given.
    if (tagsAccepted) {
        withCaches([&](GRVReplyCaches &c) {
            if (!c.rawTagsKeyedAfterCleanTags)
                return;
            for (qsizetype i = 0; i < tagList.size(); ++i)
                if (!c.rawTagsKeyedAfterCleanTags->contains(cleanTags[i]))
                    c.rawTagsKeyedAfterCleanTags->insert(cleanTags[i], tagList[i]);
        });
        auto &defaults = platform::UserDefaults::standard();
        QStringList allTags = defaults.stringArrayForKey(QStringLiteral("allTagsEver"));
        bool grew = false;
        for (const QString &tag : serviceTags)
            if (!allTags.contains(tag)) {
                allTags.append(tag);
                grew = true;
            }
        if (grew) {
            defaults.setObject(allTags, QStringLiteral("allTagsEver"));
            defaults.synchronize();
        }
    }

    // The element text, with the accepted changes, in the record and in every
    // kept list.
    const QString original = withoutTabs(photo->stringRepresentation());
    QString element = original;
    const QString oldTagsValue = stringAfter(element, u"tags=\"");
    // The title as the element holds it: the service's escaping, which the
    // record's unescaped title cannot be turned back into.
    const QString oldTitleValue = stringAfter(element, u"title=\"");
    if (metaAccepted && !oldTitleValue.isNull())
        element.replace(QStringLiteral("title=\"%1\"").arg(oldTitleValue),
                        QStringLiteral("title=\"%1\"").arg(xmlEscaped(wanted.title)));
    if (permsAccepted) {
        const auto flag = [&](const char *name, bool oldValue, int newValue) {
            const QString form = QStringLiteral("%1=\"%2\"").arg(QLatin1String(name));
            replaceIgnoringCase(element, form.arg(flagText(oldValue)), form.arg(QString::number(newValue)));
        };
        flag("ispublic", oldPublic, newPublic);
        flag("isfriend", oldFriend, newFriend);
        flag("isfamily", oldFamily, newFamily);
    }
    if (licenseAccepted)
        replaceIgnoringCase(element, QStringLiteral("license=\"%1\"").arg(oldLicense),
                            QStringLiteral("license=\"%1\"").arg(a.license));
    if (tagsAccepted && !oldTagsValue.isNull())
        element.replace(QStringLiteral("tags=\"%1\"").arg(oldTagsValue),
                        QStringLiteral("tags=\"%1\"").arg(cleanTags.join(u' ')));
    if (metaAccepted) {
        const QString newDescription = xmlEscaped(wanted.description);
        const QString filled = QStringLiteral("<description>%1</description>");
        if (contains(element, u"<description>")) {
            const qsizetype start = find(element, u"<description>") + 13;
            const qsizetype end = find(element, u"</description>", start);
            if (end >= 0) {
                const QString current = element.mid(start, end - start);
                element.replace(filled.arg(current),
                                newDescription.isEmpty() ? QStringLiteral("<description />") : filled.arg(newDescription));
            }
        } else if (!newDescription.isEmpty()) {
            element.replace(QLatin1String("<description />"), filled.arg(newDescription));
            element.replace(QLatin1String("<description/>"), filled.arg(newDescription));
        }
    }
    if (element != original) {
        photo->setStringRepresentation(element);
        updateCachesWithOriginalStringRepresentation(original, element);
    }

    // New secrets after a change of visibility.
    if (permsReply && contains(*permsReply, u"secret=\"")) {
        const QString secret = stringAfter(*permsReply, u"secret=\"");
        const QString originalSecret = stringAfter(*permsReply, u"originalsecret=\"");
        const QString oldSecret = photo->actualSecret();
        const QString farm = photo->farm(), server = photo->server();
        const QString opening = kPhotoOpening.toString() + photoID + u'"';
        const auto rewrite = [&](const QString &text) {
            QString out;
            qsizetype from = 0;
            for (qsizetype at = find(text, opening); at >= 0; at = find(text, opening, from)) {
                const qsizetype end = photoElementEnd(text, at);
                out += QStringView(text).sliced(from, at - from);
                out += withNewSecrets(text.mid(at, end - at), oldSecret, secret, originalSecret, farm, server, photoID);
                from = end;
            }
            out += QStringView(text).sliced(from);
            return out;
        };
        for (GRVCache id : {GRVCache::searchesDictionary, GRVCache::favoritesDict, GRVCache::groupsContentDict,
                            GRVCache::setCacheDict}) {
            withCaches([&](GRVReplyCaches &c) {
                const QMap<QString, QString> entries = c.dict(id);
                for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                    if (contains(it.value(), opening))
                        c.store(id, it.key(), rewrite(it.value()));
            });
        }
        withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::exploreDict); });
        photo->setStringRepresentation(
            withNewSecrets(photo->stringRepresentation(), oldSecret, secret, originalSecret, farm, server, photoID));
        if (!secret.isEmpty())
            photo->setActualSecret(secret);
    }

    // The record.
    if (tagsAccepted)
        photo->setTags(tagList);
    if (metaAccepted) {
        photo->setTitle(wanted.title);
        photo->setPicDescription(wanted.description);
    }
    if (permsAccepted) {
        photo->setIsFamily(newFamily != 0);
        photo->setIsFriend(newFriend != 0);
        photo->setIsPublic(newPublic != 0);
    }
    if (licenseAccepted)
        photo->setLicense(a.license);

    // What the service took is kept on disk at once: a program that ends
    // without its quit shows it at the next start, never the values before.
    if (element != original || permsReply)
        saveSettingsOnMainThread();

    if (failure)
        reportError(*failure, kEditPhoto);
    else
        performOnMainThread(&GRVflickr::sendEditedPhoto, {QVariant::fromValue(photo), QVariant::fromValue(a.receiver)});
}

void GRVflickr::sendEditedPhoto(const QVariantList &args)
{
    if (args.size() < 2 || !args[1].canConvert<GRVflickrDelegateRef>())
        return;
    if (GRVflickrDelegate *receiver = args[1].value<GRVflickrDelegateRef>().get())
        receiver->flickrEditedPhoto(args[0]);
}
