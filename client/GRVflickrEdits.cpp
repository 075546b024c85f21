// Comment, note and tag edits: one POST each. A comment added is written into
// the photo's kept comments reply, so that the next comments read shows it.
#include "client/GRVflickr.h"

#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/ReplyText.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Clock.h"

using namespace replytext;

namespace {

const QString kAddComment = QStringLiteral("flickrAddComment");
const QString kUnknownError = QStringLiteral("Unknown Error");
const QString kCommentsClosing = QStringLiteral("</comments>");

// Text as the service writes it inside an element: & < > and " escaped.
QString escapedAsInReplies(const QString &text)
{
    // Each character is looked at once, so the ampersands of entities written here are not escaped
    // again: R&D becomes R&amp;D.
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += ch;
        }
    }
    return out;
}

// The address of one comment, as the service gives it as the comment's
// permalink: the photo's page with the comment's own number (the last part of
// its identifier) as the fragment.
QString commentPermalink(const QString &ownerID, const QString &photoID, const QString &commentID)
{
    // Takes what follows the last hyphen, or the whole identifier if it has none: 12-345-678 gives
    // 678, and the address ends in /#comment678.
    const QString number = commentID.section(u'-', -1);
    return service::webURL(QStringLiteral("/photos/%1/%2/#comment%3").arg(ownerID, photoID, number));
}

QString number(double value)
{
    // Up to 15 significant digits without trailing zeros, so a whole coordinate goes out without a
    // decimal point: 120.0 is sent as 120, and 0.5 as 0.5.
    return QString::number(value, 'g', 15);
}

} // namespace

// Works on the lines of the reply, not on parsed XML, and puts commentLine after the comments
// already there. A null string means that no place was found; the caller then drops the kept reply
// instead of storing the result.
QString GRVflickr::commentsReplyAddingComment(const std::optional<QString> &reply, const QString &photoID,
                                              const QString &commentLine)
{
    // The first two lines only fill the places of the lines that come before the comments element.
    // With a one-line comment this makes six lines, so a second addition takes the longer branch
    // below: it finds the closing line at index 4 and goes in there, after the first comment.
    if (!reply)
        return QStringLiteral("one\ntwo\n<comments photo_id=\"%1\" />\n%2\n</comments>\n</rsp>")
            .arg(photoID, commentLine);
    QStringList lines = reply->split(u'\n');
    if (lines.size() <= 5) {
        lines.insert(3, commentLine);
        lines.insert(4, kCommentsClosing);
    } else {
        // The whole line must equal the closing tag; indentation or a trailing carriage return
        // would make the search fail. Text added by threadAddCommentToPhoto cannot match by
        // accident, because its angle brackets are escaped first.
        const qsizetype closing = lines.indexOf(kCommentsClosing);
        // Without the closing line there is no safe place for the comment.
        if (closing < 0)
            return QString();
        lines.insert(closing, commentLine);
    }
    return lines.join(u'\n');
}

// ---- the operations ---------------------------------------------------------

void GRVflickr::flickrAddComment(const QString &commentText, const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    // Both identifiers are read before the thread starts, so the thread works on its own strings
    // and does not hold the photo.
    const QString photoID = photo->photoID();
    const QString ownerID = photo->ownerID();
    detachNewThread([this, commentText, photoID, ownerID] { threadAddCommentToPhoto(commentText, photoID, ownerID); });
}

// A null comment ends the call silently, with neither a result nor an error reported. Unlike an
// addition, an edit does not patch the kept comments reply here.
void GRVflickr::flickrEditComment(const std::shared_ptr<GRVflickrComment> &comment, const QString &newText)
{
    if (!comment)
        return;
    const GRVParameters parameters{{QStringLiteral("comment_id"), comment->commentID()},
                                   {QStringLiteral("comment_text"), newText}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.comments.editComment"), parameters,
                         QStringLiteral("flickrEditComment"));
    });
}

void GRVflickr::flickrDeleteComment(const std::shared_ptr<GRVflickrComment> &comment)
{
    if (!comment)
        return;
    const GRVParameters parameters{{QStringLiteral("comment_id"), comment->commentID()}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.comments.deleteComment"), parameters,
                         QStringLiteral("flickrDeleteComment"));
    });
}

// The service adds these tags to the ones the photo already has; the string is passed on as the
// caller wrote it.
void GRVflickr::flickrAddTags(const QString &tags, const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    const GRVParameters parameters{{QStringLiteral("tags"), tags}, {QStringLiteral("photo_id"), photo->photoID()}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.addTags"), parameters, QStringLiteral("flickrAddTags"));
    });
}

// Takes the same parameters as flickrAddTags, but the service replaces the photo's whole set of
// tags, so those left out of the string are lost.
void GRVflickr::flickrSetTags(const QString &tags, const std::shared_ptr<GRVflickrPhoto> &photo)
{
    if (!photo)
        return;
    const GRVParameters parameters{{QStringLiteral("tags"), tags}, {QStringLiteral("photo_id"), photo->photoID()}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.setTags"), parameters, QStringLiteral("flickrSetTags"));
    });
}

