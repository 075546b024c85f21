#include "platform/media/MovieFrames.h"

#include <QTimer>
#include <algorithm>
#include <atomic>

namespace platform::media {

namespace {
std::atomic<int> gFrameTimeoutMs{5000};
// A paused player that has sought may show no frame; then it plays until one comes.
constexpr int kNudgeMs = 300;
// A frame this close before the wanted time is the one shown there.
constexpr qint64 kFrameToleranceMs = 120;
constexpr qint64 kEndMarginMs = 250;
} // namespace

void MovieFrameReader::setTimeoutMs(int ms)
{
    gFrameTimeoutMs.store(std::max(1, ms));
}

MovieFrameReader::MovieFrameReader(QObject *parent)
    : QObject(parent)
    , m_timeout(new QTimer(this))
    , m_nudge(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    m_nudge->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { answer(QImage()); });
    connect(m_nudge, &QTimer::timeout, this, [this] {
        if (m_busy && m_seeking && m_player)
            m_player->play();
    });
}

MovieFrameReader::~MovieFrameReader()
{
    m_requests.clear();
    m_player.reset();
}

MoviePlayer *MovieFrameReader::player()
{
    if (m_playerTried)
        return m_player.get();
    m_playerTried = true;
    MoviePlayer::Events events;
    events.frame = [this](const QImage &frame, qint64 startMs) { frameArrived(frame, startMs); };
    events.status = [this](MoviePlayer::Status status) {
        if (!m_busy || m_seeking)
            return;
        if (status == MoviePlayer::Status::Loaded)
            mediaLoaded();
        else
            answer(QImage());
    };
    events.error = [this](const QString &) {
        if (m_busy)
            answer(QImage());
    };
    m_player = createMoviePlayer(std::move(events));
    return m_player.get();
}

void MovieFrameReader::frameAt(const QString &path, double seconds, Answer answer)
{
    m_requests.push_back({path, seconds, std::move(answer)});
    if (!m_busy)
        startNext();
}

void MovieFrameReader::startNext()
{
    if (m_requests.empty())
        return;
    m_busy = true;
    m_seeking = false;
    m_timeout->start(gFrameTimeoutMs.load());
    MoviePlayer *movie = player();
    if (!movie) {
        // No frames without the module: answered after this call returns.
        QTimer::singleShot(0, this, [this] { answer(QImage()); });
        return;
    }
    const Request &request = m_requests.front();
    if (request.path == m_loadedPath && movie->hasMedia()) {
        mediaLoaded();
        return;
    }
    m_loadedPath = request.path;
    movie->setSource(request.path);
}

void MovieFrameReader::mediaLoaded()
{
    const Request &request = m_requests.front();
    const qint64 duration = m_player->duration();
    m_targetMs = qint64(request.seconds * 1000);
    // A time past the end shows the last frame: one a little before the end,
    // since a player at its very end shows none.
    if (duration > 0)
        m_targetMs = std::clamp<qint64>(m_targetMs, 0, std::max<qint64>(0, duration - kEndMarginMs));
    m_seeking = true;
    m_player->pause();
    m_player->setPosition(m_targetMs);
    m_nudge->start(kNudgeMs);
}

void MovieFrameReader::frameArrived(const QImage &frame, qint64 startMs)
{
    if (!m_busy || !m_seeking)
        return;
    if (startMs >= 0 && startMs + kFrameToleranceMs < m_targetMs)
        return; // an earlier frame, still on the way there
    answer(frame);
}

void MovieFrameReader::answer(const QImage &frame)
{
    if (!m_busy || m_requests.empty())
        return;
    m_timeout->stop();
    m_nudge->stop();
    if (m_player && m_player->isPlaying())
        m_player->pause();
    Request request = std::move(m_requests.front());
    m_requests.pop_front();
    m_busy = false;
    m_seeking = false;
    const double duration = m_player ? std::max<qint64>(0, m_player->duration()) / 1000.0 : 0.0;
    // The answer may ask again; the next request starts after it.
    if (request.answer)
        request.answer(frame, duration);
    if (!m_busy)
        QTimer::singleShot(0, this, [this] {
            if (!m_busy)
                startNext();
        });
}

} // namespace platform::media
