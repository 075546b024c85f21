// fakeflickr [--port N] [--library DIR] [--token KEY:SECRET] [--updates DIR]
// [--slow PATH]... [--missing PATH]...: serves the fake photo service on
// 127.0.0.1 until SIGINT or SIGTERM, with the generated library's pictures,
// movies and icons and the upload endpoint; files of DIR take the place of
// generated ones. --token adds an access token of the library's user (for
// tools that do not sign in through the pages). --updates serves the files of
// DIR under "/updates/" (the update feed and its archives). --slow sends the
// reply at PATH in 600 parts a tenth of a second apart (a transfer that runs
// for a minute); --missing answers PATH with 404 (a transfer that fails): for
// looking at a client's transfers by hand. --sign-in-as USER (a user name or
// identifier of the library) is the account the sign-in pages grant; any
// other user of the library signs in through the authorize page's "as"
// parameter, or after /services/oauth/sign_in_as?user=USER was opened.
//
// With --library it is the sample service, which keeps its state in DIR
// (ServiceState.h): its port (without --port the kept one, another only when
// that one is taken), its consumer key and secret and the tokens it grants;
// and its photo library with every change a user made, its uploads and their
// pictures (LibraryFolder.h), so that a restart finds what the last run left;
// an uploaded photo's pictures are made from the bytes that were sent.
// Its replies name pictures on the service's static hosts, so that replies a
// client kept still name them after the port changed.
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/ListFixtures.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/ServiceState.h"
#include "tools/fakeflickr/TwitterEndpoints.h"
#include "tools/fakeflickr/UpdateFiles.h"
#include "tools/fakeflickr/Uploads.h"

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s [--port N] [--library DIR] [--token KEY:SECRET] [--updates DIR] [--slow PATH]... "
                 "[--missing PATH]... [--sign-in-as USER]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    fakeflickr::Server::Options options;
    bool portGiven = false;
    std::string token;
    std::vector<std::string> slow, missing;
    std::string updatesDir;
    std::string signInAs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sign-in-as" && i + 1 < argc) {
            signInAs = argv[++i];
            continue;
        }
        if (arg == "--token" && i + 1 < argc && std::strchr(argv[i + 1], ':')) {
            token = argv[++i];
        } else if ((arg == "--slow" || arg == "--missing") && i + 1 < argc && argv[i + 1][0] == '/') {
            (arg == "--slow" ? slow : missing).push_back(argv[++i]);
        } else if (arg == "--updates" && i + 1 < argc) {
            updatesDir = argv[++i];
        } else if ((arg == "--port" || arg == "--library") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--port") {
                char *end = nullptr;
                const long port = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || port < 0 || port > 65535)
                    return usage(argv[0]);
                options.port = int(port);
                portGiven = true;
            } else {
                options.libraryDir = value;
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            return usage(argv[0]);
        }
    }

    // Block the stop signals in every thread (the server's threads inherit the
    // mask) and wait for them here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Pictures are encoded on the connections' threads through Qt's image
    // plugins. Without an application object Qt would take the first thread
    // that made a Qt object for its main thread and give it the plugins;
    // that thread ends with its connection, and the plugins' teardown at exit
    // then wrote into its freed thread data ("corrupted double-linked list").
    QCoreApplication application(argc, argv);

    std::optional<fakeflickr::ServiceState> state;
    std::shared_ptr<fakeflickr::LibraryFolder> kept;
    if (!options.libraryDir.empty()) {
        kept = fakeflickr::LibraryFolder::open(options.libraryDir);
        if (!kept->notice().empty())
            std::fprintf(stderr, "fakeflickr: %s\n", kept->notice().c_str());
        std::string error;
        state = fakeflickr::readServiceState(options.libraryDir, &error);
        if (!error.empty() && state)
            std::fprintf(stderr, "fakeflickr: %s does not read: %s\n",
                         fakeflickr::serviceStatePath(options.libraryDir).c_str(), error.c_str());
        else if (!error.empty())
            std::fprintf(stderr, "fakeflickr: starting afresh, %s unusable: %s\n",
                         fakeflickr::serviceStatePath(options.libraryDir).c_str(), error.c_str());
        if (!state) {
            state = fakeflickr::newServiceState();
            if (!fakeflickr::writeServiceState(options.libraryDir, *state))
                std::fprintf(stderr, "fakeflickr: cannot write %s\n",
                             fakeflickr::serviceStatePath(options.libraryDir).c_str());
        }
        if (!portGiven) {
            options.port = state->port;
            options.anyPortWhenTaken = true;
        }
        options.consumerKey = state->consumerKey;
        options.consumerSecret = state->consumerSecret;
        options.serviceStaticHosts = true;
    }

    fakeflickr::Server server(options);
    const auto signIn = fakeflickr::installOAuthEndpoints(server);
    fakeflickr::installTwitterEndpoints(server);
    const auto library = kept ? kept->library() : fakeflickr::PhotoLibrary::generate();
    // The library's other users may sign in too (a second account to try).
    for (const fakeflickr::LibraryUser &user : library->users())
        signIn->addAccount({user.nsid, user.username, user.realName.empty() ? user.username : user.realName});
    if (!signInAs.empty()) {
        const auto &users = library->users();
        const auto user = std::find_if(users.begin(), users.end(), [&](const fakeflickr::LibraryUser &u) {
            return u.username == signInAs || u.nsid == signInAs;
        });
        if (user == users.end()) {
            std::fprintf(stderr, "fakeflickr: no user %s in the library\n", signInAs.c_str());
            return 2;
        }
        signIn->setAccount({user->nsid, user->username, user->realName.empty() ? user->username : user->realName});
    }
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installUserPhotoMethods(server, library);
    fakeflickr::installPhotoDetails(server, library);
    const auto people = std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo());
    fakeflickr::installPeople(server, people);
    const auto pictures = fakeflickr::installPictures(server, library, people);
    fakeflickr::installActivityMethods(server, library);
    fakeflickr::installOrganiseMethods(server, library);
    const auto uploads = fakeflickr::installUploads(server, library);
    if (kept)
        kept->keep(uploads);
    // Uploaded photos show the pictures that were sent (kept with a library folder).
    pictures->showKeptUploads(uploads);
    if (!token.empty())
        server.addAccessToken(token.substr(0, token.find(':')), token.substr(token.find(':') + 1),
                              library->options().userNsid);
    if (state) {
        for (const auto &t : state->tokens)
            server.addAccessToken(t.token, t.secret, t.nsid, t.perms);
        fakeflickr::keepAccessTokens(server, options.libraryDir, *state);
    }
    for (const std::string &path : slow)
        server.injectFault(path, fakeflickr::Fault::drip(600, 100));
    for (const std::string &path : missing)
        server.injectFault(path, fakeflickr::Fault::httpStatus(404));
    if (!updatesDir.empty())
        fakeflickr::serveUpdateFolder(server, updatesDir);
    if (!server.start()) {
        std::fprintf(stderr, "fakeflickr: cannot listen on %s:%d\n", options.host.c_str(), options.port);
        return 1;
    }
    std::cout << "fakeflickr listening on " << server.baseUrl() << " key=" << server.options().consumerKey
              << " secret=" << server.options().consumerSecret << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    std::fprintf(stderr, "fakeflickr: stopped (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}
