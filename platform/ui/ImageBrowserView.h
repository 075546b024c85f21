#pragma once
// A grid of thumbnails with titles, drawn with QPainter from a data source.
//
// - Items come from the data source and are asked for lazily: only the cells
//   that are drawn fetch their item, and an item is kept until reloadData().
//   What an item answers (identifier, version, picture, titles) is read once
//   when it is fetched.
// - Pictures are made only for the cells that are drawn, never larger than the
//   cell shows them, and kept in a cache keyed by identifier, version and picture
//   source, which survives reloadData(); the cache holds a few screens of
//   cells, the most recently drawn, and a picture dropped from it is made again
//   when its cell is drawn. Picture files are read on threads of
//   the grid's own, scaled while they are read (QImageReader::setScaledSize);
//   the cell shows the placeholder until its picture is ready and is then
//   repainted. In-memory images and movie posters are made on the main thread.
// - Selection is a list of indexes with the usual mouse and keyboard rules:
//   click, Ctrl-click toggles, Shift-click selects a range, rubber band on the
//   background, arrows, Shift-arrows, Home/End, PageUp/PageDown, Ctrl+A; Delete
//   and Backspace ask the data source to remove the selected items. Every change,
//   by the user or by code, reaches the delegate's imageBrowserSelectionDidChange.
// - Dragging the selection out writes it through the data source; a drag that
//   comes back to the same grid reorders it (moveItemsAtIndexes) when reordering
//   is allowed; while a drag is over the grid, dropIndex() is the gap under the
//   pointer.
//
// Coordinates: item frames and points are in the grid's content coordinates,
// with the origin at the top left of the whole grid and y growing downwards;
// visibleRect() is the part of the content that the viewport shows.
// Index lists are QList<qsizetype> in ascending order without repeats.
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Trackable.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QVariant>
#include <functional>
#include <memory>

class QColor;
class QContextMenuEvent;
class QDrag;
class QFont;
class QImage;
class QMimeData;

namespace platform::ui {

class ImageBrowserView;

// One item of the grid.
class ImageBrowserItem {
public:
    enum class RepresentationType {
        Path,      // imageRepresentation() is the path of a picture file
        MoviePath, // the path of a movie file; drawn as a movie cell
        Image,     // a QImage
    };

    virtual ~ImageBrowserItem() = default;

    // Identifies the picture; together with the version and the picture source
    // it keys the thumbnail cache.
    virtual QString imageUID() const = 0;
    virtual RepresentationType imageRepresentationType() const { return RepresentationType::Path; }
    // A QString path for Path and MoviePath, a QImage for Image. An empty or
    // null value shows the empty placeholder.
    virtual QVariant imageRepresentation() const = 0;
    // Shown under the picture on one line, bounded and as written
    // (lineOfWords).
    virtual QString imageTitle() const { return {}; }
    virtual QString imageSubtitle() const { return {}; }
    // A new version makes the grid decode the picture again.
    virtual quint64 imageVersion() const { return 0; }
    // The file a Path's picture must be read from, when known: a file of
    // another identity under its name (a link put there, another file
    // renamed over it) shows the empty placeholder, never its picture.
    virtual files::FileIdentity imageFileIdentity() const { return {}; }
};

class ImageBrowserDataSource : public virtual Trackable {
public:
    virtual qsizetype numberOfItemsInImageBrowser(ImageBrowserView *browser);
    virtual std::shared_ptr<const ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView *browser, qsizetype index);
    // Moves the items to the gap before destinationIndex (an index of the list as
    // it is before the move; the item count for the end). True when moved; the
    // grid then reloads its items.
    virtual bool imageBrowserMoveItemsAtIndexesToIndex(ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                                        qsizetype destinationIndex);
    // The user asked to remove the items (Delete or Backspace).
    virtual void imageBrowserRemoveItemsAtIndexes(ImageBrowserView *browser, const QList<qsizetype> &indexes);
    // Writes the dragged items to the pasteboard; returns the number written.
    // Nothing written and no reordering allowed: no drag starts.
    virtual qsizetype imageBrowserWriteItemsAtIndexesToPasteboard(ImageBrowserView *browser,
                                                                  const QList<qsizetype> &indexes, QMimeData *pasteboard);
};

class ImageBrowserDelegate : public virtual Trackable {
public:
    virtual void imageBrowserSelectionDidChange(ImageBrowserView *browser);
    virtual void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView *browser, qsizetype index);
    // The cell has been selected (when it was not) before this is sent.
    virtual void imageBrowserCellWasRightClickedAtIndex(ImageBrowserView *browser, qsizetype index,
                                                        QContextMenuEvent *event);
};

