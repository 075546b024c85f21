// The export command: the metadata it reads, the hand-off it sends on the
// session bus, starting the program and waiting for it, the private copies,
// and a whole export into the running program's upload list.
#include "plugins/ExportFiles.h"
#include "plugins/ExportHandOff.h"

#include "upload/GRVUploadImage.h"
#include "tools/fakeflickr/Pictures.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/UploadImagesViewController.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LeftTemporaries.h"
#include "platform/system/InstanceHandoff.h"
#include "tests/app/AppFixture.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTextStream>
#include <QScopeGuard>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// The export command's tests: pictures written with their metadata, a bus of
// the test's own, and a stand-in for the program on it that owns the
// program's name when told, announces its restore and records hand-offs.
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The metadata a test picture is written with; empty fields are left out.
struct Written {
    std::optional<std::string> description; // written even when empty
    std::string caption, objectName, taken;
    std::vector<std::string> keywords;

    // Each setter returns the object itself, so a temporary can be filled in one expression, as in
    // Written().describedAs("Sunset").captioned("Sea"). The returned reference dies with the
    // temporary at the end of the full expression, so bind the result by copying it, as the Case
    // tables do, or pass it straight on.
    Written &describedAs(std::string text) { description = std::move(text); return *this; }
    Written &captioned(std::string text) { caption = std::move(text); return *this; }
    Written &named(std::string text) { objectName = std::move(text); return *this; }
    Written &takenAt(std::string exifDate) { taken = std::move(exifDate); return *this; }
    Written &keyworded(std::vector<std::string> words) { keywords = std::move(words); return *this; }
};

// Saves a small JPEG with Qt, then opens it again with Exiv2 to put the metadata in. The colour
// lets two pictures differ in their bytes. A failed ASSERT leaves this helper alone: the calling
// test runs on, with the failure recorded.
inline void writePicture(const QString &path, const Written &w = {}, QColor color = Qt::darkCyan)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(color);
    // The format is named because Qt would otherwise take it from the file's suffix, and one test
    // saves a picture called "still" with no suffix.
    ASSERT_TRUE(image.save(path, "JPEG"));
    auto file = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    ASSERT_TRUE(file.get());
    file->readMetadata();
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    if (w.description)
        exif["Exif.Image.ImageDescription"] = *w.description;
    if (!w.taken.empty())
        exif["Exif.Photo.DateTimeOriginal"] = w.taken;
    if (!w.caption.empty())
        iptc["Iptc.Application2.Caption"] = w.caption;
    if (!w.objectName.empty())
        iptc["Iptc.Application2.ObjectName"] = w.objectName;
    // Keywords is a repeatable IPTC field. Assigning through the key would overwrite the one
    // entry, so each word is added as an entry of its own: {"a", "b"} gives two. add() clones the
    // value, which is why a local can be passed.
    for (const std::string &keyword : w.keywords) {
        Exiv2::StringValue value(keyword);
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    // These two calls replace the metadata held in memory, so a field not set above does not
    // survive from the saved JPEG. The file on disk changes with writeMetadata().
    file->setExifData(exif);
    file->setIptcData(iptc);
    file->writeMetadata();
}

// A D-Bus value as plain values, with the D-Bus type of every leaf kept
// beside it ("s", "as", ...), for checking the shape that went out.
struct Shape {
    QVariant value;
    QString signature;
};

// Unwraps a received value recursively. A map entry becomes two entries, so {"photos": list} opens
// to "photos" with the list and "photos@type" with its signature, "av". A test can then check the
// value and its wire type from one plain map.
inline Shape opened(const QVariant &value)
{
    // The variant wrapper is dropped before a type is noted, so a value in an a{sv} map is
    // reported by what it holds, such as "s", and not as "v".
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return opened(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // A QDBusArgument is a read cursor. The signature has to be taken before beginMap() or
        // beginArray(), since inside the container the cursor describes the element instead.
        const QString signature = argument.currentSignature();
        if (argument.currentType() == QDBusArgument::MapType) {
            QVariantMap map;
            argument.beginMap();
            while (!argument.atEnd()) {
                QString key;
                QVariant item;
                argument.beginMapEntry();
                // The key is read as a string and the item as a variant, so this branch fits a{sv}
                // maps. The array branch likewise fits "av". String arrays do not come this way:
                // QtDBus has already made them a QStringList, which is handled further down.
                argument >> key >> item;
                argument.endMapEntry();
                const Shape inner = opened(item);
                map.insert(key, inner.value);
                map.insert(key + QStringLiteral("@type"), inner.signature);
            }
            argument.endMap();
            return {map, signature};
        }
        if (argument.currentType() == QDBusArgument::ArrayType) {
            QVariantList list;
            argument.beginArray();
            while (!argument.atEnd()) {
                QVariant item;
                argument >> item;
                // The type of a list's element is dropped here. For the photo entries nothing is
                // lost, as each is a map whose fields carry their own "@type" keys.
                list.append(opened(item).value);
            }
            argument.endArray();
            return {list, signature};
        }
        return {argument.asVariant(), signature};
    }
    // QtDBus delivers strings and string arrays as ready Qt types with no signature attached, so
    // the signature is put back from the C++ type.
    if (value.metaType() == QMetaType::fromType<QString>())
        return {value, QStringLiteral("s")};
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return {value, QStringLiteral("as")};
    // For other types the C++ type name stands in for the signature. An int comes out as "int",
    // which fails a comparison with "s" and shows in the message what arrived.
    return {value, QString::fromLatin1(value.typeName())};
}

