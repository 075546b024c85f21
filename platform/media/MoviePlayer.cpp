/*
 * Creates movie players through a factory function looked up by name in a module. Creation and
 * both path functions share one module object, so a path set here is the one creation uses.
 */
#include "platform/media/MoviePlayer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ProgramModule.h"

namespace platform::media {

namespace {

platform::ProgramModule &mediaModule()
{
    static platform::ProgramModule module(QStringLiteral("glimmora-media.so"), "glimmora_create_movie_player",
                                          QStringLiteral("movies cannot be played"));
    return module;
}

// Names the audio output of a player with sound when it is another than the
// one named last. Main thread only, as the players.
void logAudioOutput(const MoviePlayer &player)
{
    static bool named = false;
    static QString lastNamed;
    const QString device = player.audioDeviceName();
    // The flag tells "nothing named yet" from an empty device name: without it, a first player
    // with no output would match the empty lastNamed and go unlogged.
    if (named && device == lastNamed)
        return;
    named = true;
    lastNamed = device;
    platform::log(device.isEmpty() ? QStringLiteral("no audio output: movies play without sound")
                                   : QStringLiteral("movies play their sound on \"%1\"").arg(device));
}

} // namespace

std::unique_ptr<MoviePlayer> createMoviePlayer(MoviePlayer::Events events, Sound sound)
{
    using Create = MoviePlayer *(*)(MoviePlayer::Events *events, bool withSound);
    // The compiler cannot check this cast: Create must match the module's exported function
    // exactly, so change both together.
    const auto create = reinterpret_cast<Create>(mediaModule().entryPoint());
    // The unique_ptr takes ownership of the raw pointer. events lives only until this function
    // returns, so the module must not keep its address.
    std::unique_ptr<MoviePlayer> player(create ? create(&events, sound == Sound::Played) : nullptr);
    if (player && sound == Sound::Played)
        logAudioOutput(*player);
    return player;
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
