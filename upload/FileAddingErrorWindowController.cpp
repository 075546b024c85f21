/*
 * Judges each refused file once, when its FailedFile is built, and from then on treats the model
 * as the single source for what a row shows. A change to a row goes through
 * FailedFilesModel::change, whose dataChanged signal makes updateRow redraw that row's widgets.
 * Preview and conversion workers get copies of the path and index, and post their results to the
 * main thread guarded by m_alive, so no worker touches a row. Row indexes serve as identities
 * throughout, which holds because the rows are set once in the constructor and never added,
 * removed or moved. Closing waits until no row is converting.
 */
#include "upload/FileAddingErrorWindowController.h"

#include "client/UploadFileKinds.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/media/MovieFrames.h"
#include "platform/system/FileManager.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"
#include "upload/ConversionImages.h"
#include "upload/UploadClasses.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QIODevice>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace upload {

namespace {

constexpr int kSide = FileAddingErrorWindowController::kPreviewSide;

// The FailedFile constructor compares the intake's reason with this key and formatKey by value; a
// reason that is neither of the two is taken as a final verdict.
QString sizeKey()
{
    return QStringLiteral("FailedAddFilesizeError");
}

QString formatKey()
{
    return QStringLiteral("FailedAddFormatError");
}

QString unreadableKey()
{
    return QStringLiteral("FailedAddUnreadableError");
}

// Why a file that is not what the intake looked at is refused: not there (a
// link to nothing too), a folder, or not to be read by us; empty otherwise.
QString missingOrClosedKey(const QString &path)
{
    // Opened without blocking: a FIFO or a device under the name is
    // refused, never waited on.
    const platform::files::OpenedFile file = platform::files::openRegularFile(
        path, std::numeric_limits<qint64>::max(), platform::files::Links::Follow);
    // Size is no reason here: the limit passed is the largest qint64, and TooLarge gives the same
    // empty key as None, which tells the constructor to go on judging.
    switch (file.refusal) {
    case platform::files::Refusal::None:
    case platform::files::Refusal::TooLarge: return {};
    case platform::files::Refusal::Missing: return QStringLiteral("FailedAddNotFoundError");
    // A second look by name splits this case: a folder gets its own text, while a FIFO or a device
    // is reported as an unsupported format.
    case platform::files::Refusal::NotRegular:
        return QFileInfo(path).isDir() ? QStringLiteral("FailedAddFolderError") : formatKey();
    case platform::files::Refusal::Unreadable: break;
    }
    return QStringLiteral("FailedAddNoAccessError");
}

// A still picture's preview read scaled to fit the preview, and whether the
// picture could not be read; a null image for anything else (the main thread
// draws its icon).
struct Thumbnail {
    // Null together with unreadable == false means "no still picture", which is not an error; null
    // with true means a still picture that failed to read.
    QImage picture;
    bool unreadable = false;
};

// Runs on a preview worker. A file that does not open or is not a still picture gives {}, a still
// picture without a usable size or with a failed decode gives {null, true}, and otherwise the
// scaled picture comes back.
Thumbnail thumbnailOfFile(const QString &path)
{
    // Judged and read from the file opened without blocking, never by the
    // name again: anything but a regular file shows its type's icon.
    const platform::files::OpenedFile file = platform::files::openRegularFile(
        path, std::numeric_limits<qint64>::max(), platform::files::Links::Follow);
    if (!file)
        return {};
    // The device reads through the descriptor that `file` owns. It is declared after `file`, so it
    // is destroyed first, while the descriptor is still open.
    const std::unique_ptr<QIODevice> content = platform::files::deviceOfOpenedFile(file.fd.get(), file.size);
    if (uploadfiles::kindOfMimeType(QMimeDatabase().mimeTypeForFileNameAndData(path, content.get()))
        != uploadfiles::Kind::Still)
        return {};
    // Detecting the type reads from the device, so it is put back to the first byte before the
    // image reader starts.
    content->seek(0);
    QImageReader reader(content.get());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {{}, true};
    // With a side of 74, a 4000x3000 picture is read at 74x55. A 10000x20 strip would come out as
    // 74x0, and expandedTo makes that 74x1 so that it still decodes to something. The box is
    // square, so a quarter turn from the orientation still fits it.
    reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage picture = reader.read();
    // Asked before the picture is moved into the result, since a moved-from image could no longer
    // tell.
    const bool unreadable = picture.isNull();
    return {std::move(picture), unreadable};
}

// The icon of the file's type: the desktop theme's, else one of ours.
QImage typeIconOfFile(const QString &path)
{
    // By its name alone: on the main thread, and whatever is under the name now.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The exact type's icon is tried first, then the generic one of its family; the result is null
    // when the theme has neither.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (!icon.isNull())
        return icon.pixmap(kSide, kSide).toImage();
    return platform::ui::namedImage(QStringLiteral("picture"));
}

// The preview with a badge over its lower right quarter; without a picture,
// the badge alone.
QImage badged(const QImage &picture, const QImage &badge)
{
    QImage out(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is painted with
    // transparency.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture.isNull()) {
        painter.drawImage(QRect(0, 0, kSide, kSide), badge);
        return out;
    }
    // Larger pictures are shrunk, smaller ones keep their size and are merely centred.
    const QImage fitted = picture.width() > kSide || picture.height() > kSide
                              ? picture.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : picture;
    // Centres the picture: one of 74x55 is drawn at x = 37 - 37 = 0 and y = 37 - 27 = 10. The
    // badge then covers the 37x37 square that starts at (37, 37).
    painter.drawImage(QPoint(kSide / 2 - fitted.width() / 2, kSide / 2 - fitted.height() / 2), fitted);
    painter.drawImage(QRect(kSide / 2, kSide / 2, kSide / 2, kSide / 2), badge);
    return out;
}

QImage stopBadge()
{
    return platform::ui::namedImage(QStringLiteral("AlertStopIcon"));
}

QImage cautionBadge()
{
    return platform::ui::namedImage(QStringLiteral("AlertCautionIcon"));
}

QImage successBadge()
{
    return platform::ui::namedImage(QStringLiteral("Success"));
}

// One row's preview, read on a worker of the sheet's preview queue and handed
// to the sheet on the main thread while it lives.
class FilePreviewOperation : public platform::QueueOperation {
public:
    FilePreviewOperation(QString path, std::function<void(const Thumbnail &)> done)
        : m_path(std::move(path))
        , m_done(std::move(done))
    {
    }
    void main() override
    {
        // The callback runs on this worker thread, so it has to make its own way to the main
        // thread, as the one the sheet passes does.
        m_done(thumbnailOfFile(m_path));
        finish();
    }

private:
    QString m_path;
    std::function<void(const Thumbnail &)> m_done;
};

} // namespace

