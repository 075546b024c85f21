#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trackable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "platform/crypto/Crypto.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPointF>
#include <QThread>
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <limits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace platform;

namespace {

QString freshFolder(const QString &name)
{
    const QString path = testsupport::scratchFolder() + QStringLiteral("/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// ---- property lists ---------------------------------------------------------

TEST(PropertyList, RoundTripsEveryKindOfValue)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1191242096, Qt::UTC); // XML dates keep whole seconds
    const QVariantMap value{
        {QStringLiteral("text"), QStringLiteral("ümlaut & <tag> \"quoted\"")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("int"), qint64(42)},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("real"), 1191242096.5},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("date"), when},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(1), QVariantList{}}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("timeOfCache"), 3.5}, {QStringLiteral("k"), QVariantMap{}}}},
    };
    QString error;
    const auto xml = plist::toXml(value, &error);
    ASSERT_TRUE(xml) << error.toStdString();
    EXPECT_TRUE(xml->contains("<plist"));
    const auto back = plist::fromXml(*xml, &error);
    ASSERT_TRUE(back) << error.toStdString();
    const QVariantMap map = back->toMap();
    EXPECT_EQ(map.value(QStringLiteral("text")).toString(), value.value(QStringLiteral("text")).toString());
    EXPECT_EQ(map.value(QStringLiteral("empty")).toString(), QString());
    EXPECT_EQ(map.value(QStringLiteral("int")).toLongLong(), 42);
    EXPECT_EQ(map.value(QStringLiteral("negative")).toLongLong(), -5);
    EXPECT_EQ(map.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(map.value(QStringLiteral("real")).toDouble(), 1191242096.5);
    EXPECT_EQ(map.value(QStringLiteral("yes")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(map.value(QStringLiteral("yes")).toBool());
    EXPECT_FALSE(map.value(QStringLiteral("no")).toBool());
    EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime(), when);
    EXPECT_EQ(map.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    const QVariantList list = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].toString(), QStringLiteral("a"));
    EXPECT_EQ(list[2].typeId(), QMetaType::QVariantList);
    EXPECT_DOUBLE_EQ(map.value(QStringLiteral("nested")).toMap().value(QStringLiteral("timeOfCache")).toDouble(), 3.5);
}

