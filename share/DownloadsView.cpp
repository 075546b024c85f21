#include "share/DownloadsView.h"

#include "platform/ui/KeyedClass.h"
#include "share/DownloadItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace share {

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

void ProgressIndicator::setRange64(qint64 minimum, qint64 maximum, qint64 value, bool indeterminate)
{
    m_indeterminate = indeterminate;
    if (indeterminate) {
        setRange(0, 0); // a busy bar
        return;
    }
    // QProgressBar counts in int: large byte counts are scaled down together.
    int shift = 0;
    while ((maximum >> shift) > std::numeric_limits<int>::max())
        ++shift;
    setRange(int(minimum >> shift), int(std::max(maximum, minimum) >> shift));
    setValue(int(std::clamp(value, minimum, std::max(maximum, minimum)) >> shift));
}

DownloadRowView::DownloadRowView(DownloadItem *item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_preview = new QLabel(this);
    m_preview->setFixedSize(40, 40);
    m_preview->setAlignment(Qt::AlignCenter);
    if (!item->previewImage().isNull())
        m_preview->setPixmap(QPixmap::fromImage(item->previewImage().scaled(40, 40, Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation)));
    layout->addWidget(m_preview);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(item->title(), this);
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    texts->addWidget(m_title);
    m_progress = new ProgressIndicator(this);
    m_progress->setFixedHeight(10);
    texts->addWidget(m_progress);
    m_mode = new QLabel(this);
    m_mode->setTextFormat(Qt::PlainText);
    QFont small = m_mode->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_mode->setFont(small);
    texts->addWidget(m_mode);
    layout->addLayout(texts, 1);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("\u2715"));
    m_button->setAutoRaise(true);
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, item, [this] {
        if (m_item)
            m_item->cancelDownload(m_button);
    });
    for (auto signal : {&DownloadItem::modeChanged, &DownloadItem::maxValChanged, &DownloadItem::progressChanged,
                        &DownloadItem::isIndeterminateChanged, &DownloadItem::isFinishedChanged,
                        &DownloadItem::cancelTooltipChanged})
        connect(item, signal, this, &DownloadRowView::refresh);
    refresh();
}

void DownloadRowView::refresh()
{
    if (!m_item)
        return;
    m_mode->setText(m_item->mode());
    // A waiting item has moved nothing yet: an empty bar. A running one shows
    // its bytes, or a busy bar while their number is unknown.
    if (m_item->isWaiting())
        m_progress->setRange64(0, 1, 0, false);
    else
        m_progress->setRange64(m_item->minVal(), m_item->maxVal(), m_item->progress(), m_item->isIndeterminate());
    m_progress->setVisible(!m_item->isFinished());
    m_button->setToolTip(m_item->cancelTooltip());
}

DownloadsListView::DownloadsListView(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *row) {
        if (auto *view = qobject_cast<DownloadRowView *>(itemWidget(row)); view && view->item())
            view->item()->revealDownloadedFile(this);
    });
}

DownloadRowView *DownloadsListView::rowView(int row) const
{
    return qobject_cast<DownloadRowView *>(itemWidget(item(row)));
}

int DownloadsListView::rowOf(const DownloadItem *downloadItem) const
{
    for (int row = 0; row < count(); ++row)
        if (DownloadRowView *view = rowView(row); view && view->item() == downloadItem)
            return row;
    return -1;
}

void DownloadsListView::showItems(const QList<DownloadItem *> &items)
{
    // Rows whose items left go; rows are then made for the new items in order.
    for (int row = count() - 1; row >= 0; --row) {
        DownloadRowView *view = rowView(row);
        if (!view || !view->item() || !items.contains(view->item()))
            delete takeItem(row);
    }
    for (int i = 0; i < items.size(); ++i) {
        const int row = rowOf(items[i]);
        if (row == i)
            continue;
        if (row >= 0) {
            delete takeItem(row); // out of order: made again at its place
        }
        auto *listItem = new QListWidgetItem;
        insertItem(i, listItem);
        auto *view = new DownloadRowView(items[i]);
        listItem->setSizeHint(view->sizeHint());
        setItemWidget(listItem, view);
    }
}

void registerDownloadsClasses()
{
    using platform::ui::ClassRegistry;
    using platform::ui::KeyedClass;
    ClassRegistry &registry = ClassRegistry::shared();
    if (registry.find(QStringLiteral("DownloadsListView")))
        return;
    {
        KeyedClass c;
        c.name = QStringLiteral("ProgressIndicator");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &ProgressIndicator::staticMetaObject;
        c.create = [] { return new ProgressIndicator; };
        registry.registerClass(std::move(c));
    }
    {
        KeyedClass c;
        c.name = QStringLiteral("DownloadsListView");
        c.baseName = QStringLiteral("Widget");
        c.metaObject = &DownloadsListView::staticMetaObject;
        c.create = [] { return new DownloadsListView; };
        registry.registerClass(std::move(c));
    }
}

} // namespace share