void GRVflickr::flickrAddNoteForPhoto(const std::shared_ptr<GRVflickrPhoto> &photo, double x, double y, double width,
                                      double height, const QString &text)
{
    if (!photo)
        return;
    const GRVParameters parameters{{QStringLiteral("photo_id"), photo->photoID()}, {QStringLiteral("note_x"), number(x)},
                                   {QStringLiteral("note_y"), number(y)},          {QStringLiteral("note_w"), number(width)},
                                   {QStringLiteral("note_h"), number(height)},     {QStringLiteral("note_text"), text}};
    detachNewThread([this, parameters] {
        // The result name is flickrAddNote, shorter than the name of the method that starts the
        // edit. Code that matches on result names has to use this form.
        threadSingleEdit(QStringLiteral("flickr.photos.notes.add"), parameters, QStringLiteral("flickrAddNote"));
    });
}

// The note's own identifier is enough, so no photo is passed. The rectangle and the text are sent
// together each time, so a caller that changes one value must also pass the others as they should
// stay.
void GRVflickr::flickrEditNote(const std::shared_ptr<GRVflickrPhotoNote> &note, double x, double y, double width,
                               double height, const QString &text)
{
    if (!note)
        return;
    const GRVParameters parameters{{QStringLiteral("note_id"), note->noteID()}, {QStringLiteral("note_x"), number(x)},
                                   {QStringLiteral("note_y"), number(y)},       {QStringLiteral("note_w"), number(width)},
                                   {QStringLiteral("note_h"), number(height)},  {QStringLiteral("note_text"), text}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.notes.edit"), parameters, QStringLiteral("flickrEditNote"));
    });
}

void GRVflickr::flickrDeleteNote(const std::shared_ptr<GRVflickrPhotoNote> &note)
{
    if (!note)
        return;
    const GRVParameters parameters{{QStringLiteral("note_id"), note->noteID()}};
    detachNewThread([this, parameters] {
        threadSingleEdit(QStringLiteral("flickr.photos.notes.delete"), parameters, QStringLiteral("flickrDeleteNote"));
    });
}

// ---- the bodies -------------------------------------------------------------

void GRVflickr::threadSingleEdit(const QString &method, const GRVParameters &parameters, const QString &resultName)
{
    // Each path ends in exactly one report under resultName: the generic text if there was no
    // reply at all, the checked error if the reply holds one, and otherwise a list with the single
    // value true.
    const std::optional<QString> reply = executeMethod(method, parameters, Form::Post);
    if (!reply) {
        reportError(kUnknownError, resultName);
        return;
    }
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, resultName);
        return;
    }
    reportResult(resultName, QVariantList{true});
}

void GRVflickr::threadAddCommentToPhoto(const QString &commentText, const QString &photoID, const QString &ownerID)
{
    // Does not go through threadSingleEdit, because the reply itself is needed afterwards: it
    // carries the identifier the service gave the new comment.
    const std::optional<QString> reply =
        executeMethod(QStringLiteral("flickr.photos.comments.addComment"),
                      {{QStringLiteral("comment_text"), commentText}, {QStringLiteral("photo_id"), photoID}},
                      Form::Post);
    if (!reply) {
        reportError(kUnknownError, kAddComment);
        return;
    }
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kAddComment);
        return;
    }
    // Without a delegate the work ends here, so the kept reply is not patched either, although the
    // service has taken the comment.
    if (!delegate())
        return;
    // Holds the text as typed, not the escaped form that goes into the kept reply.
    const QVariantList result{commentText, true};
    const QString commentID = stringAfter(*reply, u"<comment id=\"");
    if (commentID.isNull()) {
        // Accepted, but the reply names no comment: nothing to write.
        reportError(QString(""), kAddComment);
        // The service took the comment, so success is reported as well as the error. The kept
        // reply is left as it was.
        reportResult(kAddComment, result);
        return;
    }

    // The element as the service will write it: the author's user name as
    // "authorname", the real name in an attribute of its own, the comment's
    // own address as its permalink.
    const auto s = session();
    // The session may have no user object; the names stored in the session itself then take its
    // place.
    const QString username = s->me ? s->me->username() : s->username;
    const QString realname = s->me ? s->me->realname() : s->fullname;
    // Whole seconds from the local clock, used in place of the service's own creation date.
    const qint64 now = platform::clock::now().toSecsSinceEpoch();
    // One arg call fills all seven places in a single pass. With chained calls, a %7 inside a user
    // name would be taken for a placeholder and replaced by the comment text.
    const QString line =
        QStringLiteral("<comment id=\"%1\" author=\"%2\" author_is_deleted=\"0\" authorname=\"%3\" datecreate=\"%4\" "
                       "permalink=\"%5\" path_alias=\"\" realname=\"%6\">%7</comment>")
            .arg(commentID, s->nsid, escapedAsInReplies(username), QString::number(now),
                 escapedAsInReplies(commentPermalink(ownerID, photoID, commentID)), escapedAsInReplies(realname),
                 escapedAsInReplies(commentText));

    // Look-up, insertion and store in one critical section, so that two
    // additions to one photo at once both land.
    withCaches([&](GRVReplyCaches &c) {
        const QString patched = commentsReplyAddingComment(c.lookup(GRVCache::commentsDict, photoID), photoID, line);
        if (patched.isNull())
            c.remove(GRVCache::commentsDict, photoID); // read afresh next time
        else
            c.store(GRVCache::commentsDict, photoID, patched);
    });
    // Reported only after the store and outside the cache section, so a listener that reads the
    // comments again at once finds the new one.
    reportResult(kAddComment, result);
    saveSettingsOnMainThread();
}
