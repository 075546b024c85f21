// Photo details (information, EXIF, comments, sizes), the comment, note and
// tag edits, and metadata editing, against the fake service's library.
#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "platform/foundation/PropertyList.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/DetailMethods.h"

using namespace peopletest;
using testsupport::waitFor;

namespace {

// Each test starts signed in, with a library of 120 photos and the detail methods working on that
// same library. A test edits through the client and then compares up to three places: the
// service's photo (details), the record in hand, and the replies kept in the client's caches or
// settings file.
class DetailsTest : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        library = installLibrary(120);
        details = fakeflickr::installPhotoDetails(server, library);
    }

    // A copy of the first library photo that fits, taken under the library's
    // lock: the fake's setters change its photos on the server's threads.
    fakeflickr::LibraryPhoto photoWhere(const std::function<bool(const fakeflickr::LibraryPhoto &)> &fits)
    {
        const auto lock = library->readLock();
        for (const auto &p : library->photos())
            if (fits(p))
                return p;
        // A fatal gtest assertion cannot be used in a function that returns a value, so the
        // failure is only recorded and the first photo handed back; the test then goes on with a
        // photo that does not fit.
        ADD_FAILURE() << "no such photo in the library";
        return library->photos().front();
    }
    fakeflickr::LibraryPhoto ownPhoto(bool isPublic = true)
    {
        return photoWhere([&](const auto &p) { return p.owner == kMe.toStdString() && p.isPublic == isPublic; });
    }

    // A one-page list reply holding the photos, as the list reads keep it.
    QString pageOf(const std::vector<const fakeflickr::LibraryPhoto *> &photos) const
    {
        // The first two lines stand where a reply has its XML declaration and its rsp line; the
        // third opens the list. Each photo then takes one line of its own, begun by a tab, in the
        // text form the fake library writes. Two photos give total="2".
        QString text = QStringLiteral("one\ntwo\n<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"%1\">\n")
                           .arg(photos.size());
        for (const auto *p : photos)
            text += u'\t' + QString::fromStdString(fakeflickr::PhotoLibrary::photoLine(*p, server.baseUrl())) + u'\n';
        return text + QStringLiteral("</photos>\n</rsp>");
    }
    std::shared_ptr<GRVflickrPhoto> recordOf(const fakeflickr::LibraryPhoto &p) const
    {
        // The client's own list parser builds the record, so it carries the fields and the element
        // text of one from a list read. If nothing was parsed the caller gets a null pointer,
        // because value(0) on an empty list yields an invalid variant.
        const QVariantList parsed = client->parsePhotoQuery(pageOf({&p}));
        return parsed.value(0).value<std::shared_ptr<GRVflickrPhoto>>();
    }

    std::optional<QString> cached(GRVCache cache, const QString &key)
    {
        return client->withCaches([&](GRVReplyCaches &c) { return c.lookup(cache, key); });
    }

    // The reply kept under `key` in the cache `field` of the settings file,
    // as the next start reads it.
    static QString keptInFile(const QString &field, const QString &key)
    {
        // The field name occurs twice on the path: settings, field, the same field again, then
        // key. A missing file or level turns into an empty map and finally an empty string, so a
        // caller can poll before the entry has been written.
        return platform::plist::readFile(platform::folders::defaultsFile())
            .value_or(QVariant())
            .toMap()
            .value(QStringLiteral("flickrSettings"))
            .toMap()
            .value(field)
            .toMap()
            .value(field)
            .toMap()
            .value(key)
            .toString();
    }

    // The comments the delegate heard last under "flickrCommentsForPhotoWithID".
    QList<std::shared_ptr<GRVflickrComment>> readComments(const QString &photoID)
    {
        // Results pile up in the delegate over a test, so the wait is for one more than before; a
        // fixed count would be met by an earlier read. A read answered from the cache reports in
        // the same way.
        const int before = delegate.resultsNamed(QStringLiteral("flickrCommentsForPhotoWithID")).size();
        client->flickrCommentsForPhotoWithID(photoID);
        EXPECT_TRUE(waitForOutcomes(QStringLiteral("flickrCommentsForPhotoWithID"), before + 1));
        return recordsOf<GRVflickrComment>(delegate.resultsNamed(QStringLiteral("flickrCommentsForPhotoWithID")).last().value);
    }

    std::shared_ptr<const fakeflickr::PhotoLibrary> library;
    std::shared_ptr<fakeflickr::PhotoDetails> details;
};

// Passed to a single call as its receiver, to tell what that call delivers there from what goes to
// the fixture's delegate. Confirmed edits arrive in edited; the errors of an edit are looked for
// in the fixture's delegate, not here.
class ReceiverDelegate : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<QVariant> edited;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value});
    }
    void flickrEditedPhoto(const QVariant &photo) override { edited.append(photo); }
};

} // namespace

// ---- comments -----------------------------------------------------------------