// ---- FailedFile ----

FailedFile::FailedFile(const QString &path, const QString &errorKey, bool refusedForSize)
    : m_filePath(path)
    , m_errorKey(errorKey)
    , m_refusedForSize(refusedForSize)
{
    // What the disk says now comes before the intake's reason. Returning early leaves the image,
    // movie and convert flags false, which keeps the main button hidden.
    if (const QString closed = missingOrClosedKey(path); !closed.isEmpty()) {
        // Nothing to convert or preview; a file that is not there is not shown either.
        m_errorKey = closed;
        // exists() follows links, so a link to nothing counts as absent, while a folder or a file
        // we may not read can still be revealed.
        m_canReveal = QFileInfo(path).exists();
        return;
    }
    if (errorKey != sizeKey() && errorKey != formatKey()) {
        // What the intake found (a damaged picture): nothing to convert.
        m_isImage = true;
        // Keeps pictureUnreadable from replacing the intake's text when the preview fails too. The
        // convert flags stay false, so the row offers no button.
        m_judged = true;
        return;
    }
    const uploadfiles::Kind kind = uploadfiles::kindOfFile(path);
    m_isVideo = uploadfiles::isMovie(kind);
    m_isImage = uploadfiles::isImage(kind) || kind == uploadfiles::Kind::PDF;
    m_canInit = m_isImage && !m_isVideo;
    const bool formatRefusal = errorKey == formatKey();
    // A picture or PDF can be converted whichever way it was refused; a movie counts as
    // convertable when its format was the reason, not its size.
    m_isConvertable = m_isImage || (m_isVideo && formatRefusal);
    m_isEditable = errorKey == sizeKey() && !m_isVideo;
    // Neither picture nor movie: the text becomes the format one even when the file was refused
    // for size. A text file that is too big therefore reads as unsupported, but keeps its caution
    // badge, because m_refusedForSize is left alone.
    if (!m_isImage && !m_isVideo) {
        m_errorKey = formatKey();
        m_isEditable = m_isConvertable = false;
    } else if (m_isImage) {
        // The offer to convert replaces the intake's text for both kinds of refusal. A movie
        // refused for its size matches none of these branches and keeps the size text.
        m_buttonKey = QStringLiteral("ConvertToJPEG");
        m_errorKey = QStringLiteral("FailedAddFormatConvertJPEG");
    } else if (formatRefusal) {
        m_buttonKey = QStringLiteral("ConvertVideo");
        m_errorKey = QStringLiteral("FailedAddFormatConvertVideo");
    }
}

