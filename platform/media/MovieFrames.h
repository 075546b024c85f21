#pragma once
// Frames of movie files: a movie's duration and its picture at a time, read
// by a movie player of the media module (MoviePlayer.h: Qt Multimedia's
// ffmpeg back end, whose own threads decode) and reported on the main thread. Requests are answered one at a time, in order; a movie
// that cannot be read, or gives no frame within a few seconds, is answered
// with a null picture, as is every request when the module cannot be loaded.
#include "platform/media/MoviePlayer.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

namespace platform::media {

class MovieFrameReader : public QObject {
    Q_OBJECT
public:
    // The frame (null when none came) and the duration in seconds (0 when unknown).
    using Answer = std::function<void(const QImage &frame, double durationSeconds)>;

    explicit MovieFrameReader(QObject *parent = nullptr);
    ~MovieFrameReader() override;

    // The frame shown at `seconds` (held within the movie).
    void frameAt(const QString &path, double seconds, Answer answer);

    // How long a request may wait for its frame (5 s; tests shorten it).
    static void setTimeoutMs(int ms);

private:
    struct Request {
        QString path;
        double seconds = 0;
        Answer answer;
    };
    void startNext();
    void mediaLoaded();
    void frameArrived(const QImage &frame, qint64 startMs);
    void answer(const QImage &frame);
    // The player, made for the first request; null when it cannot be.
    MoviePlayer *player();

    std::unique_ptr<MoviePlayer> m_player;
    bool m_playerTried = false;
    QTimer *m_timeout;
    QTimer *m_nudge;
    std::deque<Request> m_requests;
    bool m_busy = false;
    bool m_seeking = false;
    qint64 m_targetMs = 0;
    QString m_loadedPath;
};

} // namespace platform::media