TEST_F(DetailsTest, APhotoAndTheCommentsReadForItGoTogether)
{
    // The photo holds its comments and each comment names its photo: once
    // the last outside holder lets go, both are freed.
    const auto &p = library->photos().at(8);
    auto photo = recordOf(p);
    client->flickrCommentsForPhoto(photo);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrCommentsForPhoto")));
    settle();
    std::weak_ptr<GRVflickrComment> comment;
    {
        // The inner block ends the life of the copied list, whose variants hold the comments
        // strongly. Left in the outer scope, it would keep the comment alive and the last check
        // would fail.
        const QVariantList comments = photo->comments();
        ASSERT_FALSE(comments.isEmpty());
        comment = comments.first().value<std::shared_ptr<GRVflickrComment>>();
        EXPECT_EQ(comment.lock()->ownerPhoto(), photo);
    }
    const std::weak_ptr<GRVflickrPhoto> watched = photo;
    delegate.results.clear(); // the reported result holds the photo too
    photo.reset();
    // (A worker that carried the reply may let go of its copy a moment later.)
    EXPECT_TRUE(waitFor([&] { return watched.expired(); }, 60000));
    // The icon fetches of the comments hold them until they end.
    ASSERT_TRUE(IconFetcher::shared().waitIdle(20000));
    testsupport::spin(30);
    EXPECT_TRUE(comment.expired());
}

TEST_F(DetailsTest, AnAddedCommentGoesByPostAndTheNextReadShowsItWithoutAsking)
{
    const auto &p = library->photos().at(0);
    const QString id = QString::fromStdString(p.id);
    // This read also leaves a reply in the comments cache, which the addition then extends.
    const int existing = readComments(id).size();
    const auto photo = recordOf(p);

    client->flickrAddComment(QStringLiteral("Splendid"), photo);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment")));
    ASSERT_TRUE(delegate.errorsNamed(QStringLiteral("flickrAddComment")).isEmpty());
    EXPECT_EQ(delegate.resultsNamed(QStringLiteral("flickrAddComment")).first().value.toList(),
              (QVariantList{QStringLiteral("Splendid"), true}));
    const auto sent = server.requestsFor("flickr.photos.comments.addComment");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].httpMethod, "POST");
    EXPECT_EQ(sent[0].param("comment_text"), "Splendid");
    EXPECT_EQ(sent[0].param("photo_id"), p.id);

    // Taken just before the second read: an unchanged count afterwards proves that the new comment
    // came from the extended cache entry.
    const size_t reads = countOf("flickr.photos.comments.getList");
    const auto comments = readComments(id);
    EXPECT_EQ(countOf("flickr.photos.comments.getList"), reads);
    ASSERT_EQ(comments.size(), existing + 1);
    EXPECT_EQ(comments.last()->content(), QStringLiteral("Splendid"));
    EXPECT_EQ(comments.last()->authorID(), kMe);
    // The comment's own address on the configured web host.
    EXPECT_EQ(comments.last()->permalink().toString(),
              QStringLiteral("http://127.0.0.1:%1/photos/%2/%3/#comment%4")
                  .arg(QString::number(server.port()), QString::fromStdString(p.owner), id,
                       comments.last()->commentID().section(u'-', -1)));
}

TEST_F(DetailsTest, MarkupInACommentReadsBackFromThePatchedCacheAsFromTheService)
{
    const auto &p = library->photos().at(1);
    const QString id = QString::fromStdString(p.id);
    readComments(id); // kept
    // The text closes its own element and opens a second one. Written unescaped into the cached
    // reply, it would read back as one more comment with the identifier 666; escaped, it stays one
    // comment.
    const QString typed = QStringLiteral("<b>bold</b> & \"quoted\" </comment><comment id=\"666\" author=\"x\">forged");
    client->flickrAddComment(typed, recordOf(p));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment")));

    const auto fromCache = readComments(id);
    // Emptying the cache makes the next read go to the service, whose answer is the measure for
    // the patched entry.
    client->emptyCommentsCache();
    const auto fromService = readComments(id);
    ASSERT_EQ(fromCache.size(), fromService.size());
    for (qsizetype i = 0; i < fromCache.size(); ++i) {
        EXPECT_EQ(fromCache[i]->content(), fromService[i]->content()) << i;
        EXPECT_EQ(fromCache[i]->commentID(), fromService[i]->commentID()) << i;
        EXPECT_EQ(fromCache[i]->authorID(), fromService[i]->authorID()) << i;
    }
    // The tags go and the text around them stays, which leaves: bold & "quoted" forged.
    EXPECT_EQ(fromService.last()->content(), GRVflickrComment::withoutMarkup(typed));
}

TEST_F(DetailsTest, TwoAdditionsToOnePhotoAtOnceBothLand)
{
    const auto &p = library->photos().at(2);
    const QString id = QString::fromStdString(p.id);
    readComments(id);
    const auto photo = recordOf(p);
    // Delaying both answers by 200 ms keeps the two additions under way together. Each one extends
    // the same kept reply; unless reading, inserting and storing happen as one step, the later
    // store would wipe out the earlier comment.
    server.injectFault("flickr.photos.comments.addComment", fakeflickr::Fault::delay(200), 2);
    client->flickrAddComment(QStringLiteral("first"), photo);
    client->flickrAddComment(QStringLiteral("second"), photo);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment"), 2));
    const QString text = cached(GRVCache::commentsDict, id).value_or(QString());
    EXPECT_TRUE(text.contains(QLatin1String(">first</comment>")));
    EXPECT_TRUE(text.contains(QLatin1String(">second</comment>")));
}