// Drops the last extension alone: "trip.2020.jpg" gives "trip.2020".
QString FailedFile::title() const
{
    return QFileInfo(m_filePath).completeBaseName();
}

QString FailedFile::errorString() const
{
    return platform::localized(m_errorKey);
}

QString FailedFile::buttonTitle() const
{
    return m_buttonKey.isEmpty() ? QString() : platform::localized(m_buttonKey);
}

// The button shows for a picture or PDF that is still editable or convertable and has no converted
// file yet. convertToJPEG clears both flags, so the button goes away when a conversion starts and
// does not come back if it fails.
bool FailedFile::isButtonHidden() const
{
    return (!m_isImage && !m_isVideo) || m_isVideo || (!m_isEditable && !m_isConvertable) || !m_newPath.isEmpty();
}

// ---- FailedFilesModel ----

int FailedFilesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt expects a valid parent, which is a row, to have no children.
    return parent.isValid() ? 0 : count();
}

QVariant FailedFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const FailedFile &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title();
    case Qt::ToolTipRole:
        return platform::ui::plainToolTip(r.errorString());
    case Qt::DecorationRole:
        return r.previewImage();
    default:
        return {};
    }
}

// Announces a model reset, which the controller does not listen to; it has to call rebuildRows
// itself afterwards.
void FailedFilesModel::setRows(std::vector<FailedFile> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// The edit works on the row in place and may not keep the reference. The signal is sent even when
// the edit changed nothing, and updateRow has run by the time this returns. An index out of range
// is ignored, without a signal.
void FailedFilesModel::change(int index, const std::function<void(FailedFile &)> &edit)
{
    if (index < 0 || index >= count())
        return;
    edit(m_rows[size_t(index)]);
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

// ---- FileAddingErrorWindowController ----

FileAddingErrorWindowController::FileAddingErrorWindowController(const QStringList &tooBigFiles,
                                                                 const QStringList &unsupportedFiles,
                                                                 FileAddingErrorDelegate *delegate,
                                                                 const QHash<QString, QString> &reasons)
    : m_delegate(delegate)
    , m_tooBigFiles(tooBigFiles)
    , m_unsupportedFiles(unsupportedFiles)
    , m_reasons(reasons)
    , m_model(new FailedFilesModel(this))
{
    registerUploadClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("addingError"), this, &error);
    // A failed load is logged and the constructor goes on: the views are held in QPointers that
    // start out null, and each use below checks for that. The rows then exist in the model without
    // widgets.
    if (!m_interface)
        platform::log(QStringLiteral("addingError: %1").arg(error));
    // Makes the folder ahead of time. The result is not needed here, since newRawConvertPath
    // returns an empty path when the folder cannot be made.
    stagingFolder(QStringLiteral("rawConverts"));
    if (m_appImageView)
        m_appImageView->setImage(appBadge());
    if (m_warningField)
        m_warningField->hide();

    std::vector<FailedFile> rows;
    for (const QString &path : m_tooBigFiles)
        rows.emplace_back(path, sizeKey(), true);
    for (const QString &path : m_unsupportedFiles)
        rows.emplace_back(path, m_reasons.value(path, formatKey()), false);
    // The badge alone stands in until the preview has been read. It is set before the model takes
    // the rows, so no signal is needed.
    for (FailedFile &row : rows)
        row.m_previewImage = badged({}, row.m_refusedForSize ? cautionBadge() : stopBadge());
    m_model->setRows(std::move(rows));
    // change() announces one row at a time, so the first index of the signal is enough to find it.
    connect(m_model, &FailedFilesModel::dataChanged, this,
            [this](const QModelIndex &from) { updateRow(from.row()); });
    rebuildRows();

    // The previews are read off the main thread and drawn on it.
    const std::weak_ptr<const void> alive = m_alive;
    // The callbacks below carry the index i, so this loop relies on the row order fixed by setRows
    // above.
    for (int i = 0; i < m_model->count(); ++i) {
        const QString path = m_model->row(i).filePath();
        if (m_model->row(i).isVideo()) {
            // A movie shows its type's icon until its frame at 1 s is read.
            previewsMade(i, QImage());
            // One reader serves all the movies in the list and is made when the first one is met.
            if (!m_frames)
                m_frames = new platform::media::MovieFrameReader(this);
            QPointer<FileAddingErrorWindowController> self(this);
            m_frames->frameAt(path, 1.0, [self, i](const QImage &frame, double) {
                if (self && !frame.isNull())
                    self->previewsMade(i, frame);
            });
            continue;
        }
        m_previewQueue.add(std::make_shared<FilePreviewOperation>(path, [this, alive, i](const Thumbnail &thumbnail) {
            platform::runOnMain(alive, [this, i, thumbnail] {
                // An unreadable picture goes through both calls: the first sets the reason and
                // withdraws the offer, the second draws the bare badge because the picture is
                // null.
                if (thumbnail.unreadable)
                    pictureUnreadable(i);
                previewsMade(i, thumbnail.picture);
            });
        }));
    }
}

// The order matters: posted results are cut off first, then the workers are waited for, and only
// then do the window and the members they refer to go away.
FileAddingErrorWindowController::~FileAddingErrorWindowController()
{
    m_alive.reset(); // the workers' calls still queued are dropped
    m_previewQueue.shutDown();
    m_previewQueue.waitIdle();
    // The conversion job does not look for a cancel while it works, so one under way runs to its
    // end and this wait can last as long as that takes.
    m_workers.cancel();
    m_workers.waitIdle();
    // The sheet is ended while its window still exists. The window pointer is a QPointer, so if
    // the window is already gone the delete gets null and does nothing.
    if (m_window && platform::ui::isSheet(m_window))
        platform::ui::endSheet(m_window, 0);
    delete m_window.data();
}

QImage FileAddingErrorWindowController::appBadge() const
{
    QImage out(64, 64, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, 64, 64), cautionBadge());
    painter.drawImage(QRect(32, 32, 32, 32), platform::ui::namedImage(QStringLiteral("glimmora")));
    return out;
}

