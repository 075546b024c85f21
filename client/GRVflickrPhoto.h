#pragma once
// One photo or video of the photo service: identity, texts, dates, visibility,
// location, the list of picture sizes the service offers with their addresses,
// tags, notes and comments.
//
// Records are shared (std::shared_ptr) between the client's results, the views
// and the dialogs; they are made only through the factories. The reply parsers
// build them on worker threads and hand them to the main thread, and editing
// operations may change them on workers, so every field is read and written
// under the record's lock (flags and counts are atomic). The lock is held only
// for those short steps, never while calling out. A record made from a reply's
// values (photoWithFields) gets them all in its constructor, before anyone else
// can see it.
#include "client/GRVRecordSupport.h"
#include "platform/foundation/Trackable.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class GRVflickrPhoto;

// One picture size the service offers: its label ("Square", "Thumbnail",
// "Small", "Medium", "Large" or "Original"), width and height (decimal texts)
// and the picture's address. Any of the four may be absent (null), as when a
// reply line lacks the attribute; absent and empty differ, also for equality.
// The keys "label", "width", "height" and "url" name them for reads and writes
// by key; any other key names nothing.
struct GRVSizeEntry {
    QString label;
    QString width;
    QString height;
    QString url;

    GRVSizeEntry() = default;
    GRVSizeEntry(QString label, QString width, QString height, QString url)
        : label(std::move(label)), width(std::move(width)), height(std::move(height)), url(std::move(url))
    {
    }

    // Whether no value is present.
    bool isEmpty() const { return label.isNull() && width.isNull() && height.isNull() && url.isNull(); }
    // The value under `key`; null when absent or for another key.
    QString value(QStringView key) const;
    bool contains(QStringView key) const { return !value(key).isNull(); }
    // Sets the value under `key` (a null value removes it); another key is
    // ignored.
    void insert(QStringView key, const QString &value);

    friend bool operator==(const GRVSizeEntry &a, const GRVSizeEntry &b)
    {
        return same(a.label, b.label) && same(a.width, b.width) && same(a.height, b.height) && same(a.url, b.url);
    }
    friend bool operator!=(const GRVSizeEntry &a, const GRVSizeEntry &b) { return !(a == b); }

private:
    static bool same(const QString &a, const QString &b) { return a.isNull() == b.isNull() && a == b; }
};

// Receiver of a photo's picture callbacks, on the main thread. Every callback
// is optional (empty by default).
class GRVflickrPhotoDelegate : public virtual platform::Trackable {
public:
    using Photo = std::shared_ptr<GRVflickrPhoto>;

    virtual void photoDidLoadSquare(const Photo &) {}
    virtual void photoDidLoadThumb(const Photo &) {}
    virtual void photoDidLoadSmall(const Photo &) {}
    virtual void photoDidLoadMedium(const Photo &) {}
    virtual void photoDidLoadLarge(const Photo &) {}
    virtual void photoDidLoadOriginal(const Photo &) {}
    virtual void photoDidLoadVideo(const Photo &) {}

    // Bytes received so far of the expected total.
    virtual void photoUpdatedLoadingSquareOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingThumbnailOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingSmallOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingMediumOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingLargeOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingOriginalOfTotalBytes(const Photo &, qint64, qint64) {}
    virtual void photoUpdatedLoadingVideoOfTotalBytes(const Photo &, qint64, qint64) {}

    // A picture or movie download failed; sizeWord is "orig", "large" or
    // "medium". `kind` names the failure: a kind of the HTTP layer
    // (platform::net::failureKind: "connection" when no connection could be
    // made, "timeout", "status" for a reply with an error status, ...) or
    // pictureContentFailure() when what came is no picture.
    virtual void grvflickrPhotoEncounteredErrorLoadingImage(const Photo &, const QString & /*kind*/,
                                                            const QString & /*sizeWord*/)
    {
    }
};

class GRVflickrPhoto : public std::enable_shared_from_this<GRVflickrPhoto> {
public:
    enum class Size { Square, Thumbnail, Small, Medium, Large, Original };
    static constexpr int kSizeCount = 6;

    // The secret of a record made locally for a photo just uploaded, whose
    // medium picture the upload list has put into the picture cache.
    static const QString &temporarySecret();

    // The owner and title are stored with their entities decoded twice; a null
    // owner or title stays null.
    static std::shared_ptr<GRVflickrPhoto> photoWithID(const QString &photoID, const QString &owner,
                                                       const QString &secret, const QString &server,
                                                       const QString &farm, const QString &title,
                                                       const QUrl &website, bool isPublic, bool isFriend,
                                                       bool isFamily);

