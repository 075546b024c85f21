#pragma once
// What the picture tests share: the service fixture with a screen of
// 1440 by 900, an empty picture cache, pictures served at chosen paths of the
// fake, and a delegate that records every photo callback.
#include "PeopleFixture.h"

#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Clock.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace picturetest {

// A loopback port that is bound but never listens, for as long as the object
// lives: every connection to it is refused, and no other server can take it.
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return m_port; } // 0 when none could be bound
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A picture of one colour in JPEG (or another format Qt writes).
inline QByteArray pictureBytes(const QSize &size, const QColor &color = QColor(20, 60, 200),
                               const char *format = "JPEG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return data;
}

// A JPEG as Qt writes it, with options of its writer (the quality -1: the
// writer's own).
inline QByteArray writtenJpeg(const QImage &image, int quality = -1, bool progressive = false,
                              bool optimized = false)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.setOptimizedWrite(optimized);
    return writer.write(image) ? data : QByteArray();
}

// The start of an MP4 file: an "ftyp" box, then some bytes.
inline QByteArray movieBytes()
{
    QByteArray data("\x00\x00\x00\x18" "ftypmp42" "\x00\x00\x00\x00" "mp42isom", 24);
    data += QByteArray(4000, 'm');
    return data;
}

struct Heard {
    QString name; // "Thumb", "Medium", ..., "Video", "Progress<size>", "Error"
    bool onMain = false;
    qint64 done = 0;
    qint64 total = 0;
    QString error;
    QString sizeWord;
};

class PictureDelegate : public GRVflickrPhotoDelegate {
public:
    QList<Heard> heard;

    QStringList names() const
    {
        QStringList out;
        for (const Heard &h : heard)
            out.append(h.name);
        return out;
    }
    int count(const QString &name) const { return int(names().count(name)); }
    bool allOnMain() const
    {
        for (const Heard &h : heard)
            if (!h.onMain)
                return false;
        return true;
    }

    void photoDidLoadSquare(const Photo &) override { note(QStringLiteral("Square")); }
    void photoDidLoadThumb(const Photo &) override { note(QStringLiteral("Thumb")); }
    void photoDidLoadSmall(const Photo &) override { note(QStringLiteral("Small")); }
    void photoDidLoadMedium(const Photo &) override { note(QStringLiteral("Medium")); }
    void photoDidLoadLarge(const Photo &) override { note(QStringLiteral("Large")); }
    void photoDidLoadOriginal(const Photo &) override { note(QStringLiteral("Original")); }
    void photoDidLoadVideo(const Photo &) override { note(QStringLiteral("Video")); }
    void photoUpdatedLoadingMediumOfTotalBytes(const Photo &, qint64 d, qint64 t) override { progress(u"Medium", d, t); }
    void photoUpdatedLoadingLargeOfTotalBytes(const Photo &, qint64 d, qint64 t) override { progress(u"Large", d, t); }
    void photoUpdatedLoadingOriginalOfTotalBytes(const Photo &, qint64 d, qint64 t) override
    {
        progress(u"Original", d, t);
    }
    void photoUpdatedLoadingVideoOfTotalBytes(const Photo &, qint64 d, qint64 t) override { progress(u"Video", d, t); }
    void grvflickrPhotoEncounteredErrorLoadingImage(const Photo &, const QString &error, const QString &word) override
    {
        note(QStringLiteral("Error"));
        heard.last().error = error;
        heard.last().sizeWord = word;
    }

private:
    void note(const QString &name)
    {
        Heard h;
        h.name = name;
        h.onMain = platform::isMainThread();
        heard.append(h);
    }
    void progress(const char16_t *size, qint64 done, qint64 total)
    {
        note(QStringLiteral("Progress") + QString::fromUtf16(size));
        heard.last().done = done;
        heard.last().total = total;
    }
};

class PictureFixture : public peopletest::ServiceFixture {
protected:
    void SetUp() override
    {
        peopletest::ServiceFixture::SetUp();
        GenerallyAccessible::setScreenSizesProvider([] { return QList<QSizeF>{QSizeF(1440, 900)}; });
        QDir(platform::folders::pictureCache()).removeRecursively();
        ASSERT_TRUE(service::createCacheFolders());
    }
    void TearDown() override
    {
        EXPECT_TRUE(GRVflickrPhoto::waitForPictureDownloads(20000));
        GenerallyAccessible::setScreenSizesProvider({});
        platform::clock::setOffsetForTesting(0);
        peopletest::ServiceFixture::TearDown();
    }

    QString base() const { return QString::fromStdString(server.baseUrl()); }

    // Serves the bytes at the path; `delayMs` before the reply. The handler
    // counts the requests that are being answered at once; with `holdUntil`,
    // each reply also waits (up to 5 s) until that many have been answered at
    // once, so a limit below it shows as a wait and one above as a higher count.
    void serve(const std::string &path, const QByteArray &bytes, const char *type = "image/jpeg", int delayMs = 0,
               int holdUntil = 0)
    {
        const std::string body = bytes.toStdString();
        const std::string contentType = type;
        server.setPathHandler(path, [this, body, contentType, delayMs, holdUntil](const fakeflickr::LoggedRequest &,
                                                                                   fakeflickr::Server &) {
            const int now = ++inFlight;
            int seen = maxInFlight.load();
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (maxInFlight.load() < holdUntil && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            --inFlight;
            fakeflickr::Reply reply;
            reply.contentType = contentType;
            reply.body = body;
            return reply;
        });
    }

    // A photo of the farm-5 host, with the three sizes every record starts
    // with (thumbnail, medium, square), or with the given size list.
    std::shared_ptr<GRVflickrPhoto> makePhoto(const QString &id = QStringLiteral("123"),
                                              const QString &secret = QStringLiteral("abc"))
    {
        return GRVflickrPhoto::photoWithID(id, QStringLiteral("owner"), secret, QStringLiteral("65535"),
                                           QStringLiteral("5"), QStringLiteral("title"), QUrl(), true, false, false);
    }
    // "/farm5/65535/<id>_<secret><suffix>.jpg", where the record's starting
    // sizes point.
    static std::string farmPath(const std::string &id, const std::string &secret, const std::string &suffix)
    {
        return "/farm5/65535/" + id + "_" + secret + suffix + ".jpg";
    }
    GRVSizeEntry entry(const QString &label, int width, int height, const std::string &path) const
    {
        return {label, QString::number(width), QString::number(height), base() + QString::fromStdString(path)};
    }

    // The files of a folder (names), or of the private download folder.
    static QStringList filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString downloadFolder() { return platform::folders::downloads(); }

    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
};

} // namespace picturetest
