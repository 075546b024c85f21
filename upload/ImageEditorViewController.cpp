/*
 * Lets the user rotate, flip, crop, scale and recolour the picture of one upload record. The
 * controller holds the picture as opened (m_opening), the edited one before scaling (m_unscaled)
 * and the one shown (m_current, which is m_unscaled times m_scale). Edits start from m_unscaled
 * and pass through edit() to stage(), which for a file record writes staging files and points the
 * record at them; a scale choice calls stage() directly. Accepting keeps what was staged,
 * cancelling puts the paths back, and both end in close(), which tells the delegate.
 * EditorImageView draws the picture and keeps the crop selection in image pixels.
 */
#include "upload/ImageEditorViewController.h"

#include "client/ImageAdditions.h"
#include "client/metadata/Metadata.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RegularFile.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "upload/ConversionImages.h"
#include "widgets/TexturedViews.h"
#include "widgets/WidgetClasses.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QTimeZone>

#include <limits>

namespace upload {

namespace {

// The part of a type identifier after its last dot: "public.jpeg" gives "jpeg".
QString typeSuffix(const QString &uti)
{
    // Without a dot lastIndexOf gives -1, so mid(0) returns the whole string: "jpeg" stays "jpeg".
    return uti.mid(uti.lastIndexOf(QLatin1Char('.')) + 1);
}

// The encoders here must cover the types canEdit() lets through. An empty result means no encoder
// or a failed one; writeStagingFile() then writes nothing.
QByteArray encodedAs(const QImage &picture, const QString &suffix)
{
    if (suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg"))
        return JPEGRepresentationWithCompression(picture, 0.95);
    if (suffix == QLatin1String("png"))
        return PNGRepresentation(picture);
    if (suffix == QLatin1String("gif"))
        return GIFRepresentation(picture);
    if (suffix == QLatin1String("tiff") || suffix == QLatin1String("tif")) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        return writer.write(picture) ? data : QByteArray();
    }
    return {};
}

// The picture of the file queued, upright: opened without waiting (a FIFO
// under its name never holds the window), and read only when it is still the
// file the record queued (`queued`, when known); null otherwise.
QImage loadUpright(const QString &path, const platform::files::FileIdentity &queued)
{
    // The size limit is the largest qint64, so no picture is refused for its length. `opened` has
    // to outlive the reader below, which reads through its descriptor.
    const platform::files::OpenedFile opened =
        platform::files::openRegularFile(path, std::numeric_limits<qint64>::max(), platform::files::Links::Follow);
    // The identity is taken from the open descriptor, not from the name again, so the file
    // compared is the very file read even if the name is given to another one meanwhile.
    if (!opened || (queued.isKnown() && platform::files::identityOfOpenedFile(opened.fd.get()) != queued))
        return {};
    QFile file;
    // DontCloseHandle leaves the descriptor to `opened`; otherwise QFile would close it too.
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader(&file);
    // Applies the orientation stored in the file, so the pixels themselves are upright and crop
    // coordinates match what is seen.
    reader.setAutoTransform(true);
    return reader.read();
}

// Rounds before clamping: 254.6 gives 255, 300.2 gives 255 and -12.0 gives 0.
int clampByte(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

} // namespace

// ---- EditorImageView ----

EditorImageView::EditorImageView(QWidget *parent)
    : QWidget(parent)
    , m_band(new QRubberBand(QRubberBand::Rectangle, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_band->hide();
}

// The selection is in pixels of the old picture and means nothing in the new one, so it is
// dropped.
void EditorImageView::setImage(const QImage &image)
{
    m_image = image;
    m_selection = QRect();
    m_band->hide();
    update();
}

// Clears the selection when turned off as well as on, so a caller that wants it must read it
// first, as acceptCrop() does.
void EditorImageView::setSelecting(bool selecting)
{
    m_selecting = selecting;
    m_selection = QRect();
    m_band->hide();
    setCursor(selecting ? Qt::CrossCursor : Qt::ArrowCursor);
}

// The largest rectangle of the picture's proportions that fits the widget, centred; small pictures
// are enlarged too. A 4000x3000 picture in an 800x800 widget is 800x600 at (0, 100).
QRectF EditorImageView::shownRect() const
{
    if (m_image.isNull())
        return {};
    QSizeF size = m_image.size();
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QPoint EditorImageView::viewPointOfImagePoint(QPoint imagePoint) const
{
    const QRectF shown = shownRect();
    // A null picture has width and height 0, which the divisions below must not meet.
    if (m_image.isNull())
        return {};
    return (shown.topLeft() + QPointF(imagePoint.x() * shown.width() / m_image.width(),
                                       imagePoint.y() * shown.height() / m_image.height()))
        .toPoint();
}

// Gives a position on the pixel grid's edges, from 0 to the width or height inclusive, not a pixel
// index: the far edge must be reachable for the last column and row to be selected. Points in the
// margins are pulled to the nearest edge. With 4000x3000 shown as 800x600 at (0, 100), view point
// (400, 50) gives y = -250, clamped to 0, and so (2000, 0).
QPoint EditorImageView::imagePointOfViewPoint(QPointF viewPoint) const
{
    const QRectF shown = shownRect();
    if (shown.isEmpty())
        return {};
    const QPointF p = viewPoint - shown.topLeft();
    return QPoint(std::clamp(int(std::lround(p.x() * m_image.width() / shown.width())), 0, m_image.width()),
                  std::clamp(int(std::lround(p.y() * m_image.height() / shown.height())), 0, m_image.height()));
}

void EditorImageView::showSelection()
{
    if (m_selection.isEmpty()) {
        m_band->hide();
        return;
    }
    // QRect's bottomRight() is the last pixel inside, so one is added to reach the outer edge
    // before mapping; the band then encloses that pixel too.
    m_band->setGeometry(QRect(viewPointOfImagePoint(m_selection.topLeft()),
                              viewPointOfImagePoint(m_selection.bottomRight() + QPoint(1, 1)))
                            .normalized());
    m_band->show();
}

void EditorImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shownRect(), m_image);
    }
}

void EditorImageView::mousePressEvent(QMouseEvent *event)
{
    if (!m_selecting || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The anchor is kept in image pixels, so it holds if the widget is resized during the drag.
    m_anchor = imagePointOfViewPoint(event->position());
    m_selection = QRect();
    showSelection();
}

void EditorImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPoint to = imagePointOfViewPoint(event->position());
    // Minimum and maximum let the drag go in any direction. QRect's right and bottom are
    // inclusive, hence the -1: from x 10 to x 30 the selection covers 10 to 29, a width of 20.
    // Equal positions give width 0, an empty selection, and the band is hidden.
    m_selection = QRect(QPoint(std::min(m_anchor.x(), to.x()), std::min(m_anchor.y(), to.y())),
                        QPoint(std::max(m_anchor.x(), to.x()) - 1, std::max(m_anchor.y(), to.y()) - 1));
    showSelection();
}

void EditorImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_selecting || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint to = imagePointOfViewPoint(event->position());
    // Worked out again from the release point, which may differ from the last move. A click
    // without a drag ends as an empty selection, which acceptCrop() ignores.
    m_selection = QRect(QPoint(std::min(m_anchor.x(), to.x()), std::min(m_anchor.y(), to.y())),
                        QPoint(std::max(m_anchor.x(), to.x()) - 1, std::max(m_anchor.y(), to.y()) - 1));
    showSelection();
}

void EditorImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The selection stays in image pixels while the picture's place in the widget changes, so the
    // band must be placed anew.
    showSelection();
}

// ---- ImageEditorViewController ----

bool ImageEditorViewController::canEdit(const GRVUploadImage &record)
{
    // A picture in memory is never encoded by the editor, so its type does not matter.
    if (!record.isFilePath())
        return !record.image().isNull();
    static const QStringList written{QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tiff"),
                                     QStringLiteral("gif")};
    // Asking for uti() reads the file's properties if that has not happened yet.
    return !record.filePath().isEmpty() && written.contains(typeSuffix(record.uti()));
}

ImageEditorViewController::ImageEditorViewController(const std::shared_ptr<GRVUploadImage> &record,
                                                     ImageEditorDelegate *delegate, QWidget *page,
                                                     QWidget *mainSelectionView)
    : m_record(record)
    , m_delegate(delegate)
    , m_page(page)
    , m_mainSelectView(mainSelectionView)
{
    registerWidgetClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("imageEditor"), this, &error);
    // A failed load ends construction here: no picture is read and neither the image view nor the
    // crop panel is made. Later methods therefore test for them.
    if (!m_interface) {
        platform::log(QStringLiteral("imageEditor: %1").arg(error));
        return;
    }
    if (m_record->isFilePath()) {
        // Taken before any edit, because stage() overwrites the record's paths. Cancelling
        // restores from these, and setRecordFile() needs the opening path and identity as a pair.
        m_originalOriginalPath = m_record->originalPath();
        m_openingPath = m_record->filePath();
        m_openingIdentity = m_record->fileIdentity();
        m_opening = loadUpright(m_record->filePath(), m_record->fileIdentity());
    } else {
        m_opening = m_record->image();
    }
    // Copies of a QImage share its cacheKey(); stage() relies on this to see that m_unscaled is
    // still the opening picture.
    m_unscaled = m_current = m_opening;

    m_imageView = new EditorImageView(m_imageArea ? m_imageArea.data() : m_view.data());
    if (m_imageArea) {
        m_imageView->setGeometry(m_imageArea->rect());
        // The image view is placed by hand, not by a layout, so eventFilter() has to follow the
        // area's size.
        m_imageArea->installEventFilter(this);
    }
    if (auto *bar = qobject_cast<GradientView *>(m_gradientView.data()))
        bar->setDelegate(this);
    if (m_resizePopUp)
        connect(m_resizePopUp, &platform::ui::PopUpButton::action, this, &ImageEditorViewController::resizeChosen);
    if (m_rotateButton)
        m_rotateButton->setIcon(QIcon(QPixmap::fromImage(platform::ui::namedImage(m_rotateImageName))));

    // The crop panel: a child of the editor's view, faded in and out.
    m_cropWindow = new QWidget(m_view);
    m_cropWindow->setObjectName(QStringLiteral("cropWindow"));
    m_cropWindow->setAutoFillBackground(true);
    QPalette dark = m_cropWindow->palette();
    dark.setColor(QPalette::Window, QColor(0, 0, 0, 190));
    m_cropWindow->setPalette(dark);
    auto *cancel = new QPushButton(tr("Cancel"), m_cropWindow);
    cancel->setObjectName(QStringLiteral("cancelCrop"));
    auto *crop = new QPushButton(tr("Crop"), m_cropWindow);
    crop->setObjectName(QStringLiteral("acceptCrop"));
    cancel->setGeometry(8, 8, 80, 28);
    crop->setGeometry(96, 8, 80, 28);
    m_cropWindow->resize(184, 44);
    connect(cancel, &QPushButton::clicked, this, &ImageEditorViewController::cancelCrop);
    connect(crop, &QPushButton::clicked, this, &ImageEditorViewController::acceptCrop);
    // The panel starts fully transparent; doCrop() and hideCropWindow() animate this effect's
    // opacity.
    auto *fade = new QGraphicsOpacityEffect(m_cropWindow);
    fade->setOpacity(0);
    m_cropWindow->setGraphicsEffect(fade);
    m_cropWindow->hide();

    show();
    slideIn();
}

