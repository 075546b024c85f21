// A queued file's properties, read through exiv2 into the record: the date
// taken, description, tags and position the upload sends.
#include "tests/upload/UploadTestSupport.h"
#include "upload/GRVUploadImage.h"

#include <QFileInfo>
#include <thread>

namespace {

using uploadtest::ScratchFixture;

// One row of the table: the loop stores the standard tags, writes a JPEG with the metadata, makes
// a record of it and hands both to the check.
struct PropertiesCase {
    const char *name;
    std::function<void(Exiv2::ExifData &, Exiv2::IptcData &)> metadata;
    // Empty means the setting is removed, not that an empty list is stored.
    QStringList standardTags;
    // The path comes along because one row compares the record with the file's own times.
    std::function<void(const GRVUploadImage &, const QString &path)> check;
};

class Properties : public ScratchFixture {
protected:
    void TearDown() override
    {
        // The setting outlives a test, and standard tags go in front of a file's keywords. Left
        // behind by a row that stopped early, "a,b" would turn the plain "kw" expected further
        // down into "a,b,kw".
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("standardTags"));
        ScratchFixture::TearDown();
    }
};

TEST_F(Properties, RecordTakesDatesTextsTagsAndPositionFromTheFile)
{
    // Built without a time zone, so it is local time, as are the other dates expected here. EXIF's
    // DateTimeOriginal names no zone either.
    const QDateTime may1(QDate(2010, 5, 1), QTime(10, 0));
    const std::vector<PropertiesCase> cases{
        {"EXIF date wins over IPTC and TIFF dates",
         [](Exiv2::ExifData &exif, Exiv2::IptcData &iptc) {
             // Three sources, three different years, so the year that comes out tells which one
             // won: 2010 for EXIF, 2011 for IPTC, 2012 for TIFF.
             exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
             exif["Exif.Image.DateTime"] = "2012:02:02 12:00:00";
             iptc["Iptc.Application2.DateCreated"] = "2011-03-03";
         },
         {},
         [&](const GRVUploadImage &r, const QString &) {
             EXPECT_EQ(r.takenDate(), may1);
             EXPECT_EQ(r.compareTakenDate(), may1);
         }},
        {"IPTC date when there is no EXIF one",
         [](Exiv2::ExifData &exif, Exiv2::IptcData &iptc) {
             // The TIFF date stays in, so this row also shows that IPTC's 2011 goes before TIFF's
             // 2012.
             exif["Exif.Image.DateTime"] = "2012:02:02 12:00:00";
             iptc["Iptc.Application2.DateCreated"] = "2011-03-03";
             // IPTC keeps day and time apart, and the record has to join them. The result expected
             // is 09:30 local time, as written: the +00:00 must not shift it on a machine in
             // another zone.
             iptc["Iptc.Application2.TimeCreated"] = "09:30:00+00:00";
         },
         {},
         [](const GRVUploadImage &r, const QString &) {
             EXPECT_EQ(r.takenDate(), QDateTime(QDate(2011, 3, 3), QTime(9, 30)));
         }},
        {"an IPTC caption keeps the TIFF date out",
         [](Exiv2::ExifData &exif, Exiv2::IptcData &iptc) {
             exif["Exif.Image.DateTime"] = "2012:02:02 12:00:00";
             exif["Exif.Image.ImageDescription"] = "from the TIFF";
             // There is no IPTC date here. The IPTC texts alone are enough to keep out both the
             // TIFF date and the TIFF description, so the date taken falls back to the file's own.
             iptc["Iptc.Application2.Caption"] = "A harbour";
             iptc["Iptc.Application2.Headline"] = "Harbour at dusk";
         },
         {},
         [](const GRVUploadImage &r, const QString &path) {
             const QFileInfo info(path);
             // Some file systems keep no creation time. The last change then stands in, and the
             // record is expected to choose in the same way.
             const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
             EXPECT_EQ(r.takenDate(), created);
             EXPECT_EQ(r.ourDescription(), QStringLiteral("A harbour"));
             // The headline replaces the title "picture" the record was made with.
             EXPECT_EQ(r.title(), QStringLiteral("Harbour at dusk"));
         }},
        {"TIFF description and date without IPTC",
         [](Exiv2::ExifData &exif, Exiv2::IptcData &) {
             // The same TIFF values as in the row before. With no IPTC beside them they are used,
             // so it was the IPTC texts that kept them out there.
             exif["Exif.Image.DateTime"] = "2012:02:02 12:00:00";
             exif["Exif.Image.ImageDescription"] = "from the TIFF";
         },
         {},
         [](const GRVUploadImage &r, const QString &) {
             EXPECT_EQ(r.takenDate(), QDateTime(QDate(2012, 2, 2), QTime(12, 0)));
             EXPECT_EQ(r.ourDescription(), QStringLiteral("from the TIFF"));
         }},
        {"keywords follow the standard tags",
         [](Exiv2::ExifData &, Exiv2::IptcData &iptc) {
             Exiv2::StringValue x("x"), y("y");
             // Keywords is a repeated field. Assigning through iptc[...] twice would overwrite the
             // first entry, while add() appends one each time. It copies the value, so the locals
             // may go out of scope.
             iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &x);
             iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &y);
         },
         {QStringLiteral("a"), QStringLiteral("b")},
         [](const GRVUploadImage &r, const QString &) { EXPECT_EQ(r.tags(), QStringLiteral("a,b,x,y")); }},
        {"a southern latitude is negative",
         [](Exiv2::ExifData &exif, Exiv2::IptcData &) {
             exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
             // Degrees, minutes and seconds as fractions: 33 + 30/60 + 0/3600 = 33.5, made
             // negative by the S. The longitude goes the same way: 70 + 15/60 = 70.25, negative
             // for W. The record holds them as text with six decimals.
             exif["Exif.GPSInfo.GPSLatitude"] = "33/1 30/1 0/1";
             exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
             exif["Exif.GPSInfo.GPSLongitude"] = "70/1 15/1 0/1";
         },
         {},
         [](const GRVUploadImage &r, const QString &) {
             EXPECT_EQ(r.latitude(), QStringLiteral("-33.500000"));
             EXPECT_EQ(r.longitude(), QStringLiteral("-70.250000"));
         }},
    };
    // Numbers the files, so that no row reads a picture written for another.
    int n = 0;
    for (const PropertiesCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Settled before the record exists, since the standard tags are joined with the keywords
        // when its tags are worked out. Removing the setting also clears what the row before
        // stored.
        if (c.standardTags.isEmpty())
            platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("standardTags"));
        else
            platform::UserDefaults::standard().setObject(c.standardTags, QStringLiteral("standardTags"));
        const QString file = path(QStringLiteral("picture%1.jpg").arg(++n));
        ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(file, c.metadata));
        const auto record = GRVUploadImage::initWithImage(file, QStringLiteral("picture"));
        EXPECT_EQ(record->uti(), QStringLiteral("public.jpeg"));
        c.check(*record, file);
    }
}

