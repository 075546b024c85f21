#include "client/GRVflickr.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>


TEST(GenerallyAccessible, Base58Codes)
{
    const std::pair<uint64_t, const char *> cases[] = {
        {0, ""}, {1, "2"}, {57, "Z"}, {58, "21"}, {3364, "211"}, {3365, "212"},
        {6176976718ULL, "apQBYA"}, // a ten-digit photo identifier
    };
    for (const auto &[value, code] : cases)
        EXPECT_EQ(GenerallyAccessible::base58EncodedValue(value), QString::fromLatin1(code)) << value;
}

TEST(GenerallyAccessible, VersionAnswers)
{
    struct Case {
        const char *text;
        bool snow, lion, atLeastLion, mountainLion, mavericks;
    };
    const Case cases[] = {
        {"Version 10.6.8 (Build 10K549)", true, false, false, false, false},
        {"Version 10.7.5 (Build 11G63)", true, true, true, false, false},
        {"Version 10.8.5 (Build 12F45)", true, true, true, true, false},
        {"Version 10.9.5 (Build 13F34)", false, false, true, true, true},
        {"Version 10.10.5 (Build 14F27)", false, false, true, true, false},
        {"Version 10.15.7 (Build 19H2)", false, false, true, false, false},
        {"Linux", false, false, true, false, false},
    };
    for (const Case &c : cases) {
        const QString v = QString::fromLatin1(c.text);
        EXPECT_EQ(GenerallyAccessible::isRunningSnow(v), c.snow) << c.text;
        EXPECT_EQ(GenerallyAccessible::isRunningLion(v), c.lion) << c.text;
        EXPECT_EQ(GenerallyAccessible::isRunningAtLeastLion(v), c.atLeastLion) << c.text;
        EXPECT_EQ(GenerallyAccessible::isRunningMountainLion(v), c.mountainLion) << c.text;
        EXPECT_EQ(GenerallyAccessible::isRunningMavericks(v), c.mavericks) << c.text;
    }
    // This program's own answers: a current system.
    EXPECT_FALSE(GenerallyAccessible::isRunningSnow());
    EXPECT_FALSE(GenerallyAccessible::isRunningMountainLion());
    EXPECT_TRUE(GenerallyAccessible::isRunningAtLeastLion());
}

TEST(GenerallyAccessible, FileTests)
{
    const QString dir = testsupport::scratchFolder() + QStringLiteral("/files");
    QDir().mkpath(dir);
    QImage(8, 8, QImage::Format_RGB32).save(dir + QStringLiteral("/photo.jpg"));
    QImage(8, 8, QImage::Format_RGB32).save(dir + QStringLiteral("/picture-without-extension"), "PNG");
    for (const char *name : {"clip.MOV", "song.mp3", "notes.txt"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name[0] == 's' ? QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) : QByteArray("plain text\n"));
    }
    struct Case {
        const char *name;
        bool photoOrVideo, supported;
    };
    const Case cases[] = {
        {"", true, false}, // the folder itself
        {"photo.jpg", true, true},
        {"picture-without-extension", true, true},
        {"clip.MOV", true, true},
        {"song.mp3", true, false},
        {"notes.txt", false, false},
    };
    for (const Case &c : cases) {
        const QString path = c.name[0] ? dir + QLatin1Char('/') + QLatin1String(c.name) : dir;
        EXPECT_EQ(GenerallyAccessible::fileIsPhotoOrVideoAtPath(path), c.photoOrVideo) << c.name;
        EXPECT_EQ(GenerallyAccessible::fileIsSupportedAtPath(path), c.supported) << c.name;
    }
}

