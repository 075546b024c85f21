#include "organise/OrganiseClasses.h"

#include "organise/AddToRows.h"
#include "platform/ui/KeyedClass.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace organise {

using platform::ui::ClassRegistry;
using platform::ui::KeyedClass;
using platform::ui::KeyType;
using platform::ui::keyedSetting;

OrganiseTextView::OrganiseTextView(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void OrganiseTextView::setFontSize(double size)
{
    m_fontSize = size;
    QFont f = QWidget::font();
    if (size > 0)
        f.setPointSizeF(size);
    setFont(f);
}

OrganiseListView::OrganiseListView(QWidget *parent)
    : QListView(parent)
{
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool OrganiseListView::allowsMultipleSelection() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void OrganiseListView::setAllowsMultipleSelection(bool allows)
{
    setSelectionMode(allows ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> OrganiseListView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void OrganiseListView::selectRow(int row)
{
    if (!model() || !selectionModel() || row < 0 || row >= model()->rowCount())
        return;
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

OrganiseSpinner::OrganiseSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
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
        color.setAlphaF(1.0 - age / 13.0);
        painter.setPen(QPen(color, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap));
        const double angle = i * M_PI / 6;
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

void registerOrganiseClasses()
{
    ClassRegistry &registry = ClassRegistry::shared();
    if (registry.find(QStringLiteral("OrganiseTextView")))
        return;
    {
        KeyedClass c;
        c.name = QStringLiteral("OrganiseTextView");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &OrganiseTextView::staticMetaObject;
        c.create = [] { return new OrganiseTextView; };
        c.settings = {
            keyedSetting(QStringLiteral("text"), KeyType::String, &OrganiseTextView::setText, &OrganiseTextView::text,
                         QString()),
            keyedSetting(QStringLiteral("fontSize"), KeyType::Double, &OrganiseTextView::setFontSize,
                         &OrganiseTextView::fontSize, 0.0),
        };
        registry.registerClass(std::move(c));
    }
    {
        KeyedClass c;
        c.name = QStringLiteral("OrganiseListView");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &OrganiseListView::staticMetaObject;
        c.create = [] { return new OrganiseListView; };
        c.settings = {
            keyedSetting(QStringLiteral("allowsMultipleSelection"), KeyType::Bool,
                         &OrganiseListView::setAllowsMultipleSelection, &OrganiseListView::allowsMultipleSelection,
                         false),
        };
        registry.registerClass(std::move(c));
    }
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
}

} // namespace organise
