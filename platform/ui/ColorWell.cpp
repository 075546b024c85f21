#include "platform/ui/ColorWell.h"

#include "platform/ui/KeyedClass.h"

#include <QColorDialog>
#include <QPainter>

namespace platform::ui {

ColorWell::ColorWell(QWidget *parent)
    : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &ColorWell::chooseColor);
}

void ColorWell::setColor(const QColor &color)
{
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void ColorWell::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

void ColorWell::chooseColor()
{
    const QColor chosen = QColorDialog::getColor(m_color, this, QString(), QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    setColor(chosen);
    Q_EMIT action();
}

void ColorWell::drawSwatchInRect(QPainter &painter, const QRectF &rect, const QColor &color) const
{
    // A translucent colour shows over a black and white half, as the colour
    // panel shows it.
    if (color.alpha() < 255) {
        painter.fillRect(rect, Qt::white);
        QPolygonF half({rect.bottomLeft(), rect.topRight(), rect.bottomRight()});
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(half);
    }
    painter.fillRect(rect, color);
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    if (m_bordered) {
        painter.fillRect(bounds, isDown() ? QColor(200, 200, 200) : QColor(232, 232, 232));
        drawSwatchInRect(painter, bounds.adjusted(4, 4, -4, -4), m_color);
    } else {
        drawSwatchInRect(painter, bounds, m_color);
    }
}

void registerColorWellClass(ClassRegistry &registry)
{
    KeyedClass c;
    c.name = QStringLiteral("ColorWell");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &ColorWell::staticMetaObject;
    c.create = [] { return new ColorWell; };
    c.settings = {
        {QStringLiteral("color"), KeyType::Color,
         [](QObject *o, const QVariant &v) {
             const QColor color = v.value<QColor>();
             static_cast<ColorWell *>(o)->setColor(color.isValid() ? color : QColor(Qt::white));
         },
         [](const QObject *o) { return QVariant(static_cast<const ColorWell *>(o)->color()); }, QColor(Qt::white)},
        keyedSetting(QStringLiteral("bordered"), KeyType::Bool, &ColorWell::setBordered, &ColorWell::isBordered,
                     true),
    };
    registry.registerClass(std::move(c));
}

} // namespace platform::ui