// slideIn() makes both views children of the page's widgets, so this controller's own end would
// not remove them. The crop panel goes with m_view, its parent.
ImageEditorViewController::~ImageEditorViewController()
{
    delete m_view.data();
    delete m_gradientView.data();
}

bool ImageEditorViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_imageArea && event->type() == QEvent::Resize && m_imageView)
        m_imageView->setGeometry(m_imageArea->rect());
    // The event is only observed; passing it on lets the area handle its own resize.
    return QObject::eventFilter(watched, event);
}

// Covers the page above its bar with the editor's view and slides the editor's bar in from the
// left while the page's bar leaves to the right. In an 800x600 page without a bar of its own and
// with an editor bar 40 high, the view gets 800x560 and the bar moves from x -800 to 0 at y 560.
void ImageEditorViewController::slideIn()
{
    if (!m_page || !m_view || !m_gradientView)
        return;
    // The page's bar in the page's coordinates; without one, a bar's height
    // at the page's bottom.
    QWidget *barParent = m_mainSelectView ? m_mainSelectView->parentWidget() : nullptr;
    QRect barFrame;
    if (barParent) {
        barFrame = m_mainSelectView->geometry();
    } else {
        barParent = m_page;
        barFrame = QRect(0, m_page->height() - m_gradientView->height(), m_page->width(), m_gradientView->height());
    }
    // mapTo() needs m_page to be barParent itself or one of its ancestors.
    const QRect barInPage(barParent->mapTo(m_page, barFrame.topLeft()), barFrame.size());
    m_view->setParent(m_page);
    m_view->setGeometry(barInPage.x(), 0, barInPage.width(), std::max(0, barInPage.top()));
    m_view->show();
    m_view->raise();
    if (m_imageView)
        m_imageView->setGeometry(m_imageArea ? m_imageArea->rect() : m_view->rect());
    // The editor's bar becomes a sibling of the page's bar, so barFrame is valid for both without
    // conversion.
    m_gradientView->setParent(barParent);
    m_gradientView->setGeometry(barFrame.translated(-barFrame.width(), 0));
    m_gradientView->show();
    m_gradientView->raise();
    // No start value is set, so the animation begins at the geometry just given, left of the
    // visible place. Its parent is the widget it moves, so it cannot outlive it.
    auto *in = new QPropertyAnimation(m_gradientView, "geometry", m_gradientView);
    in->setDuration(kSlideMs);
    in->setEndValue(barFrame);
    in->start(QAbstractAnimation::DeleteWhenStopped);
    if (m_mainSelectView) {
        auto *out = new QPropertyAnimation(m_mainSelectView, "geometry", m_mainSelectView);
        out->setDuration(kSlideMs);
        out->setEndValue(barFrame.translated(barFrame.width(), 0));
        out->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_gradientView->setFocus();
}

void ImageEditorViewController::show()
{
    if (m_imageView)
        m_imageView->setImage(m_current);
}

// At scale 1 the same image comes back, unsampled. Otherwise each side is rounded and kept at 1 or
// more: 101x50 at 0.5 gives 51x25, and a side of 1 at 0.25 would round to 0 but stays 1.
QImage ImageEditorViewController::scaled(const QImage &picture, double scale) const
{
    if (scale == 1.0 || picture.isNull())
        return picture;
    const QSize size(std::max(1, int(std::lround(picture.width() * scale))),
                     std::max(1, int(std::lround(picture.height() * scale))));
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Encodes the picture in the record's own type and returns the new file's path, or an empty string
// when there is no folder, no encoding or the write fails. The record is not touched; stage() does
// that once its files are written.
QString ImageEditorViewController::writeStagingFile(const QImage &picture)
{
    const QString folder = stagingFolder(QStringLiteral("uploadingTemp"));
    const QString suffix = typeSuffix(m_record->uti());
    QByteArray data = encodedAs(picture, suffix);
    if (folder.isEmpty() || data.isEmpty())
        return {};
    // The new encoding gets the metadata of the file the record named as original when the editor
    // opened, not of the last staging file, so successive edits all draw on the same source.
    data = metadata::withMetadataOfFile(data, m_originalOriginalPath, picture.size());
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double seconds = reference.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    // The name is the original's base name, the seconds since the start of 2001 in UTC, and the
    // suffix: "photo.jpeg" may become "photo700000000.250000.jpeg". Starting from the original's
    // name keeps the numbers from piling up with each edit.
    const QString path = folder + QLatin1Char('/') + QFileInfo(m_originalOriginalPath).completeBaseName()
                         + QString::asprintf("%f", seconds) + QLatin1Char('.') + suffix;
    QString why;
    if (!platform::files::writeAtomically(path, data, platform::files::kPrivateFileMode, &why)) {
        platform::log(QStringLiteral("Image editor: %1 not written: %2").arg(path, why));
        return {};
    }
    return path;
}

void ImageEditorViewController::setRecordFile(const QString &path)
{
    // Must come before the identity is set: setFilePath() clears the identity when the path
    // changes.
    m_record->setFilePath(path);
    // The file the editor wrote is the record's now; the one it opened
    // keeps the identity it was queued with.
    if (path == m_openingPath)
        m_record->setFileIdentity(m_openingIdentity);
    else
        m_record->noteFileIdentity();
}

// Makes `unscaled` at `scale` the current state, in the record and on screen. For a file record
// the needed files are written first; if one fails, it beeps and returns false with the record's
// paths and the editor's pictures as they were.
bool ImageEditorViewController::stage(const QImage &unscaled, double scale)
{
    const QImage shown = scaled(unscaled, scale);
    if (m_record->isFilePath()) {
        // The unscaled picture is written only when it differs from the opening file.
        QString unscaledPath = m_originalOriginalPath;
        // cacheKey() compares identity, not pixels. Choosing only a scale leaves the key alike,
        // and the original file is used as it stands; an edited picture has another key and is
        // written.
        if (unscaled.cacheKey() != m_opening.cacheKey()) {
            unscaledPath = writeStagingFile(unscaled);
            if (unscaledPath.isEmpty()) {
                platform::ui::beep();
                return false;
            }
        }
        QString shownPath = unscaledPath;
        // At scale 1 one file serves as both the original and the one to send; any other scale
        // needs a second file.
        if (scale != 1.0) {
            shownPath = writeStagingFile(shown);
            if (shownPath.isEmpty()) {
                platform::ui::beep();
                return false;
            }
        }
        // originalPath gets the picture before scaling and filePath the scaled one.
        m_record->setOriginalPath(unscaledPath);
        setRecordFile(shownPath);
    }
    m_unscaled = unscaled;
    m_scale = scale;
    m_current = shown;
    show();
    return true;
}

// Common end of rotating, flipping, cropping and adjusting: the new picture replaces m_unscaled
// and the chosen scale is applied to it again. m_edited is set only once staging has worked.
bool ImageEditorViewController::edit(const QImage &edited)
{
    if (edited.isNull())
        return false;
    if (!stage(edited, m_scale))
        return false;
    m_edited = true;
    return true;
}

void ImageEditorViewController::resizeChosen()
{
    if (m_resizePopUp)
        doResize(m_resizePopUp->indexOfSelectedItem());
}

void ImageEditorViewController::doResize(int tag)
{
    static const double scales[] = {1.0, 0.75, 0.5, 0.25};
    if (tag < 0 || tag > 3)
        return;
    stage(m_unscaled, scales[tag]);
}

void ImageEditorViewController::doRotate()
{
    const bool counterClockwise = platform::ui::keyboardModifiers() & Qt::AltModifier;
    // With Qt's y axis pointing down, a positive angle turns clockwise. Alt is looked up when the
    // command runs, independently of the icon that modifierKeysChanged() shows.
    edit(m_unscaled.transformed(QTransform().rotate(counterClockwise ? -90 : 90)));
}

void ImageEditorViewController::flipHorizontal()
{
    edit(m_unscaled.mirrored(false, true)); // top and bottom change places
}

void ImageEditorViewController::flipVertical()
{
    edit(m_unscaled.mirrored(true, false)); // left and right change places
}

// Starts selecting and fades the panel in. Does nothing while the panel is visible, which includes
// the time it is still fading out.
void ImageEditorViewController::doCrop()
{
    if (!m_cropWindow || m_cropWindow->isVisible() || !m_imageView)
        return;
    m_imageView->setSelecting(true);
    giveKeysToCropPanel(true);
    const QRect area = m_imageView->geometry();
    // The panel is a child of m_view, so the image area's corner is converted to that view's
    // coordinates. It is centred 15 pixels above the area's bottom: for an 800x600 area at (0, 0)
    // the 184x44 panel goes to (308, 541).
    const QPoint at = m_imageView->parentWidget()->mapTo(m_view, area.topLeft());
    m_cropWindow->move(at.x() + area.width() / 2 - m_cropWindow->width() / 2,
                       at.y() + area.height() - m_cropWindow->height() - 15);
    m_cropWindow->show();
    m_cropWindow->raise();
    auto *fade = new QPropertyAnimation(m_cropWindow->graphicsEffect(), "opacity", m_cropWindow);
    fade->setDuration(kSlideMs);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Escape and Return belong either to the crop panel or to the editor's bar: giving them to one
// pair of buttons takes them from the other. A missing parent or button is passed over.
void ImageEditorViewController::giveKeysToCropPanel(bool cropping)
{
    const auto keyOf = [](QObject *parent, const char *name, const char *key, bool held) {
        if (auto *button = parent ? parent->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr)
            platform::ui::setKeyEquivalent(button, held ? QString::fromLatin1(key) : QString());
    };
    keyOf(m_cropWindow, "cancelCrop", "\x1b", cropping);
    keyOf(m_cropWindow, "acceptCrop", "\r", cropping);
    keyOf(m_gradientView, "cancel", "\x1b", !cropping);
    keyOf(m_gradientView, "accept", "\r", !cropping);
}

void ImageEditorViewController::hideCropWindow()
{
    if (m_imageView)
        m_imageView->setSelecting(false);
    // Selecting ends and the keys go back before the visibility test, so this also holds when no
    // panel is up, as when doAdjust() or close() calls it.
    giveKeysToCropPanel(false);
    if (!m_cropWindow || !m_cropWindow->isVisible())
        return;
    auto *fade = new QPropertyAnimation(m_cropWindow->graphicsEffect(), "opacity", m_cropWindow);
    fade->setDuration(kSlideMs);
    fade->setEndValue(0.0);
    QPointer<QWidget> panel = m_cropWindow;
    // The panel is hidden only when the fade ends; hiding it at once would cut the fade off.
    connect(fade, &QPropertyAnimation::finished, m_cropWindow, [panel] {
        if (panel)
            panel->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ImageEditorViewController::acceptCrop()
{
    // Read before hideCropWindow(), which clears the selection through setSelecting(false).
    const QRect selection = m_imageView ? m_imageView->selection() : QRect();
    hideCropWindow();
    if (selection.isEmpty())
        return;
    // The selection is in the shown picture; the crop applies to the picture
    // before its scaling, so that a later scale keeps it.
    const QRect unscaled = QRectF(selection.x() / m_scale, selection.y() / m_scale, selection.width() / m_scale,
                                  selection.height() / m_scale)
                               .toAlignedRect()
                               .intersected(m_unscaled.rect());
    edit(m_unscaled.copy(unscaled));
}

// Gives up more than the selection: earlier rotations, flips, crops, adjustments and the scale are
// undone as well, while the editor stays open.
void ImageEditorViewController::cancelCrop()
{
    hideCropWindow();
    // Back to the picture as the editor opened it.
    if (m_record->isFilePath()) {
        setRecordFile(m_originalOriginalPath);
        m_record->setOriginalPath(m_originalOriginalPath);
    }
    m_unscaled = m_current = m_opening;
    m_scale = 1.0;
    m_edited = false;
    // Entry 0 is scale 1.0 in doResize(), matching the m_scale just set.
    if (m_resizePopUp)
        m_resizePopUp->selectItemAtIndex(0);
    show();
}

// Works on m_unscaled in the order brightness, contrast, saturation. Each argument is held to -100
// to 100, and 0 changes nothing. The result replaces m_unscaled, so a second adjustment adds to
// the first.
void ImageEditorViewController::applyAdjustments(int brightness, int contrast, int saturation)
{
    // ARGB32 keeps colours not multiplied by alpha, so they can be changed alone and alpha copied
    // back unchanged.
    QImage adjusted = m_unscaled.convertToFormat(QImage::Format_ARGB32);
    const double c = std::clamp(contrast, -100, 100) * 2.55;
    // Contrast 0 gives c = 0 and factor 1; -100 gives c = -255 and factor 0, turning every channel
    // to 128; 100 gives c = 255 and 129.5. The divisor never reaches 0 because c stays at or below
    // 255.
    const double factor = (259.0 * (c + 255)) / (255.0 * (259 - c));
    const double add = std::clamp(brightness, -100, 100) * 2.55;
    const double sat = 1.0 + std::clamp(saturation, -100, 100) / 100.0;
    for (int y = 0; y < adjusted.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(adjusted.scanLine(y));
        for (int x = 0; x < adjusted.width(); ++x) {
            const QRgb p = line[x];
            // Contrast spreads values around the middle, 128. With brightness 20 (add = 51) and
            // factor 1, a channel of 100 becomes 151.
            double r = factor * (qRed(p) + add - 128) + 128;
            double g = factor * (qGreen(p) + add - 128) + 128;
            double b = factor * (qBlue(p) + add - 128) + 128;
            // Saturation moves each channel away from or towards this weighted grey: sat 0 leaves
            // only the grey, 2 doubles the distance. Values may lie outside 0 to 255 until
            // clampByte(), so nothing is cut off between the steps.
            const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
            r = grey + (r - grey) * sat;
            g = grey + (g - grey) * sat;
            b = grey + (b - grey) * sat;
            line[x] = qRgba(clampByte(r), clampByte(g), clampByte(b), qAlpha(p));
        }
    }
    if (edit(adjusted))
        m_didEdit = true;
}

void ImageEditorViewController::doAdjust()
{
    // Ends a crop in progress, so that no selection or crop keys stay active behind the sheet.
    hideCropWindow();
    auto *sheet = new QDialog(m_view ? m_view->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    platform::ui::hearApplicationShortcuts(sheet);
    sheet->setObjectName(QStringLiteral("adjustSheet"));
    auto *form = new QFormLayout(sheet);
    QSlider *sliders[3];
    const char *names[3] = {"brightness", "contrast", "saturation"};
    const QString labels[3] = {tr("Brightness"), tr("Contrast"), tr("Saturation")};
    for (int i = 0; i < 3; ++i) {
        sliders[i] = new QSlider(Qt::Horizontal, sheet);
        sliders[i]->setObjectName(QString::fromLatin1(names[i]));
        // A slider's value starts at 0, inside this range, so accepting an untouched sheet alters
        // no colour.
        sliders[i]->setRange(-100, 100);
        form->addRow(labels[i], sliders[i]);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, sheet);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    QPointer<ImageEditorViewController> self(this);
    // open() returns at once, so the work is done from this signal. The array of slider pointers
    // is copied into the lambda, and the sheet's deletion on close waits for the event loop, so
    // the sliders still exist here.
    connect(sheet, &QDialog::accepted, this, [self, sliders] {
        if (self)
            self->applyAdjustments(sliders[0]->value(), sliders[1]->value(), sliders[2]->value());
    });
    sheet->open();
}

// Only the button's picture follows the Alt key here. A null event counts as Alt not held.
void ImageEditorViewController::modifierKeysChanged(QKeyEvent *event)
{
    const bool alt = event && (event->modifiers() & Qt::AltModifier);
    m_rotateImageName = alt ? QStringLiteral("rotateleft") : QStringLiteral("rotateright");
    if (m_rotateButton)
        m_rotateButton->setIcon(QIcon(QPixmap::fromImage(platform::ui::namedImage(m_rotateImageName))));
}

void ImageEditorViewController::acceptEditor()
{
    if (!didChange())
        return cancelEditor();
    // A file record already names the staged files; a picture in memory is replaced only now,
    // which is why cancelEditor() has nothing to undo for it.
    if (!m_record->isFilePath())
        m_record->setImage(m_current);
    m_record->setImageVersion(m_record->imageVersion() + 1);
    close(true);
}

// The paths go back before close(), so the delegate finds the record already restored.
void ImageEditorViewController::cancelEditor()
{
    if (m_record->isFilePath()) {
        setRecordFile(m_originalOriginalPath);
        m_record->setOriginalPath(m_originalOriginalPath);
    }
    close(false);
}

// Runs once: m_closed keeps a second accept or cancel from telling the delegate again.
void ImageEditorViewController::close(bool accepted)
{
    if (m_closed)
        return;
    m_closed = true;
    hideCropWindow();
    if (m_view)
        m_view->hide();
    if (m_gradientView && m_mainSelectView) {
        // The editor's bar stands where the page's bar belongs, so its geometry is the place the
        // page's bar slides back to.
        const QRect barFrame = m_gradientView->geometry();
        auto *back = new QPropertyAnimation(m_mainSelectView, "geometry", m_mainSelectView);
        back->setDuration(kSlideMs);
        back->setEndValue(barFrame);
        back->start(QAbstractAnimation::DeleteWhenStopped);
        auto *out = new QPropertyAnimation(m_gradientView, "geometry", m_gradientView);
        out->setDuration(kSlideMs);
        out->setEndValue(barFrame.translated(-barFrame.width(), 0));
        out->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (m_gradientView) {
        m_gradientView->hide();
    }
    // The delegate is told last, when the record is settled and the slide back has begun; no
    // member is used after the call.
    if (!m_delegate)
        return;
    if (accepted)
        m_delegate->imageEditorViewControllerDidAccept(this);
    else
        m_delegate->imageEditorViewControllerDidCancel(this);
}

} // namespace upload