// False when the interface gave no window, when there is no host, or when the window is already a
// sheet. The host may be any widget inside the target window, as its top-level window is used.
bool FileAddingErrorWindowController::beginSheetOn(QWidget *window)
{
    if (!m_window || !window || platform::ui::isSheet(m_window))
        return false;
    return platform::ui::beginSheet(m_window, window->window(), nullptr);
}

// Null for an index out of range, and also for a row whose widget has been destroyed, because the
// list holds QPointers.
QWidget *FileAddingErrorWindowController::rowWidget(int index) const
{
    return index >= 0 && index < m_rowWidgets.size() ? m_rowWidgets.at(index).data() : nullptr;
}

void FileAddingErrorWindowController::rebuildRows()
{
    if (!m_scrV)
        return;
    auto *document = new QWidget;
    auto *column = new QVBoxLayout(document);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    m_rowWidgets.clear();
    for (int i = 0; i < m_model->count(); ++i) {
        auto *row = new QWidget(document);
        row->setObjectName(QStringLiteral("row%1").arg(i));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *preview = new QLabel(row);
        // updateRow finds the preview, error text, progress bar and main button by these object
        // names, so a name changed here must be changed there as well.
        preview->setObjectName(QStringLiteral("preview"));
        preview->setFixedSize(kSide, kSide);
        line->addWidget(preview);
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(row);
        // File names are shown as plain text; otherwise a name containing markup could be drawn as
        // rich text by the label.
        platform::ui::makePlainTextLabel(name);
        name->setText(m_model->row(i).title());
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        texts->addWidget(name);
        auto *text = new QLabel(row);
        text->setObjectName(QStringLiteral("errorString"));
        platform::ui::makePlainTextLabel(text);
        text->setWordWrap(true);
        texts->addWidget(text);
        auto *progress = new QProgressBar(row);
        progress->setObjectName(QStringLiteral("progress"));
        progress->setTextVisible(false);
        progress->setMaximumHeight(10);
        texts->addWidget(progress);
        line->addLayout(texts, 1);
        auto *button = new QPushButton(row);
        button->setObjectName(QStringLiteral("mainButton"));
        connect(button, &QPushButton::clicked, this, [this, i] { convertToJPEG(i); });
        line->addWidget(button);
        auto *reveal = new QPushButton(platform::localized("Reveal"), row);
        reveal->setObjectName(QStringLiteral("revealButton"));
        // Set once and not in updateRow, because canReveal is settled when the row is built.
        reveal->setVisible(m_model->row(i).canReveal());
        connect(reveal, &QPushButton::clicked, this, [this, i] { revealInFinder(i); });
        line->addWidget(reveal);
        column->addWidget(row);
        m_rowWidgets.append(row);
        // Comes after the append, since updateRow looks the widget up in m_rowWidgets by its
        // index.
        updateRow(i);
    }
    column->addStretch(1);
    m_scrV->setDocumentView(document);
    // updateRow has done this for each row, but with an empty list it has not run at all.
    showConversionNote();
}