TEST(PropertyList, RefusesValuesItCannotStore)
{
    QString error;
    EXPECT_FALSE(plist::toXml(QVariantMap{{QStringLiteral("p"), QVariant::fromValue(QPointF(1, 2))}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(plist::toXml(QVariant()));
}

TEST(PropertyList, RejectsBrokenText)
{
    const QByteArray good = *plist::toXml(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("abc")},
                                                      {QStringLiteral("list"), QVariantList{1, 2, 3}}});
    const QList<QByteArray> broken{
        QByteArray(),
        QByteArray("garbage"),
        good.left(good.size() / 2),                   // cut in the middle
        good.left(good.size() - 3),                   // cut at the very end
        QByteArray("<?xml version=\"1.0\"?><html><body/></html>"), // well-formed, not a plist
        QByteArray("<plist><dict><key>a</key>"),
        QByteArray("\xff\xfe\x00<plist>", 10),
        QByteArray("<plist><string>a</strin></plist>"),               // mismatched end tag
        QByteArray("<plist><string>a<b/></string></plist>"),          // an element inside text
        QByteArray("<plist><string>&nbsp;</string></plist>"),         // unknown entity
        QByteArray("<plist><string>&#0;</string></plist>"),           // a character XML cannot carry
        QByteArray("<plist><string>\x01</string></plist>"),
        QByteArray("<plist><string>\xc3\x28</string></plist>"),     // not UTF-8
        QByteArray("<plist><integer>12x</integer></plist>"),
        QByteArray("<plist><real>one</real></plist>"),
        QByteArray("<plist><date>yesterday</date></plist>"),
        QByteArray("<plist><data>@@@@</data></plist>"),
        QByteArray("<plist><dict><key>a</key></dict></plist>"),       // a key without a value
        QByteArray("<plist><dict><string>a</string></dict></plist>"), // a value without a key
        QByteArray("<plist><set/></plist>"),
        QByteArray("<plist/>"),
        QByteArray("<plist><true/><true/></plist>"),
        QByteArray("<plist><true/></plist><plist/>"),                  // content after the root
        QByteArray("<plist><string a=b>x</string></plist>"),          // an unquoted attribute
        "<plist>" + QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600) + "</plist>", // nested too deeply
    };
    for (const QByteArray &text : broken) {
        QString error;
        EXPECT_FALSE(plist::fromXml(text, &error)) << text.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyList, ReadsWhatLibplistWritesExactly)
{
    // Text as the caches hold it: line ends of both kinds, every escaped
    // character, a CDATA end marker, characters beyond the basic plane.
    const QString text = QStringLiteral("a\r\nb\rc\n&amp; <rsp stat=\"ok\"> ]]> 'q' ") + QString::fromUtf8("\xF0\x9F\x93\xB7 \xC3\xA9");
    const QVariantMap value{
        {QStringLiteral("text"), text},
        {text, QStringLiteral("a key with markup")},
        {QStringLiteral("inf"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("minusInf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("tenth"), 0.1},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("unsignedMax"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("before2001"), QDateTime::fromSecsSinceEpoch(100, Qt::UTC)},
        {QStringLiteral("longData"), QByteArray(200, '\xfe')},
        {QStringLiteral("emptyData"), QByteArray()},
        {QStringLiteral("emptyList"), QVariantList{}},
        {QStringLiteral("emptyDict"), QVariantMap{}},
        {QStringLiteral("deep"), QVariantList{QVariantList{QVariantMap{{QStringLiteral("x"), QVariantList{true, false}}}}}},
    };
    const auto xml = plist::toXml(value);
    ASSERT_TRUE(xml);
    ASSERT_TRUE(xml->contains("\r\n")); // written as it is, so the reader must keep it
    QString error;
    const auto back = plist::fromXml(*xml, &error);
    ASSERT_TRUE(back) << error.toStdString();
    const QVariantMap map = back->toMap();
    EXPECT_EQ(map.value(QStringLiteral("text")).toString(), text);
    EXPECT_EQ(map.value(text).toString(), QStringLiteral("a key with markup"));
    EXPECT_EQ(map.value(QStringLiteral("inf")).toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(map.value(QStringLiteral("minusInf")).toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(map.value(QStringLiteral("tenth")).toDouble(), 0.1);
    EXPECT_EQ(map.value(QStringLiteral("min")).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(map.value(QStringLiteral("max")).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(map.value(QStringLiteral("unsignedMax")).toLongLong(), -1); // two's complement, as stored
    EXPECT_EQ(map.value(QStringLiteral("before2001")).toDateTime(), QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    EXPECT_EQ(map.value(QStringLiteral("longData")).toByteArray(), QByteArray(200, '\xfe'));
    EXPECT_EQ(map.value(QStringLiteral("emptyData")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map.value(QStringLiteral("emptyList")).typeId(), QMetaType::QVariantList);
    EXPECT_EQ(map.value(QStringLiteral("emptyDict")).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(map.value(QStringLiteral("deep")), value.value(QStringLiteral("deep")));
    EXPECT_TRUE(std::isnan(plist::fromXml("<plist><real>nan</real></plist>")->toDouble()));

    // XML the writer does not produce but a well-formed file may hold.
    const auto other = plist::fromXml("\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE plist [<!ELEMENT plist ANY>]>"
                                      "<!-- c --><plist version='1.0'><dict><!-- c --><key>k</key>"
                                      "<string>&#x41;&#66;<![CDATA[<&>]]><!-- c --></string>"
                                      "<key>e</key><string/></dict></plist>\n");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->toMap().value(QStringLiteral("k")).toString(), QStringLiteral("AB<&>"));
    EXPECT_EQ(other->toMap().value(QStringLiteral("e")).toString(), QString());
}

// The reader scans text many bytes at a time. Whatever stands at any place of
// a long run, up to its very end (a reference, a line end, a character XML
// cannot carry, bytes that are not UTF-8, markup), must read as it would
// anywhere else: the same text, or the file refused.
TEST(PropertyList, TextReadsTheSameAtEveryPlaceOfALongRun)
{
    using namespace Qt::Literals::StringLiterals;
    const QString photo = QString::fromUtf8("\xF0\x9F\x93\xB7");
    const struct {
        const char *name;
        QByteArray written; // as it stands in the file
        QString read;       // null: the file is refused
    } pieces[] = {
        {"amp", "&amp;", u"&"_s},
        {"lt and gt", "&lt;&gt;", u"<>"_s},
        {"quot and apos", "&quot;&apos;", u"\"'"_s},
        {"escaped twice", "&amp;lt;&amp;amp;", u"&lt;&amp;"_s},
        {"numeric", "&#x1F4F7;&#233;", photo + QChar(0xE9)},
        {"line ends", "\r\n\r\n\r", u"\r\n\r\n\r"_s},
        {"tab", "\t\t", u"\t\t"_s},
        {"delete", "\x7F", QString(QChar(0x7F))},
        {"UTF-8", "\xC3\xA9\xF0\x9F\x93\xB7", QChar(0xE9) + photo},
        {"CDATA", "<![CDATA[<&>]]>", u"<&>"_s},
        {"comment", "<!-- & -->", u""_s},
        {"ampersand before markup", "&</string>", QString()},
        {"bare ampersand", "& ", QString()},
        {"reference without end", "&amp", QString()},
        {"unknown entity", "&nbsp;", QString()},
        {"control character", "\x01", QString()},
        {"escape character", "\x1B", QString()},
        {"cut UTF-8", "\xC3", QString()},
        {"lone continuation byte", "\x80", QString()},
        {"an element", "<b/>", QString()},
    };
    for (const auto &piece : pieces) {
        for (int before = 0; before <= 40; ++before) {
            for (const int after : {0, 1, 15, 16, 17}) {
                SCOPED_TRACE(testing::Message() << piece.name << ", after " << before << " bytes, before " << after);
                const QByteArray xml = "<plist><string>" + QByteArray(before, 'a') + piece.written
                                       + QByteArray(after, 'b') + "</string></plist>";
                QString error;
                const auto value = plist::fromXml(xml, &error);
                if (piece.read.isNull()) {
                    EXPECT_FALSE(value);
                    EXPECT_FALSE(error.isEmpty());
                    continue;
                }
                ASSERT_TRUE(value) << error.toStdString();
                EXPECT_EQ(value->toString(), QString(before, u'a') + piece.read + QString(after, u'b'));
            }
        }
    }

    // A long text of everything together, written and read back whole.
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("<photo title=\"Tom & Jerry\" tab=\"\t\"/>\r\n") + photo + QChar(0xE9)
                + QString(i % 23, u'x') + u"&amp;"_s;
    const auto xml = plist::toXml(QVariantMap{{QStringLiteral("long"), text}});
    ASSERT_TRUE(xml);
    const auto back = plist::fromXml(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap().value(QStringLiteral("long")).toString(), text);

    // An empty text reads as empty, not null, written either way.
    for (const char *empty : {"<plist><string></string></plist>", "<plist><string/></plist>"}) {
        const auto value = plist::fromXml(empty);
        ASSERT_TRUE(value) << empty;
        EXPECT_FALSE(value->toString().isNull()) << empty;
        EXPECT_TRUE(value->toString().isEmpty()) << empty;
    }
}

// ---- atomic files -----------------------------------------------------------

// Dates are counted in seconds from 2001; those more than 2^31 seconds away
// (before December 1932, after January 2069) must not wrap on the way to the
// file: a scan of a photo taken in 1920 stays 1920.
TEST(PropertyList, DatesFarFromTwoThousandOneAreWrittenExactly)
{
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    const struct {
        QDateTime date;
        const char *text; // the element the file holds
    } rows[] = {
        {utc(1900, 1, 1, 0, 0, 0), "<date>1900-01-01T00:00:00Z</date>"},
        {utc(1920, 7, 14, 9, 30, 5), "<date>1920-07-14T09:30:05Z</date>"},
        {utc(1932, 12, 31, 23, 59, 59), "<date>1932-12-31T23:59:59Z</date>"},
        {utc(1932, 12, 13, 20, 45, 51), "<date>1932-12-13T20:45:51Z</date>"}, // a second before 2^31 s earlier
        {utc(1932, 12, 13, 20, 45, 52), "<date>1932-12-13T20:45:52Z</date>"},
        {utc(2069, 1, 19, 3, 14, 7), "<date>2069-01-19T03:14:07Z</date>"},
        {utc(2069, 1, 19, 3, 14, 8), "<date>2069-01-19T03:14:08Z</date>"}, // 2^31 s later
        {utc(2070, 1, 1, 12, 0, 0), "<date>2070-01-01T12:00:00Z</date>"},
        {utc(2100, 2, 28, 6, 7, 8), "<date>2100-02-28T06:07:08Z</date>"},
        {utc(2007, 10, 1, 12, 34, 56), "<date>2007-10-01T12:34:56Z</date>"},
    };
    QVariantMap value;
    QVariantList list;
    for (const auto &row : rows) {
        value.insert(row.date.toString(Qt::ISODate), row.date);
        list.append(row.date);
    }
    // A text that looks like what the writer might use to find its dates.
    const QString lookalike = QString(QChar(0xFFFF)) + QStringLiteral("0") + QChar(0xFFFF);
    value.insert(QStringLiteral("text"), lookalike);
    value.insert(QStringLiteral("list"), list);

    const auto xml = plist::toXml(value);
    ASSERT_TRUE(xml);
    for (const auto &row : rows)
        EXPECT_EQ(xml->count(row.text), 2) << row.text;
    const QString path = freshFolder(QStringLiteral("plistdates")) + QStringLiteral("/dates.plist");
    ASSERT_TRUE(plist::writeFile(path, value, 0600));
    const auto back = plist::readFile(path);
    ASSERT_TRUE(back);
    const QVariantMap map = back->toMap();
    for (const auto &row : rows) {
        EXPECT_EQ(map.value(row.date.toString(Qt::ISODate)).toDateTime(), row.date) << row.text;
        EXPECT_EQ(map.value(row.date.toString(Qt::ISODate)).typeId(), QMetaType::QDateTime) << row.text;
    }
    QVariantList listBack = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(listBack.size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        EXPECT_EQ(listBack.at(i).toDateTime(), list.at(i).toDateTime());
    EXPECT_EQ(map.value(QStringLiteral("text")).toString(),
              QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("0") + QChar(QChar::ReplacementCharacter));
}

// A file opened by a name someone else may change is read only when it is a
// regular file within its bound; nothing of the others blocks or grows.
TEST(Files, OnlyBoundedRegularFilesAreRead)
{
    const QString dir = freshFolder(QStringLiteral("regular"));
    writeRaw(dir + QStringLiteral("/small"), QByteArray("twelve bytes"));
    writeRaw(dir + QStringLiteral("/large"), QByteArray(4097, 'x'));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/fifo")).constData(), 0600), 0);
    QDir().mkdir(dir + QStringLiteral("/folder"));
    QFile::link(QStringLiteral("/dev/zero"), dir + QStringLiteral("/zero"));
    QFile::link(dir + QStringLiteral("/small"), dir + QStringLiteral("/link"));
    QFile::link(dir + QStringLiteral("/fifo"), dir + QStringLiteral("/fifolink"));
    QFile::link(dir + QStringLiteral("/nothing"), dir + QStringLiteral("/dangling"));

    using files::Links;
    using files::Refusal;
    const struct {
        const char *name;
        Links links;
        Refusal refusal;
    } cases[] = {
        {"small", Links::Refuse, Refusal::None},
        {"large", Links::Refuse, Refusal::TooLarge},
        {"fifo", Links::Refuse, Refusal::NotRegular},
        {"fifolink", Links::Follow, Refusal::NotRegular},
        {"folder", Links::Follow, Refusal::NotRegular},
        {"zero", Links::Follow, Refusal::NotRegular},
        {"zero", Links::Refuse, Refusal::NotRegular},
        {"link", Links::Refuse, Refusal::NotRegular},
        {"link", Links::Follow, Refusal::None},
        {"dangling", Links::Follow, Refusal::Missing},
        {"missing", Links::Refuse, Refusal::Missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Refusal refusal = Refusal::Unreadable;
        QString error;
        const auto data = files::readRegularFile(dir + QLatin1Char('/') + QLatin1String(c.name), 4096, &refusal, &error,
                                                 c.links);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(data.has_value(), c.refusal == Refusal::None);
        if (data)
            EXPECT_EQ(*data, QByteArray("twelve bytes"));
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

// What is read is what was checked: a file that grows past the bound after
// its check is refused from its descriptor, not read on without end.
TEST(Files, AFileThatGrowsPastItsBoundAfterTheCheckIsRefused)
{
    const QString dir = freshFolder(QStringLiteral("growing"));
    const QString path = dir + QStringLiteral("/grows");
    writeRaw(path, QByteArray(100, 'a'));
    files::OpenedFile opened = files::openRegularFile(path, 1000);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.size, 100);
    writeRaw(path, QByteArray(5000, 'b'));
    files::Refusal refusal = files::Refusal::None;
    EXPECT_FALSE(files::readOpenedFile(opened.fd.get(), 1000, &refusal));
    EXPECT_EQ(refusal, files::Refusal::TooLarge);
    writeRaw(path, QByteArray(10, 'c'));
    EXPECT_EQ(files::readOpenedFile(opened.fd.get(), 1000), QByteArray(10, 'c'));
}

// Bytes this process has read through read and pread, by the kernel's count.
qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Every reader of a file named by a path someone else may change opens it
// in one place: each kind of thing under the name gives the same clear
// refusal, naming the file, to each way in (by path, by a folder and a name
// as listed, as a property list, as a request's body), and nothing waits on
// a FIFO or reads a device. A file that grows after its check is read no
// further than its bound.
TEST(Files, EveryWayInToANamedFileRefusesWhatIsNoBoundedRegularFile)
{
    const QString dir = freshFolder(QStringLiteral("one-home"));
    constexpr qint64 kBound = 4096;
    const auto at = [&](const char *name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    writeRaw(at("target"), QByteArray("twelve bytes"));
    writeRaw(at("large"), QByteArray(kBound + 1, 'x'));
    writeRaw(at("unreadable"), QByteArray("twelve bytes"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(at("folder")));
    ASSERT_TRUE(QFile::link(at("target"), at("link")));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(at("socket"));
    ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    testsupport::UnreadableFile unreadable(at("unreadable"));

    using files::Refusal;
    const struct {
        const char *what;
        QString path;
        Refusal refusal;
    } cases[] = {
        {"a FIFO", at("fifo"), Refusal::NotRegular},
        {"a link", at("link"), Refusal::NotRegular},
        {"a device", QStringLiteral("/dev/zero"), Refusal::NotRegular},
        {"a socket", at("socket"), Refusal::NotRegular},
        {"a folder", at("folder"), Refusal::NotRegular},
        {"a file over the bound", at("large"), Refusal::TooLarge},
        {"a missing file", at("missing"), Refusal::Missing},
        {"an unreadable file", at("unreadable"), Refusal::Unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Refusal refusal = Refusal::None;
        QString error;
        EXPECT_FALSE(files::readRegularFile(c.path, kBound, &refusal, &error));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();

        const files::OpenedFile listed = files::openRegularFileAt(AT_FDCWD, QFile::encodeName(c.path), kBound);
        EXPECT_FALSE(listed);
        EXPECT_EQ(listed.refusal, c.refusal);
        EXPECT_EQ(listed.error, error);

        refusal = Refusal::None;
        error.clear();
        EXPECT_FALSE(plist::readFile(c.path, &error, kBound, &refusal));
        EXPECT_EQ(refusal, c.refusal == Refusal::NotRegular && c.path == at("link") ? Refusal::None : c.refusal);
        EXPECT_FALSE(error.isEmpty());

        // A request's body: the same refusal, in the words the request's
        // caller shows ("is no file" for whatever is not one), before any
        // connection is tried (none answers at port 1).
        net::HttpRequest request;
        request.method = "POST";
        request.url = QStringLiteral("http://127.0.0.1:1/");
        request.bodyFile = c.path;
        const net::HttpResponse response = net::send(request);
        if (c.path == at("link") || c.refusal == Refusal::TooLarge) {
            // A body's link is followed, and a body has no bound: sent.
            EXPECT_NE(response.error, net::HttpResponse::Error::File) << response.errorText.toStdString();
            continue;
        }
        EXPECT_EQ(response.error, net::HttpResponse::Error::File) << response.errorText.toStdString();
        EXPECT_TRUE(response.errorText.contains(c.path)) << response.errorText.toStdString();
        if (c.refusal == Refusal::NotRegular) {
            EXPECT_TRUE(response.errorText.endsWith(QStringLiteral(" is no file"))) << response.errorText.toStdString();
        }
    }
    ::close(listening);

    // Grown after its check, far past its bound: refused, and read no
    // further than one byte past the bound.
    const QString grows = at("grows");
    writeRaw(grows, QByteArray(100, 'a'));
    const files::OpenedFile opened = files::openRegularFile(grows, kBound);
    ASSERT_TRUE(opened);
    {
        QFile more(grows);
        ASSERT_TRUE(more.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_TRUE(more.resize(qint64(64) << 20));
    }
    const qint64 before = bytesReadByThisProcess();
    ASSERT_GE(before, 0);
    Refusal refusal = Refusal::None;
    QString error;
    EXPECT_FALSE(files::readOpenedFile(opened.fd.get(), kBound, &refusal, &error));
    EXPECT_EQ(refusal, Refusal::TooLarge);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LE(bytesReadByThisProcess() - before, kBound + 1 + 4096) << "read past the bound";
    const std::unique_ptr<QIODevice> device = files::deviceOfOpenedFile(opened.fd.get(), opened.size);
    EXPECT_EQ(device->readAll(), QByteArray(100, 'a'));
}

// A checked file read as a device: what it held at its check, from anywhere
// in it however the reads fall across its blocks (a header, the last bytes,
// the start again, one read of the whole), never past the size checked; the
// descriptor is left blocking and at its start for whoever reads it next.
TEST(Files, ACheckedFileReadsAsADeviceUpToItsCheckedSize)
{
    const QString dir = freshFolder(QStringLiteral("device"));
    const QString path = dir + QStringLiteral("/content");
    QByteArray content;
    for (int i = 0; i < 200000; ++i)
        content.append(char(i * 7 + i / 251));
    writeRaw(path, content);
    files::OpenedFile opened = files::openRegularFile(path, 1 << 20);
    ASSERT_TRUE(opened);
    EXPECT_EQ(::fcntl(opened.fd.get(), F_GETFL) & O_NONBLOCK, 0);
    const std::unique_ptr<QIODevice> device = files::deviceOfOpenedFile(opened.fd.get(), opened.size);
    ASSERT_TRUE(device->isReadable());
    EXPECT_FALSE(device->isSequential());
    EXPECT_EQ(device->size(), content.size());
    const qint64 size = content.size();
    const struct {
        qint64 at;
        qint64 length;
    } reads[] = {
        {0, 8},          {size - 12, 12}, {0, 16},      {65530, 20}, {2 * 65536 - 1, 2},
        {10, 150000},    {size - 10, 100}, {0, size},   {size, 10},  {131072, 65536},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(QStringLiteral("%1+%2").arg(r.at).arg(r.length).toStdString());
        ASSERT_TRUE(device->seek(r.at));
        EXPECT_EQ(device->read(r.length), content.mid(r.at, r.length));
        EXPECT_EQ(device->pos(), std::min(size, r.at + r.length));
    }
    ASSERT_TRUE(device->seek(100));
    EXPECT_EQ(device->peek(4), content.mid(100, 4));
    EXPECT_EQ(device->pos(), 100);
    EXPECT_EQ(::lseek(opened.fd.get(), 0, SEEK_CUR), 0);

    // Grown since: read to the size checked. Shrunk since: read as it is now.
    writeRaw(path, content + QByteArray(1000, 'z'));
    ASSERT_TRUE(device->seek(size - 4));
    EXPECT_EQ(device->read(100), content.right(4));
    EXPECT_TRUE(device->atEnd());
    writeRaw(path, content.left(1000));
    const std::unique_ptr<QIODevice> shrunk = files::deviceOfOpenedFile(opened.fd.get(), opened.size);
    EXPECT_EQ(shrunk->readAll(), content.left(1000));
}

// A file keeps its identity when it is only renamed, or reached through a
// link; another file under its name, a link there to another file, or a
// change of its content, gives another.
TEST(Files, AFileIsToldFromAnotherThatTakesItsName)
{
    const QString dir = freshFolder(QStringLiteral("identity"));
    struct Case {
        const char *name;
        std::function<void(const QString &path)> change;
        bool same;
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QString other = dir + QStringLiteral("/other");
    write(other, "0123456789");
    const Case cases[] = {
        {"left alone", [](const QString &) {}, true},
        {"renamed away and back",
         [&](const QString &path) {
             ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".aside")));
             ASSERT_TRUE(QFile::rename(path + QStringLiteral(".aside"), path));
         },
         true},
        {"another file of the same size renamed over it",
         [&](const QString &path) {
             write(path + QStringLiteral(".new"), "abcdefghij");
             ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(),
                                QFile::encodeName(path).constData()), 0);
         },
         false},
        {"a link to another file in its place",
         [&](const QString &path) { ASSERT_TRUE(QFile::remove(path) && QFile::link(other, path)); }, false},
        {"written again in place",
         [&](const QString &path) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
             write(path, "ABCDEFGHIJ");
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/queued");
        QFile::remove(path);
        write(path, "0123456789");
        const files::FileIdentity before = files::identityOfPath(path);
        ASSERT_TRUE(before.isKnown());
        c.change(path);
        const files::OpenedFile opened = files::openRegularFile(path, 100, files::Links::Follow);
        ASSERT_TRUE(opened);
        EXPECT_EQ(files::identityOfOpenedFile(opened.fd.get()) == before, c.same);
        EXPECT_EQ(files::identityOfPath(path) == before, c.same);
    }
    EXPECT_FALSE(files::identityOfPath(dir + QStringLiteral("/none")).isKnown());
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaries)
{
    const QString dir = freshFolder(QStringLiteral("atomic"));
    const QString path = dir + QStringLiteral("/state.plist");
    ASSERT_TRUE(files::writeAtomically(path, "first", 0600));
    ASSERT_TRUE(files::writeAtomically(path, "second version", 0600));
    EXPECT_EQ(readAll(path), QByteArray("second version"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.plist")});
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A state file is on the disk before it takes its name; a cache's note is
// left for the system to write out when it likes.
TEST(Files, OnlyDurableAtomicWritesWaitForTheDisk)
{
    const QString dir = freshFolder(QStringLiteral("durability"));
    if (!testsupport::DelayedWritingWitness(dir).usable())
        GTEST_SKIP() << "the file system does not show delayed writing";
    struct Case {
        const char *name;
        files::Durability durability;
        bool awaitsWriteback;
    };
    const Case cases[] = {
        {"state", files::Durability::OnDisk, false},
        {"cache", files::Durability::Cache, true},
    };
    const QByteArray data(65536, 'd');
    for (const Case &c : cases) {
        const QString path = dir + u'/' + QString::fromLatin1(c.name);
        // Made again while the system wrote files out meanwhile.
        bool concluded = false;
        for (int attempt = 0; attempt < 5 && !concluded; ++attempt) {
            const testsupport::DelayedWritingWitness witness(dir);
            QFile::remove(path); // a rename over a file makes ext4 write the new one out
            ASSERT_TRUE(files::writeAtomically(path, data, 0644, nullptr, c.durability)) << c.name;
            const std::optional<bool> awaits = testsupport::dataAwaitsWriteback(path);
            if (!witness.stillWaiting())
                continue;
            EXPECT_EQ(readAll(path), data) << c.name;
            EXPECT_EQ(awaits, std::optional<bool>(c.awaitsWriteback)) << c.name;
            concluded = true;
        }
        if (!concluded)
            GTEST_SKIP() << "the system kept writing files out";
    }
}

TEST(Files, FailedWriteKeepsThePreviousFile)
{
    const QString dir = freshFolder(QStringLiteral("full"));
    const QString path = dir + QStringLiteral("/state.plist");
    ASSERT_TRUE(files::writeAtomically(path, "kept"));

    // A full disk, as far as this process can tell (works as root too).
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    const bool written = files::writeAtomically(path, QByteArray(4096, 'x'), 0600, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("kept"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("state.plist")});
}

// A failed write tells the failed call's own error, not what an earlier call
// left in errno: a rename onto a folder fails as one ("Is a directory"),
// whatever errno held before.
TEST(Files, AFailedWriteTellsItsOwnError)
{
    const QString dir = freshFolder(QStringLiteral("own-error"));
    const QString path = dir + QStringLiteral("/state.plist");
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    QString error;
    errno = ENOSPC;
    EXPECT_FALSE(files::writeAtomically(path, "data", 0600, &error));
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EISDIR)))) << error.toStdString();
    EXPECT_FALSE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("state.plist")});
}

// A copy takes what lies past the source's offset, whether the kernel copies
// it (two files) or the data passes through here (from a pipe); a target that
// cannot be written fails.
TEST(Files, CopiedContentsArriveWholeFromFilesAndPipes)
{
    const QString dir = testsupport::scratchFolder() + QStringLiteral("/copies");
    QDir().mkpath(dir);
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4096);
    const QByteArray source = QFile::encodeName(dir + QStringLiteral("/source"));
    ASSERT_TRUE(files::writeAtomically(QFile::decodeName(source), data));
    const auto openTarget = [&](const char *name) {
        return ::open(QFile::encodeName(dir + u'/' + QLatin1String(name)).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    };

    {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::lseek(in, 5, SEEK_SET), 5);
        const int out = openTarget("from-file");
        EXPECT_TRUE(files::copyContents(in, out));
        ::close(in);
        ::close(out);
        EXPECT_EQ(readAll(dir + QStringLiteral("/from-file")), data.mid(5));
    }
    {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        std::thread writer([&] {
            files::writeAll(pipeEnds[1], data.constData(), data.size());
            ::close(pipeEnds[1]);
        });
        const int out = openTarget("from-pipe");
        EXPECT_TRUE(files::copyContents(pipeEnds[0], out));
        writer.join();
        ::close(pipeEnds[0]);
        ::close(out);
        EXPECT_EQ(readAll(dir + QStringLiteral("/from-pipe")), data);
    }
    {
        const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        const int readOnly = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_FALSE(files::copyContents(in, readOnly));
        ::close(in);
        ::close(readOnly);
        EXPECT_EQ(readAll(QFile::decodeName(source)), data);
    }
}

TEST(Files, SetAsideNeverOverwritesAnEarlierCopy)
{
    const QString dir = freshFolder(QStringLiteral("aside"));
    const QString path = dir + QStringLiteral("/x.plist");
    writeRaw(path, "one");
    EXPECT_EQ(files::setAside(path), path + QStringLiteral(".corrupt"));
    writeRaw(path, "two");
    EXPECT_EQ(files::setAside(path), path + QStringLiteral(".corrupt.1"));
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), QByteArray("one"));
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt.1")), QByteArray("two"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(Files, StaleTemporariesGoWhileOnesBeingWrittenStay)
{
    const QString dir = freshFolder(QStringLiteral("stale"));
    const QString path = dir + QStringLiteral("/state.plist");
    ASSERT_TRUE(files::writeAtomically(path, "whole"));
    writeRaw(dir + QStringLiteral("/.state.plist.Ab3dE9"), "left by a killed write");
    writeRaw(dir + QStringLiteral("/.other.plist.xyzXYZ"), "left by a killed write");
    writeRaw(dir + QStringLiteral("/.state.plist.being"), "not of the shape"); // five characters
    writeRaw(dir + QStringLiteral("/notes.txt123"), "not hidden");
    writeRaw(dir + QStringLiteral("/.state.plist.Ab3dE\u00e9"), "not of mkstemp's letters");
    writeRaw(dir + QStringLiteral("/..Ab3dE9"), "no file's name before the letters");
    writeRaw(dir + QStringLiteral("/.state.plist.Wr1tng"), "being written");
    // A writer at work holds its lock (flock locks belong to the open file, so
    // a second open in this process conflicts as another process would).
    const int writer = ::open(QFile::encodeName(dir + QStringLiteral("/.state.plist.Wr1tng")).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(files::removeStaleTemporaries(dir), 2);
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("..Ab3dE9"), QStringLiteral(".state.plist.Ab3dE\u00e9"),
                                 QStringLiteral(".state.plist.Wr1tng"), QStringLiteral(".state.plist.being"),
                                 QStringLiteral("notes.txt123"), QStringLiteral("state.plist")}));
    ::close(writer);
    EXPECT_EQ(files::removeStaleTemporaries(dir), 1); // its writer is gone now
    EXPECT_EQ(readAll(path), QByteArray("whole"));
}

TEST(Files, TwentyCorruptStartsKeepOnlyTheNewestCopies)
{
    const QString dir = freshFolder(QStringLiteral("corrupt20"));
    const QString path = dir + QStringLiteral("/d.plist");
    for (int start = 1; start <= 20; ++start) {
        writeRaw(path, QByteArray("<plist><dict><key>broken ") + QByteArray::number(start));
        UserDefaults d(path);
        EXPECT_TRUE(d.persistentDomain().isEmpty());
    }
    QStringList copies = QDir(dir).entryList({QStringLiteral("d.plist.corrupt*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(copies.size(), files::kKeptCorruptCopies);
    QStringList kept;
    for (const QString &name : copies)
        kept.append(QString::fromUtf8(readAll(dir + QLatin1Char('/') + name)).section(QLatin1Char(' '), -1));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("20")}));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt.19"))); // numbered on from the highest there was
}

// ---- user defaults ----------------------------------------------------------

TEST(UserDefaults, RegisteredDefaultsUnderStoredValues)
{
    const QString path = freshFolder(QStringLiteral("ud1")) + QStringLiteral("/d.plist");
    UserDefaults d(path);
    d.registerDefaults({{QStringLiteral("itemsPerPage"), QStringLiteral("100")},
                        {QStringLiteral("thumbnailQuality"), 1},
                        {QStringLiteral("isFirstLaunch"), true},
                        {QStringLiteral("allTagsEver"), QVariantList{}}});
    EXPECT_EQ(d.stringForKey(QStringLiteral("itemsPerPage")), QStringLiteral("100"));
    EXPECT_EQ(d.integerForKey(QStringLiteral("itemsPerPage")), 100);
    EXPECT_TRUE(d.boolForKey(QStringLiteral("isFirstLaunch")));
    EXPECT_FALSE(d.objectForKey(QStringLiteral("missing")).isValid());
    EXPECT_TRUE(d.dictionaryForKey(QStringLiteral("itemsPerPage")).isEmpty()); // wrong type reads as empty

    d.setBool(false, QStringLiteral("isFirstLaunch"));
    d.setObject(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("allTagsEver"));
    EXPECT_FALSE(d.boolForKey(QStringLiteral("isFirstLaunch")));
    EXPECT_EQ(d.stringArrayForKey(QStringLiteral("allTagsEver")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    d.removeObjectForKey(QStringLiteral("isFirstLaunch"));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("isFirstLaunch"))); // back to the registered value
}

TEST(UserDefaults, SynchronizeStoresOwnerOnlyAndANewLaunchReadsIt)
{
    const QString path = freshFolder(QStringLiteral("ud2")) + QStringLiteral("/d.plist");
    {
        UserDefaults d(path);
        d.setObject(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")}}, QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronize());
    }
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    UserDefaults again(path);
    EXPECT_EQ(again.dictionaryForKey(QStringLiteral("flickrSettings")).value(QStringLiteral("authKey")).toString(),
              QStringLiteral("token"));
}

TEST(UserDefaults, TextsXmlCannotCarryNeverCostTheFile)
{
    // A cached reply or a name with a control character, a NUL or U+FFFF:
    // the next launch must still read the file, the token with it.
    const QString path = freshFolder(QStringLiteral("ud-xml")) + QStringLiteral("/d.plist");
    const QString odd = QStringLiteral("a\x0B") + QChar(0) + QStringLiteral("b") + QChar(0xFFFF) + QStringLiteral("\tc");
    {
        UserDefaults d(path);
        d.setObject(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")},
                                {QStringLiteral("reply"), odd},
                                {QStringLiteral("key\x01"), QStringLiteral("x")}},
                    QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(path);
    const QVariantMap back = again.dictionaryForKey(QStringLiteral("flickrSettings"));
    EXPECT_EQ(back.value(QStringLiteral("authKey")).toString(), QStringLiteral("token"));
    const QChar r(QChar::ReplacementCharacter);
    EXPECT_EQ(back.value(QStringLiteral("reply")).toString(),
              QStringLiteral("a") + r + r + QStringLiteral("b") + r + QStringLiteral("\tc"));
    EXPECT_EQ(back.value(QStringLiteral("key") + r).toString(), QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));
}

TEST(UserDefaults, CorruptFileIsSetAsideAndNeverOverwritten)
{
    const QString dir = freshFolder(QStringLiteral("ud3"));
    const QString path = dir + QStringLiteral("/d.plist");
    {
        UserDefaults d(path);
        d.setObject(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")},
                                {QStringLiteral("ournsid"), QStringLiteral("12@N01")}},
                    QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronize());
    }
    const QByteArray whole = readAll(path);
    const QByteArray cut = whole.left(whole.size() / 2);
    writeRaw(path, cut);

    testsupport::LogCapture log;
    UserDefaults d(path);
    EXPECT_TRUE(d.persistentDomain().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("corrupt")));
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), cut); // the only copy survives as it was
    EXPECT_FALSE(QFile::exists(path));

    d.setInteger(7, QStringLiteral("thumbnailQuality"));
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), cut);
    EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("thumbnailQuality")), 7);
}

