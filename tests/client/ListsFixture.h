#pragma once
// What the set, gallery, collection and tag list tests share: a signed-in
// client against the fake service with an editable photo library, and a
// delegate that also records on which thread it heard each outcome.
#include "client/GRVflickr.h"
#include "platform/foundation/Clock.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include <utility>

namespace liststest {

using peopletest::kMe;

struct Heard {
    QString name;
    QVariant value;
    bool onMain = false;
};

class Receiver : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<Heard> errors;
    QList<QString> order; // "result <name>" and "error <name>", as heard

    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value, platform::isMainThread()});
        order.append(QStringLiteral("result ") + method);
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        errors.append({method, error, platform::isMainThread()});
        order.append(QStringLiteral("error ") + method);
    }
    int outcomes() const { return int(results.size() + errors.size()); }
};

class ListsFixture : public peopletest::ServiceFixture {
protected:
    virtual fakeflickr::PhotoLibrary::Options libraryOptions() const
    {
        fakeflickr::PhotoLibrary::Options o;
        o.photoCount = 120;
        return o;
    }

    void SetUp() override
    {
        ServiceFixture::SetUp();
        library = fakeflickr::PhotoLibrary::generate(libraryOptions());
        fakeflickr::installPhotoLibrary(server, library);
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
        platform::clock::setOffsetForTesting(0);
        ServiceFixture::TearDown();
    }

    // Waits until the receiver has heard n outcomes in all.
    static bool waitForOutcomes(const Receiver &receiver, int n)
    {
        return testsupport::waitFor([&] { return receiver.outcomes() >= n; }, 60000);
    }

    // Records of library photos as a list reply gives them, in the order given.
    QList<std::shared_ptr<GRVflickrPhoto>> photoRecords(const std::vector<std::string> &ids)
    {
        std::string page;
        {
            const auto lock = library->readLock();
            std::vector<const fakeflickr::LibraryPhoto *> photos;
            for (const std::string &id : ids)
                photos.push_back(std::as_const(*library).photo(id));
            page = fakeflickr::PhotoLibrary::photoPage(photos, 1, int(photos.size()), server.baseUrl());
        }
        const auto out = peopletest::photosOf(client->parsePhotoQuery(QString::fromStdString(fakeflickr::rspOk(page))));
        EXPECT_EQ(out.size(), qsizetype(ids.size()));
        return out;
    }
    // The first n public photos of the signed-in user (own == true) or of other people.
    std::vector<std::string> libraryPhotos(size_t n, bool own)
    {
        std::vector<std::string> out;
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (out.size() < n && (p.owner == kMe.toStdString()) == own && p.isPublic)
                out.push_back(p.id);
        EXPECT_EQ(out.size(), n);
        return out;
    }

    // The signed-in user's record as the service has it, fetched as at launch.
    void fetchOurRecord()
    {
        client->detachNewThread([this] { client->retrieveUs(); });
        ASSERT_TRUE(client->waitForWorkers(20000));
        ASSERT_TRUE(client->authorizedUser());
    }

    Receiver delegate;
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::unique_ptr<GRVflickr> client;
};

} // namespace liststest