    // A value that a record made by the list parser reads from its source
    // text (see Fields): absent, one of the fixed pixel texts "0", "75", "100"
    // and "240", or the text at a place in the source.
    // The places of the size list's values in a compact element: the six
    // addresses, then the original's, large and medium heights and widths.
    static constexpr int kSizeValueCount = 12;
    using SizePlaces = std::array<quint16, kSizeValueCount>;

    struct SourceValue {
        enum Kind : quint8 { Absent, Zero, Px75, Px100, Px240, InSource };
        quint32 at = 0;
        quint32 size : 24 = 0;
        quint32 kind : 8 = Absent;
    };

    // Everything a photo-list reply tells of one photo, for making its record
    // in one step. The owner, title and description are taken as in the reply
    // (the record decodes their entities twice, as photoWithID and
    // setPicDescription do); the size list marks the list as loaded and gives
    // availableSizes() its labels, as setImageURLs does.
    //
    // The list parser gives the record a compact form for an element whose
    // text has no tabs and goes exactly into UTF-8 (most do): `source` holds
    // it in UTF-8 (`sourceIsAscii` when all of it is ASCII) and `element`
    // shares it, places in it count its bytes, imageURLs is left empty (the record reads the size
    // list from the source again when asked for it, and keeps only its labels,
    // `sizeLabels`: the count in the low three bits, then three bits for each
    // label's Size, in list order), and the values
    // marked below may be places in the source instead of texts (a title or
    // description only when it holds no entities, tags only as the reply gives
    // them). With `idInSource` set, `website` holds only the web page's prefix,
    // followed by `websiteOwner`, "/" and the identifier. The record reads
    // those values from the source when asked for, so it holds the element's
    // text once instead of again in pieces.
    struct Fields {
        QString photoID, owner, secret, server, farm, title;
        QString website; // the web page's address as text
        bool isPublic = false, isFriend = false, isFamily = false;
        bool canBeDownloaded = false, isOwnedByUser = false, hasLoadedMoreInfo = false;
        QString ownerID, latitude, longitude, media, description;
        QDateTime dateTaken, datePosted;
        quint64 views = 999999;
        qint64 license = 0;
        QStringList tags;
        QList<GRVSizeEntry> imageURLs;
        GRVCompactText element; // what stringRepresentation() gives
        QByteArray source;      // not null: the compact form below is used
        bool sourceIsAscii = false;
        quint32 sizeLabels = 0;
        SourceValue titleInSource, descriptionInSource; // used when InSource
        SourceValue idInSource, latitudeInSource, longitudeInSource, tagsInSource;
        QString websiteOwner;
        // With `sizePlacesKept`, where the size list's values start in the
        // source (places plus one; 0 for a value the element lacks), so the
        // record makes the list from them without reading the element again.
        bool sizePlacesKept = false;
        SizePlaces sizePlaces{};
    };
    static std::shared_ptr<GRVflickrPhoto> photoWithFields(Fields &&fields);

    // The record of a photo just uploaded: the uploaded identifier, the
    // signed-in user's name as owner and identifier as ownerID, the temporary
    // secret, no server, farm, title or web page, every visibility flag false,
    // and one size entry "Medium" of 500 by 500 without address.
    static std::shared_ptr<GRVflickrPhoto> justUploadedPhoto(const QString &photoID, const QString &username,
                                                             const QString &nsid);
    // The picture-cache file name under which the upload list stores the
    // medium picture of a just-uploaded photo ("<id>_temporarySecret_medium.jpg");
    // empty when the identifier cannot be part of a file name.
    static QString justUploadedMediumFileName(const QString &photoID);
    // The side of the square that a just-uploaded photo's medium size is.
    static constexpr int kJustUploadedMediumSide = 500;
    // Puts the medium picture of a just-uploaded photo into the picture cache
    // under that name: a picture file within the medium size copied unchanged,
    // a larger one as a JPEG fitted into it (turned as its EXIF says), a movie
    // as a movie icon in JPEG (quality 100). False when the identifier or the
    // file is unusable or the cache cannot be written. `sentName`, when
    // given, is the name the file was sent as (it is read through another,
    // such as its open descriptor's): its extension tells the file's kind
    // without a look at its bytes.
    static bool stageJustUploadedMedium(const QString &photoID, const QString &sourcePath,
                                        const QString &sentName = QString());

