#include "platform/media/MoviePlayer.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <mutex>

namespace platform::media {

namespace {

using Create = MoviePlayer *(*)(MoviePlayer::Events *events);

// The module in use: the file it is looked for at, and its entry point once
// loaded. A loaded module stays loaded until the process ends.
struct MediaModule {
    std::mutex lock;
    QString path;
    Create create = nullptr;
    bool failed = false;
};

MediaModule &module()
{
    static MediaModule m;
    return m;
}

Create loadedEntryPoint()
{
    MediaModule &m = module();
    const std::lock_guard<std::mutex> held(m.lock);
    if (m.create || m.failed)
        return m.create;
    if (m.path.isEmpty()) // the program's folder is known once the application exists
        m.path = defaultMediaModulePath();
    QLibrary library(m.path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    m.create = reinterpret_cast<Create>(library.resolve("glimmora_create_movie_player"));
    if (!m.create) {
        m.failed = true;
        platform::log(QStringLiteral("movies cannot be played: the module %1 could not be loaded: %2")
                          .arg(m.path, library.errorString()));
    }
    return m.create;
}

} // namespace

std::unique_ptr<MoviePlayer> createMoviePlayer(MoviePlayer::Events events)
{
    const Create create = loadedEntryPoint();
    return std::unique_ptr<MoviePlayer>(create ? create(&events) : nullptr);
}

QString defaultMediaModulePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/glimmora-media.so");
}

void setMediaModulePath(const QString &modulePath)
{
    MediaModule &m = module();
    const std::lock_guard<std::mutex> held(m.lock);
    const QString wanted = modulePath.isEmpty() ? defaultMediaModulePath() : modulePath;
    if (wanted == m.path)
        return;
    m.path = wanted;
    m.create = nullptr;
    m.failed = false;
}

} // namespace platform::media