// Each save keeps the file it replaces as the last good copy. A damaged file
// is set aside and the last good copy read instead; when that is damaged or
// missing too, the program starts from the defaults. Either way the loss is
// reported once.
TEST(UserDefaults, ADamagedFileFallsBackToTheLastGoodCopy)
{
    struct Case {
        const char *name;
        int saves;             // of "searches": ["1"], then ["1", "2"], ...
        bool damagePrevious;   // the last good copy is damaged too
        qsizetype searchesRead; // how many searches the next launch has
        bool fellBack;
    } cases[] = {
        {"two saves: the first comes back", 2, false, 1, true},
        {"three saves: the second comes back", 3, false, 2, true},
        {"one save: nothing to go back to", 1, false, 0, false},
        {"the last good copy damaged too", 2, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshFolder(QStringLiteral("ud-previous")) + QStringLiteral("/d.plist");
        {
            UserDefaults d(path);
            QVariantList searches;
            for (int i = 1; i <= c.saves; ++i) {
                searches.append(QString::number(i));
                d.setObject(searches, QStringLiteral("searches"));
                ASSERT_TRUE(d.synchronize());
            }
        }
        writeRaw(path, "<?xml version=\"1.0\"?><plist><dict><key>searches</key><array><str");
        if (c.damagePrevious)
            writeRaw(path + QStringLiteral(".previous"), QByteArray(300, '\0'));
        testsupport::LogCapture log;
        UserDefaults d(path);
        EXPECT_EQ(d.arrayForKey(QStringLiteral("searches")).size(), c.searchesRead);
        const auto damage = d.takeDamage();
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->fellBack, c.fellBack);
        EXPECT_EQ(damage->setAsideAs, path + QStringLiteral(".corrupt"));
        EXPECT_FALSE(d.takeDamage()); // told once
        EXPECT_TRUE(log.contains(QStringLiteral("corrupt")));
        // The next save writes a whole file again, and the damaged one stays aside.
        d.setInteger(7, QStringLiteral("thumbnailQuality"));
        ASSERT_TRUE(d.synchronize());
        UserDefaults back(path);
        EXPECT_FALSE(back.takeDamage());
        EXPECT_EQ(back.arrayForKey(QStringLiteral("searches")).size(), c.searchesRead);
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
    }
    // A good file is no damage.
    const QString path = freshFolder(QStringLiteral("ud-previous")) + QStringLiteral("/d.plist");
    UserDefaults(path).synchronize();
    EXPECT_FALSE(UserDefaults(path).takeDamage());
}

