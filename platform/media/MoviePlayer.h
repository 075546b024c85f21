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

class MoviePlayer {
public:
    enum class Status { Loaded, Invalid };
    // What the player reports, on the main thread, while it lives.
    struct Events {
        // A frame shown; `startMs` is its time in the movie, -1 when unknown.
        std::function<void(const QImage &frame, qint64 startMs)> frame;
        // The source was loaded (its duration is known) or is no movie.
        std::function<void(Status status)> status;
        std::function<void()> error;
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
};

// A new player, or null when the module cannot be loaded (said once in the
// log for each module file tried).
std::unique_ptr<MoviePlayer> createMoviePlayer(MoviePlayer::Events events);

// "<program's folder>/../lib/glimmora-media.so".
QString defaultMediaModulePath();
// Where the module is looked for from the next player on (the tests: the
// module as built); empty for the default.
void setMediaModulePath(const QString &modulePath);

} // namespace platform::media
