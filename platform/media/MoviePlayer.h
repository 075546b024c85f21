#pragma once
// A movie player: the file's frames as pictures, on the main thread. Made by
// the media module "lib/glimmora-media.so" of the tree that holds the program
// ("<tree>/bin/<program>"), which alone links Qt Multimedia: it is loaded when
// the first player is made, not at start. Main thread only.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

namespace platform::media {

// Whether a player plays a movie's sound: the viewers' players do; the frame
// reader's, which plays only to reach a frame, does not.
enum class Sound { Silent, Played };

class MoviePlayer {
public:
    enum class Status { Loaded, Invalid };
    // What the player reports, on the main thread, while it lives.
    struct Events {
        // A frame shown; `startMs` is its time in the movie, -1 when unknown.
        std::function<void(const QImage &frame, qint64 startMs)> frame;
        // The source was loaded (its duration is known), or is no movie we
        // can show: not a movie, or one without a picture track.
        std::function<void(Status status)> status;
        // The player failed (a picture it has no decoder for, a damaged
        // file); `message` is the back end's own, for the log.
        std::function<void(const QString &message)> error;
    };

    virtual ~MoviePlayer() = default;
    virtual void setSource(const QString &path) = 0;
    // Whether a source is set that is not known to be no movie.
    virtual bool hasMedia() const = 0;
    // In milliseconds; the duration is 0 until known.
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isPaused() const = 0;

    virtual Sound sound() const = 0;
    // A player with sound plays it on the desktop's default audio output
    // (followed when it changes), at full volume, not muted. It has no output
    // while the desktop has no audio device (the movie plays on, silently),
    // and a silent player never has one.
    virtual bool hasAudioOutput() const = 0;
    // The description of the output's device; empty without an output.
    virtual QString audioDeviceName() const = 0;
    // The index of the movie's sound track being played, -1 for none.
    virtual int activeAudioTrack() const = 0;
};

// A new player, or null when the module cannot be loaded (said once in the
// log for each module file tried). A player with sound names its audio
// output in the log, each time it is another than the last one named (so
// "no audio output" once, however many movies play on a desktop without).
std::unique_ptr<MoviePlayer> createMoviePlayer(MoviePlayer::Events events, Sound sound = Sound::Silent);

// "<program's folder>/../lib/glimmora-media.so".
QString defaultMediaModulePath();
// Where the module is looked for from the next player on (the tests: the
// module as built); empty for the default.
void setMediaModulePath(const QString &modulePath);

} // namespace platform::media