// The program's stand-in on the test's bus.
class StandIn : public QObject {
    Q_OBJECT
public:
    // The connection has a name of its own, apart from the process's session bus, so this object
    // meets the command as a separate peer on the test's bus.
    explicit StandIn(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("export-stand-in")))
    {
        // The empty service name accepts the signal from any sender. The command's unique bus name
        // is not known beforehand, so it could not be given here.
        m_bus.connect(QString(), QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                      QStringLiteral("glimmoraiPhotoExporterWantsToExport"), this, SLOT(heard(QDBusMessage)));
        m_bus.connect(QString(), QStringLiteral("/GlimmoraTest"), QStringLiteral("org.glimmora.Test"),
                      QStringLiteral("Started"), this, SLOT(started()));
    }
    // Connection names are shared by the whole process. Without the disconnect, the next test's
    // connectToBus() with this name would be handed the old connection, to a bus that belonged to
    // an earlier test.
    ~StandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.glimmora.Glimmora"));
        QDBusConnection::disconnectFromBus(QStringLiteral("export-stand-in"));
    }
    // Owning the name makes the program count as running. Returns false when the bus does not
    // grant it. It is separate from announce() so that a test can show a program that is up but
    // does not take files yet.
    bool own() { return m_bus.registerService(QStringLiteral("org.glimmora.Glimmora")); }
    // A signal is not kept by the bus: a command that does not listen at this moment misses it.
    // Tests therefore own the name first and announce at the point they want to check.
    void announce()
    {
        m_bus.send(QDBusMessage::createSignal(QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                                              QStringLiteral("glimmoraDidReviveOldSelection")));
    }
    QDBusConnection &bus() { return m_bus; }

    // Each hand-off: its argument signatures and its "photos" opened up.
    struct HandOff {
        QString signature;
        QString photosSignature;
        QVariantList photos;
    };
    // This grows with each signal heard. Tests that export several times clear it in between, so
    // that size() and front() speak of the latest export.
    QList<HandOff> handOffs;
    // "hand-off" and "start" (the stand-in program on the PATH, started), in
    // the order the bus passed them on: a start noted after the hand-off came
    // after it, however late this process hears of either.
    QStringList events;

public Q_SLOTS:
    // A signal without arguments is still recorded, with an empty signature and no photos, so that
    // a malformed hand-off shows up in the counts and does not pass unnoticed.
    void heard(const QDBusMessage &message)
    {
        HandOff h;
        h.signature = message.signature();
        if (!message.arguments().isEmpty()) {
            const Shape top = opened(message.arguments().first());
            const QVariantMap map = top.value.toMap();
            h.photos = map.value(QStringLiteral("photos")).toList();
            h.photosSignature = map.value(QStringLiteral("photos@type")).toString();
        }
        handOffs.append(h);
        events.append(QStringLiteral("hand-off"));
    }
    void started() { events.append(QStringLiteral("start")); }

private:
    QDBusConnection m_bus;
};



// The desktop's notification server, on the test's bus: what it was asked to show.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServer(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("notification-server")))
    {
        // The object is registered before the name is taken, so a caller that finds the service
        // also finds its object. The exported slots answer under the interface named in
        // Q_CLASSINFO, not under the class name.
        m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }
    // Summary and body of each notification, in order.
    QList<std::pair<QString, QString>> shown;
    // The summary has to match exactly, while the body need only contain the given part, so tests
    // can check a phrase such as "The 2 files" without repeating the whole text.
    bool showed(const QString &summary, const QString &bodyPart) const
    {
        for (const auto &[s, b] : shown)
            if (s == summary && b.contains(bodyPart))
                return true;
        return false;
    }

public Q_SLOTS:
    // QtDBus matches a call by slot name and parameter types, so the unused parameters must stay,
    // in this order. The id to replace is ignored: an updated notification would be listed as a
    // further one. The returned id is the new count, so the first is 1.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append({summary, body});
        return uint(shown.size());
    }

private:
    QDBusConnection m_bus;
};

// One path serves as both path arguments, so the entry describes the file itself and no copy is
// involved.
QVariantMap entryFor(const QString &path, const exporter::ExportOptions &options = {})
{
    return exporter::photoEntry(path, path, options);
}

