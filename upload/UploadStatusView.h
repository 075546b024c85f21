#pragma once
// What the upload progress sheet shows: the file being sent as a large
// picture with its reflection, the share sent, the file's number and the
// number of files. A still picture starts blurred (radius 25) and sharpens as
// its bytes go out; a movie shows its frame at the share sent. When the next
// file starts the current picture grows and fades while the next one grows in.
// A still file is read on a worker (a camera's picture takes a good part of a
// second to decode), and shown when it comes. Files and reports that come
// faster than the eye follows are painted at most once a frame and read at
// most ten times a second: the sending waits on what the sheet takes.
#include "upload/GRVUploadImage.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class WorkerGroup;
}

namespace upload {

class UploadStatusView : public QWidget {
    Q_OBJECT
public:
    using Record = std::shared_ptr<GRVUploadImage>;
    // Gives a movie's frame at a time (seconds), and its duration (seconds,
    // 0 when unknown), asynchronously: the answer arrives on the main thread.
    using FrameAnswer = std::function<void(const QImage &frame, double duration)>;
    using MovieFrames = std::function<void(const QString &path, double seconds, FrameAnswer answer)>;

    explicit UploadStatusView(QWidget *parent = nullptr);
    ~UploadStatusView() override;

    void setImages(const QList<Record> &records);
    void setUploadedBytes(quint64 sent, quint64 total);
    void nextImage();
    // Once every file is sent: the line says how many of the photos sent
    // the service has not confirmed yet (of how many it is asked about).
    void setWaitingForConfirmation(qsizetype unconfirmed, qsizetype asked);
    // The status line as it is drawn in `width`: `font` is set to the bold
    // size it is drawn in.
    static QString fittedLine(QFont &font, const QString &text, int width);
    static constexpr int kLineMargin = 8;
    void setMovieFrames(MovieFrames frames) { m_movieFrames = std::move(frames); }
    // The file a record's upload sends, as the run holds it open: the
    // picture, the movie's kind and its frames are read from it, never from
    // what the record's name leads to by then; a record it gives no file
    // for shows none. Without it (a sheet of no run) the record's file is
    // opened by its name, without blocking.
    using OpenFile = std::shared_ptr<const platform::files::UniqueFd>;
    using OpenFileOf = std::function<OpenFile(const Record &)>;
    void setOpenFiles(OpenFileOf openFileOf) { m_openFileOf = std::move(openFileOf); }

    qsizetype index() const { return m_index; }
    qsizetype count() const { return m_records.size(); }
    // The share sent in percent (0 while the total is 0), as the line shows it.
    int percent() const;
    // The blur of the current still picture: 25 × (1 − sent / total).
    double blurRadius() const;
    QString statusText() const;
    bool isTransitioning() const;
    // The change to the next file while it runs, else null.
    QVariantAnimation *transition() const { return m_transition; }
    // The picture now shown for the current record (a movie's latest frame);
    // null while a still file is being read.
    QImage currentPicture() const { return m_current; }

    // A three-pass box blur approximating a Gaussian of the radius.
    static QImage blurred(const QImage &image, double radius);
    // The picture with its reflection (fraction of its height) below it.
    static QImage reflected(const QImage &image, double fraction);
    // A still file upright, no wider than `room` (any thread): read from
    // `file` when given, else opened by its name without blocking.
    static QImage stillPicture(const QString &path, QSize room, const OpenFile &file = {});

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The room a picture is made for, and a picture (in memory, a movie's
    // frame) made to fit it.
    QSize room() const;
    QImage fittedToRoom(const QImage &image) const;
    // Whether the record's file is a movie: by its name and what the run's
    // open file holds (by its name alone when the sheet has no run).
    bool isMovie(const Record &record) const;
    // Shows the current record's picture (m_currentIsMovie set for it): at
    // once, or once its file is read.
    void showPictureOf(const Record &record);
    void readNext();
    // Paints again now, or once the last paint is a frame's time old.
    void repaintSoon();
    void askMovieFrame(double seconds);
    // The current movie's frame at 1 second, asked once the call that
    // showed the movie has returned: opening a movie holds the main thread,
    // and the run starts sending the file in that same call.
    void askFirstMovieFrameSoon();
    bool movieFrameIsDue() const;
    void drawPicture(QPainter &painter, const QImage &shown, double scale, double opacity) const;
    // The pictures as painted (blurred, reflected), made again only when
    // their picture or the blur's box changes.
    const QImage &shownCurrent();
    const QImage &shownPrevious();

    QList<Record> m_records;
    qsizetype m_index = 0;
    // While the run waits for the service to confirm what it sent: how many
    // photos it has not confirmed, of how many (unconfirmed < 0: not waiting).
    qsizetype m_unconfirmed = -1;
    qsizetype m_asked = 0;
    quint64 m_sent = 0;
    quint64 m_total = 0;
    QImage m_current;
    QImage m_previous;
    bool m_currentIsMovie = false;
    double m_movieSeconds = 0;
    // When the last movie frame was asked for, then when it was shown
    // (platform::clock seconds; < 0: not yet).
    double m_lastFrameAt = -1;
    // The record whose frame is being decoded (-1: none), and the time
    // wanted since, asked for once that frame comes.
    qsizetype m_frameAskedFor = -1;
    std::optional<double> m_frameWanted;
    QTimer m_frameWaitTimer; // asks for the frame wanted once the last one has been shown a while
    quint64 m_shown = 0; // counts the records shown, so that a late first ask knows its own
    MovieFrames m_movieFrames;
    QPointer<QVariantAnimation> m_transition;
    QElapsedTimer m_lastPaint;
    QTimer m_frameTimer;
    bool m_reading = false;
    // The current still file, while it waits to be read: its name, and the
    // run's open file when it gave one.
    QString m_nextRead;
    OpenFile m_nextReadFile;
    OpenFileOf m_openFileOf;
    QElapsedTimer m_lastReadStarted;
    QTimer m_readTimer;
    QImage m_shownCurrent;
    qint64 m_shownCurrentKey = 0;
    int m_shownCurrentBox = -1;
    QImage m_shownPrevious;
    qint64 m_shownPreviousKey = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<platform::WorkerGroup> m_readers; // last: joined first
};

} // namespace upload
