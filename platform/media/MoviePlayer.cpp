#include "platform/media/MoviePlayer.h"

#include "platform/foundation/ProgramModule.h"

namespace platform::media {

namespace {

platform::ProgramModule &mediaModule()
{
    static platform::ProgramModule module(QStringLiteral("glimmora-media.so"), "glimmora_create_movie_player",
                                          QStringLiteral("movies cannot be played"));
    return module;
}

} // namespace

std::unique_ptr<MoviePlayer> createMoviePlayer(MoviePlayer::Events events)
{
    using Create = MoviePlayer *(*)(MoviePlayer::Events *events);
    const auto create = reinterpret_cast<Create>(mediaModule().entryPoint());
    return std::unique_ptr<MoviePlayer>(create ? create(&events) : nullptr);
}

QString defaultMediaModulePath()
{
    return mediaModule().defaultPath();
}

void setMediaModulePath(const QString &modulePath)
{
    mediaModule().setPath(modulePath);
}

} // namespace platform::media