// Each picture is saved under its case's name. Where no object name is written, the expected title
// is therefore the case name, taken from the file name without ".jpg"; "object name" expects
// "Harbour" instead.
TEST(ExportMetadata, EntriesComeFromTheFilesOwnMetadata)
{
    // The picture's clock was local: here, New York in summer time.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    // The guard runs on every way out of the test, so later tests do not inherit the zone. A null
    // value means that TZ was not set, and it is then removed rather than set to nothing. Each
    // change needs its own tzset() for the C library to take it up.
    const auto restoreZone = qScopeGuard([zone] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    });
    QTemporaryDir folder;
    struct Case {
        const char *name;
        Written written;
        QString comments;
        QString title;
        QStringList keywords;
        QString date; // empty: no "imageDate"
    };
    // The EXIF time carries no zone. In May New York is four hours behind UTC, so 07:08:09 gets
    // -04:00, which is 11:08:09 in UTC, the moment checked at the end of the loop.
    const QString localTaken = QStringLiteral("2024-05-06T07:08:09-04:00");
    // Description and caption are joined by a line break when they say different things: "Sunset"
    // and "Sea" give "Sunset\nSea". A caption equal to the description, or found inside it as "at
    // sea" is in "Sunset at sea", is not repeated. An empty description adds no blank line.
    const std::vector<Case> cases{
        {"same description and caption", Written().describedAs("Sunset").captioned("Sunset"), "Sunset", "same description and caption", {}, {}},
        {"empty description", Written().describedAs(std::string()).captioned("Sea"), "Sea", "empty description", {}, {}},
        {"both", Written().describedAs("Sunset").captioned("Sea"), "Sunset\nSea", "both", {}, {}},
        {"caption inside the description", Written().describedAs("Sunset at sea").captioned("at sea"), "Sunset at sea", "caption inside the description", {}, {}},
        {"object name", Written().named("Harbour"), "", "Harbour", {}, {}},
        {"keywords", Written().keyworded({"a", "b"}), "", "keywords", {"a", "b"}, {}},
        {"taken", Written().takenAt("2024:05:06 07:08:09"), "", "taken", {}, localTaken},
        {"nothing", {}, "", "nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".jpg"));
        writePicture(path, c.written);
        const QVariantMap entry = entryFor(path);
        // value() gives an empty string for a missing key as well as for an empty entry, so these
        // checks accept either. For the date the difference matters, hence the contains() check
        // below.
        EXPECT_EQ(entry.value("imageComments").toString(), c.comments);
        EXPECT_EQ(entry.value("imageTitle").toString(), c.title);
        EXPECT_EQ(entry.value("imageKeywords").toStringList(), c.keywords);
        EXPECT_EQ(entry.value("imagePath").toString(), path);
        EXPECT_EQ(entry.contains("imageDate"), !c.date.isEmpty());
        EXPECT_EQ(entry.value("imageDate").toString(), c.date);
        if (!c.date.isEmpty()) { // read back as the program reads it
            EXPECT_EQ(entry.value("imageDate").toDateTime(), QDateTime::fromString("2024-05-06T11:08:09Z", Qt::ISODate));
        }
    }
}

// The picture has every field filled, so each option has something to displace. Without that, a
// value from the command line could not be told from one used for want of another.
TEST(ExportMetadata, TheCommandLineTakesThePlaceOfTheFilesOwn)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("pier.jpg");
    writePicture(path, Written().describedAs("Sunset").captioned("Sea").named("Harbour").takenAt("2024:05:06 07:08:09").keyworded({"a", "b"}));
    QString error;
    // The empty "--comments" counts as given: the entry's comments end up empty and not
    // "Sunset\nSea". "--keyword" may be repeated, and its words replace the file's "a" and "b"
    // instead of joining them.
    const auto options = exporter::parseArguments({"--title", "Pier", "--comments", "", "--keyword", "x", "--keyword",
                                                   "y", "--date", "2020-01-02T03:04:05+02:00", "--copy", "--wait", "7",
                                                   path},
                                                  &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_TRUE(options->copy);
    EXPECT_EQ(options->waitSeconds, 7);
    EXPECT_EQ(options->files, QStringList{path});
    const QVariantMap entry = entryFor(path, *options);
    EXPECT_EQ(entry.value("imageTitle").toString(), QStringLiteral("Pier"));
    EXPECT_EQ(entry.value("imageComments").toString(), QString());
    EXPECT_EQ(entry.value("imageKeywords").toStringList(), (QStringList{"x", "y"}));
    EXPECT_EQ(entry.value("imageDate").toString(), QStringLiteral("2020-01-02T03:04:05+02:00"));
    // The offset given on the command line is kept in the text and counts when it is read:
    // 03:04:05 at +02:00 is 01:04:05 in UTC.
    EXPECT_EQ(entry.value("imageDate").toDateTime(), QDateTime::fromString("2020-01-02T01:04:05Z", Qt::ISODate));

    // The refused lines are, in order: no file, a date that cannot be read, a negative wait, a
    // wait that is no number, an unknown option, and an option at the end with no value after it.
    for (const QStringList &bad : {QStringList{}, QStringList{"--date", "yesterday", path}, QStringList{"--wait", "-1", path},
                                   QStringList{"--wait", "soon", path}, QStringList{"--colour", "red", path},
                                   QStringList{path, "--title"}}) {
        SCOPED_TRACE(bad.join(' ').toStdString());
        EXPECT_FALSE(exporter::parseArguments(bad, &error));
    }
    // After "--" every argument is a file.
    const auto dashed = exporter::parseArguments({"--", "--copy"}, &error);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(dashed->files, QStringList{"--copy"});
    EXPECT_FALSE(dashed->copy);
}