void FileAddingErrorWindowController::updateRow(int index)
{
    QWidget *row = rowWidget(index);
    if (!row)
        return;
    const FailedFile &r = m_model->row(index);
    row->findChild<QLabel *>(QStringLiteral("preview"))->setPixmap(QPixmap::fromImage(r.previewImage()));
    row->findChild<QLabel *>(QStringLiteral("errorString"))->setText(r.errorString());
    auto *button = row->findChild<QPushButton *>(QStringLiteral("mainButton"));
    button->setText(r.buttonTitle());
    button->setHidden(r.isButtonHidden());
    auto *progress = row->findChild<QProgressBar *>(QStringLiteral("progress"));
    progress->setHidden(r.progIsHidden());
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a share done.
    progress->setRange(0, r.progIsIndeterminate() ? 0 : 100);
    showConversionNote();
}

void FileAddingErrorWindowController::showConversionNote()
{
    if (!m_conversionNote)
        return;
    bool converts = false;
    for (int i = 0; i < m_model->count() && !converts; ++i) {
        const FailedFile &r = m_model->row(i);
        // A converting row hides its button, so it is counted by its own flag; otherwise the note
        // would vanish during the conversion. A row whose conversion failed meets none of the
        // three.
        converts = !r.isButtonHidden() || r.isConverting() || !r.newPath().isEmpty();
    }
    m_conversionNote->setHidden(!converts);
}

void FileAddingErrorWindowController::previewsMade(int index, const QImage &thumbnail)
{
    if (index >= m_model->count())
        return;
    const FailedFile &r = m_model->row(index);
    // A movie without a frame yet, or a file that is neither picture nor movie, gets its type's
    // icon. For a row that counts as an image the null stays, and badged() then draws the badge
    // alone.
    const QImage picture = thumbnail.isNull() && (r.isVideo() || !r.isImage()) ? typeIconOfFile(r.filePath())
                                                                                 : thumbnail;
    // Both versions are drawn now because the bare picture is not kept; conversionEnded later
    // swaps in the success one.
    const QImage success = badged(picture, successBadge());
    const QImage refused = badged(picture, r.refusedForSize() ? cautionBadge() : stopBadge());
    m_model->change(index, [&](FailedFile &row) {
        row.m_successImage = success;
        // A conversion can end before the preview arrives. The new path is then already set, and
        // the late preview must carry the success badge.
        if (row.m_newPath.isEmpty())
            row.m_previewImage = refused;
        else
            row.m_previewImage = success;
    });
}

void FileAddingErrorWindowController::pictureUnreadable(int index)
{
    // Nothing to convert: the row says why and offers no button.
    m_model->change(index, [](FailedFile &row) {
        // (Not for a file refused before its picture was looked at.)
        if (!row.m_newPath.isEmpty() || row.m_isConverting || !row.m_isImage || row.m_judged)
            return;
        // Clearing m_canInit as well makes convertToJPEG refuse the row, not just hide its button.
        // If a conversion is already running or done, the check above leaves the row to its
        // result.
        row.m_errorKey = unreadableKey();
        row.m_isEditable = row.m_isConvertable = row.m_canInit = false;
    });
}

