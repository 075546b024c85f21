#pragma once
// What the set, gallery, collection and tag list tests share: a signed-in
// client against the fake service with an editable photo library, and a
// delegate that also records on which thread it heard each outcome.
#include "client/GRVflickr.h"
#include "platform/foundation/Clock.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/PhotoLibrary.h"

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
        return testsupport::waitFor([&] { return receiver.outcomes() >= n; }, 20000);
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