TEST(GenerallyAccessible, ShortLinksAndGeocodingUnderTheServiceBase)
{
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    const QString longURL = QStringLiteral("https://www.flickr.com/photos/1@N01/123?a=1&b=2");
    const QString shortURL = GenerallyAccessible::shortenedURL(longURL);
    EXPECT_TRUE(shortURL.startsWith(QString::fromStdString(server.baseUrl()) + QStringLiteral("/s/"))) << shortURL.toStdString();
    const auto asked = server.requestsFor("/api.php");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(QString::fromStdString(asked[0].param("longurl")), longURL); // arrived whole, "&b=2" included

    EXPECT_EQ(GenerallyAccessible::coordinatesForAddress(QStringLiteral("New York")),
              (QStringList{QStringLiteral("40.7128"), QStringLiteral("-74.0060")}));
    EXPECT_EQ(GenerallyAccessible::coordinatesForAddress(QStringLiteral("Nowhere")),
              (QStringList{QStringLiteral("-300.00"), QStringLiteral("-300.00")}));
    EXPECT_EQ(server.requestsFor("/maps/geo").back().param("sensoer"), "false");
    // The quoted address keeps the comma inside it.
    EXPECT_EQ(GenerallyAccessible::addressForLatitude(QStringLiteral("52.5200"), QStringLiteral("13.4050")),
              QStringLiteral("Berlin, Germany"));
    EXPECT_TRUE(GenerallyAccessible::addressForLatitude(QStringLiteral("0"), QStringLiteral("0")).isNull());

    // A page in place of the answer is no short link and no place.
    for (const int status : {404, 200}) {
        SCOPED_TRACE(status);
        server.clearFaults();
        server.injectFault("/api.php", fakeflickr::Fault::foreignPage(status, "<html>\n<body>Not here</body>\n</html>\n"));
        server.injectFault("/maps/geo", fakeflickr::Fault::foreignPage(status, "<html>200,8,\"Somewhere\"</html>"));
        EXPECT_EQ(GenerallyAccessible::shortenedURL(longURL), longURL);
        if (status == 404) {
            EXPECT_TRUE(GenerallyAccessible::addressForLatitude(QStringLiteral("52.5200"), QStringLiteral("13.4050")).isNull());
        }
    }
    server.clearFaults();
    service::setBaseURL(QString());
}

// The shortener's and the geocoder's answers are a line: a reply of 64 MiB,
// with a length or without, is no answer, and neither is one that trickles on
// past the deadline however steadily; the same services answer again after.
TEST(GenerallyAccessible, RepliesPastTheCeilingOrTheDeadlineAreNoAnswer)
{
    using fakeflickr::Fault;
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    GenerallyAccessible::setRequestDeadlineMs(2000);
    const QString longURL = QStringLiteral("https://www.flickr.com/photos/1@N01/123");
    const QStringList unknown{QStringLiteral("-300.00"), QStringLiteral("-300.00")};
    struct Case {
        const char *name;
        std::vector<Fault> faults;
    };
    const Case cases[] = {
        {"64 MiB with a length", {Fault::hugeBody(64LL * 1024 * 1024, true)}},
        {"64 MiB without a length", {Fault::hugeBody(64LL * 1024 * 1024, false)}},
        // 40 parts a quarter of a second apart: 10 s in all, never idle for long.
        {"trickling on without a length", {Fault::drip(40, 250), Fault::noContentLength()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearFaults();
        for (const Fault &fault : c.faults) {
            server.injectFault("/api.php", fault);
            server.injectFault("/maps/geo", fault);
        }
        EXPECT_EQ(GenerallyAccessible::shortenedURL(longURL), longURL);
        EXPECT_TRUE(GenerallyAccessible::addressForLatitude(QStringLiteral("52.5200"), QStringLiteral("13.4050")).isNull());
        EXPECT_EQ(GenerallyAccessible::coordinatesForAddress(QStringLiteral("New York")), unknown);
    }
    server.clearFaults();
    EXPECT_NE(GenerallyAccessible::shortenedURL(longURL), longURL);
    EXPECT_EQ(GenerallyAccessible::addressForLatitude(QStringLiteral("52.5200"), QStringLiteral("13.4050")),
              QStringLiteral("Berlin, Germany"));
    GenerallyAccessible::setRequestDeadlineMs(GRVflickr::kRequestDeadlineMs);
    service::setBaseURL(QString());
}

TEST(GenerallyAccessible, WithoutTheServicesTheFallbacksHold)
{
    service::setBaseURL(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_EQ(GenerallyAccessible::shortenedURL(QStringLiteral("https://x/y")), QStringLiteral("https://x/y"));
    EXPECT_EQ(GenerallyAccessible::coordinatesForAddress(QStringLiteral("Berlin")),
              (QStringList{QStringLiteral("-300.00"), QStringLiteral("-300.00")}));
    EXPECT_TRUE(GenerallyAccessible::addressForLatitude(QStringLiteral("1"), QStringLiteral("2")).isNull());
    service::setBaseURL(QString());
}
