/*
 * Draws the busy indicator from a step counter that a timer advances, and registers the dialogs'
 * own widget classes by name so that the interface loader can create them. The timer is also the
 * spinner's on/off state: painting asks it whether to draw anything. A separate helper adjusts the
 * focus of the scroll area around a description text.
 */
#include "organise/OrganiseClasses.h"

#include "organise/AddToRows.h"
#include "organise/SearchViewController.h"
#include "platform/ui/KeyedClass.h"

#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QtMath>

namespace organise {

using platform::ui::ClassRegistry;
using platform::ui::KeyedClass;

OrganiseSpinner::OrganiseSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    // Integer division gives 83 ms, so twelve steps make one turn in 996 ms.
    m_timer->setInterval(1000 / 12);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void OrganiseSpinner::startAnimation()
{
    m_timer->start();
    update();
}

void OrganiseSpinner::stopAnimation()
{
    m_timer->stop();
    // Without this repaint the last spokes would stay on screen, since no further tick comes to
    // clear them.
    update();
}

bool OrganiseSpinner::isAnimating() const
{
    return m_timer->isActive();
}

void OrganiseSpinner::paintEvent(QPaintEvent *)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double outer = side / 2 - 1;
    const double inner = outer * 0.45;
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest, the ones behind it fade.
        const int age = (m_step - i + 12) % 12;
        QColor color = palette().color(QPalette::WindowText);
        // Adding 12 above keeps the age from going negative: at step 2, spoke 5 has age 9 and
        // alpha about 0.31. Dividing by 13 leaves even age 11 faintly visible.
        color.setAlphaF(1.0 - age / 13.0);
        painter.setPen(QPen(color, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap));
        const double angle = i * M_PI / 6;
        // Y grows downwards, hence the minus: spoke 0 points up, spoke 3 right, and rising steps
        // turn clockwise.
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

void registerOrganiseClasses()
{
    ClassRegistry &registry = ClassRegistry::shared();
    // The three classes are registered together, so finding the first makes a repeated call do
    // nothing.
    if (registry.find(QStringLiteral("OrganiseSpinner")))
        return;
    {
        KeyedClass c;
        c.name = QStringLiteral("OrganiseSpinner");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &OrganiseSpinner::staticMetaObject;
        c.create = [] { return new OrganiseSpinner; };
        registry.registerClass(std::move(c));
    }
    {
        KeyedClass c;
        c.name = QStringLiteral("AddToCollectionView");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &AddToCollectionView::staticMetaObject;
        c.create = [] { return new AddToCollectionView; };
        registry.registerClass(std::move(c));
    }
    {
        KeyedClass c;
        c.name = QStringLiteral("SearchContentView");
        c.baseName = QStringLiteral("View");
        c.metaObject = &SearchContentView::staticMetaObject;
        c.create = [] { return new SearchContentView; };
        registry.registerClass(std::move(c));
    }
}

QScrollArea *setUpDescriptionScrollView(QWidget *textView)
{
    // The document of a scroll area is a child of its viewport.
    QWidget *port = textView ? textView->parentWidget() : nullptr;
    // A missing parent at either level, or a grandparent of another type, gives null.
    auto *scrollView = port ? qobject_cast<QScrollArea *>(port->parentWidget()) : nullptr;
    if (scrollView)
        scrollView->setFocusPolicy(Qt::NoFocus);
    return scrollView;
}

} // namespace organise