// Anything under the settings file's name that is no regular file of a
// settings file's size is damage: never read (none of these holds the start),
// set aside, the last good copy read in its place; and while this run has not
// read the file, no save replaces that copy.
TEST(UserDefaults, WhatIsNoSettingsFileIsSetAsideAndTheLastGoodCopyStays)
{
    for (const auto &c : testsupport::kNotAStateFileCases) {
        SCOPED_TRACE(c.name);
        const QString path = freshFolder(QStringLiteral("ud-notafile")) + QStringLiteral("/d.plist");
        {
            UserDefaults d(path);
            d.setObject(QVariantList{QStringLiteral("harbour")}, QStringLiteral("searches"));
            ASSERT_TRUE(d.synchronize());
            d.setObject(QStringLiteral("token"), QStringLiteral("authKey"));
            ASSERT_TRUE(d.synchronize());
        }
        const QByteArray lastGood = readAll(path + QStringLiteral(".previous"));
        ASSERT_TRUE(lastGood.contains("harbour"));
        ASSERT_TRUE(testsupport::putInPlaceOf(path, c.kind, UserDefaults::kMaxSettingsFileBytes + 1));
        testsupport::LogCapture log;
        UserDefaults d(path);
        EXPECT_EQ(d.arrayForKey(QStringLiteral("searches")), QVariantList{QStringLiteral("harbour")});
        const auto damage = d.takeDamage();
        ASSERT_TRUE(damage);
        EXPECT_TRUE(damage->fellBack);
        EXPECT_FALSE(damage->reason.isEmpty());
        EXPECT_EQ(damage->setAsideAs, path + QStringLiteral(".corrupt"));
        EXPECT_TRUE(QFileInfo(path + QStringLiteral(".corrupt")).exists()
                    || QFileInfo(path + QStringLiteral(".corrupt")).isSymLink());
        EXPECT_TRUE(log.contains(path));
        // Two saves of this run: the file is whole again, its last good copy
        // the one that was there.
        for (int save = 0; save < 2; ++save) {
            d.setInteger(save, QStringLiteral("thumbnailQuality"));
            ASSERT_TRUE(d.synchronize());
        }
        EXPECT_EQ(readAll(path + QStringLiteral(".previous")), lastGood);
        UserDefaults back(path);
        EXPECT_FALSE(back.takeDamage());
        EXPECT_EQ(back.arrayForKey(QStringLiteral("searches")), QVariantList{QStringLiteral("harbour")});
    }
}