// The command as the desktop starts it, on a bus of the test's own, with a
// stand-in "glimmora" on the PATH that notes each start in a file and on the
// bus.
class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        standIn = std::make_unique<StandIn>(bus.address());
        ASSERT_TRUE(standIn->bus().isConnected());
        writePicture(folder.filePath("a.jpg"), Written().describedAs("Sunset").captioned("Sea").takenAt("2024:05:06 07:08:09").keyworded({"a", "b"}));
        QFile movie(folder.filePath("b.mov"));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        // These 64 bytes are no movie data, so the tests that expect b.mov to be handed over rest
        // on its name and not on its contents.
        movie.write(QByteArray(64, 'm'));
        movie.close();
        QDir().mkpath(folder.filePath("bin"));
        // The script notes its argument count, so "start 0" means started without arguments. The
        // file is written before the signal is sent, so a start heard on the bus can already be
        // read there. exec keeps the sleeper in the same process as the script, and the
        // redirections stop it from holding on to output pipes it inherited.
        QFile stub(folder.filePath("bin/glimmora"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // It stays, as the program does, for GLIMMORA_TEST_LIFE seconds.
        stub.write("#!/bin/sh\necho \"start $#\" >> \"$GLIMMORA_TEST_STARTS\"\n"
                   "dbus-send --session --type=signal /GlimmoraTest org.glimmora.Test.Started\n"
                   "exec sleep \"${GLIMMORA_TEST_LIFE:-20}\" </dev/null >/dev/null 2>&1\n");
        // The script must be closed before it is run: the contents have to be on disk, and Linux
        // refuses to execute a file still open for writing.
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A missing file means that nothing was started and gives an empty list. "start 0\nstart 0\n"
    // gives two entries, as the empty piece after the last line break is skipped.
    QStringList starts() const
    {
        QFile file(folder.filePath("starts"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    void run(const QStringList &arguments, const QString &programLife = QStringLiteral("20"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLIMMORA_TEST_LIFE", programLife);
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("PATH", folder.filePath("bin") + ":" + env.value("PATH"));
        env.insert("GLIMMORA_TEST_STARTS", folder.filePath("starts"));
        command.setProcessEnvironment(env);
        command.start(QStringLiteral(GLIMMORA_EXPORT_PROGRAM), arguments);
        ASSERT_TRUE(command.waitForStarted());
    }
    bool finished() { return testsupport::waitFor([&] { return command.state() == QProcess::NotRunning; }, 60000); }

    testsupport::PrivateBus bus;
    std::unique_ptr<StandIn> standIn;
    QTemporaryDir folder;
    QProcess command;
};

TEST_F(ExportCommand, StartsTheProgramAndHandsOverOnceItHasComeUp)
{
    run({folder.filePath("a.jpg"), folder.filePath("b.mov")});
    // Started: its note on the bus heard (it comes after the one in the file,
    // late on a loaded machine).
    ASSERT_TRUE(testsupport::waitFor([&] { return !standIn->events.isEmpty(); }, 30000));
    // The program comes up a second later.
    ASSERT_TRUE(standIn->own());
    // The name is owned during this second but nothing has been announced. A hand-off now would
    // show that the command takes the name alone for readiness after starting the program itself.
    testsupport::spin(1000);
    EXPECT_TRUE(standIn->handOffs.isEmpty());
    standIn->announce();
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();

    ASSERT_EQ(standIn->handOffs.size(), 1);
    const StandIn::HandOff &h = standIn->handOffs.front();
    EXPECT_EQ(h.signature, QStringLiteral("a{sv}"));
    EXPECT_EQ(h.photosSignature, QStringLiteral("av"));
    ASSERT_EQ(h.photos.size(), 2);
    const QVariantMap a = h.photos.at(0).toMap();
    const QVariantMap b = h.photos.at(1).toMap();
    // The command sends canonical paths, so the expected ones are resolved too. They would differ
    // wherever the temporary folder is reached through a symbolic link.
    EXPECT_EQ(a.value("imagePath").toString(), QFileInfo(folder.filePath("a.jpg")).canonicalFilePath());
    EXPECT_EQ(b.value("imagePath").toString(), QFileInfo(folder.filePath("b.mov")).canonicalFilePath());
    EXPECT_EQ(a.value("imageTitle").toString(), QStringLiteral("a"));
    EXPECT_EQ(a.value("imageComments").toString(), QStringLiteral("Sunset\nSea"));
    EXPECT_EQ(a.value("imageKeywords").toStringList(), (QStringList{"a", "b"}));
    // The command inherits this process's time zone, so the expected moment is built in local time
    // and holds in whatever zone the test runs.
    EXPECT_EQ(a.value("imageDate").toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime));
    EXPECT_EQ(b.value("imageTitle").toString(), QStringLiteral("b"));
    EXPECT_FALSE(b.contains("imageDate"));
    for (const QVariantMap &entry : {a, b}) {
        EXPECT_EQ(entry.value("imageTitle@type").toString(), QStringLiteral("s"));
        EXPECT_EQ(entry.value("imageComments@type").toString(), QStringLiteral("s"));
        EXPECT_EQ(entry.value("imagePath@type").toString(), QStringLiteral("s"));
        EXPECT_EQ(entry.value("imageKeywords@type").toString(), QStringLiteral("as"));
    }
    EXPECT_EQ(a.value("imageDate@type").toString(), QStringLiteral("s"));
    // Started once to come up, and once more, after the hand-off, to come forward.
    ASSERT_TRUE(testsupport::waitFor([&] { return standIn->events.size() == 3; }, 30000));
    EXPECT_EQ(standIn->events, (QStringList{"start", "hand-off", "start"}));
    EXPECT_EQ(starts(), (QStringList{"start 0", "start 0"}));
}

// The name is owned before the command starts, so no start comes before the hand-off and no
// announcement is needed. The one start that follows brings the program forward.
TEST_F(ExportCommand, HandsOverAtOnceToARunningProgram)
{
    ASSERT_TRUE(standIn->own());
    run({folder.filePath("a.jpg")});
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    // The command's exit does not mean that its signals have arrived here, nor that the program it
    // started last has made its note. Both are waited for before their order is checked.
    ASSERT_TRUE(testsupport::waitFor([&] { return standIn->events.size() == 2; }, 30000));
    EXPECT_EQ(standIn->events, (QStringList{"hand-off", "start"}));
    EXPECT_EQ(starts(), QStringList{"start 0"});
}

TEST_F(ExportCommand, GivesUpWhenTheProgramNeverComesUp)
{
    QElapsedTimer clock;
    clock.start();
    run({"--wait", "2", folder.filePath("a.jpg")});
    ASSERT_TRUE(finished());
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(command.exitCode(), 2);
    EXPECT_TRUE(standIn->handOffs.isEmpty());
    EXPECT_EQ(starts(), QStringList{"start 0"});
}

// The program it started ends at once (it could not find its service, or
// was closed): the command says so at once, where the user sees it, rather
// than waiting out its wait.
TEST_F(ExportCommand, TellsAtOnceWhenTheProgramItStartedEnds)
{
    NotificationServer desktop(bus.address());
    run({folder.filePath("a.jpg"), folder.filePath("b.mov")}, QStringLiteral("0"));
    ASSERT_TRUE(finished()) << "still waiting after the program ended";
    EXPECT_EQ(command.exitCode(), int(exporter::NotStarted));
    const QString errors = QString::fromUtf8(command.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("ended before it could take the 2 files"))) << errors.toStdString();
    // The notification may be delivered here after the command's exit has been seen, so it is
    // waited for on its own.
    ASSERT_TRUE(testsupport::waitFor([&] { return !desktop.shown.isEmpty(); }, 10000));
    EXPECT_TRUE(desktop.showed(QStringLiteral("Glimmora did not take the files"), QStringLiteral("ended before")));
    EXPECT_TRUE(standIn->handOffs.isEmpty());
}

// The program comes up but waits for a sign-in before it takes files: the
// user is told that the files wait for it, and they go once it has come up.
TEST_F(ExportCommand, TellsThatTheFilesWaitForASignIn)
{
    NotificationServer desktop(bus.address());
    run({folder.filePath("a.jpg"), folder.filePath("b.mov")});
    ASSERT_TRUE(testsupport::waitFor([&] { return !starts().isEmpty(); }, 30000));
    // The name is taken after the start has been noted. Taken earlier, the command could find a
    // running program and hand over at once, without the wait this test is about.
    ASSERT_TRUE(standIn->own());
    ASSERT_TRUE(testsupport::waitFor([&] { return !desktop.shown.isEmpty(); }, 30000));
    EXPECT_TRUE(desktop.showed(QStringLiteral("The files wait for Glimmora"), QStringLiteral("The 2 files")));
    EXPECT_EQ(command.state(), QProcess::Running);
    standIn->announce();
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    ASSERT_TRUE(testsupport::waitFor([&] { return standIn->handOffs.size() == 1; }, 30000));
    // One notification for the whole export: the user is told of the wait, and the hand-off that
    // ends it adds no second message.
    EXPECT_EQ(desktop.shown.size(), 1);
}

TEST_F(ExportCommand, OnlyExistingFilesAreListed)
{
    ASSERT_TRUE(standIn->own());
    run({folder.filePath("missing.jpg"), folder.filePath("bin"), "/dev/null"});
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitCode(), 1);
    const QString errors = QString::fromUtf8(command.readAllStandardError());
    EXPECT_TRUE(errors.contains(folder.filePath("missing.jpg"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(folder.filePath("bin"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains("/dev/null")) << errors.toStdString();
    // Proving that nothing was sent takes some time: a stray signal would need a moment to get
    // here.
    testsupport::spin(100);
    EXPECT_TRUE(standIn->handOffs.isEmpty());
    EXPECT_TRUE(starts().isEmpty());

    // One usable file is enough. The missing one is left out, the other is handed over, and the
    // exit code is 0 where a list without any usable file gave 1.
    run({folder.filePath("missing.jpg"), folder.filePath("a.jpg")});
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitCode(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return standIn->handOffs.size() == 1; }, 30000));
    ASSERT_EQ(standIn->handOffs.front().photos.size(), 1);
}

// Installed, the command starts the "glimmora" beside it rather than one on the PATH.
TEST_F(ExportCommand, StartsTheProgramBesideItFirst)
{
    const QString installed = folder.filePath("installed");
    QDir().mkpath(installed);
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMORA_EXPORT_PROGRAM), installed + "/glimmora-export"));
    QFile::setPermissions(installed + "/glimmora-export", QFile::ReadOwner | QFile::ExeOwner);
    QFile beside(installed + "/glimmora");
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("#!/bin/sh\necho \"beside $#\" >> \"$GLIMMORA_TEST_STARTS\"\n");
    beside.close();
    beside.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(standIn->own());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("PATH", folder.filePath("bin") + ":" + env.value("PATH"));
    env.insert("GLIMMORA_TEST_STARTS", folder.filePath("starts"));
    command.setProcessEnvironment(env);
    command.start(installed + "/glimmora-export", {folder.filePath("a.jpg")});
    ASSERT_TRUE(command.waitForStarted());
    ASSERT_TRUE(finished());
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    ASSERT_TRUE(testsupport::waitFor([&] { return !starts().isEmpty(); }, 30000));
    EXPECT_EQ(starts(), QStringList{"beside 0"});
}

// The command's steps in this process, on its own connection to the test's bus.
class ExportInProcess : public ExportCommand {
protected:
    // The trailing underscore is needed because export is a C++ keyword. The options are checked
    // with EXPECT and an early return, since ASSERT does not compile in a function that returns a
    // value. errors is not cleared between calls, so it gathers the messages of every export in a
    // test.
    int export_(const QStringList &arguments, const exporter::Launcher &launch)
    {
        QString error;
        const auto options = exporter::parseArguments(arguments, &error);
        EXPECT_TRUE(options) << error.toStdString();
        if (!options)
            return -1;
        QDBusConnection commandBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("export-command"));
        QTextStream stream(&errors);
        const int status = exporter::runExport(*options, commandBus, launch, stream);
        // Frees the connection's name, so that the next export in the same test opens a fresh
        // connection and does not get this one back.
        QDBusConnection::disconnectFromBus(QStringLiteral("export-command"));
        testsupport::waitFor([&] { return false; }, 100); // lets the stand-in hear what went out
        return status;
    }
    QString errors;
};

