/*
 * Paints a view solid black and registers its class by name, with a factory, in the shared class
 * registry.
 */
#include "viewer/SmallViews.h"

#include "platform/ui/KeyedClass.h"

#include <QPainter>

namespace viewer {

void BlackView::drawRect(QPainter &painter, const QRectF &)
{
    // Fills the whole bounds, whatever part was asked for.
    painter.fillRect(bounds(), Qt::black);
}

void BlackView::registerKeyedClass()
{
    using platform::ui::ClassRegistry;
    const QString name = QStringLiteral("BlackView");
    // A second call finds the name and leaves the registry unchanged.
    if (ClassRegistry::shared().find(name))
        return;
    platform::ui::KeyedClass c;
    c.name = name;
    c.baseName = QStringLiteral("View");
    c.metaObject = &BlackView::staticMetaObject;
    c.create = [] { return new BlackView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

} // namespace viewer
