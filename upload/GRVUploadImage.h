#pragma once
// One entry of the upload list: a file on disk (photo or movie) or a picture
// held in memory, with everything sent with it and what the upload run learns
// about it. Made with the user's upload defaults, then what the picture's own
// properties say (headline, caption, keywords, date taken), read when first
// asked for. Main thread only.
#include "upload/QueuedFileCheck.h"

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class GRVUploadImage {
public:
    // A path string (a file record) or a QImage (an in-memory record); any
    // other value gives a record with the defaults only.
    static std::shared_ptr<GRVUploadImage> initWithImage(const QVariant &imageOrPath, const QString &title);

    QImage image() const { return m_image; }
    // The program's own copy of a picture held in memory, which the upload
    // list's file names instead of the picture: named when the record first
    // joins the list's file and written once. Empty for a file record, and
    // again after the picture is replaced.
    QString pictureFile() const { return m_pictureFile; }
    void setPictureFile(const QString &path) { m_pictureFile = path; ++m_revision; }
    QString uti() const { readProperties(); return m_uti; }
    QString filePath() const { return m_filePath; }
    QString originalPath() const { return m_originalPath; }
    bool isFilePath() const { return m_isFilePath; }
    QString title() const { readProperties(); return m_title; }
    QString ourDescription() const { readProperties(); return m_ourDescription; }
    QString tags() const { readProperties(); return m_tags; }
    qint64 hidesFromSearches() const { return m_hidesFromSearches; }
    qint64 isPublic() const { return m_isPublic; }
    qint64 isFamily() const { return m_isFamily; }
    qint64 isFriend() const { return m_isFriend; }
    qint64 contentType() const { return m_contentType; }
    qint64 safetyLevel() const { return m_safetyLevel; }
    qint64 imageVersion() const { return m_imageVersion; }
    bool wasUploaded() const { return m_wasUploaded; }
    QVariantMap exifData() const { readProperties(); return m_exifData; }
    QString uploadedID() const { return m_uploadedID; }
    QString license() const { return m_license; }
    QString dateTaken() const { readProperties(); return m_dateTaken; }
    bool exifWasEdited() const { readProperties(); return m_exifWasEdited; }
    QDateTime postedDate() const { return m_postedDate; }
    QDateTime takenDate() const { readProperties(); return m_takenDate; }
    QDateTime comparePostedDate() const { return m_comparePostedDate; }
    QDateTime compareTakenDate() const { readProperties(); return m_compareTakenDate; }
    // The date taken the photo will have on the service: the one set here
    // (it is sent), else the one the picture's properties give (the service
    // reads it from the file); null when neither, for the service then takes
    // the upload time - not the file's time, which takenDate holds meanwhile.
    QDateTime takenDateAsUploaded() const;
    bool locationWrittenToFile() const { return m_locationWrittenToFile; }
    bool canBeDownloaded() const { return false; }

    // How far the record's upload got, kept with the upload list so that a
    // relaunch neither sends a stored photo again nor forgets an unsent one.
    // The service took the file and named its ticket, not yet resolved.
    QString uploadTicket() const { return m_uploadTicket; }
    void setUploadTicket(const QString &ticket) { m_uploadTicket = ticket; ++m_revision; }
    // The service did not take the file (its ticket failed): it stays to be sent again.
    bool uploadFailed() const { return m_uploadFailed; }
    void setUploadFailed(bool failed) { m_uploadFailed = failed; ++m_revision; }
    // What the last look at its file found (when the list was read again,
    // when a run prepared it): a file gone or changed is marked, not sent,
    // and the record stays. Not kept with the list: the file is looked at
    // again each time.
    upload::QueuedFileState fileState() const { return m_fileState; }
    void setFileState(upload::QueuedFileState state) { m_fileState = state; ++m_revision; }
    // The identity of the file as it was queued, or as the page last wrote
    // it (the image editor): what a run sends and a start finds under the
    // name must still be that file. Kept with the list; not known for a
    // record of a list older than that, which takes the identity its file
    // has when it is next checked.
    platform::files::FileIdentity fileIdentity() const { return m_fileIdentity; }
    void setFileIdentity(const platform::files::FileIdentity &identity) { m_fileIdentity = identity; ++m_revision; }
    // Takes the identity of the file under its name now (a stat).
    void noteFileIdentity() { m_fileIdentity = platform::files::identityOfPath(m_filePath); ++m_revision; }
    // An attempt to send the file began at this time and no answer of the
    // service settled it (none came yet, or none usable): the photo may have
    // arrived. Null when no attempt is in doubt.
    QDateTime mayHaveArrivedSince() const { return m_mayHaveArrivedSince; }
    // The title it was sent with then (the record's may have been edited since).
    QString mayHaveArrivedTitle() const { return m_mayHaveArrivedTitle; }
    void setMayHaveArrivedSince(const QDateTime &since, const QString &sentTitle = QString())
    {
        ++m_revision;
        m_mayHaveArrivedSince = since;
        m_mayHaveArrivedTitle = since.isValid() ? sentTitle : QString();
        if (!since.isValid()) {
            m_mayHaveArrivedUntil = {};
            m_sentOriginal = {};
        }
    }
    // When the attempt in doubt ended (its error came); null when the
    // program ended during it.
    QDateTime mayHaveArrivedUntil() const { return m_mayHaveArrivedUntil; }
    void setMayHaveArrivedUntil(const QDateTime &until) { m_mayHaveArrivedUntil = until; ++m_revision; }
    // What the service tells of the original the attempt sent: its format
    // ("jpg", "png", ...), its pixel size and the date taken its EXIF gives
    // ("yyyy-MM-dd HH:mm:ss", empty without one). Empty when not known.
    struct SentOriginal {
        QString format;
        QSize size;
        QString taken;
        bool isKnown() const { return !format.isEmpty() && size.isValid(); }
        bool operator==(const SentOriginal &) const = default;
    };
    SentOriginal sentOriginal() const { return m_sentOriginal; }
    void setSentOriginal(const SentOriginal &original) { m_sentOriginal = original; ++m_revision; }
    // The fields the file went with (title, description, tags, visibility,
    // safety, content type), kept until the photo is known: an edit made
    // meanwhile is set on the photo then. Empty when nothing waits.
    QVariantMap sentFields() const { return m_sentFields; }
    void setSentFields(const QVariantMap &fields) { m_sentFields = fields; ++m_revision; }
    // The account (user identifier) the record was queued under; empty for
    // a record of a list older than that.
    QString account() const { return m_account; }
    void setAccount(const QString &account) { m_account = account; ++m_revision; }
    // That account's user name, as the page names it.
    QString accountName() const { return m_accountName; }
    void setAccountName(const QString &name) { m_accountName = name; ++m_revision; }
    // The file the user added, when the record's file was converted from it
    // (a RAW or Photoshop file); else the record's file. It decides whether
    // a file is queued already.
    QString sourcePath() const { return m_sourcePath.isEmpty() ? m_filePath : m_sourcePath; }
    void setSourcePath(const QString &path) { m_sourcePath = path; ++m_revision; }
    // Sent, and no ticket left to wait for: the service holds the photo
    // (or the user said so). Nothing is left to send.
    bool isConfirmedUploaded() const { return m_wasUploaded && m_uploadTicket.isEmpty(); }

    // Changes with every change of the record (each setter, and the first
    // read of its file's properties): what the upload list last saved of it
    // still holds while this is the same.
    quint64 revision() const { return m_revision; }

    // The title and description placeholders of the upload page are ignored.
    void setTitle(const QString &title);
    void setOurDescription(const QString &description);
    void setTags(const QString &tags);
    void setTags(const QStringList &tags) { setTags(tags.join(QLatin1Char(','))); }
    void setImage(const QImage &image);
    // Reads the headline, caption, keywords and date taken of a property
    // dictionary ("{Exif}", "{IPTC}", "{TIFF}"), unless the properties were
    // edited here.
    void setExifData(const QVariantMap &properties);
    // "%Y-%m-%d %H:%M:%S"; takenDate follows (null when it does not parse).
    void setDateTaken(const QString &text);

    // Another file forgets the identity of the last one: it takes its own
    // when it is next checked, unless it is given one (noteFileIdentity).
    void setFilePath(const QString &path)
    {
        ++m_revision;
        if (path != m_filePath)
            m_fileIdentity = {};
        m_filePath = path;
    }
    void setOriginalPath(const QString &path) { m_originalPath = path; ++m_revision; }
    void setLicense(const QString &license) { m_license = license; ++m_revision; }
    void setUploadedID(const QString &id) { m_uploadedID = id; ++m_revision; }
    void setWasUploaded(bool uploaded) { m_wasUploaded = uploaded; ++m_revision; }
    void setExifWasEdited(bool edited) { readProperties(); m_exifWasEdited = edited; ++m_revision; }
    void setHidesFromSearches(qint64 value) { m_hidesFromSearches = value; ++m_revision; }
    void setContentType(qint64 value) { m_contentType = value; ++m_revision; }
    void setIsPublic(qint64 value) { m_isPublic = value; ++m_revision; }
    void setFamily(qint64 value) { m_isFamily = value; ++m_revision; }
    void setIsFriend(qint64 value) { m_isFriend = value; ++m_revision; }
    void setSafetyLevel(qint64 value) { m_safetyLevel = value; ++m_revision; }
    void setImageVersion(qint64 value) { m_imageVersion = value; ++m_revision; }
    void setLocationWrittenToFile(bool written) { m_locationWrittenToFile = written; ++m_revision; }
    void setPostedDate(const QDateTime &date) { m_postedDate = date; ++m_revision; }
    void setTakenDate(const QDateTime &date) { readProperties(); m_takenDate = date; ++m_revision; }
    void setComparePostedDate(const QDateTime &date) { m_comparePostedDate = date; ++m_revision; }
    void setCompareTakenDate(const QDateTime &date) { readProperties(); m_compareTakenDate = date; ++m_revision; }

    // What a file tells its record: when it was made, its type and its
    // properties. Read on any thread (readFileFacts); a record given the
    // facts of the file it has still to read (takeFileFacts) need not read
    // it when first asked.
    struct FileFacts {
        QString path;
        QDateTime made; // birth, else last modification
        bool readable = false; // a picture, or properties exiv2 could read
        QString uti;
        QVariantMap properties;
        std::optional<QDateTime> taken; // the properties' date taken (takenDateIn)
    };
    static FileFacts readFileFacts(const QString &path);
    // The file still to be read; empty once read (or for a picture in memory).
    QString unreadFile() const { return m_propertiesPath; }
    // Takes the facts when they are those of the file still to be read;
    // otherwise (read meanwhile, another file) changes nothing.
    void takeFileFacts(const FileFacts &facts);

    // The position of the properties' GPS dictionary ("%f"; negative south
    // and west); null without one.
    QString latitude() const;
    QString longitude() const;

    // What the last attempt sent, the edits waiting for its photo, who
    // queued the record, the file the user added and its file's identity, as the upload list's
    // file keeps them: each key only when it holds something, so that a list
    // without them reads as before.
    void writeAttemptFields(QVariantMap &item) const;
    void readAttemptFields(const QVariantMap &item);

    // Records are made by initWithImage alone (the record and its shared
    // count in one allocation): only the record itself can make a Key.
    class Key {
        friend class GRVUploadImage;
        Key() = default;
    };
    explicit GRVUploadImage(Key) {}

private:
    // A file's type and properties are read when first asked for, not when
    // the record is made: a folder of thousands reaches the list at once.
    // Every accessor of what they decide calls this first.
    void readProperties() const;
    void applyProperties(const QVariantMap &properties);
    // With the properties' date taken already read from them (takenDateIn:
    // parsing it is what costs, done where the file is read).
    void applyProperties(const QVariantMap &properties, const std::optional<QDateTime> &taken);
    // The date taken the properties give, as parsed; nothing when they give none.
    static std::optional<QDateTime> takenDateIn(const QVariantMap &properties);

    // The file whose type and properties are still to be read (empty: read).
    mutable QString m_propertiesPath;
    mutable quint64 m_revision = 0;

    QImage m_image;
    QString m_pictureFile;
    QString m_uti;
    QString m_filePath;
    QString m_originalPath;
    QString m_title;
    QString m_ourDescription;
    QString m_tags;
    qint64 m_hidesFromSearches = 0;
    qint64 m_isPublic = 1;
    qint64 m_isFamily = 0;
    qint64 m_isFriend = 0;
    qint64 m_contentType = 1;
    qint64 m_safetyLevel = 1;
    qint64 m_imageVersion = 0;
    bool m_wasUploaded = false;
    QVariantMap m_exifData;
    QString m_uploadedID;
    QString m_license;
    QString m_dateTaken;
    bool m_isFilePath = false;
    bool m_exifWasEdited = false;
    QDateTime m_postedDate;
    QDateTime m_takenDate;
    QDateTime m_comparePostedDate;
    QDateTime m_compareTakenDate;
    bool m_locationWrittenToFile = true;
    QString m_uploadTicket;
    bool m_uploadFailed = false;
    upload::QueuedFileState m_fileState = upload::QueuedFileState::Fine;
    platform::files::FileIdentity m_fileIdentity;
    QDateTime m_mayHaveArrivedSince;
    QString m_mayHaveArrivedTitle;
    QDateTime m_mayHaveArrivedUntil;
    SentOriginal m_sentOriginal;
    QVariantMap m_sentFields;
    QString m_account;
    QString m_accountName;
    QString m_sourcePath;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVUploadImage>)