TEST_F(DetailsTest, CommentsReplyPatching)
{
    const QString line = QStringLiteral("<comment id=\"9\">x</comment>");
    // Never read: the six-line entry.
    EXPECT_EQ(GRVflickr::commentsReplyAddingComment(std::nullopt, QStringLiteral("77"), line),
              QStringLiteral("one\ntwo\n<comments photo_id=\"77\" />\n") + line + QStringLiteral("\n</comments>\n</rsp>"));
    // No comments yet: the fourth line, "</comments>" after it.
    EXPECT_EQ(GRVflickr::commentsReplyAddingComment(QStringLiteral("a\nb\n<comments photo_id=\"77\" />\n</rsp>\n"),
                                                    QStringLiteral("77"), line),
              QStringLiteral("a\nb\n<comments photo_id=\"77\" />\n") + line + QStringLiteral("\n</comments>\n</rsp>\n"));
    // After the existing comments.
    EXPECT_EQ(GRVflickr::commentsReplyAddingComment(
                  QStringLiteral("a\nb\n<comments>\n\t<comment id=\"1\">o</comment>\n</comments>\n</rsp>\n"),
                  QStringLiteral("77"), line),
              QStringLiteral("a\nb\n<comments>\n\t<comment id=\"1\">o</comment>\n") + line +
                  QStringLiteral("\n</comments>\n</rsp>\n"));
    // More than five lines and no closing line of its own: not patched.
    EXPECT_TRUE(GRVflickr::commentsReplyAddingComment(
                    QStringLiteral("a\nb\n<comments>\n<comment id=\"1\">o</comment>\n  </comments>\n</rsp>\n"),
                    QStringLiteral("77"), line)
                    .isNull());
}

TEST_F(DetailsTest, ACommentOnANeverReadPhotoMakesTheSixLineEntryAndAnUnpatchableOneIsDropped)
{
    const auto &p = library->photos().at(3);
    const QString id = QString::fromStdString(p.id);
    client->flickrAddComment(QStringLiteral("a & b"), recordOf(p));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment")));
    const QStringList lines = cached(GRVCache::commentsDict, id).value_or(QString()).split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("one"));
    EXPECT_EQ(lines[1], QStringLiteral("two"));
    EXPECT_EQ(lines[2], QStringLiteral("<comments photo_id=\"%1\" />").arg(id));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("<comment id=\"")));
    // Kept in the escaped form of a service reply: the reader decodes entities, so a plain
    // ampersand typed by the user goes in as an entity.
    EXPECT_TRUE(lines[3].endsWith(QLatin1String(">a &amp; b</comment>")));
    EXPECT_EQ(lines[4], QStringLiteral("</comments>"));
    EXPECT_EQ(lines[5], QStringLiteral("</rsp>"));

    // With a tab before it the end tag is not found and the reply cannot be extended. Keeping the
    // entry would hide the new comment from later reads; with the entry gone the next read has to
    // ask the service.
    const QString odd = QStringLiteral("1\n2\n<comments>\n<comment id=\"1\">o</comment>\n\t</comments>\n</rsp>\n");
    client->withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::commentsDict, id, odd); });
    client->flickrAddComment(QStringLiteral("again"), recordOf(p));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment"), 2));
    EXPECT_FALSE(cached(GRVCache::commentsDict, id).has_value());
}

TEST_F(DetailsTest, EditsWithoutAReplyReportUnknownErrorAndServiceErrorsTheirMessage)
{
    const auto &p = library->photos().at(4);
    const auto photo = recordOf(p);
    // One request gets no reply, so the client cannot know whether the comment arrived. It reports
    // an error and must not put the comment into the cache.
    server.injectFault("flickr.photos.comments.addComment", fakeflickr::Fault::drop(), 1);
    client->flickrAddComment(QStringLiteral("lost"), photo);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddComment")));
    EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrAddComment")).value(0).value.toString(),
              QStringLiteral("Unknown Error"));
    EXPECT_FALSE(cached(GRVCache::commentsDict, QString::fromStdString(p.id)).has_value());

    const auto note = GRVflickrPhotoNote::noteWithAuthor(QStringLiteral("me"), QRectF(), QString(), QStringLiteral("404"));
    client->flickrDeleteNote(note);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrDeleteNote")));
    EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrDeleteNote")).value(0).value.toString(),
              QStringLiteral("Note not found"));

    // The outcome is announced as flickrAddNote, not under the method's own name, and the wait has
    // to use that name.
    client->flickrAddNoteForPhoto(photo, 10, 20, 30.5, 40, QStringLiteral("a note"));
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrAddNote")));
    EXPECT_EQ(delegate.resultsNamed(QStringLiteral("flickrAddNote")).value(0).value.toList(), QVariantList{true});
    const auto notes = details->notesOf(p.id);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].w, "30.5");
    for (const auto &r : server.requests()) {
        const std::string method = r.param("method");
        // The capital C picks out edits such as addComment; the reading method has only a
        // lower-case "comments" in its name and is not held to POST.
        if (method.rfind("flickr.photos.notes", 0) == 0 || method.find("Comment") != std::string::npos) {
            EXPECT_EQ(r.httpMethod, "POST") << method;
        }
    }
}

// ---- information, EXIF, sizes ------------------------------------------------