// A program that announces itself at once is heard: the command listens
// before it starts the program.
TEST_F(ExportInProcess, ListensBeforeItStartsTheProgram)
{
    int launches = 0;
    const int status = export_({"--wait", "20", folder.filePath("a.jpg")}, [&] {
        // The launcher is called twice: the first call plays the program coming up, the second is
        // the start after the hand-off that brings it forward. Owning and announcing belong to the
        // first alone.
        if (launches++ == 0) {
            // What the command asked of the bus before the start has been
            // done once a call of its own is answered.
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("export-command")).interface()->isServiceRegistered("x");
            EXPECT_TRUE(standIn->own());
            standIn->announce();
        }
        return true;
    });
    EXPECT_EQ(status, 0) << errors.toStdString();
    EXPECT_EQ(launches, 2);
    EXPECT_EQ(standIn->handOffs.size(), 1);
}

// Both sources are called x.jpg, so the copies would collide in one folder. Their colours differ,
// so a copy that overwrote the other would be found out by its bytes.
TEST_F(ExportInProcess, CopiesGoIntoAPrivateFolderPerExportOneSubfolderPerFile)
{
    ASSERT_TRUE(standIn->own());
    QDir().mkpath(folder.filePath("one"));
    QDir().mkpath(folder.filePath("two"));
    writePicture(folder.filePath("one/x.jpg"), {}, Qt::red);
    writePicture(folder.filePath("two/x.jpg"), {}, Qt::blue);
    const auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto launch = [] { return true; };
    // The second round runs while the first round's copies are still there, since handed-over
    // copies stay. An export must cope with folders left by an earlier one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        standIn->handOffs.clear();
        ASSERT_EQ(export_({"--copy", folder.filePath("one/x.jpg"), folder.filePath("two/x.jpg")}, launch), 0);
        ASSERT_EQ(standIn->handOffs.size(), 1);
        const QVariantList photos = standIn->handOffs.front().photos;
        ASSERT_EQ(photos.size(), 2);
        const QString first = photos.at(0).toMap().value("imagePath").toString();
        const QString second = photos.at(1).toMap().value("imagePath").toString();
        EXPECT_NE(first, second);
        EXPECT_TRUE(first.startsWith(exporter::copiesFolder() + '/')) << first.toStdString();
        EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("x.jpg"));
        EXPECT_EQ(bytes(first), bytes(folder.filePath("one/x.jpg")));
        EXPECT_EQ(bytes(second), bytes(folder.filePath("two/x.jpg")));
        // The helper returns an empty array for a file it cannot open. This check therefore also
        // rules out that both reads failed and the comparisons above matched nothing with nothing.
        EXPECT_NE(bytes(first), bytes(second));
        // The export's folder is private.
        struct stat info {};
        // The copy lies at export folder, subfolder, x.jpg. The first path() gives the subfolder,
        // the second the export folder, whose mode must let its owner in and nobody else.
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(QFileInfo(first).path()).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(exporter::copiesFolder().startsWith(platform::folders::userTemporary()));
    }
}