    // "Square", "Thumbnail", "Small", "Medium", "Large" or "Original".
    static QString label(Size size);

    ~GRVflickrPhoto();
    GRVflickrPhoto(const GRVflickrPhoto &) = delete;
    GRVflickrPhoto &operator=(const GRVflickrPhoto &) = delete;

    // Identity (secret, server, farm, owner and web page never change).
    QString photoID() const;
    void setPhotoID(const QString &photoID);
    QString owner() const { return m_owner; }
    QString secret() const { return m_secret; }
    QString server() const { return m_server; }
    QString farm() const { return m_farm; }
    QUrl photowebsite() const;
    QString ownerID() const;
    void setOwnerID(const QString &ownerID);
    // The secret as the service last reported it; starts as a copy of secret().
    QString actualSecret() const;
    void setActualSecret(const QString &actualSecret);

    // Texts. setTitle stores its argument as it is; setPicDescription decodes
    // entities twice (null clears).
    QString title() const;
    void setTitle(const QString &title);
    QString picDescription() const;
    void setPicDescription(const QString &description);
    QString media() const; // "video" marks a movie
    void setMedia(const QString &media);
    // The raw text of the reply element the record was parsed from.
    QString stringRepresentation() const;
    void setStringRepresentation(const QString &text);
    QString latitude() const;
    void setLatitude(const QString &latitude);
    QString longitude() const;
    void setLongitude(const QString &longitude);
    // Latitude and longitude read and set together. replaceLocation sets the
    // replacement only while the record still holds `expected` (so undoing a
    // refused edit never undoes a later one), and says whether it did.
    using Location = std::pair<QString, QString>; // latitude, longitude
    Location location() const;
    void setLocation(const Location &location);
    bool replaceLocation(const Location &expected, const Location &replacement);

    // Dates (invalid: not set).
    QDateTime datePosted() const;
    void setDatePosted(const QDateTime &date);
    QDateTime dateTaken() const;
    void setDateTaken(const QDateTime &date);
    QDateTime dateUpdated() const;
    void setDateUpdated(const QDateTime &date);

    // Lists. An empty list read back may also mean "never set".
    QStringList tags() const;
    void setTags(const QStringList &tags);
    QVariantList notes() const;
    void setNotes(const QVariantList &notes);
    QVariantList comments() const;
    void setComments(const QVariantList &comments); // a different list also sets commentsLoaded