// The last good copy outlives what takes the file away from a start: a
// damaged file whose start was killed before it saved (the file then set
// aside and nothing in its place), a file missing beside the copy, and one
// that cannot be read. Each next start reads the copy, sign-in and all, and
// says so once; its saves leave the copy as it was, and the file they write
// reads whole at the start after.
TEST(UserDefaults, TheLastGoodCopyOutlivesWhatTakesTheFileAway)
{
    enum class Loss { DamagedThenKilled, Missing, Unreadable };
    const struct {
        const char *name;
        Loss loss;
    } cases[] = {
        {"damaged, then a start killed before it saved", Loss::DamagedThenKilled},
        {"missing", Loss::Missing},
        {"unreadable", Loss::Unreadable},
    };
    const QVariantMap signedIn{{QStringLiteral("authKey"), QStringLiteral("token")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshFolder(QStringLiteral("ud-lastgood")) + QStringLiteral("/d.plist");
        const QString previous = path + QStringLiteral(".previous");
        {
            UserDefaults d(path);
            d.setObject(signedIn, QStringLiteral("flickrSettings"));
            ASSERT_TRUE(d.synchronize());
            d.setInteger(7, QStringLiteral("thumbnailQuality"));
            ASSERT_TRUE(d.synchronize());
        }
        const QByteArray lastGood = readAll(previous);
        ASSERT_TRUE(lastGood.contains("token"));
        std::optional<testsupport::UnreadableFile> unreadable;
        switch (c.loss) {
        case Loss::DamagedThenKilled: {
            writeRaw(path, "<?xml version=\"1.0\"?><plist><dict><key>flickr");
            UserDefaults killed(path); // read, and gone before any save
            ASSERT_TRUE(killed.takeDamage().value_or(UserDefaults::Damage{}).fellBack);
            break;
        }
        case Loss::Missing:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case Loss::Unreadable:
            unreadable.emplace(path);
            ASSERT_TRUE(readAll(path).isEmpty()) << "the file should be unreadable here";
            break;
        }

        UserDefaults d(path);
        EXPECT_EQ(d.dictionaryForKey(QStringLiteral("flickrSettings")), signedIn);
        const auto damage = d.takeDamage();
        bool fellBack = false;
        const QString readFailure = d.takeReadFailure(&fellBack);
        if (c.loss == Loss::Unreadable) {
            EXPECT_FALSE(damage);
            EXPECT_FALSE(readFailure.isEmpty());
            EXPECT_TRUE(fellBack);
        } else {
            ASSERT_TRUE(damage) << "nothing told";
            EXPECT_TRUE(damage->fellBack);
            EXPECT_TRUE(damage->missing);
        }
        EXPECT_FALSE(d.takeDamage()); // told once
        for (int save = 0; save < 2; ++save) {
            d.setInteger(save, QStringLiteral("thumbnailQuality"));
            ASSERT_TRUE(d.synchronize());
        }
        EXPECT_EQ(readAll(previous), lastGood);
        unreadable.reset();
        UserDefaults back(path);
        EXPECT_FALSE(back.takeDamage());
        EXPECT_EQ(back.dictionaryForKey(QStringLiteral("flickrSettings")), signedIn);
        EXPECT_EQ(back.integerForKey(QStringLiteral("thumbnailQuality")), 1);
    }
}

// A save that takes the token out leaves no earlier copy holding it: a
// damaged file then falls back to a copy without the token.
TEST(UserDefaults, ASaveLeavingNoEarlierCopyForgetsWhatItTookOut)
{
    const QString path = freshFolder(QStringLiteral("ud-signout")) + QStringLiteral("/d.plist");
    {
        UserDefaults d(path);
        d.setObject(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")}}, QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronize());
        d.setInteger(7, QStringLiteral("thumbnailQuality"));
        ASSERT_TRUE(d.synchronize());
        d.removeObjectForKey(QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronizeLeavingNoEarlierCopy());
    }
    for (const QString &file : {path, path + QStringLiteral(".previous")})
        EXPECT_FALSE(readAll(file).contains("token")) << file.toStdString();
    writeRaw(path, "damaged");
    UserDefaults d(path);
    EXPECT_TRUE(d.takeDamage().value_or(UserDefaults::Damage{}).fellBack);
    EXPECT_FALSE(d.objectForKey(QStringLiteral("flickrSettings")).isValid());
    EXPECT_EQ(d.integerForKey(QStringLiteral("thumbnailQuality")), 7);
}

// A file that cannot be read (its permissions) is neither corrupt nor gone:
// it stays where it is, the failure is reported once, and the first save
// sets it aside whole before it writes the new file in its place.
TEST(UserDefaults, AnUnreadableFileIsKeptAndSetAsideBeforeASaveReplacesIt)
{
    const QString dir = freshFolder(QStringLiteral("ud-unreadable"));
    const QString path = dir + QStringLiteral("/d.plist");
    {
        UserDefaults d(path);
        d.setObject(QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")}}, QStringLiteral("flickrSettings"));
        ASSERT_TRUE(d.synchronize());
    }
    const QByteArray whole = readAll(path);
    ASSERT_FALSE(whole.isEmpty());
    {
        testsupport::UnreadableFile unreadable(path);
        ASSERT_TRUE(readAll(path).isEmpty()) << "the file should be unreadable here";
        testsupport::LogCapture log;
        UserDefaults d(path);
        EXPECT_TRUE(d.persistentDomain().isEmpty());
        EXPECT_FALSE(d.takeReadFailure().isEmpty());
        EXPECT_TRUE(d.takeReadFailure().isEmpty()); // told once
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".corrupt")));

        d.setInteger(7, QStringLiteral("thumbnailQuality"));
        ASSERT_TRUE(d.synchronize());
        EXPECT_TRUE(log.contains(QStringLiteral("set aside")));
    }
    ::chmod(QFile::encodeName(path + QStringLiteral(".corrupt")).constData(), 0600);
    EXPECT_EQ(readAll(path + QStringLiteral(".corrupt")), whole);
    UserDefaults back(path);
    EXPECT_EQ(back.integerForKey(QStringLiteral("thumbnailQuality")), 7);
    EXPECT_TRUE(back.takeReadFailure().isEmpty());
}

