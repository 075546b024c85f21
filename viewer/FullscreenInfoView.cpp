/*
 * Draws the pattern with a line on top and turns Escape and pointer moves into calls on one weakly
 * held delegate. registerKeyedClass() puts the class in the shared registry under its name, with
 * PatternView as its base.
 */
#include "viewer/FullscreenInfoView.h"

#include "platform/ui/KeyedClass.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace viewer {

FullscreenInfoView::FullscreenInfoView(QWidget *parent)
    : PatternView(parent)
{
    setMouseTracking(true);
}

void FullscreenInfoView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    PatternView::drawRect(painter, dirtyRect);
    painter.setPen(QPen(Qt::white, 1));
    // At x 0.5 the one-pixel pen covers exactly the first pixel column.
    painter.drawLine(QPointF(0.5, 0), QPointF(0.5, bounds().height()));
}

void FullscreenInfoView::cancelOperation()
{
    FullscreenInfoViewDelegate *d = delegate();
    // Cleared before the call, so a second Escape, even one during the closing, finds no delegate;
    // pointer moves are no longer passed on either.
    m_delegate = nullptr;
    if (d)
        d->miniControllerClose();
}

void FullscreenInfoView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelOperation();
        event->accept();
        return;
    }
    PatternView::keyPressEvent(event);
}

void FullscreenInfoView::mouseMoveEvent(QMouseEvent *event)
{
    if (FullscreenInfoViewDelegate *d = delegate())
        d->mouseMoved(event);
    PatternView::mouseMoveEvent(event);
}

void FullscreenInfoView::registerKeyedClass()
{
    platform::ui::ClassRegistry &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(QStringLiteral("FullscreenInfoView")))
        return;
    platform::ui::KeyedClass c;
    c.name = QStringLiteral("FullscreenInfoView");
    c.baseName = QStringLiteral("PatternView");
    c.metaObject = &FullscreenInfoView::staticMetaObject;
    c.create = [] { return new FullscreenInfoView; };
    registry.registerClass(std::move(c));
}

} // namespace viewer