TEST_F(ExportInProcess, AFileThatCannotBeCopiedIsNotListed)
{
    ASSERT_TRUE(standIn->own());
    const QString locked = folder.filePath("locked.jpg");
    writePicture(locked);
    const auto launch = [] { return true; };
    {
        // The guard covers both exports and ends with this block, before the fixture removes its
        // folder.
        testsupport::UnreadableFile guard(locked);
        ASSERT_EQ(export_({"--copy", locked, folder.filePath("a.jpg")}, launch), 0);
        ASSERT_EQ(standIn->handOffs.size(), 1);
        const QVariantList photos = standIn->handOffs.front().photos;
        ASSERT_EQ(photos.size(), 1);
        EXPECT_EQ(QFileInfo(photos.front().toMap().value("imagePath").toString()).fileName(), QStringLiteral("a.jpg"));
        EXPECT_TRUE(errors.contains(QFileInfo(locked).canonicalFilePath())) << errors.toStdString();

        standIn->handOffs.clear();
        // With its one file left out, the export has nothing to send and ends with 1, just as it
        // does when no file exists.
        EXPECT_EQ(export_({"--copy", locked}, launch), 1);
        EXPECT_TRUE(standIn->handOffs.isEmpty());
    }
}

// The export folders under the copies' folder, by name.
QStringList exportFolders()
{
    // Hidden folders are included so that one left under a dotted name would be noticed. Sorting
    // by name makes two listings comparable with ==. A copies' folder that does not exist yet
    // gives an empty list.
    return QDir(exporter::copiesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Copies that are not handed over go at once, whatever stopped the export;
// handed-over ones stay for the program, no longer marked as unsent.
TEST_F(ExportInProcess, CopiesOfAnExportThatIsNotHandedOverGo)
{
    struct Case {
        const char *name;
        QStringList arguments;
        exporter::Launcher launch;
        int status;
    };
    const Case cases[] = {
        {"the program cannot be started", {"--copy", folder.filePath("a.jpg")}, [] { return false; },
         exporter::NotStarted},
        {"the program does not come up", {"--copy", "--wait", "1", folder.filePath("a.jpg"), folder.filePath("b.mov")},
         [] { return true; }, exporter::NotStarted},
    };
    // Other tests' handed-over copies may still lie here, so the listing is compared with this one
    // and not expected to be empty.
    const QStringList before = exportFolders();
    for (int round = 0; round < 3; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(export_(c.arguments, c.launch), c.status) << errors.toStdString();
            EXPECT_EQ(exportFolders(), before);
        }
    }
    EXPECT_TRUE(standIn->handOffs.isEmpty());

    // Up to here nobody owned the program's name, which is what made the second case run out of
    // time. From now on the program counts as running and the export succeeds.
    ASSERT_TRUE(standIn->own());
    ASSERT_EQ(export_({"--copy", folder.filePath("a.jpg")}, [] { return true; }), exporter::HandedOver);
    ASSERT_EQ(standIn->handOffs.size(), 1);
    const QString copy = standIn->handOffs.front().photos.front().toMap().value("imagePath").toString();
    EXPECT_TRUE(QFileInfo(copy).isFile()) << copy.toStdString();
    const QString exportFolder = QFileInfo(QFileInfo(copy).path()).path();
    EXPECT_EQ(exportFolders().size(), before.size() + 1);
    // Once the mark is gone the start-up sweep leaves the folder alone, so the program can read
    // the copies for as long as it needs them.
    EXPECT_FALSE(QFileInfo::exists(exportFolder + '/' + platform::folders::kUnsentExportMark));
}

// The start-up sweep takes the copies of exports whose command was ended
// before its hand-off, once they are a day old; fresh ones and handed-over
// ones stay.
TEST(ExportCopies, TheStartUpSweepTakesUnsentExportsADayOld)
{
    // Copies left by earlier tests would otherwise add to the number of removed folders checked
    // below.
    QDir(exporter::copiesFolder()).removeRecursively();
    // Sets both the access and the modification time to the given number of hours ago: 25 hours is
    // 90000 seconds back. Returns false when the times could not be set.
    const auto age = [](const QString &path, int hours) {
        const struct timespec times[2] = {{std::time(nullptr) - hours * 3600, 0}, {std::time(nullptr) - hours * 3600, 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    QTemporaryDir source;
    const QString picture = source.filePath("p.jpg");
    writePicture(picture);
    struct Case {
        const char *name;
        bool sent;
        int hoursOld;
        bool stays;
    };
    // The ages 25 and 2 lie on either side of the one-day limit. The sent export is as old as the
    // oldest unsent one, so age alone cannot be what removes a folder.
    const Case cases[] = {
        {"unsent, two days old", false, 48, false},
        {"unsent, 25 hours old", false, 25, false},
        {"unsent, two hours old", false, 2, true},
        {"sent, two days old", true, 48, true},
    };
    std::vector<QString> made;
    for (const Case &c : cases) {
        const QString exportFolder = exporter::makeExportFolder();
        ASSERT_FALSE(exportFolder.isEmpty());
        ASSERT_FALSE(exporter::copyIntoExport(exportFolder, 1, picture).isEmpty());
        if (c.sent)
            exporter::markExportSent(exportFolder);
        // This has to be the last step: adding a copy or taking the mark away changes the folder's
        // modification time and would make it look fresh again.
        ASSERT_TRUE(age(exportFolder, c.hoursOld));
        made.push_back(exportFolder);
    }
    // Nothing of another name is touched.
    const QString other = exporter::copiesFolder() + "/keep-me";
    ASSERT_TRUE(QDir().mkpath(other));
    // The temporary QFile creates the empty mark and closes it at the end of the statement. The
    // folder is now marked and will be two days old, so its name is the one thing that spares it.
    QFile(other + '/' + platform::folders::kUnsentExportMark).open(QIODevice::WriteOnly);
    ASSERT_TRUE(age(other, 48));

    // The two are the unsent exports of 48 and 25 hours.
    EXPECT_EQ(platform::folders::removeLeftTemporaries(), 2);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(QFileInfo::exists(made[i]), cases[i].stays);
    }
    EXPECT_TRUE(QFileInfo::exists(other));
}

// The real program's controller, signed in to the fake service, on a bus of
// the test's own that the command reaches too.
class ExportToTheProgram : public apptest::AppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        // The base fixture comes after the address is set, because Qt opens the shared session
        // connection once and keeps it for the process. Set later, the address would not move the
        // program's side to this bus.
        apptest::AppFixture::SetUp();
    }
    // The command, with a stand-in "glimmora" on its path (the program
    // runs here, in the test).
    void prepareCommand(QProcess &command)
    {
        QDir().mkpath(folder.filePath("bin"));
        QFile stub(folder.filePath("bin/glimmora"));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nexit 0\n");
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No bus address is added here: SetUp has put it in this process's environment, from which
        // the command's is copied. That is how both sides meet on one bus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", folder.filePath("bin") + ":" + env.value("PATH"));
        command.setProcessEnvironment(env);
    }
    testsupport::PrivateBus bus;
    QTemporaryDir folder;
};

TEST_F(ExportToTheProgram, ExportedFilesReachTheUploadListWithTheirTagsAndDate)
{
    platform::UserDefaults::standard().setObject(QVariantList{"glimmora"}, QStringLiteral("standardTags"));
    signedInLaunch();
    platform::InstanceHandoff handoff;
    // The program must be ready for hand-offs before the command runs. The "glimmora" that the
    // command can start is a stub that exits at once and would never take the files.
    ASSERT_TRUE(handoff.becomePrimary());
    writePicture(folder.filePath("a.jpg"), Written().takenAt("2024:05:06 07:08:09"));
    writePicture(folder.filePath("b.jpg"), Written().takenAt("2023:01:02 10:11:12"));
    QProcess command;
    prepareCommand(command);
    command.start(QStringLiteral(GLIMMORA_EXPORT_PROGRAM),
                  {"--keyword", "trip", folder.filePath("a.jpg"), folder.filePath("b.jpg")});
    ASSERT_TRUE(testsupport::waitFor([&] { return command.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();

    // The current page is looked up anew on each call, as the upload page may come up only after
    // the hand-off. The cast gives null while another page is shown, so callers test it first.
    const auto page = [this] {
        return qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController());
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return page() && page()->allImages().size() == 2; }, 60000));
    QStringList dates;
    for (const auto &record : page()->allImages()) {
        // The keyword given on the command line comes first and the standard tag set above follows
        // it.
        EXPECT_EQ(record->tags(), QStringLiteral("trip,glimmora"));
        dates << record->dateTaken();
    }
    // Sorted because the order of the list is not what this test is about. The dates show the
    // pictures' own clock times, without a zone.
    dates.sort();
    EXPECT_EQ(dates, (QStringList{"2023-01-02 10:11:12", "2024-05-06 07:08:09"}));
}

// A movie named without its extension is taken by what it holds, as a picture
// is; a file that is neither is named in the refused-files sheet, and the
// command says so on its error output.
TEST_F(ExportToTheProgram, AMovieWithoutItsExtensionIsTakenAndWhatIsRefusedIsNamed)
{
    signedInLaunch();
    platform::InstanceHandoff handoff;
    ASSERT_TRUE(handoff.becomePrimary());
    {
        // The block closes both files, which writes their contents out before the command looks
        // into them.
        QFile clip(folder.filePath("clip"));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write(QByteArray::fromStdString(fakeflickr::movieFile()));
        QFile notes(folder.filePath("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("only words\n");
    }
    writePicture(folder.filePath("still"), Written());
    QProcess command;
    prepareCommand(command);
    command.start(QStringLiteral(GLIMMORA_EXPORT_PROGRAM),
                  {folder.filePath("clip"), folder.filePath("notes.txt"), folder.filePath("still")});
    ASSERT_TRUE(testsupport::waitFor([&] { return command.state() == QProcess::NotRunning; }, 60000));
    const QString errors = QString::fromUtf8(command.readAllStandardError());
    // A refused file does not make the export fail as long as others are taken. Its name on the
    // error output is how the command reports it.
    EXPECT_EQ(command.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(folder.filePath("notes.txt"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(folder.filePath("clip"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(folder.filePath("still"))) << errors.toStdString();

    const auto page = [this] {
        return qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController());
    };
    // Gives an empty list until the upload page is there, so it can be polled from the start. The
    // names are sorted to compare with a fixed list.
    const auto queued = [&] {
        QStringList names;
        if (page())
            for (const auto &record : page()->allImages())
                names << QFileInfo(record->filePath()).fileName();
        names.sort();
        return names;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return queued() == QStringList({"clip", "still"}); }, 60000))
        << queued().join(',').toStdString();
    // The sheet is waited for separately, since it need not be up yet when the two good files are
    // in the list. Its controller is null until then.
    ASSERT_TRUE(testsupport::waitFor([&] { return page()->addingErrorController() != nullptr; }, 30000));
    const auto *rows = page()->addingErrorController()->rows();
    // Exactly one row: neither the movie nor the picture without a suffix was refused along with
    // the text file.
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(QFileInfo(rows->row(0).filePath()).fileName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(rows->row(0).errorKey(), QStringLiteral("FailedAddFormatError"));
}

} // namespace

#include "tst_export.moc"
