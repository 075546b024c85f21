#pragma once
// What the people and sign-in tests share: a delegate that records what it
// hears, and a fake service with the sign-in pages and a directory of people.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/IconFetcher.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/ListFixtures.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <mutex>

namespace peopletest {

inline const QString kMe = QStringLiteral("12037949754@N01");

struct Heard {
    QString name;
    QVariant value;
};

struct Authorization {
    bool authorized = false;
    QVariant error;
    QVariant reason;
    bool onMain = false;
};

class RecordingDelegate : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<Heard> errors;
    QList<Authorization> authorizations;
    QList<QPair<QString, QString>> foundIDs; // user name, identifier

    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value});
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        errors.append({method, error});
    }
    void flickrDidAuthorize(bool authorized, const QVariant &error, const QVariant &reason) override
    {
        authorizations.append({authorized, error, reason, platform::isMainThread()});
    }
    void flickrDidRetrieveUserIDForUsername(const QString &userID, const QString &username) override
    {
        foundIDs.append({username, userID});
    }

    QList<Heard> resultsNamed(const QString &name) const
    {
        QList<Heard> out;
        for (const Heard &h : results)
            if (h.name == name)
                out.append(h);
        return out;
    }
    QList<Heard> errorsNamed(const QString &name) const
    {
        QList<Heard> out;
        for (const Heard &h : errors)
            if (h.name == name)
                out.append(h);
        return out;
    }
};

// The browser of a sign-in: it keeps the pages the client opens (in place of
// the desktop's browser, for as long as it lives) and goes through them as a
// user who says yes at once.
class SignInBrowser {
public:
    SignInBrowser()
    {
        m_previous = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            std::lock_guard lock(m_mutex);
            m_opened.append(url);
            return true;
        });
    }
    ~SignInBrowser() { platform::workspace::setOpenerForTesting(m_previous); }
    SignInBrowser(const SignInBrowser &) = delete;
    SignInBrowser &operator=(const SignInBrowser &) = delete;

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

    // The n-th authorization page the client opened.
    QUrl waitForPage(int n = 1) const
    {
        EXPECT_TRUE(testsupport::waitFor([&] { return opened().size() >= n; }, 20000));
        return opened().value(n - 1);
    }

    // What the browser does on the page: the service sends it on to the
    // callback address, which is returned.
    static QString follow(const QUrl &page)
    {
        platform::net::HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded);
        const platform::net::HttpResponse response = platform::net::send(request);
        EXPECT_EQ(response.status, 302);
        return QString::fromUtf8(response.header("Location"));
    }

    // Starts a sign-in (the n-th page the client opens) and returns the
    // callback address the service sends the browser to.
    QString signInUpToTheCallback(GRVflickr &client, int n = 1) const
    {
        client.reauthorizeWithRights(QStringLiteral("delete"));
        const QUrl page = waitForPage(n);
        return page.isValid() ? follow(page) : QString();
    }

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_opened;
    platform::workspace::Opener m_previous;
};

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        resetDefaults();
        signInPages = fakeflickr::installOAuthEndpoints(server);
        installDirectory(fakeflickr::PeopleDirectory::demo());
    }
    void TearDown() override
    {
        // Icon fetches of the records made here end before the service goes.
        EXPECT_TRUE(IconFetcher::shared().waitIdle(20000));
        service::setBaseURL(QString());
    }

    // A first launch: no defaults file.
    static void resetDefaults()
    {
        // A background save of the last case (a sign-in it made) lands first,
        // or it would write the file back between the removal and the reload.
        platform::UserDefaults::standard().synchronize();
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath());
        platform::UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(platform::UserDefaults::standard());
    }

    void installDirectory(const fakeflickr::PeopleDirectory &directory)
    {
        fakeflickr::installPeople(server, std::make_shared<const fakeflickr::PeopleDirectory>(directory));
    }

    // A sign-in kept from an earlier run: the token is one the service knows.
    void storeSignIn(const QString &nsid = kMe, const QString &token = QStringLiteral("stored-token"),
                     const QString &secret = QStringLiteral("stored-secret"))
    {
        server.addAccessToken(token.toStdString(), secret.toStdString(), nsid.toStdString());
        platform::UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), nsid},
                                                                 {QStringLiteral("authKey"), token},
                                                                 {QStringLiteral("authSecret"), secret}},
                                                     QStringLiteral("flickrSettings"));
    }

    std::unique_ptr<GRVflickr> makeClient(GRVflickrDelegate *delegate, bool loadCache = false)
    {
        return GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                         QString::fromStdString(server.options().consumerSecret), delegate, loadCache);
    }

    size_t countOf(const std::string &methodOrPath) const { return server.requestsFor(methodOrPath).size(); }

    // Every request from here on goes on a new connection, so a request the
    // service drops without a reply fails as it is: one dropped on a kept
    // connection would be sent again, as the server's keep-alive may have
    // closed it just then.
    void noKeptConnections()
    {
        server.setKeepsConnections(false);
        platform::net::closeIdleConnections();
    }

    fakeflickr::Server server;
    std::shared_ptr<fakeflickr::OAuthEndpoints> signInPages;
};

// A client signed in with a token the service knows, and a delegate that
// records what it hears. Its workers end before the service stops.
class SignedInFixture : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        storeSignIn();
        client = makeClient(&delegate);
        ASSERT_TRUE(client);
    }
    void TearDown() override
    {
        if (client) {
            EXPECT_TRUE(client->waitForWorkers(20000));
        }
        client.reset();
        ServiceFixture::TearDown();
    }

    // Waits for the n-th outcome (result or error) under the name.
    bool waitForOutcomes(const QString &name, int n = 1)
    {
        return testsupport::waitFor(
            [&] { return delegate.resultsNamed(name).size() + delegate.errorsNamed(name).size() >= n; }, 20000);
    }

    // Waits until every worker has ended and its deliveries have arrived.
    void settle()
    {
        ASSERT_TRUE(client->waitForWorkers(60000));
        testsupport::spin(30);
    }

    // The photo library's lists, its search and its activity; the library's
    // user is the signed-in one (kMe).
    std::shared_ptr<const fakeflickr::PhotoLibrary> installLibrary(int photoCount = 600)
    {
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = photoCount;
        std::shared_ptr<const fakeflickr::PhotoLibrary> library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installUserPhotoMethods(server, library);
        fakeflickr::installActivityMethods(server, library);
        return library;
    }

    RecordingDelegate delegate;
    std::unique_ptr<GRVflickr> client;
};

// The records of a result list.
template <typename Record>
QList<std::shared_ptr<Record>> recordsOf(const QVariant &result)
{
    QList<std::shared_ptr<Record>> out;
    for (const QVariant &v : result.toList())
        out.append(v.value<std::shared_ptr<Record>>());
    return out;
}

// The photos of a photo-list result.
inline QList<std::shared_ptr<GRVflickrPhoto>> photosOf(const QVariant &result)
{
    QList<std::shared_ptr<GRVflickrPhoto>> out;
    for (const QVariant &v : result.toList())
        if (v.canConvert<std::shared_ptr<GRVflickrPhoto>>())
            out.append(v.value<std::shared_ptr<GRVflickrPhoto>>());
    return out;
}

// Page, pages, per-page and total: the last four elements of a photo-list result.
inline QStringList pagingOf(const QVariant &result)
{
    const QVariantList list = result.toList();
    QStringList out;
    for (qsizetype i = std::max<qsizetype>(0, list.size() - 4); i < list.size(); ++i)
        out.append(list[i].toString());
    return out;
}

} // namespace peopletest
