#include "app/GRVOutlineView.h"

#include "app/MainProgressIndicatorWindowController.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/PlainText.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QPainter>

GRVOutlineView::GRVOutlineView(QWidget *parent)
    : OutlineView(parent)
{
    // A click or Tab gives it the keyboard, so the arrow keys change rows.
    // (The viewport passes a focus policy on to the view, its focus proxy.)
    setFocusPolicy(Qt::StrongFocus);
}

QMenu *GRVOutlineView::menuForEvent(QContextMenuEvent *event)
{
    if (!m_menuProvider)
        return nullptr;
    (void)event;
    return m_menuProvider(this, clickedRow());
}

QRect ImageAndTextCell::titleRectForBounds(const QRect &bounds, bool hasImage)
{
    // The icon's slice (3 plus its width) off the left, then 2 in and down
    // and 4 off the height.
    const int slice = 3 + (hasImage ? kIconSide : 0);
    return QRect(bounds.x() + slice + 2, bounds.y() + 2, bounds.width() - slice - 2, bounds.height() - 4);
}

QRect ImageAndTextCell::imageRectForBounds(const QRect &bounds)
{
    const int y = bounds.y() + (bounds.height() - kIconSide + 1) / 2;
    return QRect(bounds.x() + 3, y, kIconSide, kIconSide);
}

void GRVOutlineView::drawCell(QPainter &painter, const QRect &rect, const platform::ui::OutlineViewCell &cell,
                              bool selected)
{
    const QPalette pal = palette();
    QColor color = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (!isEnabled())
        color.setAlpha(120);
    QFont font = this->font();
    if (!cell.image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(ImageAndTextCell::imageRectForBounds(rect), cell.image);
        painter.restore();
    } else if (ImageAndTextCell::isGroupCell(cell)) {
        // A header: smaller bold text, centred vertically over the width.
        font = groupFont();
        if (!selected)
            color = pal.color(QPalette::PlaceholderText);
        if (!isEnabled())
            color.setAlpha(120);
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetrics metrics(font);
        const int d = (rect.height() - metrics.height()) / 2;
        const QRect centred(rect.x() + 3, rect.y() + d, rect.width() - 3, rect.height() - 2 * d);
        painter.drawText(centred, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         metrics.elidedText(platform::ui::lineOfWords(cell.title), Qt::ElideRight, centred.width()));
        return;
    } else if (cell.title.isEmpty()) {
        return;
    }
    painter.setFont(font);
    painter.setPen(color);
    const QRect title = ImageAndTextCell::titleRectForBounds(rect, !cell.image.isNull());
    // A row's title may be others' words (a set's title, a contact's name) of
    // any size: one bounded line, read as written.
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(platform::ui::lineOfWords(cell.title), Qt::ElideRight, title.width()));
}

void registerApplicationClasses()
{
    using namespace platform::ui;
    static const bool done = [] {
        ClassRegistry &registry = ClassRegistry::shared();
        KeyedClass outline;
        outline.name = QStringLiteral("GRVOutlineView");
        outline.baseName = QStringLiteral("OutlineView");
        outline.metaObject = &GRVOutlineView::staticMetaObject;
        outline.create = [] { return new GRVOutlineView; };
        registry.registerClass(std::move(outline));

        KeyedClass spinner;
        spinner.name = QStringLiteral("AMSpinnerControl");
        spinner.baseName = QStringLiteral("Widget");
        spinner.metaObject = &AMSpinnerControl::staticMetaObject;
        spinner.create = [] { return new AMSpinnerControl; };
        registry.registerClass(std::move(spinner));
        return true;
    }();
    (void)done;
}
