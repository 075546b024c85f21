// Movie players: a player with sound plays a movie's sound track on the
// desktop's default audio output and names that output in the log once; on
// a desktop without any audio device (as on a build machine) the movie still
// plays to its end, silently, with no error, and the log says so once. The
// frame reader's silent player has no output at all.
#include "platform/foundation/Log.h"
#include "platform/media/MoviePlayer.h"
#include "tests/platform_media/MovieMaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::media::MoviePlayer;
using platform::media::Sound;
using testsupport::waitFor;

namespace {

struct Heard {
    bool loaded = false;
    bool errors = false;
    qint64 lastFrameMs = -1;
};

std::unique_ptr<MoviePlayer> playerHeardBy(Heard &heard, Sound sound)
{
    MoviePlayer::Events events;
    events.frame = [&heard](const QImage &, qint64 startMs) { heard.lastFrameMs = std::max(heard.lastFrameMs, startMs); };
    events.status = [&heard](MoviePlayer::Status status) { heard.loaded = heard.loaded || status == MoviePlayer::Status::Loaded; };
    events.error = [&heard](const QString &) { heard.errors = true; };
    return platform::media::createMoviePlayer(std::move(events), sound);
}

TEST(MoviePlayers, AMovieWithSoundPlaysItsTrackToTheEnd)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString movie = folder.filePath(QStringLiteral("tone.mp4"));
    ASSERT_TRUE(mediatest::makeMovie(movie, 2, mediatest::Track::WithSound));

    struct Case {
        const char *name;
        Sound sound;
    };
    QStringList logged;
    const platform::LogSink previousSink = platform::setLogSink([&](const QString &line) { logged += line; });
    struct RestoreSink {
        platform::LogSink sink;
        ~RestoreSink() { platform::setLogSink(sink); }
    } restoreSink{previousSink};
    QString deviceName;
    for (const Case &c : {Case{"with sound", Sound::Played}, Case{"with sound again", Sound::Played},
                          Case{"silent", Sound::Silent}}) {
        SCOPED_TRACE(c.name);
        Heard heard;
        std::unique_ptr<MoviePlayer> player = playerHeardBy(heard, c.sound);
        ASSERT_TRUE(player);
        EXPECT_EQ(player->sound(), c.sound);
        if (c.sound == Sound::Played) {
            // An output exactly when the desktop has a device to name.
            deviceName = player->audioDeviceName();
            EXPECT_EQ(player->hasAudioOutput(), !deviceName.isEmpty());
        } else {
            EXPECT_FALSE(player->hasAudioOutput());
            EXPECT_TRUE(player->audioDeviceName().isEmpty());
        }
        player->setSource(movie);
        ASSERT_TRUE(waitFor([&] { return heard.loaded || heard.errors; }, 60000));
        if (c.sound == Sound::Played) {
            EXPECT_EQ(player->activeAudioTrack(), 0) << "the movie's one sound track is chosen";
        }
        player->play();
        // To its end: the last second's frames shown, then the player stops
        // by itself.
        ASSERT_TRUE(waitFor([&] { return heard.errors || (!player->isPlaying() && heard.lastFrameMs >= 1800); },
                            60000))
            << "last frame at " << heard.lastFrameMs << " ms";
        EXPECT_FALSE(heard.errors);
        EXPECT_FALSE(player->isPaused());
    }
    // Two players with sound on one output: it is named once.
    const QString expected = deviceName.isEmpty()
        ? QStringLiteral("no audio output: movies play without sound")
        : QStringLiteral("movies play their sound on \"%1\"").arg(deviceName);
    EXPECT_EQ(logged.filter(QStringLiteral("sound")), QStringList{expected})
        << logged.join(QLatin1Char('\n')).toStdString();
}

} // namespace