void FileAddingErrorWindowController::convertToJPEG(int index)
{
    if (index < 0 || index >= m_model->count())
        return;
    bool start = false;
    m_model->change(index, [&](FailedFile &row) {
        // Cleared before the checks, so the button disappears on the redraw even when no
        // conversion starts.
        row.m_isEditable = false;
        row.m_isConvertable = false;
        if (!row.m_newPath.isEmpty() || !row.m_canInit || row.m_isConverting)
            return;
        row.m_isConverting = true;
        row.m_progIsIndeterminate = true;
        row.m_progIsHidden = false;
        start = true;
    });
    if (!start)
        return;
    const QString path = m_model->row(index).filePath();
    const std::weak_ptr<const void> alive = m_alive;
    // The job holds copies of the path and index and leaves the model alone. `this` is used in the
    // posted call, which is bound to `alive`.
    m_workers.start([this, alive, index, path] {
        QString written;
        QImage picture = decodePictureForConversion(path);
        if (!picture.isNull()) {
            bool fits = false;
            const QByteArray data = JPEGWithinLimit(picture, 1.0, &fits);
            // Frees the decoded picture, which may take up to 1 GiB, as soon as the JPEG data
            // exists.
            picture = QImage();
            const QString output = newRawConvertPath(QStringLiteral("jpg"));
            QString why;
            // `written` is set after the whole file has been written, so a non-empty path means a
            // complete JPEG within the limit.
            if (fits && !data.isEmpty() && !output.isEmpty()
                && platform::files::writeAtomically(output, data, platform::files::kPrivateFileMode, &why))
                written = output;
            else if (!output.isEmpty())
                platform::log(QStringLiteral("Upload: %1 could not be converted: %2")
                                  .arg(path, fits ? why : QStringLiteral("too big at every quality")));
        }
        // Posted on failure too, with an empty path. Without it the row would stay converting and
        // done() would keep refusing to close.
        platform::runOnMain(alive, [this, index, written] { conversionEnded(index, written); });
    });
}

void FileAddingErrorWindowController::conversionEnded(int index, const QString &newPath)
{
    m_model->change(index, [&](FailedFile &row) {
        row.m_isConverting = false;
        row.m_progIsIndeterminate = true;
        row.m_progIsHidden = true;
        // The refused preview stays, and so do the cleared flags, so a failed row offers no second
        // try.
        if (newPath.isEmpty()) {
            row.m_errorKey = QStringLiteral("FailedFileFailedConvert");
            return;
        }
        row.m_newPath = newPath;
        row.m_isEditable = false;
        // Null when the preview has not been read yet; previewsMade then picks the success version
        // itself because m_newPath is set.
        if (!row.m_successImage.isNull())
            row.m_previewImage = row.m_successImage;
        // Judged by the source file: a JPEG that was too big was compressed, while a PDF or
        // another picture type was converted.
        const bool jpeg = uploadfiles::mimeTypeNameOfFile(row.m_filePath) == QLatin1String("image/jpeg");
        row.m_errorKey = jpeg ? QStringLiteral("FailedFileSuccessCompress") : QStringLiteral("FailedFileSuccessConvert");
    });
}

void FileAddingErrorWindowController::revealInFinder(int index)
{
    if (index >= 0 && index < m_model->count() && m_model->row(index).canReveal())
        platform::fileManager::revealFile(m_model->row(index).filePath());
}

// True when no row is converting, which is what done() needs to know before closing; an empty list
// gives true as well.
bool FileAddingErrorWindowController::failedFileMayConvert() const
{
    for (int i = 0; i < m_model->count(); ++i)
        if (m_model->row(i).isConverting())
            return false;
    return true;
}

void FileAddingErrorWindowController::done(QObject *)
{
    if (!failedFileMayConvert()) {
        platform::ui::beep();
        if (m_warningField) {
            m_warningField->show();
            // The field may be destroyed within the 2.5 s, hence the QPointer. With `this` as the
            // timer's context, the call is dropped if the controller goes first.
            QPointer<QWidget> field = m_warningField;
            QTimer::singleShot(2500, this, [field] {
                if (field)
                    field->hide();
            });
        }
        return;
    }
    QVariantList items;
    for (int i = 0; i < m_model->count(); ++i) {
        const FailedFile &row = m_model->row(i);
        // The title comes from the refused file, since the converted one is named by a UUID.
        if (!row.newPath().isEmpty())
            items.append(QVariantMap{{QStringLiteral("path"), row.newPath()}, {QStringLiteral("title"), row.title()}});
    }
    // Called with an empty list too, because the delegate has to end the sheet either way. It
    // deletes this controller, so nothing may touch a member after this call.
    if (m_delegate)
        m_delegate->fileAddingControllerEndedWithResolvedItemPaths(this, items);
}

} // namespace upload