    // Flags and counts.
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool value) { m_isPublic = value; }
    bool isFriend() const { return m_isFriend; }
    void setIsFriend(bool value) { m_isFriend = value; }
    bool isFamily() const { return m_isFamily; }
    void setIsFamily(bool value) { m_isFamily = value; }
    bool canBeDownloaded() const { return m_canBeDownloaded; }
    void setCanBeDownloaded(bool value) { m_canBeDownloaded = value; }
    bool hasLoadedMoreInfo() const { return m_hasLoadedMoreInfo; }
    void setHasLoadedMoreInfo(bool value) { m_hasLoadedMoreInfo = value; }
    bool imageURLsLoaded() const { return m_imageURLsLoaded; }
    void setImageURLsLoaded(bool value) { m_imageURLsLoaded = value; }
    bool commentsLoaded() const { return m_commentsLoaded; }
    void setCommentsLoaded(bool value) { m_commentsLoaded = value; }
    bool canComment() const { return m_canComment; }
    void setCanComment(bool value) { m_canComment = value; }
    bool isOwnedByUser() const { return m_isOwnedByUser; }
    void setIsOwnedByUser(bool value) { m_isOwnedByUser = value; }
    quint64 views() const { return m_views; } // 999999 until set
    void setViews(quint64 views) { m_views = views; }
    qint64 license() const { return m_license; }
    void setLicense(qint64 license) { m_license = license; }

    // The receiver of the picture callbacks; not owned.
    GRVflickrPhotoDelegate *delegate() const;
    void setDelegate(GRVflickrPhotoDelegate *delegate);

    // The picture sizes the service offers. A different list marks the list as
    // loaded and rebuilds availableSizes() from its labels, in list order.
    QList<GRVSizeEntry> imageURLs() const;
    void setImageURLs(const QList<GRVSizeEntry> &imageURLs);
    // The labels of the sizes the record knows of, run together
    // ("SquareThumbnailMedium").
    QString availableSizes() const;

    // Size tests: whether availableSizes() names the size, ignoring case (a
    // label that merely contains the word counts). hasMedium() is also true
    // for a just-uploaded photo.
    bool hasSize(Size size) const;
    bool hasSquare() const { return hasSize(Size::Square); }
    bool hasThumbnail() const { return hasSize(Size::Thumbnail); }
    bool hasSmall() const { return hasSize(Size::Small); }
    bool hasMedium() const { return hasSize(Size::Medium); }
    bool hasLarge() const { return hasSize(Size::Large); }
    bool hasOriginal() const { return hasSize(Size::Original); }

    // Width and height of the first size entry labelled exactly as the size,
    // or 0 by 0 when there is none.
    QSizeF pixelSize(Size size) const;
    QSizeF squareSize() const { return pixelSize(Size::Square); }
    QSizeF thumbnailSize() const { return pixelSize(Size::Thumbnail); }
    QSizeF smallSize() const { return pixelSize(Size::Small); }
    QSizeF mediumSize() const { return pixelSize(Size::Medium); }
    QSizeF largeSize() const { return pixelSize(Size::Large); }
    QSizeF originalSize() const { return pixelSize(Size::Original); }

    // Pictures held in memory (normally none: loads leave them on disk).
    // Setting a different picture appends the size's label to availableSizes()
    // and marks the size as tried.
    QImage image(Size size) const;
    void setImage(Size size, const QImage &picture);
    QImage squareImage() const { return image(Size::Square); }
    QImage thumbnailImage() const { return image(Size::Thumbnail); }
    QImage smallImage() const { return image(Size::Small); }
    QImage mediumImage() const { return image(Size::Medium); }
    QImage largeImage() const { return image(Size::Large); }
    QImage originalImage() const { return image(Size::Original); }
    void setSquareImage(const QImage &picture) { setImage(Size::Square, picture); }
    void setThumbnailImage(const QImage &picture) { setImage(Size::Thumbnail, picture); }
    void setSmallImage(const QImage &picture) { setImage(Size::Small, picture); }
    void setMediumImage(const QImage &picture) { setImage(Size::Medium, picture); }
    void setLargeImage(const QImage &picture) { setImage(Size::Large, picture); }
    void setOriginalImage(const QImage &picture) { setImage(Size::Original, picture); }

    // Whether a size has been loaded, found in the cache or set; a size is
    // never downloaded twice.
    bool tried(Size size) const
    {
        if (isProbedSize(size))
            ensureProbed();
        return m_tried[index(size)];
    }
    bool triedSquare() const { return tried(Size::Square); }
    bool triedThumb() const { return tried(Size::Thumbnail); }
    bool triedSmall() const { return tried(Size::Small); }
    bool triedMedium() const { return tried(Size::Medium); }
    bool triedLarge() const { return tried(Size::Large); }
    bool triedOrig() const { return tried(Size::Original); }

    // ---- Picture loading and the disk cache (GRVflickrPhotoPictures.cpp)
    //
    // Each size has a file in the picture cache, named from the identifier and
    // the secret. Loads look there first; on a miss they download the picture
    // on a worker (into a private download folder beside the cache), prepare
    // it there (play badge for videos, fitting to the screen, encoding) and
    // store it with a rename on the main thread, then tell the delegate. Loads
    // run on the main thread: called elsewhere, they are handed to it. While a
    // download runs its record stays alive.

    // The full cache path of each file, whether or not it exists; empty when
    // the identifier or the secret cannot be part of a file name.
    QString cachePath(Size size) const;
    QString squarePath() const { return cachePath(Size::Square); }
    QString thumbnailPath() const { return cachePath(Size::Thumbnail); }
    QString smallPath() const { return cachePath(Size::Small); }
    QString mediumPath() const { return cachePath(Size::Medium); }
    QString largePath() const { return cachePath(Size::Large); }
    QString originalPath() const { return cachePath(Size::Original); }
    QString moviePath() const;
    // The companion ("<id>_<secret>_medium.plist" ...) of a medium, large or
    // original file; empty for the other sizes.
    QString companionPath(Size size) const;
    QString movieCompanionPath() const;
    // The extension of the original-size file: that of the "Original" entry's
    // address when it is exactly "png", "jpg", "jpeg" or "gif", else "tiff".
    QString originalPathExtension() const;

    // What a load did: nothing (the size is not offered, was tried already,
    // or another large download runs), reported the picture at once, started
    // a download that reports later, or was handed to the main thread.
    enum class LoadStart { Nothing, Reported, Downloading, Handed };
    LoadStart load(Size size);
    // The size's file in the picture cache, when it does not read as a whole
    // picture (grvpictures::isWholePictureFile), is removed with its companion
    // and the size may be loaded again; true when it was. `whole`, when
    // given, tells whether a whole picture is there. Main thread.
    bool dropDamagedCachedPicture(Size size, bool *whole = nullptr);
    void squareThread() { load(Size::Square); }
    void thumbnailThread() { load(Size::Thumbnail); }
    void smallThread() { load(Size::Small); }
    void mediumThread() { load(Size::Medium); }
    void largeThread() { load(Size::Large); }
    void originalThread() { load(Size::Original); }
    void squareImageThreaded() { load(Size::Square); }
    void thumbnailImageThreaded() { load(Size::Thumbnail); }
    void smallImageThreaded() { load(Size::Small); }
    void mediumImageThreaded() { load(Size::Medium); }
    void largeImageThreaded() { load(Size::Large); }
    void originalImageThreaded() { load(Size::Original); }
    // Loads the movie of a video (media "video") from the service's web host.
    LoadStart loadMovie();

    // The state of the running medium, large, original or movie download
    // (main thread): whether one runs, whether it is the movie, and its bytes
    // received and expected (-1 when the server gives no length).
    bool isDownloadingLargeSize() const;
    bool isLoadingVideo() const;
    qint64 progressValue() const;
    qint64 originalLength() const;
    // The failure kind of a download that came whole but is no picture.
    static QString pictureContentFailure();

    // The screen that medium, large and original pictures are fitted to, and
    // the screens the size choice looks at (GenerallyAccessible) come from the
    // screen provider there.

    // Stops every picture download of the process and waits for them (the
    // application calls it when it quits). Until allowPictureDownloads(), a
    // download asked for fails at once as cancelled, so none outlives the stop.
    static void stopPictureDownloads();
    static void allowPictureDownloads();
    // Waits until no picture download runs; on the main thread the calls the
    // downloads hand to it keep running meanwhile.
    static bool waitForPictureDownloads(int timeoutMs = -1);

    // Writes the companion property list at `path` (one key, "creationDate",
    // the time of writing), as the picture loads store it beside a file they
    // put into the cache; nothing for an empty path. Any thread.
    void writeCompanion(const QString &path) const;

    struct PictureDownload; // one download with what it is for