TEST_F(Properties, FileWithoutPictureHasNoPropertiesButKeepsItsDefaults)
{
    const QString file = path(QStringLiteral("notes.txt"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Words that look like a property and its date: were plain text searched for them, the date
    // below would be in 2010 instead of the file's own.
    text.write("Exif.Photo.DateTimeOriginal 2010:05:01 10:00:00\n");
    // Closing writes out the buffered text, so the file is complete, and its time of last change
    // settled, before the record looks at it.
    text.close();
    const auto record = GRVUploadImage::initWithImage(file, QStringLiteral("notes"));
    EXPECT_TRUE(record->exifData().isEmpty());
    EXPECT_TRUE(record->uti().isEmpty());
    EXPECT_EQ(record->title(), QStringLiteral("notes"));
    EXPECT_EQ(record->filePath(), file);
    EXPECT_TRUE(record->isFilePath());
    const QFileInfo info(file);
    EXPECT_EQ(record->takenDate(), info.birthTime().isValid() ? info.birthTime() : info.lastModified());
}

// The upload list saves a record again only when its revision changed: every
// change of what its entry holds changes it, the first read of its file's
// properties too.
TEST_F(Properties, EveryChangeOfARecordChangesItsRevision)
{
    // The headline gives the first read something to change: the records below are made with an
    // empty title, which it fills.
    const QString file = path(QStringLiteral("revision.jpg"));
    ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(file, [](Exiv2::ExifData &, Exiv2::IptcData &iptc) {
        iptc["Iptc.Application2.Headline"] = "From the file";
    }));
    using Change = std::function<void(GRVUploadImage &)>;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The list is kept by hand. A setter added to the record is not covered until it has a row
    // here.
    const std::pair<const char *, Change> changes[] = {
        {"title", [](GRVUploadImage &r) { r.setTitle(QStringLiteral("t")); }},
        {"description", [](GRVUploadImage &r) { r.setOurDescription(QStringLiteral("d")); }},
        {"tags", [](GRVUploadImage &r) { r.setTags(QStringList{QStringLiteral("a")}); }},
        {"date taken", [](GRVUploadImage &r) { r.setDateTaken(QStringLiteral("2001-02-03 04:05:06")); }},
        {"properties", [](GRVUploadImage &r) { r.setExifData({{QStringLiteral("{TIFF}"), QVariantMap()}}); }},
        {"properties edited", [](GRVUploadImage &r) { r.setExifWasEdited(true); }},
        {"file", [](GRVUploadImage &r) { r.setFilePath(QStringLiteral("/elsewhere.jpg")); }},
        {"original", [](GRVUploadImage &r) { r.setOriginalPath(QStringLiteral("/original.cr2")); }},
        {"identity", [](GRVUploadImage &r) { r.noteFileIdentity(); }},
        {"picture", [](GRVUploadImage &r) { r.setImage(QImage(4, 4, QImage::Format_RGB32)); }},
        {"picture's file", [](GRVUploadImage &r) { r.setPictureFile(QStringLiteral("/p.png")); }},
        {"visibility", [](GRVUploadImage &r) { r.setIsPublic(0); }},
        {"family", [](GRVUploadImage &r) { r.setFamily(1); }},
        {"friends", [](GRVUploadImage &r) { r.setIsFriend(1); }},
        {"hidden", [](GRVUploadImage &r) { r.setHidesFromSearches(1); }},
        {"content", [](GRVUploadImage &r) { r.setContentType(2); }},
        {"safety", [](GRVUploadImage &r) { r.setSafetyLevel(2); }},
        {"version", [](GRVUploadImage &r) { r.setImageVersion(2); }},
        {"licence", [](GRVUploadImage &r) { r.setLicense(QStringLiteral("4")); }},
        {"posted", [&](GRVUploadImage &r) { r.setPostedDate(now); }},
        {"taken", [&](GRVUploadImage &r) { r.setTakenDate(now); }},
        {"compare posted", [&](GRVUploadImage &r) { r.setComparePostedDate(now); }},
        {"compare taken", [&](GRVUploadImage &r) { r.setCompareTakenDate(now); }},
        {"sent", [](GRVUploadImage &r) { r.setWasUploaded(true); }},
        {"photo", [](GRVUploadImage &r) { r.setUploadedID(QStringLiteral("1")); }},
        {"ticket", [](GRVUploadImage &r) { r.setUploadTicket(QStringLiteral("t")); }},
        {"failed", [](GRVUploadImage &r) { r.setUploadFailed(true); }},
        {"may have arrived", [&](GRVUploadImage &r) { r.setMayHaveArrivedSince(now); }},
        {"attempt's end", [&](GRVUploadImage &r) { r.setMayHaveArrivedUntil(now); }},
        {"original sent", [](GRVUploadImage &r) { r.setSentOriginal({QStringLiteral("jpg"), QSize(1, 1), {}}); }},
        {"fields sent", [](GRVUploadImage &r) { r.setSentFields({{QStringLiteral("title"), QStringLiteral("x")}}); }},
        {"account", [](GRVUploadImage &r) { r.setAccount(QStringLiteral("1@N01")); }},
        {"account's name", [](GRVUploadImage &r) { r.setAccountName(QStringLiteral("someone")); }},
        {"source", [](GRVUploadImage &r) { r.setSourcePath(QStringLiteral("/source.cr2")); }},
        {"attempt read", [](GRVUploadImage &r) { r.readAttemptFields({}); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        // A fresh record for each row, so the difference seen comes from this one change and not
        // from those before it.
        const auto record = GRVUploadImage::initWithImage(file, QString());
        (void)record->title(); // its file's properties read
        // Taken after the first read, which changes the revision by itself. Taken earlier, it
        // could let a setter that leaves the revision alone pass unnoticed.
        const quint64 before = record->revision();
        change(*record);
        // Only a difference is asked for. Nothing here relies on the revision growing, or on the
        // size of the step.
        EXPECT_NE(record->revision(), before);
    }
    // The first read of the file's properties changes what its entry holds.
    const auto unread = GRVUploadImage::initWithImage(file, QString());
    // Asking for the revision must not read the file. The read has to come with title() below, or
    // both numbers would be the same.
    const quint64 before = unread->revision();
    EXPECT_EQ(unread->title(), QStringLiteral("From the file"));
    EXPECT_NE(unread->revision(), before);
}

} // namespace

// The file's properties are read when the record is first asked about them;
// what was set on the record before then is kept, not overwritten by them.
TEST_F(Properties, ValuesSetBeforeTheFileIsReadWinOverItsProperties)
{
    // The edit runs before anything is asked of the record, and the check then asks. That question
    // comes after the edit, so the file's values get their chance to overwrite it.
    struct EditCase {
        const char *name;
        std::function<void(GRVUploadImage &)> edit;
        std::function<void(const GRVUploadImage &)> check;
    };
    // Far from the file's 2010 date, so the two cannot be mistaken for each other.
    const QDateTime chosen(QDate(2001, 2, 3), QTime(4, 5, 6));
    const std::vector<EditCase> cases{
        {"title", [](GRVUploadImage &r) { r.setTitle(QStringLiteral("Mine")); },
         [](const GRVUploadImage &r) { EXPECT_EQ(r.title(), QStringLiteral("Mine")); }},
        {"description", [](GRVUploadImage &r) { r.setOurDescription(QStringLiteral("typed")); },
         [](const GRVUploadImage &r) { EXPECT_EQ(r.ourDescription(), QStringLiteral("typed")); }},
        {"tags", [](GRVUploadImage &r) { r.setTags(QStringLiteral("t1,t2")); },
         [](const GRVUploadImage &r) { EXPECT_EQ(r.tags(), QStringLiteral("t1,t2")); }},
        {"date taken", [&](GRVUploadImage &r) { r.setTakenDate(chosen); },
         [&](const GRVUploadImage &r) { EXPECT_EQ(r.takenDate(), chosen); }},
        {"stored properties",
         [](GRVUploadImage &r) {
             // A whole set of properties given by hand stands in for the file's, and is not merged
             // with them. The title follows its headline, "Kept", and not "edited" or "From the
             // file".
             r.setExifData({{QStringLiteral("{IPTC}"), QVariantMap{{QStringLiteral("Headline"), QStringLiteral("Kept")}}}});
         },
         [](const GRVUploadImage &r) {
             EXPECT_EQ(r.title(), QStringLiteral("Kept"));
             // The file does hold an EXIF date, so an {Exif} group here would mean its properties
             // had been mixed in.
             EXPECT_FALSE(r.exifData().contains(QStringLiteral("{Exif}")));
         }},
    };
    int n = 0;
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("edited%1.jpg").arg(++n));
        // The file holds a rival for each value the rows set: a date, a headline, a caption and a
        // keyword. Without one, a row would pass even if the file won.
        ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(file, [](Exiv2::ExifData &exif, Exiv2::IptcData &iptc) {
            exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
            iptc["Iptc.Application2.Headline"] = "From the file";
            iptc["Iptc.Application2.Caption"] = "A caption";
            iptc["Iptc.Application2.Keywords"] = "kw";
        }));
        const auto record = GRVUploadImage::initWithImage(file, QStringLiteral("edited"));
        c.edit(*record);
        c.check(*record);
        // An early edit keeps its own value but does not call off the rest: the type still comes
        // from the file.
        EXPECT_EQ(record->uti(), QStringLiteral("public.jpeg"));
    }
}

