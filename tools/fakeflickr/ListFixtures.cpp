#include "tools/fakeflickr/ListFixtures.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <cstdlib>

namespace fakeflickr {
namespace {


} // namespace

void installUserPhotoMethods(Server &server, std::shared_ptr<const PhotoLibrary> library)
{
    const auto lib = std::move(library);
    // The search (by user, and by every other criterion); the signed-in
    // caller sees all of their own photos, everyone else's public ones.
    installPhotoSearch(server, lib);

    // Public photos only, whoever asks.
    MethodSpec publicPhotos;
    publicPhotos.required = {"user_id"};
    publicPhotos.handler = [lib](const MethodCall &c) {
        if (!lib->user(c.param("user_id")))
            return reply(rspFail(1, "User not found"));
        return reply(rspOk(lib->peoplePhotos(c.param("user_id"), std::string(), c.intParam("page", 1),
                                             c.intParam("per_page", 100), c.server.pictureBase())));
    };
    server.setMethod("flickr.people.getPublicPhotos", publicPhotos);
}

} // namespace fakeflickr