TEST(UserDefaults, ATopLevelThatIsNotADictionaryIsCorrupt)
{
    const QString path = freshFolder(QStringLiteral("ud4")) + QStringLiteral("/d.plist");
    writeRaw(path, *plist::toXml(QVariantList{1, 2}));
    UserDefaults d(path);
    EXPECT_TRUE(d.persistentDomain().isEmpty());
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
}

TEST(UserDefaults, BackgroundSavesLandInOrderAndQuittingWaitsForTheLast)
{
    const QString path = freshFolder(QStringLiteral("ud-bg")) + QStringLiteral("/d.plist");
    const QString bulk = QStringLiteral("<photo title=\"a &amp; b\"/>\n").repeated(20000); // each write takes a while
    {
        UserDefaults d(path);
        d.setObject(bulk, QStringLiteral("bulk"));
        for (int i = 1; i <= 20; ++i) {
            d.setInteger(i, QStringLiteral("n"));
            d.saveInBackground();
        }
        // Written by the store's thread, the newest last: the file settles on 20.
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return plist::readFile(path).value_or(QVariant()).toMap().value(QStringLiteral("n")).toInt() == 20; }, 20000));
        d.setInteger(21, QStringLiteral("n"));
        d.saveInBackground();
        EXPECT_TRUE(d.synchronize()); // waits for the write under way
        EXPECT_EQ(plist::readFile(path)->toMap().value(QStringLiteral("n")).toInt(), 21);

        d.setInteger(22, QStringLiteral("n"));
        d.saveInBackground();
    } // going away writes what it was given
    EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("n")), 22);

    // A reload drops a background save that has not begun.
    UserDefaults d(path);
    d.setInteger(23, QStringLiteral("n"));
    d.reloadFromDisk();
    d.saveInBackground(); // nothing changed since the reload
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults(path).integerForKey(QStringLiteral("n")), 22);
}

TEST(UserDefaults, ConcurrentWritersAndSavesStayConsistent)
{
    const QString path = freshFolder(QStringLiteral("ud5")) + QStringLiteral("/d.plist");
    UserDefaults d(path);
    WorkerGroup workers;
    for (int w = 0; w < 4; ++w) {
        workers.start([&d, w] {
            for (int i = 0; i < 50; ++i) {
                d.setInteger(i, QStringLiteral("k%1").arg(w));
                d.synchronize();
            }
        });
    }
    ASSERT_TRUE(workers.waitIdle(20000));
    ASSERT_TRUE(d.synchronize());
    UserDefaults back(path);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(back.integerForKey(QStringLiteral("k%1").arg(w)), 49);
}

TEST(UserDefaults, ObserversHearEachChangeOfTheirKeyOnTheMainThread)
{
    UserDefaults d(freshFolder(QStringLiteral("ud-observe")) + QStringLiteral("/d.plist"));
    d.registerDefaults({{QStringLiteral("shouldShowBorders"), true}});
    auto context = std::make_unique<QObject>();
    QVariantList heard;
    std::vector<bool> onMain;
    const auto id = d.addObserver(QStringLiteral("shouldShowBorders"), context.get(), [&](const QVariant &v) {
        heard.append(v);
        onMain.push_back(platform::isMainThread());
    });
    int otherKey = 0;
    d.addObserver(QStringLiteral("borderColor"), context.get(), [&](const QVariant &) { ++otherKey; });

    d.setBool(false, QStringLiteral("shouldShowBorders")); // heard before setBool returns
    ASSERT_EQ(heard, QVariantList{false});
    d.setBool(false, QStringLiteral("shouldShowBorders")); // the value it already has: no change
    d.removeObjectForKey(QStringLiteral("shouldShowBorders")); // back to the registered default
    d.removeObjectForKey(QStringLiteral("shouldShowBorders")); // nothing left to remove
    EXPECT_EQ(heard, (QVariantList{false, true}));

    std::thread worker([&d] { d.setBool(false, QStringLiteral("shouldShowBorders")); });
    worker.join();
    EXPECT_EQ(heard.size(), 2); // queued, not called on the worker
    ASSERT_TRUE(testsupport::waitFor([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.last(), QVariant(false));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(otherKey, 0);

    // A delivery queued before the observer goes is not made.
    std::thread late([&d] { d.setBool(true, QStringLiteral("shouldShowBorders")); });
    late.join();
    d.removeObserver(id);
    d.setObject(QStringLiteral("x"), QStringLiteral("borderColor"));
    EXPECT_EQ(otherKey, 1);
    platform::drainMainQueue();
    EXPECT_EQ(heard.size(), 3);
    context.reset(); // its other observation ends with it
    d.setObject(QStringLiteral("y"), QStringLiteral("borderColor"));
    EXPECT_EQ(otherKey, 1);
}

TEST(UserDefaults, SavesKilledAtRandomMomentsLeaveNothingBehind)
{
    const QString dir = freshFolder(QStringLiteral("killed"));
    const QString path = dir + QStringLiteral("/glimmora.plist");
    const QString source = freshFolder(QStringLiteral("killed-source")) + QStringLiteral("/text.plist");
    const QString payload = QStringLiteral("<photo id=\"1\" title=\"a &amp; b\"/>\n").repeated(12000);
    writeRaw(source, *plist::toXml(QVariantMap{
                         {QStringLiteral("flickrSettings"),
                          QVariantMap{{QStringLiteral("authKey"), QStringLiteral("token")}, {QStringLiteral("payload"), payload}}},
                         {QStringLiteral("saves"), 1}}));
    std::mt19937 random(20261212);
    int leftBehind = 0;
    constexpr int kTrials = 50;
    for (int trial = 0; trial < kTrials; ++trial) {
        // The saver (save_loop.cpp) writes the file over and over until killed.
        QProcess saver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        saver.setProcessEnvironment(env);
        saver.start(QStringLiteral(GLIMMORA_SAVE_LOOP_PROGRAM), {path, source});
        ASSERT_TRUE(testsupport::waitFor([&] { return saver.readAllStandardOutput().contains("saving") || saver.state() == QProcess::NotRunning; }, 30000));
        ASSERT_EQ(saver.state(), QProcess::Running);
        testsupport::spin(std::uniform_int_distribution<int>(0, 50)(random));
        ::kill(pid_t(saver.processId()), SIGKILL);
        ASSERT_TRUE(testsupport::waitFor([&] { return saver.state() == QProcess::NotRunning; }, 10000));
        if (QDir(dir).entryList(QDir::Files | QDir::Hidden).size() > 1)
            ++leftBehind;

        // The next start: nothing of ours left but the whole file.
        UserDefaults next(path);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("glimmora.plist")}) << trial;
        EXPECT_EQ(next.dictionaryForKey(QStringLiteral("flickrSettings")).value(QStringLiteral("authKey")).toString(),
                  QStringLiteral("token"))
            << trial;
        EXPECT_TRUE(next.objectForKey(QStringLiteral("saves")).isValid()) << trial;
    }
    // Kills did land in the middle of writing the file.
    EXPECT_GE(leftBehind, kTrials / 5);
    std::printf("%d of %d kills left a temporary file\n", leftBehind, kTrials);
}

