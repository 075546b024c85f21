// Replies past their ceilings: a service reply of 200 MB, one that never ends
// and gives no length, and icons of 200 MB. Each is cut off and refused,
// nothing of it is parsed, cached or written, and the process's memory stays
// far below the reply's size (the kernel's peak resident size, reset first).
#include "client/GRVReplyCaches.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrUser.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

using platform::UserDefaults;

namespace {

constexpr size_t kHuge = 200u * 1024 * 1024;

// A loopback server of the test's own that sends what the fake service never
// would: at "/services/rest" a photo list of 200 MB, or one without end and
// without a length; anywhere else 200 MB of picture bytes. Every body is made
// as it is sent, so the server itself holds next to nothing.
class HostileServer {
public:
    enum class Rest { Huge, Endless };

    HostileServer()
    {
        m_server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
            if (req.path.rfind("/services/rest", 0) == 0 && m_rest == Rest::Endless) {
                res.set_chunked_content_provider("text/xml", [this](size_t offset, httplib::DataSink &sink) {
                    const std::string &piece = offset == 0 ? header() : photoLines();
                    return !m_stopping && sink.write(piece.data(), piece.size());
                });
                return;
            }
            const bool rest = req.path.rfind("/services/rest", 0) == 0;
            res.set_content_provider(kHuge, rest ? "text/xml" : "image/jpeg",
                                     [this, rest](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const std::string &piece = rest && offset == 0 ? header() : photoLines();
                                         return !m_stopping && sink.write(piece.data(), std::min(length, piece.size()));
                                     });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileServer()
    {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    void setRest(Rest rest) { m_rest = rest; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    static const std::string &header()
    {
        static const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                        "<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"100\">\n";
        return text;
    }
    static const std::string &photoLines()
    {
        static const std::string text = [] {
            std::string lines;
            for (int i = 0; i < 200; ++i)
                lines += "\t<photo id=\"" + std::to_string(i) + "\" owner=\"1@N01\" secret=\"a\" server=\"1\" farm=\"1\" "
                         "title=\"more\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
            return lines;
        }();
        return text;
    }

    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<Rest> m_rest{Rest::Huge};
    int m_port = 0;
};

// The kernel's peak resident size of this process, in bytes, and its reset.
qint64 peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

class Delegate : public GRVflickrDelegate {
public:
    QVariantList errors;
    QStringList results;
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &) override { errors.append(error); }
    void flickrMethodReturnedResults(const QString &method, const QVariant &) override { results.append(method); }
};

class CeilingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());
        service::setBaseURL(server.base());
        QDir(platform::folders::pictureCache()).removeRecursively();
        ASSERT_TRUE(service::createCacheFolders());
    }
    void TearDown() override
    {
        EXPECT_TRUE(IconFetcher::shared().waitIdle(30000));
        service::setBaseURL(QString());
    }

    HostileServer server;
};

} // namespace

TEST_F(CeilingsTest, ServiceRepliesPastTheCeilingAreNoReplyAndNothingOfThemIsKept)
{
    for (const auto rest : {HostileServer::Rest::Huge, HostileServer::Rest::Endless}) {
        SCOPED_TRACE(rest == HostileServer::Rest::Huge ? "200 MB" : "endless, without a length");
        server.setRest(rest);
        Delegate delegate;
        auto client = GRVflickr::initWithAPIKey(QStringLiteral("k"), QStringLiteral("s"), &delegate, false);
        ASSERT_TRUE(client);
        ASSERT_TRUE(resetPeakResident());
        const qint64 before = peakResidentBytes();

        client->flickrRecentPhotos(QStringLiteral("100"), QStringLiteral("1"), false);
        // Cut off at the ceiling, long before the minute of the idle time-out
        // (which an endless fast reply would never reach anyway).
        ASSERT_TRUE(testsupport::waitFor([&] { return !delegate.errors.isEmpty(); }, 30000));
        ASSERT_TRUE(client->waitForWorkers(30000));
        EXPECT_EQ(delegate.errors, QVariantList{QStringLiteral("noresponse")});
        EXPECT_TRUE(delegate.results.isEmpty());
        EXPECT_LT(peakResidentBytes() - before, 200LL * 1024 * 1024);
        EXPECT_FALSE(client->withCaches([](GRVReplyCaches &c) { return c.text(GRVCache::mostRecentResponse); }));

        // What the next start reads stays small.
        client->writeFlickrSettingsToUserDefaults();
        ASSERT_TRUE(UserDefaults::standard().synchronize());
        EXPECT_LT(QFileInfo(platform::folders::defaultsFile()).size(), 64 * 1024);
    }
}

TEST_F(CeilingsTest, IconsPastTheCeilingAreRefusedAndNoFileIsWritten)
{
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResidentBytes();
    std::vector<std::shared_ptr<GRVflickrUser>> users;
    for (int i = 1; i <= 3; ++i)
        users.push_back(GRVflickrUser::userWithUsername(QStringLiteral("user%1").arg(i), {}, {}, QStringLiteral("%1@N01").arg(i),
                                                        false, false, false, false,
                                                        server.base() + QStringLiteral("/icons/%1.jpg").arg(i)));
    ASSERT_TRUE(IconFetcher::shared().waitIdle(30000));
    testsupport::spin(20);
    EXPECT_LT(peakResidentBytes() - before, 200LL * 1024 * 1024);
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(QFile::exists(icons::cacheFilePath(GRVflickrUser::buddyIconFileName(QStringLiteral("%1@N01").arg(i)))));
    EXPECT_TRUE(QDir(platform::folders::pictureCache()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