TEST_F(DetailsTest, InformationKeepsTagsTheRawDictionaryDoesNotKnow)
{
    // The dictionary knows the display form of newyork only. Of the two tags set below, newyork
    // becomes New York, and harbour, which has no entry, stays as it is instead of being dropped.
    client->withCaches([](GRVReplyCaches &c) {
        c.rawTagsKeyedAfterCleanTags = QMap<QString, QString>{{QStringLiteral("newyork"), QStringLiteral("New York")}};
    });
    const auto photo = recordOf(photoWhere([](const auto &x) { return x.owner != kMe.toStdString() && !x.tags.empty(); }));
    photo->setTags({QStringLiteral("newyork"), QStringLiteral("harbour")});
    // Results go to the receiver given with the call and not to the fixture's delegate as well,
    // which the last line checks.
    ReceiverDelegate other;
    client->flickrInfoForPhoto(photo, &other);
    ASSERT_TRUE(waitFor([&] { return !other.results.isEmpty(); }, 20000));
    EXPECT_EQ(other.results[0].name, QStringLiteral("flickrInfoForPhoto"));
    EXPECT_EQ(photo->tags(), (QStringList{QStringLiteral("New York"), QStringLiteral("harbour")}));
    EXPECT_TRUE(photo->hasLoadedMoreInfo());
    EXPECT_TRUE(delegate.resultsNamed(QStringLiteral("flickrInfoForPhoto")).isEmpty());
}

TEST_F(DetailsTest, PermissionDeniedInAnyCaseIsKeptAndGivesTheMarker)
{
    const auto photo = recordOf(library->photos().at(5));
    // The fault serves a single request. If the second round asked again, it would meet the
    // ordinary service, so the same marker twice and one request in all show that the refusal was
    // kept and read back.
    server.injectFault("flickr.photos.getExif", fakeflickr::Fault::serviceError(2, "pErMiSsIoN DENIED"), 1);
    const QVariantMap marker{{QStringLiteral("sonOfAMother"), QStringLiteral("sonOfAMother")}};
    for (int n = 1; n <= 2; ++n) {
        client->flickrRetrieveEXIFInformationForPhoto(photo);
        ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveEXIFInformationForPhoto"), n));
        EXPECT_EQ(delegate.resultsNamed(QStringLiteral("flickrRetrieveEXIFInformationForPhoto")).value(n - 1).value.toList().value(0).toMap(),
                  marker);
    }
    EXPECT_EQ(countOf("flickr.photos.getExif"), 1u);
    EXPECT_TRUE(delegate.errors.isEmpty());

    // A readable photo: tag spaces of labels, clean before raw, quotes shown.
    const auto own = recordOf(ownPhoto());
    client->flickrRetrieveEXIFInformationForPhoto(own);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrRetrieveEXIFInformationForPhoto"), 3));
    const QVariantMap exif =
        delegate.resultsNamed(QStringLiteral("flickrRetrieveEXIFInformationForPhoto")).value(2).value.toList().value(0).toMap();
    EXPECT_EQ(exif.value(QStringLiteral("ExifIFD")).toMap().value(QStringLiteral("Aperture")).toString(), QStringLiteral("f/8.0"));
    EXPECT_EQ(exif.value(QStringLiteral("IFD0")).toMap().value(QStringLiteral("Make")).toString(), QStringLiteral("Glimmora"));
    // Values are decoded from entities, and an exif element without any value still gets its
    // label, with an empty string.
    EXPECT_EQ(GRVflickr::parsedExifInformation(QStringLiteral(
                  "<exif tagspace=\"A\" label=\"L\"><raw>&quot;q&quot;</raw></exif><exif tagspace=\"A\" label=\"M\"></exif>")),
              (QVariantMap{{QStringLiteral("A"), QVariantMap{{QStringLiteral("L"), QStringLiteral("\"q\"")},
                                                             {QStringLiteral("M"), QString()}}}}));
}

TEST_F(DetailsTest, SizesAreKeptAsTheirLinesAndAFailedRequestKeepsTheRecordsList)
{
    const auto &p = library->photos().at(6);
    const auto photo = recordOf(p);
    const QList<GRVSizeEntry> before = photo->imageURLs();
    ASSERT_FALSE(before.isEmpty());
    // With the flag cleared the record counts as not loaded and the request goes out. The sizes it
    // already has from the list read are the ones that must survive the refusal.
    photo->setImageURLsLoaded(false);
    server.injectFault("flickr.photos.getSizes", fakeflickr::Fault::serviceError(1, "Photo not found"), 1);
    client->flickrImageURLsForPhoto(photo);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrImageURLsForPhoto")));
    // A refusal ends as a normal result with the old list, not as an error, and leaves nothing in
    // the cache, so no failed answer is taken for the photo's sizes later.
    EXPECT_EQ(photo->imageURLs(), before);
    EXPECT_TRUE(delegate.errors.isEmpty());

    EXPECT_FALSE(cached(GRVCache::photoSizesDict, QString::fromStdString(p.id)).has_value());

    ReceiverDelegate other;
    client->flickrImageURLsForPhoto(recordOf(library->photos().at(7)), &other);
    // A bare record with nothing but its identifier has no sizes of its own, so this one must ask
    // the service.
    const auto fresh = GRVflickrPhoto::photoWithID(QString::fromStdString(library->photos().at(8).id), {}, {}, {}, {},
                                                   {}, QUrl(), true, false, false);
    client->flickrImageURLsForPhoto(fresh, &other);
    ASSERT_TRUE(waitFor([&] { return other.results.size() == 2; }, 20000));
    EXPECT_EQ(countOf("flickr.photos.getSizes"), 2u); // the first record already knew its original
    const QList<GRVSizeEntry> got = fresh->imageURLs();
    ASSERT_EQ(got.size(), 6);
    EXPECT_EQ(got.last().label, QStringLiteral("Original"));
    const QString lines = cached(GRVCache::photoSizesDict, fresh->photoID()).value_or(QString());
    // One line per size without a break at the end, so six sizes have five breaks; reading the
    // lines back gives the same list.
    EXPECT_EQ(lines.count(u'\n'), 5);
    EXPECT_EQ(GRVflickr::parsedSizeLines(lines), got);
}