// ---- giving freed memory back -----------------------------------------------

// What a part keeps for reuse outside the heap goes back at every give-back,
// on the trimming worker (not on the main thread that asked), and a later
// give-back lets go of what was kept since.
TEST(Heap, WhatIsKeptForReuseGoesBackAtEveryGiveBack)
{
    // Registered for the rest of the run: nothing of this test's frame.
    static std::atomic<int> letGo{0};
    static std::atomic<bool> onMain{false};
    alsoGiveBack([] {
        onMain = onMain || isMainThread();
        ++letGo;
    });
    giveBackFreedMemorySoon();
    ASSERT_TRUE(testsupport::waitFor([] { return letGo.load() >= 1; }));
    const int after = letGo.load();
    giveBackFreedMemorySoon();
    ASSERT_TRUE(testsupport::waitFor([after] { return letGo.load() > after; }));
    EXPECT_FALSE(onMain);
}

// ---- main-thread delivery and workers ---------------------------------------

TEST(MainThread, QueuedAndWaitingDeliveries)
{
    ASSERT_TRUE(isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> waitedOnMain{false};
    std::atomic<bool> workerSawResult{false};
    WorkerGroup workers;
    workers.start([&] {
        EXPECT_FALSE(isMainThread());
        runOnMain([&] { ranOnMain = isMainThread(); });
        runOnMain([&] { waitedOnMain = isMainThread(); }, Wait);
        workerSawResult = waitedOnMain.load(); // Wait returned only after the call ran
    });
    EXPECT_TRUE(testsupport::waitFor([&] { return workers.running() == 0; }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerSawResult);

    bool direct = false;
    runOnMain([&] { direct = true; }, Wait); // on main: a direct call, no deadlock
    EXPECT_TRUE(direct);
}

TEST(MainThread, CallsForAGoneReceiverAreDroppedAndOrderIsKept)
{
    auto *receiver = new Trackable;
    bool ran = false;
    runOnMain(receiver->liveness(), [&] { ran = true; });
    delete receiver;
    testsupport::spin(20);
    EXPECT_FALSE(ran);

    QList<int> order;
    WorkerGroup workers;
    workers.start([&order] {
        for (int i = 0; i < 100; ++i)
            runOnMain([&order, i] { order.append(i); });
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

// A long burst of queued calls runs in slices: every call runs, in order, and
// an event posted to the loop during the burst is handled before its end.
TEST(MainThread, ALongBurstRunsInOrderAndYieldsToOtherEvents)
{
    constexpr int kCalls = 60; // about 60 ms of work, far more than one slice
    QList<int> order;
    int burstDoneWhenEventRan = -1;
    const auto busy = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    for (int i = 0; i < kCalls; ++i)
        runOnMain([&order, &burstDoneWhenEventRan, busy, i] {
            if (i == 0)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [&] { burstDoneWhenEventRan = int(order.size()); },
                    Qt::QueuedConnection);
            order.append(i);
            busy();
        });
    ASSERT_TRUE(testsupport::waitFor([&] { return order.size() == kCalls && burstDoneWhenEventRan >= 0; }));
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_GT(burstDoneWhenEventRan, 0);
    EXPECT_LT(burstDoneWhenEventRan, kCalls) << "the posted event waited for the whole burst";
}

// What a marked call carries is let go off the main thread once the call has
// run, or once it is dropped for a gone receiver; an unmarked call's goes on
// the main thread as before. Calls from several threads, far more than the
// queue first has room for, still run in each thread's order.
TEST(MainThread, MarkedCallsLetGoOfWhatTheyCarryOffTheMainThread)
{
    // Tells on which thread it was destroyed (the last copy).
    struct Witness {
        explicit Witness(std::shared_ptr<std::atomic<int>> w) : where(std::move(w)) {}
        Witness(const Witness &) = delete;
        Witness &operator=(const Witness &) = delete;
        ~Witness() { *where = isMainThread() ? 1 : 2; }
        std::shared_ptr<std::atomic<int>> where; // 0 alive, 1 main thread, 2 another
    };
    const auto make = [] { return std::make_shared<std::atomic<int>>(0); };
    const struct {
        const char *name;
        bool marked, receiverGone;
        int expected;
    } rows[] = {
        {"marked, run", true, false, 2},
        {"marked, dropped for a gone receiver", true, true, 2},
        {"unmarked, run", false, false, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto where = make();
        auto witness = std::make_shared<Witness>(where);
        auto receiver = std::make_unique<Trackable>();
        const std::weak_ptr<const void> token = receiver->liveness();
        if (row.receiverGone)
            receiver.reset();
        std::atomic<bool> ran{false};
        WorkerGroup workers;
        workers.start([&, witness = std::move(witness)]() mutable {
            auto call = [&ran, w = std::move(witness)] { ran = w->where != nullptr; };
            if (row.marked)
                runOnMain(token, std::move(call), ReleaseElsewhere);
            else
                runOnMain(token, std::move(call));
        });
        ASSERT_TRUE(testsupport::waitFor([&] { return where->load() != 0; }));
        EXPECT_EQ(where->load(), row.expected);
        EXPECT_EQ(ran.load(), !row.receiverGone);
    }

    constexpr int kThreads = 4, kCalls = 300;
    QList<int> order[kThreads];
    WorkerGroup senders;
    for (int t = 0; t < kThreads; ++t)
        senders.start([&order, t] {
            for (int i = 0; i < kCalls; ++i)
                runOnMain([&order, t, i] { order[t].append(i); }, ReleaseElsewhere);
        });
    ASSERT_TRUE(testsupport::waitFor([&] {
        return std::all_of(std::begin(order), std::end(order), [](const QList<int> &o) { return o.size() == kCalls; });
    }));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kCalls; ++i)
            ASSERT_EQ(order[t][i], i) << "thread " << t;
}

TEST(Workers, DestructionCancelsAndWaitsEvenWhenWorkersWaitOnMain)
{
    std::atomic<int> finished{0};
    std::atomic<bool> sawCancel{false};
    {
        WorkerGroup workers;
        for (int i = 0; i < 3; ++i) {
            workers.start([&, flag = workers.cancelFlag()] {
                runOnMain([] {}, Wait); // would deadlock a plain join on the main thread
                while (!flag->load())
                    QThread::msleep(1);
                sawCancel = true;
                ++finished;
            });
        }
        testsupport::spin(20);
        EXPECT_EQ(workers.running(), 3);
    }
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(waitForAllWorkers(1000));

    WorkerGroup cancelled;
    cancelled.cancel();
    EXPECT_FALSE(cancelled.start([] {}));
}

// What a worker queues for the main thread as its last act has run when a
// wait on the main thread for its group (or for every worker) returns.
TEST(Workers, AWaitOnMainRunsWhatTheLastWorkersQueued)
{
    for (const bool everyWorker : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            bool ran = false;
            WorkerGroup workers;
            workers.start([&ran] {
                QThread::msleep(2);
                runOnMain([&ran] { ran = true; });
            });
            ASSERT_TRUE(everyWorker ? waitForAllWorkers(5000) : workers.waitIdle(5000));
            ASSERT_TRUE(ran) << (everyWorker ? "every worker" : "the group") << ", round " << round;
        }
    }
}

TEST(Workers, AnExceptionEndsOnlyItsWorker)
{
    testsupport::LogCapture log;
    WorkerGroup workers;
    workers.start([] { throw std::runtime_error("boom"); });
    EXPECT_TRUE(workers.waitIdle(5000));
    EXPECT_TRUE(log.contains(QStringLiteral("boom")));
}

TEST(Workers, TasksThatWaitOnOneAnotherAllRunAndTheirThreadsServeLaterTasks)
{
    // More tasks than threads are kept, each waiting until all have started:
    // none may wait for a thread another task holds.
    ASSERT_TRUE(waitForAllWorkers(10000)); // every thread made so far waits, and the burst takes them
    constexpr int kTogether = 40;
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::set<pid_t> burstThreads;
    WorkerGroup workers;
    for (int i = 0; i < kTogether; ++i) {
        ASSERT_TRUE(workers.start([&] {
            std::unique_lock lock(mutex);
            burstThreads.insert(pid_t(::gettid()));
            ++started;
            allStarted.notify_all();
            allStarted.wait_for(lock, std::chrono::seconds(20), [&] { return started == kTogether; });
        }));
    }
    ASSERT_TRUE(workers.waitIdle(30000));
    ASSERT_EQ(started, kTogether);
    EXPECT_EQ(burstThreads.size(), size_t(kTogether));

    // Tasks started one after another, each once the last one's thread waits
    // again, make no thread: they run on threads that ran earlier tasks
    // (kernel thread numbers, which a new thread does not take over).
    std::set<pid_t> later;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(testsupport::waitFor([] { return waitingWorkerThreads() > 0; }, 5000)) << "task " << i;
        workers.start([&] {
            std::lock_guard lock(mutex);
            later.insert(pid_t(::gettid()));
        });
        ASSERT_TRUE(workers.waitIdle(5000));
    }
    for (pid_t thread : later)
        EXPECT_TRUE(burstThreads.count(thread)) << "task ran on a new thread " << thread;
}

// ---- small pieces -----------------------------------------------------------

namespace {
struct Receiver : Trackable {
    int calls = 0;
};
} // namespace

TEST(Trackable, WeakRefReadsNullOnceTheReceiverIsGone)
{
    auto *r = new Receiver;
    WeakRef<Receiver> ref(r);
    WeakRef<Receiver> copy = ref;
    ASSERT_EQ(ref.get(), r);
    Receiver copied(*r); // a copy is a receiver of its own
    delete r;
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_TRUE(ref.isSet());
    EXPECT_EQ(WeakRef<Receiver>(&copied).get(), &copied);
    EXPECT_FALSE(WeakRef<Receiver>().isSet());
}

TEST(Clock, OffsetMovesEveryReading)
{
    const double before = clock::secondsSinceReferenceDate();
    clock::setOffsetForTesting(3600);
    const double moved = clock::secondsSinceReferenceDate();
    clock::setOffsetForTesting(0);
    EXPECT_NEAR(moved - before, 3600, 5);
    EXPECT_NEAR(clock::secondsSince1970() - clock::secondsSinceReferenceDate(), 978307200.0, 0.01);
    EXPECT_NEAR(clock::now().toSecsSinceEpoch(), clock::secondsSince1970(), 1);
}

TEST(Folders, MapOntoTheXdgFolders)
{
    const QString scratch = testsupport::scratchFolder();
    EXPECT_EQ(folders::defaultsFile(), scratch + QStringLiteral("/xdg_config_home/glimmora/glimmora.plist"));
    EXPECT_EQ(folders::applicationSupport(), scratch + QStringLiteral("/xdg_data_home/glimmora"));
    EXPECT_EQ(folders::pictureCache(), scratch + QStringLiteral("/xdg_cache_home/glimmora/glimmoraTemps"));
    EXPECT_TRUE(folders::ensureFolder(folders::pictureCache()));
    EXPECT_TRUE(QFileInfo(folders::pictureCache()).isDir());
}

TEST(Folders, DownloadFilesArePrivateUnpredictableAndBesideTheCache)
{
    const QString scratch = testsupport::scratchFolder();
    EXPECT_EQ(folders::downloads(), scratch + QStringLiteral("/xdg_cache_home/glimmora/downloads"));
    const auto mode = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // A folder left readable by others is made private again.
    QDir().mkpath(folders::downloads());
    ::chmod(QFile::encodeName(folders::downloads()).constData(), 0755);
    const QString first = folders::createDownloadFile(QStringLiteral(".jpg"));
    const QString second = folders::createDownloadFile(QStringLiteral(".jpg"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(mode(folders::downloads()), 0700);
    for (const QString &path : {first, second}) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), folders::downloads());
        EXPECT_TRUE(path.endsWith(QLatin1String(".jpg")));
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_EQ(mode(path), 0600);
    }
    EXPECT_NE(first, second);
    EXPECT_GE(QFileInfo(first).fileName().size(), 20) << "the name should carry enough randomness";
    // Every digit of the name is random: with 32 bits in each 64-bit half,
    // the upper eight digits of both halves would always read 0.
    const auto upperDigits = [](const QString &path) {
        const QString name = QFileInfo(path).fileName().mid(3, 32);
        return name.left(8) + name.mid(16, 8);
    };
    EXPECT_FALSE(upperDigits(first) == QStringLiteral("0000000000000000") &&
                 upperDigits(second) == QStringLiteral("0000000000000000"))
        << qPrintable(first) << " " << qPrintable(second);

    // The same file system as the picture cache: a rename stores a download.
    ASSERT_TRUE(folders::ensureFolder(folders::pictureCache()));
    const QString stored = folders::pictureCache() + QStringLiteral("/stored.jpg");
    EXPECT_EQ(::rename(QFile::encodeName(first).constData(), QFile::encodeName(stored).constData()), 0);
    QFile::remove(stored);
    QFile::remove(second);

    // A symbolic link in its place is never used.
    const QString elsewhere = freshFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir(folders::downloads()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, folders::downloads()));
    EXPECT_FALSE(folders::ensureDownloadsFolder());
    EXPECT_TRUE(folders::createDownloadFile().isEmpty());
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    QFile::remove(folders::downloads());
    EXPECT_TRUE(folders::ensureDownloadsFolder());
    EXPECT_EQ(mode(folders::downloads()), 0700);
}

