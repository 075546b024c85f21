#pragma once
// Frames of movie files: a movie's duration and its picture at a time, read
// by Qt Multimedia (its ffmpeg back end: its own threads decode) and reported
// on the main thread. Requests are answered one at a time, in order; a movie
// that cannot be read, or gives no frame within a few seconds, is answered
// with a null picture.
#include <QImage>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QMediaPlayer;
class QTimer;
class QVideoFrame;
class QVideoSink;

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
    void frameArrived(const QVideoFrame &frame);
    void answer(const QImage &frame);

    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QVideoSink> m_sink;
    QTimer *m_timeout;
    QTimer *m_nudge;
    std::deque<Request> m_requests;
    bool m_busy = false;
    bool m_seeking = false;
    qint64 m_targetMs = 0;
    QString m_loadedPath;
};

// Selects the ffmpeg back end of Qt Multimedia unless one was chosen.
void ensureMediaBackend();

} // namespace platform::media
