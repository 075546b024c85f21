#pragma once
// The image editor of one queued picture: it slides its bar (a GradientView)
// over the upload page's bar in 0.3 s and covers the area above with the
// picture, which it scales (75, 50, 25 %; 100 % undoes the scaling only),
// turns by a quarter (counter-clockwise while Alt is held), mirrors, crops
// (a rubber band on the picture and a small panel fading in) and adjusts
// (brightness, contrast, saturation).
//
// A picture with a file: every edit writes a staging file into
// "uploadingTemp" named after the file the editor opened (name, time, the
// record's type), in that type with the file's EXIF, IPTC and XMP (pixels
// upright, orientation 1), and points the record at it: `originalPath` at the
// picture as edited without its scaling, `filePath` at what is uploaded. A
// write that fails beeps and leaves the record and the picture as they were.
// A picture in memory is edited on a copy and changes only on accept.
// Accepting without an edit cancels; cancelling points both paths back at the
// file the editor opened. Main thread only.
#include "platform/ui/View.h"
#include "upload/GRVUploadImage.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRubberBand>
#include <memory>

class QAbstractButton;
class QKeyEvent;

namespace platform::ui {
class Interface;
class PopUpButton;
} // namespace platform::ui

namespace upload {

class ImageEditorViewController;

class ImageEditorDelegate {
public:
    virtual ~ImageEditorDelegate() = default;
    virtual void imageEditorViewControllerDidAccept(ImageEditorViewController *editor) = 0;
    virtual void imageEditorViewControllerDidCancel(ImageEditorViewController *editor) = 0;
};

// The editor's picture: fitted into the view, centred; while cropping, a
// rubber band drawn with the mouse selects part of it.
class EditorImageView : public QWidget {
    Q_OBJECT
public:
    explicit EditorImageView(QWidget *parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool isSelecting() const { return m_selecting; }
    void setSelecting(bool selecting);
    // The selection in the picture's pixels; empty without one.
    QRect selection() const { return m_selection; }
    // Where a pixel of the picture is shown in the view.
    QPoint viewPointOfImagePoint(QPoint imagePoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF shownRect() const;
    QPoint imagePointOfViewPoint(QPointF viewPoint) const;
    void showSelection();

    QImage m_image;
    bool m_selecting = false;
    QPoint m_anchor;
    QRect m_selection;
    QRubberBand *m_band;
};

class ImageEditorViewController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::View *view MEMBER m_view)
    Q_PROPERTY(platform::ui::View *gradientView MEMBER m_gradientView)
    Q_PROPERTY(QWidget *imageArea MEMBER m_imageArea)
    Q_PROPERTY(QAbstractButton *rotateButton MEMBER m_rotateButton)
    Q_PROPERTY(platform::ui::PopUpButton *resizePopUp MEMBER m_resizePopUp)
public:
    // The bar's slide, in ms.
    static constexpr int kSlideMs = 300;

    // `page` is the widget the editor covers above `mainSelectionView`, the
    // page's bar it slides over (may be null: the editor's bar then sits at
    // the page's bottom).
    ImageEditorViewController(const std::shared_ptr<GRVUploadImage> &record, ImageEditorDelegate *delegate,
                              QWidget *page, QWidget *mainSelectionView);
    ~ImageEditorViewController() override;

    // Whether a record can be edited: a picture in memory, or a file of a
    // type written here (JPEG, PNG, TIFF, GIF).
    static bool canEdit(const GRVUploadImage &record);

    std::shared_ptr<GRVUploadImage> record() const { return m_record; }
    EditorImageView *imageView() const { return m_imageView; }
    platform::ui::View *view() const { return m_view; }
    platform::ui::View *bar() const { return m_gradientView; }
    QAbstractButton *rotateButton() const { return m_rotateButton; }
    QWidget *cropWindow() const { return m_cropWindow; }
    QString rotateButtonImageName() const { return m_rotateImageName; }
    bool didChange() const { return m_scale != 1.0 || m_edited; }
    bool didEdit() const { return m_didEdit; }
    // The picture as it is uploaded.
    QImage finalImage() const { return m_current; }

public Q_SLOTS:
    // 0: 100 %, 1: 75 %, 2: 50 %, 3: 25 %.
    void doResize(int tag);
    void doRotate();
    void flipHorizontal();
    void flipVertical();
    void doCrop();
    void acceptCrop();
    void cancelCrop();
    // Opens the adjustments sheet; `apply` (for tests) sets them without it.
    void doAdjust();
    void applyAdjustments(int brightness, int contrast, int saturation);
    void acceptEditor();
    void cancelEditor();
    // From the bar: the rotate button follows the Alt key.
    Q_INVOKABLE void modifierKeysChanged(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resizeChosen();
    // Applies an edit to the unscaled picture; false (after a beep, nothing
    // changed) when its staging file cannot be written.
    bool edit(const QImage &edited);
    // Points the record at a file: one the editor wrote gets its identity now.
    void setRecordFile(const QString &path);
    bool stage(const QImage &unscaled, double scale);
    QImage scaled(const QImage &picture, double scale) const;
    QString writeStagingFile(const QImage &picture);
    void show();
    // While the crop panel shows, Escape and Return cancel or take the crop
    // (its buttons' key equivalents), not the whole edit; then the editor's.
    void giveKeysToCropPanel(bool cropping);
    void hideCropWindow();
    void slideIn();
    void close(bool accepted);

    std::shared_ptr<GRVUploadImage> m_record;
    ImageEditorDelegate *m_delegate;
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_mainSelectView;
    QString m_originalOriginalPath;
    // The record's file and its identity when the editor opened.
    QString m_openingPath;
    platform::files::FileIdentity m_openingIdentity;
    QImage m_opening;  // the picture when the editor opened
    QImage m_unscaled; // the picture as edited, before any scaling
    QImage m_current;  // what is shown and uploaded
    double m_scale = 1.0;
    bool m_edited = false;
    bool m_didEdit = false;
    QString m_rotateImageName = QStringLiteral("rotateright");
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::View> m_view;
    QPointer<platform::ui::View> m_gradientView;
    QPointer<QWidget> m_imageArea;
    QPointer<QAbstractButton> m_rotateButton;
    QPointer<platform::ui::PopUpButton> m_resizePopUp;
    QPointer<EditorImageView> m_imageView;
    QPointer<QWidget> m_cropWindow;
    bool m_closed = false;
};

} // namespace upload