// ---- metadata editing ---------------------------------------------------------

TEST_F(DetailsTest, OnlyTheChangedLicenceIsSent)
{
    const fakeflickr::LibraryPhoto p = ownPhoto(); // a copy: the edit changes the library's photo
    const auto photo = recordOf(p);
    ReceiverDelegate receiver;
    const QString tags = photo->tags().join(u',');
    // Title, description, tags and visibility are passed as the record and the photo already have
    // them; only the licence differs. Adding 1 modulo 11 stays within 0 to 10 and gives a
    // different value, with 10 wrapping to 0.
    client->flickrEditPhoto(photo, photo->title(), photo->picDescription(), tags, p.isPublic ? "1" : "0",
                            p.isFamily ? "1" : "0", p.isFriend ? "1" : "0", (p.license + 1) % 11, &receiver);
    ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
    settle();
    std::vector<std::string> sent;
    for (const auto &r : server.requests())
        if (r.path == "/services/rest")
            sent.push_back(r.param("method"));
    EXPECT_EQ(sent, std::vector<std::string>{"flickr.photos.licenses.setLicense"});
    EXPECT_EQ(details->photo(p.id)->license, (p.license + 1) % 11);
    EXPECT_EQ(photo->license(), (p.license + 1) % 11);
    EXPECT_TRUE(photo->stringRepresentation().contains(QStringLiteral("license=\"%1\"").arg((p.license + 1) % 11)));
}

TEST_F(DetailsTest, MakingAPrivatePhotoPublicTakesOverTheNewSecrets)
{
    // The reference binds to the returned copy, so p keeps the old visibility and the old secrets
    // after the edit has changed the library.
    const auto &p = ownPhoto(false);
    const auto photo = recordOf(p);
    const QString id = QString::fromStdString(p.id);
    const QString oldSecret = photo->actualSecret();
    const QString page = pageOf({&p, &library->photos().at(0)});
    ASSERT_TRUE(page.contains(QLatin1String("url_o=\"")));
    client->withCaches([&](GRVReplyCaches &c) {
        c.store(GRVCache::searchesDictionary, QStringLiteral("\"s\" \"100\" \"1\""), page);
        c.store(GRVCache::setCacheDict, QStringLiteral("\"set\" \"100\" \"1\""), page);
        c.storeNested(GRVCache::exploreDict, QStringLiteral("2026-01-01"), {{QStringLiteral("1"), page}});
    });

    ReceiverDelegate receiver;
    client->flickrEditPhoto(photo, photo->title(), photo->picDescription(), photo->tags().join(u','), "1", "0", "0",
                            photo->license(), &receiver);
    ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
    settle();
    const auto edited = details->photo(p.id);
    ASSERT_TRUE(edited->isPublic);
    const QString secret = QString::fromStdString(edited->secret);
    // The original's address is made with its own secret, not the photo's ordinary one, so making
    // the photo public must renew both the secret and this address in the kept lists.
    const QString originalURL = QStringLiteral("%1/farm%2/%3/%4_%5_o.jpg")
                                    .arg(QString::fromStdString(server.baseUrl()), QString::number(p.farm),
                                         QString::fromStdString(p.server), id, QString::fromStdString(edited->originalSecret));
    EXPECT_EQ(photo->actualSecret(), secret);
    for (GRVCache cache : {GRVCache::searchesDictionary, GRVCache::setCacheDict}) {
        const QString text = client->withCaches([&](GRVReplyCaches &c) { return c.dict(cache).first(); });
        // Cuts out the edited photo's element, from its identifier to the first self-closing end.
        // The page holds a second photo, and without the cut its attributes could satisfy the
        // checks.
        const QString element = text.mid(text.indexOf(QStringLiteral("<photo id=\"%1\"").arg(id)));
        const QString own = element.left(element.indexOf(QLatin1String("/>")));
        EXPECT_FALSE(own.contains(oldSecret)) << int(cache);
        EXPECT_TRUE(own.contains(QStringLiteral("secret=\"%1\"").arg(secret))) << int(cache);
        EXPECT_TRUE(own.contains(QStringLiteral("url_o=\"%1\"").arg(originalURL))) << int(cache);
        EXPECT_TRUE(own.contains(QLatin1String("ispublic=\"1\""))) << int(cache);
    }
    // The explore lists are emptied and not patched, unlike the two caches above.
    EXPECT_TRUE(client->withCaches([](GRVReplyCaches &c) { return c.allNested(GRVCache::exploreDict).isEmpty(); }));
    EXPECT_EQ(delegate.errors.size(), 0);
}

