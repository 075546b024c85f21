/*
 * Keeps the rows of an add-to dialog, frames their pictures and paints them in a grid. A click
 * goes from the view through the model's rowAt() to the row, which passes it to its delegate.
 * After a change the delegate calls rowsChanged(), and the repaint asks for img(), which draws the
 * frame if it is out of date. The model holds shared pointers to the rows, so a changed row needs
 * no new content, only that signal.
 */
#include "organise/AddToRows.h"

#include "client/ImageAdditions.h"

#include <QMouseEvent>
#include <QPainter>

namespace organise {

QImage decoratedImage(const QImage &mainImage, bool chosen)
{
    if (mainImage.isNull())
        return {};
    if (chosen)
        return imageWithRoundedCornersOfStartingColor(mainImage, QColor::fromRgbF(0.988, 0.929, 0.188, 1.0),
                                                      QColor::fromRgbF(0.969, 0.804, 0.047, 1.0), 5, 8);
    return imageWithRoundedCornersOfColor(mainImage, Qt::white, 5, 2);
}

// ---- rows -----------------------------------------------------------------

void AddToRow::setMainImage(const QImage &image)
{
    // Leaves an already framed picture in place; decorate() has to follow for the new one to show.
    m_mainImage = image;
}

QImage AddToRow::img() const
{
    // The flag is separate from the picture, since a null result is valid too and would otherwise
    // be made again at each paint.
    if (!m_imgIsMade) {
        m_img = decoratedImage(m_mainImage, m_decorationChosen);
        m_imgIsMade = true;
    }
    return m_img;
}

void AddToRow::setImg(const QImage &image)
{
    m_img = image;
    m_imgIsMade = true;
}

void AddToRow::decorate(bool chosen)
{
    m_decorationChosen = chosen;
    m_imgIsMade = false;
    m_img = QImage();
}

void AddToRow::setChosen(bool chosen)
{
    // Stored first, so that the delegate already reads the new state from isChosen(). It is told
    // even if the state is the same as before.
    m_chosen = chosen;
    if (m_delegate)
        m_delegate->rowWillBeChosen(this, chosen);
}

void AddToRow::wasClickedOn()
{
    if (m_delegate)
        m_delegate->rowWasClickedOn(this);
}

// ---- the model ------------------------------------------------------------

void AddToListModel::setContent(const AddToRows &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

AddToRow *AddToListModel::rowAt(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index).get() : nullptr;
}

void AddToListModel::rowsChanged()
{
    // An empty list has no first and last index to name; five rows give the range 0 to 4.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int AddToListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AddToListModel::data(const QModelIndex &index, int role) const
{
    const AddToRow *row = rowAt(index.row());
    if (!row)
        return {};
    if (role == Qt::DisplayRole)
        return row->title();
    if (role == Qt::DecorationRole)
        return row->img();
    return {};
}

// ---- the item's painting --------------------------------------------------

AddToSetSetPrototypeView::AddToSetSetPrototypeView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void AddToSetSetPrototypeView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = qobject_cast<const AddToListModel *>(index.model());
    const AddToRow *row = model ? model->rowAt(index.row()) : nullptr;
    const QRect bounds = option.rect;
    painter->fillRect(bounds, m_fillColor);
    if (!row)
        return;
    const QImage picture = row->img();
    if (!picture.isNull()) {
        QSizeF size = picture.size();
        // 112 - 8 - 28 leaves 76 pixels. A picture of 150 by 100 shrinks to 76 by about 51 and
        // starts 17 pixels in from the left of a 110-wide item; a smaller one keeps its size.
        const double side = kItemHeight - kPictureTop - 28;
        if (size.width() > side || size.height() > side)
            size.scale(side, side, Qt::KeepAspectRatio);
        const QRectF target(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + kPictureTop, size.width(),
                            size.height());
        painter->drawImage(target, picture);
    }
    painter->setPen(Qt::white);
    QFont font = option.font;
    // A font sized in pixels reports -1 here, so the lower bound of 8 covers that case as well.
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1));
    painter->setFont(font);
    // In a 112-high item the title runs from 87 down to 106, clear of the picture, which ends at
    // 84 at the latest.
    const QRect textRect(bounds.x() + 4, bounds.bottom() - 24, bounds.width() - 8, 20);
    painter->drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(row->title(), Qt::ElideRight, textRect.width()));
}

QSize AddToSetSetPrototypeView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(kItemWidth, kItemHeight);
}

// ---- the grid -------------------------------------------------------------

AddToCollectionView::AddToCollectionView(QWidget *parent)
    : QListView(parent)
    , m_model(new AddToListModel(this))
    , m_prototype(new AddToSetSetPrototypeView(this))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(QSize(AddToSetSetPrototypeView::kItemWidth, AddToSetSetPrototypeView::kItemHeight));
    // A choice lives in the row and shows as its frame, so the view's own selection stays off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setItemDelegate(m_prototype);
    setModel(m_model);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (AddToRow *row = m_model->rowAt(index.row()))
            row->wasClickedOn();
    });
}

void AddToCollectionView::setBackgroundColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    setPalette(p);
    viewport()->setAutoFillBackground(true);
}

QRect AddToCollectionView::itemRect(int row) const
{
    return visualRect(m_model->index(row));
}

} // namespace organise