// Answers for drags over the grid. Without one, only the grid's own items can
// be dropped on it, as a move, and only when reordering is allowed.
class ImageBrowserDraggingDestination : public virtual Trackable {
public:
    virtual Qt::DropAction draggingEntered(ImageBrowserView *browser, const QMimeData *pasteboard);
    virtual Qt::DropAction draggingUpdated(ImageBrowserView *browser, const QMimeData *pasteboard);
    virtual void draggingExited(ImageBrowserView *browser);
    // True when the drop is taken. A drop of the grid's own items is then also
    // a move (imageBrowserMoveItemsAtIndexesToIndex) when reordering is allowed.
    virtual bool performDragOperation(ImageBrowserView *browser, const QMimeData *pasteboard);
};

class ImageBrowserView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // What a cell draws besides its picture.
    enum CellsStyle {
        CellsStyleNone = 0,
        CellsStyleShadowed = 1,
        CellsStyleOutlined = 2,
        CellsStyleTitled = 4,
        CellsStyleSubtitled = 8,
    };

    // A movie cell's poster frame, at most the given size; a null image when there
    // is none (the cell then shows an empty film frame). Called on the main thread.
    using MoviePosterProvider = std::function<QImage(const QString &moviePath, const QSize &maximumSize)>;

    explicit ImageBrowserView(QWidget *parent = nullptr);
    ~ImageBrowserView() override;

    // Neither is owned.
    void setDataSource(ImageBrowserDataSource *dataSource);
    ImageBrowserDataSource *dataSource() const;
    void setDelegate(ImageBrowserDelegate *delegate);
    ImageBrowserDelegate *delegate() const;
    void setDraggingDestinationDelegate(ImageBrowserDraggingDestination *destination);
    ImageBrowserDraggingDestination *draggingDestinationDelegate() const;

    // Asks the data source for the item count again and forgets the fetched
    // items. Selected indexes beyond the new count are dropped (with a selection
    // change); the others stay.
    void reloadData();

    QList<qsizetype> selectionIndexes() const;
    // Indexes outside the items are ignored. Sends the selection change when the
    // selection differs afterwards.
    void setSelectionIndexes(const QList<qsizetype> &indexes, bool byExtendingSelection);

    // The cell's frame in content coordinates; an empty rectangle for an index
    // outside the items.
    QRect itemFrameAtIndex(qsizetype index) const;
    // The same frame in window coordinates (origin bottom-left of the window,
    // the scroll offset taken into account), for placing things over a cell.
    QRect itemFrameInWindow(qsizetype index) const;
    // The item whose cell holds the point (content coordinates), or -1.
    qsizetype indexOfItemAtPoint(const QPoint &point) const;
    void scrollIndexToVisible(qsizetype index);
    QRect visibleRect() const;
    int numberOfColumns() const;
    int numberOfRows() const;

    // The gap under the pointer while a drag is over the grid, and during the
    // drop while the destination performs it; -1 otherwise.
    qsizetype dropIndex() const;

    // Settings (plain values, so that interface files can set them).
    QSize cellSize() const;
    void setCellSize(const QSize &size);        // the zoom value follows
    double zoomValue() const;
    void setZoomValue(double zoom);             // 0 to 1; the cell size follows
    QSize intercellSpacing() const;
    void setIntercellSpacing(const QSize &spacing);
    int cellsStyleMask() const;
    void setCellsStyleMask(int mask);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool allows);
    bool allowsEmptySelection() const;
    void setAllowsEmptySelection(bool allows);
    bool allowsReordering() const;
    void setAllowsReordering(bool allows);
    bool animates() const;
    void setAnimates(bool animates);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QColor selectionColor() const;
    void setSelectionColor(const QColor &color);
    QColor titleColor() const;
    void setTitleColor(const QColor &color);
    QColor highlightedTitleColor() const;
    void setHighlightedTitleColor(const QColor &color);
    QColor subtitleColor() const;
    void setSubtitleColor(const QColor &color);
    QFont titleFont() const;
    void setTitleFont(const QFont &font);
    QFont subtitleFont() const;
    void setSubtitleFont(const QFont &font);
    void setMoviePosterProvider(MoviePosterProvider provider);

    // Whether picture files asked for by drawn cells are still being read.
    bool isReadingPictures() const;
    // About how many bytes the decoded pictures the grid keeps take (a few
    // screens of cells at the most).
    qint64 keptPictureBytes() const;

    // Forgets the cells' drawn titles, so that the next paint draws them anew
    // (the grid keeps them between paints; the grid benchmark measures both).
    void discardDrawnCaptions();

protected:
    // Called before the selection changes (by the user or by code).
    virtual void selectionWillChange();
    // Runs a drag that the grid started; returns the action the drop took.
    virtual Qt::DropAction executeDrag(QDrag *drag, Qt::DropActions supportedActions);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform::ui