TEST_F(DetailsTest, ATitleWithAnAmpersandIsSentPlainAndWrittenEscaped)
{
    const auto &p = ownPhoto();
    const auto photo = recordOf(p);
    ReceiverDelegate receiver;
    client->flickrEditPhoto(photo, QStringLiteral("Fish & Chips"), QString(), QStringLiteral("a,b c"),
                            p.isPublic ? "1" : "0", p.isFamily ? "1" : "0", p.isFriend ? "1" : "0", p.license, &receiver);
    ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
    EXPECT_EQ(server.requestsFor("flickr.photos.setMeta").at(0).param("title"), "Fish & Chips");
    // Tags are typed with commas between them and sent with spaces, so a tag that holds a space is
    // put in quotes: a,b c goes out as a "b c". The service keeps the clean form bc, and that is
    // what the record's element lists.
    EXPECT_EQ(server.requestsFor("flickr.photos.setTags").at(0).param("tags"), "a \"b c\"");
    EXPECT_EQ(details->photo(p.id)->tags, (std::vector<std::string>{"a", "bc"}));
    // The element is XML text and needs the ampersand escaped; the record's title is the plain
    // text.
    EXPECT_TRUE(photo->stringRepresentation().contains(QLatin1String("title=\"Fish &amp; Chips\"")));
    EXPECT_TRUE(photo->stringRepresentation().contains(QLatin1String("tags=\"a bc\"")));
    EXPECT_EQ(photo->title(), QStringLiteral("Fish & Chips"));
    EXPECT_EQ(details->photo(p.id)->title, "Fish & Chips");
}

TEST_F(DetailsTest, ARefusedCallLeavesItsValuesAndTheSameEditSendsItAgain)
{
    const auto &p = ownPhoto();
    const auto photo = recordOf(p);
    const QString oldTitle = photo->title();
    const qint64 newLicense = (p.license + 1) % 11;
    QString page = pageOf({&p});
    client->withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::favoritesDict, QStringLiteral("\"\" \"100\" \"1\""), page); });
    // Only the title call is refused; the licence call of the same edit goes through. Each call
    // stands on its own, so the record and the kept list take over the new licence but keep the
    // old title.
    server.injectFault("flickr.photos.setMeta", fakeflickr::Fault::serviceError(99, "Title refused"), 1);
    ReceiverDelegate receiver;
    // Both rounds ask for the same title and licence. The record already has the new licence the
    // second time, so only setMeta goes out again, which gives two title calls and one licence
    // call in all.
    const auto edit = [&] {
        client->flickrEditPhoto(photo, QStringLiteral("New title"), photo->picDescription(), photo->tags().join(u','),
                                p.isPublic ? "1" : "0", p.isFamily ? "1" : "0", p.isFriend ? "1" : "0", newLicense,
                                &receiver);
    };
    edit();
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrEditPhoto")));
    settle();
    EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrEditPhoto")).value(0).value.toString(), QStringLiteral("Title refused"));
    EXPECT_TRUE(receiver.edited.isEmpty());
    EXPECT_EQ(photo->title(), oldTitle);
    EXPECT_EQ(photo->license(), newLicense);
    const QString kept = cached(GRVCache::favoritesDict, QStringLiteral("\"\" \"100\" \"1\"")).value_or(QString());
    EXPECT_FALSE(kept.contains(QLatin1String("New title")));
    EXPECT_TRUE(kept.contains(QStringLiteral("license=\"%1\"").arg(newLicense)));

    edit();
    ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
    EXPECT_EQ(server.requestsFor("flickr.photos.setMeta").size(), 2u);
    EXPECT_EQ(server.requestsFor("flickr.photos.licenses.setLicense").size(), 1u);
    EXPECT_EQ(photo->title(), QStringLiteral("New title"));
}

TEST_F(DetailsTest, PermissionsWithoutAReplyCountAsFailed)
{
    const auto &p = ownPhoto();
    const auto photo = recordOf(p);
    const QString element = photo->stringRepresentation();
    // A missing reply does not tell whether the service applied the change, so it counts as a
    // failure and the record keeps its flags and its element text as they were.
    server.injectFault("flickr.photos.setPerms", fakeflickr::Fault::drop(), 1);
    ReceiverDelegate receiver;
    client->flickrEditPhoto(photo, photo->title(), photo->picDescription(), photo->tags().join(u','), "0", "1", "0",
                            photo->license(), &receiver);
    ASSERT_TRUE(waitForOutcomes(QStringLiteral("flickrEditPhoto")));
    settle();
    EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrEditPhoto")).value(0).value.toString(), QStringLiteral("noresponse"));
    EXPECT_TRUE(receiver.edited.isEmpty());
    EXPECT_TRUE(photo->isPublic());
    EXPECT_FALSE(photo->isFamily());
    EXPECT_EQ(photo->stringRepresentation(), element);
}

TEST_F(DetailsTest, AConfirmedEditIsOnDiskAtOnceSoAStartAfterAKillShowsIt)
{
    const fakeflickr::LibraryPhoto p = ownPhoto();
    const auto photo = recordOf(p);
    const QString key = QStringLiteral("\"\" \"100\" \"1\"");
    // A whole reply, as the service sends it.
    QString page = pageOf({&p});
    page.replace(QLatin1String("one\ntwo\n"), QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"));
    client->withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::favoritesDict, key, page); });
    // An earlier save: the disk holds the kept list as it was before the edit.
    client->writeFlickrSettingsToUserDefaults();
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());

    ReceiverDelegate receiver;
    client->flickrEditPhoto(photo, QStringLiteral("Harbour at dusk"), photo->picDescription(),
                            QStringLiteral("dusk,harbour"), p.isPublic ? "1" : "0", p.isFamily ? "1" : "0",
                            p.isFriend ? "1" : "0", p.license, &receiver);
    ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
    settle();

    // Killed now, without the quit's save: the next start reads the file.
    const auto keptOnDisk = [&] { return keptInFile(QStringLiteral("favoritesDict"), key); };
    // The file is polled because the write may come shortly after the edit is reported. The test
    // itself asks for no save after the edit, so the new title can only get there through the
    // client's own writing.
    EXPECT_TRUE(waitFor([&] { return keptOnDisk().contains(QLatin1String("title=\"Harbour at dusk\"")); }, 20000))
        << keptOnDisk().toStdString();
    // The order imitates a restart: the workers finish first, the old client goes, the settings
    // held in memory are replaced by those on disk, and only then does a new client load them.
    ASSERT_TRUE(client->waitForWorkers(20000));
    client.reset();
    platform::UserDefaults::standard().reloadFromDisk();
    client = makeClient(&delegate, true);
    ASSERT_TRUE(client);
    const QString kept = cached(GRVCache::favoritesDict, key).value_or(QString());
    EXPECT_TRUE(kept.contains(QLatin1String("title=\"Harbour at dusk\""))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(QLatin1String("tags=\"dusk harbour\""))) << kept.toStdString();
}