// Each download file is held open (and locked) while it is under its name.
// Its maker lets it go at once; one renamed or removed without a word is let
// go later, so the descriptors of many such files never pile up.
TEST(Folders, DownloadFilesLetGoOfWhatTheyHold)
{
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
    const QString told = folders::createDownloadFile();
    ASSERT_FALSE(told.isEmpty());
    const qsizetype holding = openDescriptors();
    ASSERT_TRUE(QFile::remove(told));
    folders::letGoOfPrivateFile(told);
    EXPECT_EQ(openDescriptors(), holding - 1);

    const qsizetype before = openDescriptors();
    for (int i = 0; i < 500; ++i) {
        const QString path = folders::createDownloadFile();
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_LE(openDescriptors() - before, 64);
    // A file still under its name keeps its lock through every look.
    const QString kept = folders::createDownloadFile();
    for (int i = 0; i < 100; ++i)
        QFile::remove(folders::createDownloadFile());
    const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the maker's lock should still hold it";
    ::close(fd);
    QFile::remove(kept);
    folders::letGoOfPrivateFile(kept);
}

TEST(Text, LongTextsAreShortenedWhereACharacterEnds)
{
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QStringLiteral("\U0001F4F7");           // two UTF-16 units
    const QString accented = QStringLiteral("e\u0301");             // a letter and its combining accent
    const QString a998 = QString(998, QLatin1Char('a'));
    struct Case {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        {"short enough", QStringLiteral("Not found"), QStringLiteral("Not found")},
        {"exactly the bound", QString(1000, QLatin1Char('x')), QString(1000, QLatin1Char('x'))},
        {"one more", QString(1001, QLatin1Char('x')), QString(999, QLatin1Char('x')) + ellipsis},
        // A pair that would be split at the cut goes whole.
        {"surrogate pair", a998 + emoji + QStringLiteral("tail"), a998 + ellipsis},
        {"combining mark", a998 + accented + QStringLiteral("tail"), a998 + ellipsis},
        {"a megabyte", QString(1 << 20, QLatin1Char('m')), QString(999, QLatin1Char('m')) + ellipsis},
    };
    for (const Case &c : cases) {
        const QString shown = platform::shortenedForDisplay(c.text, 1000);
        EXPECT_EQ(shown, c.expected) << c.name;
        EXPECT_LE(shown.size(), 1000) << c.name;
    }
}

TEST(Localized, KnownKeysReadTheTableUnknownKeysComeBack)
{
    EXPECT_NE(localized("noresponse"), QStringLiteral("noresponse"));
    EXPECT_EQ(localized("noSuchKeyAnywhere"), QStringLiteral("noSuchKeyAnywhere"));
}

TEST(Localized, FormatsAreFilledInOnePass)
{
    const struct {
        const char *format;
        QStringList arguments;
        const char *expected;
    } cases[] = {
        {"%1 days ago", {QStringLiteral("12")}, "12 days ago"},
        // An argument holding a marker is put in as it is, never filled again.
        {"\"%1\" by %2", {QStringLiteral("Top %1 and %2"), QStringLiteral("Ann")}, "\"Top %1 and %2\" by Ann"},
        {"%2, then %1", {QStringLiteral("a"), QStringLiteral("b")}, "b, then a"},
        {"100%% of %1", {QStringLiteral("%%")}, "100% of %%"},
        // Markers without an argument, and a lone percent sign, stay.
        {"%1 of %3 at 5%", {QStringLiteral("x")}, "x of %3 at 5%"},
        {"%0 %a %", {}, "%0 %a %"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::formatted(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected))
            << c.format;
    EXPECT_EQ(localized("commentdaysago", {QStringLiteral("3")}), QStringLiteral("3 days ago"));
    EXPECT_EQ(localized("noSuchKeyAnywhere %1", {QStringLiteral("z")}), QStringLiteral("noSuchKeyAnywhere z"));
}

TEST(Crypto, KnownDigests)
{
    EXPECT_EQ(crypto::md5("").toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(crypto::sha1("abc").toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // RFC 2202, test case 2
    EXPECT_EQ(crypto::hmacSha1("Jefe", "what do ya want for nothing?").toHex(),
              QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
}
