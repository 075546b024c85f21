#pragma once
// A colour well: a button that shows a colour and, when clicked, lets the
// user choose another one in the colour dialog. Its keyed table ("ColorWell":
// "color", "bordered") is in docs/INTERFACE_FILES.md.
#include "platform/ui/View.h"

#include <QColor>
#include <QPushButton>

namespace platform::ui {

class ColorWell : public QPushButton, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit ColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Stores the colour and redraws; "action" is not sent (only the user's
    // choice sends it).
    virtual void setColor(const QColor &color);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);

Q_SIGNALS:
    void colorChanged();
    void action();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The colour fills the rectangle (Qt's coordinates of the well).
    void drawSwatchInRect(QPainter &painter, const QRectF &rect, const QColor &color) const;

private:
    void chooseColor();
    QColor m_color = Qt::white;
    bool m_bordered = true;
};

void registerColorWellClass(class ClassRegistry &registry);

} // namespace platform::ui