// A new title replaces the old one in the kept lists whatever the old one
// holds that the service escapes: the element keeps the service's escaping,
// which the record's title does not tell.
TEST_F(DetailsTest, ANewTitleReplacesAnyOldOneInTheKeptLists)
{
    // A ready entity, a bare ampersand, quotes, angle brackets, an apostrophe and letters beyond
    // ASCII: for some of these the text in the element differs from the decoded title in the
    // record, so a search for the record's title would miss it.
    const char *const oldTitles[] = {
        "Tom &amp; Jerry", "The harbour & the light", "Say \"cheese\"", "Harbour <no. 3>", "Jerry's day",
        "Caf\xc3\xa9 n\xc2\xba 7",
    };
    const QString key = QStringLiteral("\"\" \"100\" \"1\"");
    for (const char *oldTitle : oldTitles) {
        SCOPED_TRACE(oldTitle);
        const std::string id = ownPhoto().id;
        // The fixture holds the library as const, so the cast is what allows a change made at the
        // service itself, past the client.
        std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit(
            [&](fakeflickr::PhotoLibrary &l) { l.photo(id)->title = oldTitle; });
        const fakeflickr::LibraryPhoto p = library->photoCopy(id).value(); // under the library's lock
        const auto photo = recordOf(p);
        client->withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::favoritesDict, key, pageOf({&p})); });
        const QString before = cached(GRVCache::favoritesDict, key).value_or(QString());

        ReceiverDelegate receiver;
        client->flickrEditPhoto(photo, QStringLiteral("A plain title"), photo->picDescription(),
                                photo->tags().join(u','), p.isPublic ? "1" : "0", p.isFamily ? "1" : "0",
                                p.isFriend ? "1" : "0", p.license, &receiver);
        ASSERT_TRUE(waitFor([&] { return !receiver.edited.isEmpty(); }, 20000));
        settle();
        const QString kept = cached(GRVCache::favoritesDict, key).value_or(QString());
        EXPECT_TRUE(kept.contains(QLatin1String("title=\"A plain title\""))) << kept.toStdString();
        // The same number of title attributes as before shows that the old one was replaced and
        // not joined by a second. Parsing the entry then shows that the element can still be read.
        EXPECT_EQ(kept.count(QLatin1String("title=\"")), before.count(QLatin1String("title=\"")));
        EXPECT_EQ(client->parsePhotoQuery(kept).value(0).value<std::shared_ptr<GRVflickrPhoto>>()->title(),
                  QStringLiteral("A plain title"));
    }
}

TEST_F(DetailsTest, AReplyFetchedAgainIsOnDiskSoonSoAStartAfterAKillShowsIt)
{
    // The user's own photos, read and saved: the disk holds the list.
    const auto searchOwnPhotos = [&] {
        client->flickrSearchForImagesWithText(QString(), QString(), QString(), QString(), kMe, QStringLiteral("3"),
                                              QStringLiteral("7"), QStringLiteral("100"), QStringLiteral("1"),
                                              QStringLiteral("9"), QStringLiteral("all"), QDateTime(), QDateTime(), 0,
                                              QString(), QString(), QString(), QString(), 1, false, false);
        EXPECT_TRUE(client->waitForWorkers(20000));
    };
    const auto keptSearches = [&] {
        return client->withCaches([](const GRVReplyCaches &c) { return c.dict(GRVCache::searchesDictionary); });
    };
    searchOwnPhotos();
    const QMap<QString, QString> before = keptSearches();
    ASSERT_FALSE(before.isEmpty());
    const QString key = before.firstKey();
    // Takes the identifier of the first photo in the reply; the space before id keeps longer
    // attribute names that end in id from matching.
    const std::string id = replytext::stringAfter(before.first(), u" id=\"").toStdString();
    ASSERT_FALSE(id.empty());
    client->writeFlickrSettingsToUserDefaults();
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());

    // Another program renames the photo at the service; Reload reads the
    // list again.
    std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit(
        [&](fakeflickr::PhotoLibrary &l) { l.photo(id)->title = "Renamed elsewhere"; });
    // The second search is the same as the first, so without this call it could be answered from
    // the kept list and miss the new title.
    client->askAgainForPhotoLists();
    searchOwnPhotos();
    ASSERT_TRUE(keptSearches().value(key).contains(QLatin1String("title=\"Renamed elsewhere\"")));

    // Killed a while later, without the quit's save: the next start reads
    // the file.
    const auto keptOnDisk = [&] { return keptInFile(QStringLiteral("searchesDictionary"), key); };
    // The test asks for no save after the second search, so the new title reaches the file only if
    // the client writes the changed reply on its own within the 20 seconds.
    EXPECT_TRUE(waitFor([&] { return keptOnDisk().contains(QLatin1String("title=\"Renamed elsewhere\"")); }, 20000))
        << keptOnDisk().toStdString();
    ASSERT_TRUE(client->waitForWorkers(20000));
    client.reset();
    platform::UserDefaults::standard().reloadFromDisk();
    client = makeClient(&delegate, true);
    ASSERT_TRUE(client);
    const QString kept = cached(GRVCache::searchesDictionary, key).value_or(QString());
    EXPECT_TRUE(kept.contains(QLatin1String("title=\"Renamed elsewhere\""))) << kept.toStdString();
}

