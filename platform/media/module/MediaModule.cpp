// Movie players as a module of their own, which the program loads when the
// first movie frame or movie page is wanted (platform/media/MoviePlayer.h):
// only this module links Qt Multimedia, which the program's start would
// otherwise load for nothing. It uses nothing of our libraries but the
// player's interface.
#include "platform/media/MoviePlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>

namespace {

// Qt Multimedia's ffmpeg back end, unless QT_MEDIA_BACKEND chose another;
// chosen before the first player is made.
void chooseBackend()
{
    static const bool chosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            qputenv("QT_MEDIA_BACKEND", QByteArray("ffmpeg"));
        return true;
    }();
    (void)chosen;
}

class QtMoviePlayer final : public platform::media::MoviePlayer {
public:
    QtMoviePlayer(Events events, bool withSound)
        : m_events(std::move(events))
    {
        m_player.setVideoSink(&m_sink);
        if (withSound) {
            // The desktop's default output, at the output's own full volume
            // and not muted, followed when the desktop's outputs change.
            m_audio = std::make_unique<QAudioOutput>();
            m_devices = std::make_unique<QMediaDevices>();
            followDefaultOutput();
            QObject::connect(m_devices.get(), &QMediaDevices::audioOutputsChanged, &m_context,
                             [this] { followDefaultOutput(); });
        }
        // The sink may report from the decoder's threads: the context
        // brings its frames to the main thread.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_context, [this](const QVideoFrame &frame) {
            if (!frame.isValid() || !m_events.frame)
                return;
            m_events.frame(frame.toImage(), frame.startTime() >= 0 ? frame.startTime() / 1000 : -1);
        });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_context,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (!m_events.status)
                                 return;
                             // A file the back end opens without a picture
                             // track (no stream at all, or sound alone) loads
                             // and "plays" without ever giving a frame: it is
                             // no movie to show.
                             if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                                 m_events.status(m_player.hasVideo() ? Status::Loaded : Status::Invalid);
                             else if (status == QMediaPlayer::InvalidMedia)
                                 m_events.status(Status::Invalid);
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_context,
                         [this](QMediaPlayer::Error, const QString &message) {
                             if (m_events.error)
                                 m_events.error(message);
                         });
    }
    ~QtMoviePlayer() override
    {
        m_player.stop();
        QObject::disconnect(&m_sink, nullptr, &m_context, nullptr);
        QObject::disconnect(&m_player, nullptr, &m_context, nullptr);
        if (m_devices)
            QObject::disconnect(m_devices.get(), nullptr, &m_context, nullptr);
    }

    void setSource(const QString &path) override { m_player.setSource(QUrl::fromLocalFile(path)); }
    bool hasMedia() const override
    {
        return m_player.mediaStatus() != QMediaPlayer::NoMedia && m_player.mediaStatus() != QMediaPlayer::InvalidMedia;
    }
    qint64 duration() const override { return m_player.duration(); }
    qint64 position() const override { return m_player.position(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    bool isPaused() const override { return m_player.playbackState() == QMediaPlayer::PausedState; }
    platform::media::Sound sound() const override
    {
        return m_audio ? platform::media::Sound::Played : platform::media::Sound::Silent;
    }
    bool hasAudioOutput() const override { return m_player.audioOutput() != nullptr; }
    QString audioDeviceName() const override
    {
        return m_player.audioOutput() ? m_audio->device().description() : QString();
    }
    int activeAudioTrack() const override { return m_player.activeAudioTrack(); }

private:
    void followDefaultOutput()
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        // Without a device the movie plays on without an output, silently:
        // the ffmpeg back end cannot play into an output that has none.
        if (device.isNull()) {
            m_player.setAudioOutput(nullptr);
            return;
        }
        m_audio->setDevice(device);
        m_player.setAudioOutput(m_audio.get());
    }

    Events m_events;
    // Declared so that the player goes before the sink and the output it
    // feeds, and the context (whose connections deliver) last.
    QObject m_context;
    std::unique_ptr<QMediaDevices> m_devices;
    std::unique_ptr<QAudioOutput> m_audio;
    QVideoSink m_sink;
    QMediaPlayer m_player;
};

} // namespace

extern "C" Q_DECL_EXPORT platform::media::MoviePlayer *
glimmora_create_movie_player(platform::media::MoviePlayer::Events *events, bool withSound)
{
    chooseBackend();
    return new QtMoviePlayer(std::move(*events), withSound);
}