// A file's facts may be read on another thread and given to its record: the
// record takes them only while it has still to read that file, so texts and
// keywords are never added twice, nor over what was read or typed since.
TEST_F(Properties, FactsReadOnAnotherThreadAreTakenOnlyByARecordStillToReadThem)
{
    const QString file = path(QStringLiteral("facts.jpg"));
    ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(file, [](Exiv2::ExifData &exif, Exiv2::IptcData &iptc) {
        exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
        iptc["Iptc.Application2.Headline"] = "From the file";
        iptc["Iptc.Application2.Caption"] = "A caption";
        iptc["Iptc.Application2.Keywords"] = "kw";
    }));
    // Its headline and keyword differ from the first file's, so a trace of it in the wrong record
    // shows at once.
    const QString other = path(QStringLiteral("other.jpg"));
    ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(other, [](Exiv2::ExifData &, Exiv2::IptcData &iptc) {
        iptc["Iptc.Application2.Headline"] = "Another file";
        iptc["Iptc.Application2.Keywords"] = "elsewhere";
    }));
    GRVUploadImage::FileFacts facts, otherFacts;
    // Only paths go in and plain facts come out; no record is touched on this thread.
    std::thread reader([&] {
        facts = GRVUploadImage::readFileFacts(file);
        otherFacts = GRVUploadImage::readFileFacts(other);
    });
    // The facts are written without a lock, so they may be read only after this. Nothing that can
    // leave the test may come between start and join: destroying a thread not yet joined ends the
    // program.
    reader.join();

    struct FactsCase {
        const char *name;
        std::function<void(GRVUploadImage &)> before; // what happens before the facts come
        // Only these two differ between rows. Description, date and type are the same for all and
        // are checked in the loop.
        QString title, tags;
    };
    // Facts taken a second time would show as "kw,kw", and those of the other file as "elsewhere".
    // A typed title holds back the headline alone: the keyword, caption and date are still taken.
    const std::vector<FactsCase> cases{
        {"given before any question", [](GRVUploadImage &) {}, "From the file", "kw"},
        {"given twice", [&](GRVUploadImage &r) { r.takeFileFacts(facts); }, "From the file", "kw"},
        {"after the record read its file", [](GRVUploadImage &r) { (void)r.tags(); }, "From the file", "kw"},
        {"after a typed title", [](GRVUploadImage &r) { r.setTitle(QStringLiteral("Mine")); }, "Mine", "kw"},
        {"another file's facts first", [&](GRVUploadImage &r) { r.takeFileFacts(otherFacts); }, "From the file",
         "kw"},
    };
    for (const FactsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = GRVUploadImage::initWithImage(file, QStringLiteral("facts"));
        // Making the record must not read its file. Had it done so, the hand-over would be turned
        // down in each row and the first would prove nothing.
        ASSERT_EQ(record->unreadFile(), file);
        c.before(*record);
        // In the rows where the facts were given before, or the record has read its file itself,
        // this call must change nothing.
        record->takeFileFacts(facts);
        // Empty in each row, whoever did the reading. The other file's facts do not count as a
        // read, so in that row it is the call above that settles it.
        EXPECT_TRUE(record->unreadFile().isEmpty());
        EXPECT_EQ(record->title(), c.title);
        EXPECT_EQ(record->tags(), c.tags);
        EXPECT_EQ(record->ourDescription(), QStringLiteral("A caption"));
        EXPECT_EQ(record->takenDate(), QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
        EXPECT_EQ(record->uti(), QStringLiteral("public.jpeg"));
    }
}