TEST_F(DetailsTest, AGroupChangedInPartSendsTheRestAsTheServiceHoldsIt)
{
    // The record is older than the service: it shows the photo private and
    // with another description. The caller changes one value of a group the
    // service takes whole; the others go as the service holds them.
    struct Case {
        const char *name;
        // The visibility flags travel together in setPerms, and the title travels with the
        // description in setMeta, so changing one value means sending its whole group.
        bool changeFriends; // else the title
        // When false, the getInfo request gets no reply, and the client has no current values to
        // fill the rest of the group with.
        bool infoAnswered;
    };
    const Case cases[] = {
        {"friends only", true, true},
        {"title only", false, true},
        {"friends only, the photo's values unknown", true, false},
        {"title only, the photo's values unknown", false, false},
    };
    // A photo of its own for each case: public, not shown to friends,
    // described.
    std::vector<fakeflickr::LibraryPhoto> fitting;
    {
        // The lock goes at the end of this block, before the edits start: the fake's setters
        // change the photos on the server's threads and need their turn.
        const auto lock = library->readLock();
        for (const auto &x : library->photos())
            if (x.owner == kMe.toStdString() && x.isPublic && !x.isFriend && !x.description.empty())
                fitting.push_back(x);
    }
    ASSERT_GE(fitting.size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the case's index, so the third case takes the photo at 2. A
        // photo edited by an earlier case might no longer have the values the checks start from.
        const fakeflickr::LibraryPhoto p = fitting.at(size_t(&c - cases));
        ASSERT_FALSE(p.description.empty());
        fakeflickr::LibraryPhoto older = p;
        older.isPublic = false;
        older.description = "words from before";
        const auto photo = recordOf(older);
        // Requests add up over the cases, so each one compares with the counts at its own start.
        const size_t metaSent = countOf("flickr.photos.setMeta"), permsSent = countOf("flickr.photos.setPerms");
        if (!c.infoAnswered) {
            noKeptConnections();
            server.injectFault("flickr.photos.getInfo", fakeflickr::Fault::drop(), 1);
        }
        ReceiverDelegate receiver;
        const int errorsBefore = delegate.errorsNamed(QStringLiteral("flickrEditPhoto")).size();
        // The caller passes back the record's outdated 0 for public and its old description. Sent
        // as they stand, the friends case would make the public photo private and the title case
        // would overwrite the description. Both equal the record's values, so they count as
        // unchanged and the service's own values go out instead.
        client->flickrEditPhoto(photo, c.changeFriends ? photo->title() : QStringLiteral("New title"),
                                photo->picDescription(), photo->tags().join(u','), "0", "0",
                                c.changeFriends ? "1" : "0", photo->license(), &receiver);
        // Depending on the case the edit ends in a confirmation or an error, so either one stops
        // the wait.
        ASSERT_TRUE(waitFor([&] {
            return !receiver.edited.isEmpty()
                || delegate.errorsNamed(QStringLiteral("flickrEditPhoto")).size() > errorsBefore;
        }, 20000));
        settle();

        const auto now = details->photo(p.id);
        // Whatever happened, the service's public photo stays public and its
        // description is its own.
        EXPECT_TRUE(now->isPublic);
        EXPECT_EQ(now->description, p.description);
        // At most one of the two calls goes out: setMeta for the title, setPerms for friends, and
        // neither when getInfo went unanswered, since outdated values could undo what the service
        // holds.
        EXPECT_EQ(countOf("flickr.photos.setMeta"), metaSent + (c.infoAnswered && !c.changeFriends ? 1 : 0));
        EXPECT_EQ(countOf("flickr.photos.setPerms"), permsSent + (c.infoAnswered && c.changeFriends ? 1 : 0));
        if (c.infoAnswered) {
            EXPECT_EQ(receiver.edited.size(), 1);
            if (c.changeFriends) {
                EXPECT_TRUE(now->isFriend);
                // The record also takes over a value the caller did not change: it was private
                // before the edit and now shows the service's public.
                EXPECT_TRUE(photo->isPublic());
                EXPECT_TRUE(photo->stringRepresentation().contains(QLatin1String("ispublic=\"1\"")));
            } else {
                EXPECT_EQ(now->title, "New title");
                EXPECT_EQ(photo->picDescription(), QString::fromStdString(p.description));
            }
        } else {
            EXPECT_TRUE(receiver.edited.isEmpty());
            EXPECT_EQ(delegate.errorsNamed(QStringLiteral("flickrEditPhoto")).value(errorsBefore).value.toString(),
                      QStringLiteral("noresponse"));
            EXPECT_EQ(now->isFriend, p.isFriend);
            EXPECT_EQ(now->title, p.title);
            EXPECT_FALSE(photo->isPublic()); // the record keeps what it had
        }
    }
}