private:
    struct Made { explicit Made() = default; }; // only the factories make records

    // Looks once, on first use, for files stored earlier: an original, large
    // or medium file marks its size as tried; a movie file makes an unset
    // media "video". Deferred so that making a reply's records costs no file
    // look-ups.
    void ensureProbed() const;
    // The sizes whose files that look marks as tried (the others need no look).
    static constexpr bool isProbedSize(Size size)
    {
        return size == Size::Original || size == Size::Large || size == Size::Medium;
    }
    void probePictureCache();
    LoadStart loadSmallSize(Size size);
    LoadStart loadLargeSize(Size size);
    void startDownload(const std::shared_ptr<PictureDownload> &download);
    // The download events, on the main thread, in order.
    void downloadDidBegin(const std::shared_ptr<PictureDownload> &download);
    void downloadDidReceiveResponse(const std::shared_ptr<PictureDownload> &download, qint64 expectedLength);
    void downloadDidReceiveDataOfLength(const std::shared_ptr<PictureDownload> &download, qint64 length);
    // `kind` as the delegate hears it; `error` says more, for the log.
    void downloadDidFail(const std::shared_ptr<PictureDownload> &download, const QString &kind,
                         const QString &error);
    void downloadDidFinish(const std::shared_ptr<PictureDownload> &download);
    void sendProgress(const std::shared_ptr<PictureDownload> &download);
    void sendDidLoad(Size size);

    struct PictureLoading; // the main thread's loading state, made with the first load
    struct PictureLoadingDeleter {
        void operator()(PictureLoading *loading) const;
    };

public:
    GRVflickrPhoto(Made, const QString &photoID, const QString &owner, const QString &secret, const QString &server,
                   const QString &farm, const QString &title, const QUrl &website, bool isPublic, bool isFriend,
                   bool isFamily);
    GRVflickrPhoto(Made, Fields &&fields);

