#pragma once
// What the add-to dialog tests share: clicks on a grid item, the rows' titles
// and states, and a probe of an item's picture frame.
#include "organise/AddToDialogController.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>

namespace organisetest {

// Presses and releases the mouse over the item of the shown row.
inline void clickItem(organise::AddToDialogController &dialog, int row)
{
    QWidget *viewport = dialog.collView()->viewport();
    const QPointF at = dialog.collView()->itemRect(row).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

inline QStringList titles(const organise::AddToRows &rows)
{
    QStringList out;
    for (const organise::AddToRowRef &row : rows)
        out.append(row->title());
    return out;
}

inline QStringList chosenTitles(const organise::AddToRows &rows)
{
    QStringList out;
    for (const organise::AddToRowRef &row : rows)
        if (row->isChosen())
            out.append(row->title());
    return out;
}

// A plain picture of one colour, its sides even so that the grid centres it
// on whole pixels.
inline QImage plainPicture(const QColor &color, int side = 74)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The colour of the frame at the middle of the left edge of a shown row's
// picture (of side × side points), as the grid paints it.
inline QColor frameColor(organise::AddToDialogController &dialog, int row, int inset = 0, int side = 74)
{
    const QRect item = dialog.collView()->itemRect(row);
    const QImage grab = dialog.collView()->viewport()->grab().toImage();
    const int x = item.x() + (item.width() - side) / 2 + inset;
    const int y = item.y() + organise::AddToSetSetPrototypeView::kPictureTop + side / 2;
    return grab.pixelColor(x, y);
}

inline bool isWhite(const QColor &c)
{
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

inline bool isGold(const QColor &c)
{
    return c.red() > 200 && c.green() > 150 && c.blue() < 120;
}

} // namespace organisetest
