#include "share/DownloadsView.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/PlainText.h"
#include "platform/foundation/Localized.h"
#include "share/DownloadItem.h"
#include "share/DownloadNames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, std::max(contentsRect().width(), 0));
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 8, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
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
    m_title = new ElidedLabel(Qt::ElideMiddle, this);
    m_title->setText(displayableName(item->title()));
    platform::ui::setPlainToolTip(m_title, m_title->text());
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    texts->addWidget(m_title);
    m_progress = new ProgressIndicator(this);
    m_progress->setFixedHeight(10);
    texts->addWidget(m_progress);
    m_mode = new ElidedLabel(Qt::ElideRight, this);
    QFont small = m_mode->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_mode->setFont(small);
    texts->addWidget(m_mode);
    layout->addLayout(texts, 1);
    // A download an earlier run did not finish starts again from here.
    m_startAgainButton = new QToolButton(this);
    m_startAgainButton->setText(QStringLiteral("\u21bb"));
    m_startAgainButton->setAutoRaise(true);
    m_startAgainButton->setToolTip(platform::localized("StartDownloadAgain"));
    layout->addWidget(m_startAgainButton);
    connect(m_startAgainButton, &QToolButton::clicked, item, [this] {
        if (m_item)
            m_item->startAgain(m_startAgainButton);
    });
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
    // A failed row says why, in a few words; its tooltip holds the whole text.
    const QString reason = m_item->failureReason();
    const bool failed = m_item->mode() == DownloadItem::stateText(states::DownloadFailed) && !reason.isEmpty();
    // A finished row whose file lacks its details says so too.
    const bool lacking = m_item->mode() == DownloadItem::stateText(states::DownloadFinished)
                         && !m_item->finishWarning().isEmpty();
    m_mode->setText(failed    ? platform::localized("DownloadFailedBecause", {displayableName(reason)})
                    : lacking ? platform::localized("DownloadFinishedWithoutDetails")
                              : m_item->mode());
    QString tip;
    if (lacking)
        tip = m_mode->text() + u'\n' + displayableName(m_item->finishWarning());
    if (failed) {
        tip = m_mode->text();
        const QString detail = displayableName(m_item->failureDetail());
        if (!detail.isEmpty() && detail != displayableName(reason))
            tip += u'\n' + detail;
    }
    platform::ui::setPlainToolTip(m_mode, tip);
    // A waiting item has moved nothing yet: an empty bar. A running one shows
    // its bytes, or a busy bar while their number is unknown.
    if (m_item->isWaiting())
        m_progress->setRange64(0, 1, 0, false);
    else
        m_progress->setRange64(m_item->minVal(), m_item->maxVal(), m_item->progress(), m_item->isIndeterminate());
    m_progress->setVisible(!m_item->isFinished());
    m_button->setToolTip(m_item->cancelTooltip());
    m_startAgainButton->setVisible(m_item->isCutOff());
}

DownloadsListView::DownloadsListView(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    // Rows take the list's width, whatever their texts: long names are elided.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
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