private:
    static constexpr int index(Size size) { return int(size); }

    const QString m_owner;
    const QString m_secret;
    const QString m_server;
    const QString m_farm;
    // The web page, given as an address or, by the list parser, as its text
    // (the address is then made when asked for: few records are ever opened).
    const QUrl m_photowebsite;
    const QString m_photowebsiteText;
    const QString m_websiteOwner; // with m_websiteID: the text is prefix, owner, "/" and identifier
    const SourceValue m_websiteID;

    // Under the lock: the size list and its labels run together, whether held
    // or read from the source, and the value of a place in the source.
    QList<GRVSizeEntry> sizesLocked() const;
    // Whether the list has an entry labelled as the size, with the first such
    // entry's width, height and address (as placedSize gives them for a list
    // read from the source; decoded by the caller).
    struct SizeTexts {
        bool found = false;
        bool utf8 = false; // the views hold UTF-8 bytes of the source, else `held`
        std::array<QByteArrayView, 3> bytes{};
        GRVSizeEntry held;
    };
    SizeTexts sizeLocked(Size size) const;
    QString availableSizesLocked() const;
    QString sourceText(const SourceValue &value) const;
    // The size list the list parser makes of a photo element
    // (GRVflickrParsers.cpp).
    static QList<GRVSizeEntry> sizesOfElement(QStringView element);
    // The same list made from the places the parser kept in the source, and
    // the first entry of it labelled as `size`, as the UTF-8 bytes of its
    // width, height and address in the source (null views when absent); false
    // when no entry is labelled so.
    static QList<GRVSizeEntry> sizesOfPlaces(const QByteArray &source, bool ascii, const SizePlaces &places);
    static bool placedSize(const QByteArray &source, const SizePlaces &places, Size size,
                           std::array<QByteArrayView, 3> &values);

    mutable std::mutex m_lock; // guards every field below that is not atomic
    QString m_photoID; // unless m_photoIDInSource
    QString m_heldTitle;       // unless m_titleInSource
    QString m_heldDescription; // unless m_descriptionInSource
    QString m_ownerID;
    QString m_actualSecret;
    // The size list: held, or read from m_source while m_sizesInSource (from
    // the places in m_sizePlaces when m_sizePlacesKept, else from the element
    // once and then held). The labels run together are held unless
    // m_availableFromSizes (made from m_sizeLabels, as Fields::sizeLabels).
    mutable QList<GRVSizeEntry> m_heldSizes;
    mutable QString m_originalExtension;     // of the list held; null until worked out
    quint32 m_sizesVersion = 0;              // counts the lists set
    QString m_heldAvailableSizes;
    quint32 m_sizeLabels = 0;
    QByteArray m_source; // the parsed element's text in UTF-8, which places refer to
    SourceValue m_titleInSource;
    SourceValue m_descriptionInSource;
    SourceValue m_photoIDInSource;
    SourceValue m_latitudeInSource;
    SourceValue m_longitudeInSource;
    SourceValue m_tagsInSource; // the tags, split at blanks
    mutable bool m_sizesInSource = false; // cleared once a list is set or held
    bool m_sizePlacesKept = false;        // m_sizePlaces holds the list's places
    SizePlaces m_sizePlaces{};
    bool m_sourceIsAscii = false;
    bool m_availableFromSizes = false;
    std::unique_ptr<std::array<QImage, kSizeCount>> m_images; // made with the first picture
    QDateTime m_datePosted;
    QDateTime m_dateTaken;
    QDateTime m_dateUpdated;
    QString m_media;
    GRVCompactText m_stringRepresentation; // read back only by edits that patch cached replies
    QString m_latitude;  // unless m_latitudeInSource
    QString m_longitude; // unless m_longitudeInSource
    std::optional<QVariantList> m_notes;
    std::optional<QVariantList> m_comments;
    std::optional<QStringList> m_tags;
    platform::WeakRef<GRVflickrPhotoDelegate> m_delegate;

    std::atomic<bool> m_isPublic;
    std::atomic<bool> m_isFriend;
    std::atomic<bool> m_isFamily;
    std::atomic<bool> m_canBeDownloaded{false};
    std::atomic<bool> m_hasLoadedMoreInfo{false};
    std::atomic<bool> m_imageURLsLoaded{false};
    std::atomic<bool> m_commentsLoaded{false};
    std::atomic<bool> m_canComment{true};
    std::atomic<bool> m_isOwnedByUser{false};
    std::atomic<quint64> m_views{999999};
    std::atomic<qint64> m_license{0};
    std::array<std::atomic<bool>, kSizeCount> m_tried{};

    // Picture loading (GRVflickrPhotoPictures.cpp).
    mutable std::once_flag m_probed;
    std::unique_ptr<PictureLoading, PictureLoadingDeleter> m_loading; // main thread only
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrPhoto>)
