/*
 * Prepares a process for fuzzing the client and turns raw input bytes into the values its code
 * takes. setUp redirects the settings folders and service address, and client() runs it before
 * building the one shared client. The Bytes methods all advance one read position, so the order of
 * calls decides what each input byte means. dictionary and value call each other with a falling
 * depth, which bounds the nesting.
 */
#include "fuzz/FuzzSupport.h"

#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace fuzzsupport {

// Only the first call does anything. The folders must be redirected before the application object
// and the defaults are first used, or the user's own settings could be touched.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-fuzz-XXXXXX"));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = scratch.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "glimmora-fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
    // Log lines go to a sink that drops them, so the fuzzer's output stays readable.
    platform::setLogSink([](const QString &) {});
    service::setBaseURL(QStringLiteral("http://127.0.0.1:1"));
    service::registerServiceDefaults(platform::UserDefaults::standard());
    IconFetcher::shared().stop(); // records never reach for the network
}

// The user id is put into the saved settings only while the client is built; the earlier record is
// then put back. setUp runs inside the initializer, so at exit the client is destroyed before the
// scratch folder.
GRVflickr &client()
{
    static std::unique_ptr<GRVflickr> made = [] {
        setUp();
        auto &defaults = platform::UserDefaults::standard();
        const QVariant saved = defaults.objectForKey(QStringLiteral("flickrSettings"));
        defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), QString::fromLatin1(kUser)}},
                           QStringLiteral("flickrSettings"));
        auto c = GRVflickr::initWithAPIKey(QStringLiteral("fuzzkey"), QStringLiteral("fuzzsecret"), nullptr, false);
        defaults.setObject(saved, QStringLiteral("flickrSettings"));
        return c;
    }();
    return *made;
}

// Delivers what is already queued for the calling thread and returns without waiting for more.
void drainMainThread()
{
    QCoreApplication::processEvents();
}

// Past the end it gives 0 and the position stays put, so decoding can go on with any input, even
// an empty one.
uint8_t Bytes::byte()
{
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

uint32_t Bytes::below(uint32_t bound)
{
    if (bound <= 1)
        return 0;
    // Bytes are taken high byte first until they cover the bound: for 300, the bytes 1 and 45 make
    // 301, and the remainder is 1.
    uint32_t v = 0;
    for (uint32_t range = 1; range < bound && !empty(); range <<= 8)
        v = (v << 8) | byte();
    return v % bound;
}

QString Bytes::text(size_t maxBytes)
{
    const size_t length = std::min<size_t>(below(uint32_t(maxBytes + 1)), m_size - std::min(m_pos, m_size));
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(length));
    m_pos += length;
    return out;
}

// Uses up the input: later reads find nothing.
QString Bytes::rest()
{
    const size_t left = m_size - std::min(m_pos, m_size);
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(left));
    m_pos = m_size;
    return out;
}

namespace {
// The names that the settings record and its cache records use.
QStringList knownKeys()
{
    QStringList keys{QStringLiteral("ournsid"),          QStringLiteral("authKey"),
                     QStringLiteral("authSecret"),       QStringLiteral("authTokenCache"),
                     QStringLiteral("timeOfCache"),      QStringLiteral("cachedAddedFavs"),
                     QStringLiteral("cachedAddedSets"),  QStringLiteral("addedToGroupArray"),
                     QStringLiteral("userIDSearchDict"), QStringLiteral("\"a\" \"100\" \"1\""),
                     QStringLiteral("1"),                QStringLiteral("2020-01-01")};
    for (const GRVCacheSpec &spec : grvCacheSpecs())
        keys.append(QString::fromLatin1(spec.field));
    return keys;
}
} // namespace

QVariantMap Bytes::dictionary(int depth)
{
    static const QStringList keys = knownKeys();
    QVariantMap out;
    const uint32_t count = below(8);
    for (uint32_t i = 0; i < count && !empty(); ++i) {
        // 200 of the 256 byte values pick a known name, so most entries reach code that looks for
        // one. A repeated key replaces the earlier entry.
        const uint8_t pick = byte();
        const QString key = pick < 200 ? keys[pick % keys.size()] : text(16);
        out.insert(key, value(depth - 1));
    }
    return out;
}

QVariant Bytes::value(int depth)
{
    // At depth 0 or less the two container kinds are out of reach. A list costs one level, a
    // dictionary two: dictionary(3) holds values of depth 2, and a dictionary among them holds
    // values of depth 0.
    const uint8_t kind = byte() % (depth > 0 ? 9 : 7);
    switch (kind) {
    case 0: return text(200);
    case 1: return qint64(below(0xffffffffu)) - qint64(0x7fffffff);
    case 2: return double(below(1u << 30)) - double(1 << 29) + double(byte()) / 7.0;
    case 3: return bool(byte() & 1);
    case 4: return QDateTime::fromSecsSinceEpoch(qint64(below(2000000000)), Qt::UTC);
    case 5: return QByteArray(text(16).toUtf8());
    case 6: return QString(); // an empty text
    case 7: {
        QVariantList list;
        const uint32_t count = below(6);
        for (uint32_t i = 0; i < count && !empty(); ++i)
            list.append(value(depth - 1));
        return list;
    }
    default: return dictionary(depth - 1);
    }
}

} // namespace fuzzsupport
