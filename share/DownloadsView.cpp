/*
 * Shows the downloads as a list whose rows are real widgets drawn from a small reused set. A new
 * item list enters through showItems, where the model turns it into row removals, insertions or a
 * reset; the view answers removals and resets by taking widgets back, and its layout, scroll and
 * resize hooks by handing them out again in placeRows. A bound row widget listens to its item and
 * rereads the item's state on a change. The view owns no items: the caller must keep an item alive
 * until a showItems without it has returned.
 */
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
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace share {

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

// In the indeterminate case the numbers are ignored, and the flag is stored before that early
// return so isIndeterminate() is right in both cases.
void ProgressIndicator::setRange64(qint64 minimum, qint64 maximum, qint64 value, bool indeterminate)
{
    m_indeterminate = indeterminate;
    if (indeterminate) {
        setRange(0, 0); // a busy bar
        return;
    }
    // QProgressBar counts in int: large byte counts are scaled down together.
    int shift = 0;
    // Halves the scale until the maximum fits an int. For 5,000,000,000 one shift still gives
    // 2,500,000,000, above 2,147,483,647, and a second gives 1,250,000,000; a value of
    // 2,500,000,000 then becomes 625,000,000, still half of the bar.
    while ((maximum >> shift) > std::numeric_limits<int>::max())
        ++shift;
    // A maximum below the minimum is raised to it, here and in the clamp below: std::clamp is
    // undefined when its upper bound is less than its lower one.
    setRange(int(minimum >> shift), int(std::max(maximum, minimum) >> shift));
    setValue(int(std::clamp(value, minimum, std::max(maximum, minimum)) >> shift));
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    // Without this QLabel would guess the format, and a name that looks like markup would be
    // measured as rich text in the size hints.
    setTextFormat(Qt::PlainText);
    // Ignored makes the layout hand over whatever width is left, regardless of the width hint; the
    // height stays that of one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Worked out anew at each call from the current width, so a resize leaves nothing stale. A
// contents rectangle of negative width counts as zero.
QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, std::max(contentsRect().width(), 0));
}

// The width is eight average characters whatever the text, so a long title cannot widen the row;
// the height remains QLabel's own.
QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 8, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

// Replaces QLabel's painting altogether, because that would cut a long text off instead of eliding
// it. Colour and alignment are still taken from the label, so setting them works as usual.
void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

// Builds the row once; afterwards the widget is passed from item to item by setItem. With a null
// item the setItem call at the end returns at once, as m_item is null already, so refresh() does
// not run and no part of the row is hidden.
DownloadRowView::DownloadRowView(DownloadItem *item, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_preview = new QLabel(this);
    m_preview->setFixedSize(40, 40);
    m_preview->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_preview);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(Qt::ElideMiddle, this);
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
    // Connected once for the widget's lifetime: the click goes to whichever item the row shows at
    // that moment, so setItem need not touch the button connections.
    connect(m_startAgainButton, &QToolButton::clicked, this, [this] {
        if (m_item)
            m_item->startAgain(m_startAgainButton);
    });
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("\u2715"));
    m_button->setAutoRaise(true);
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_item)
            m_item->cancelDownload(m_button);
    });
    setItem(item);
}

// Lets go of the old item before taking the new one; otherwise a reused row would still be
// refreshed by an item it no longer shows. Preview and title are read here and not in refresh(),
// so a later change of either does not reach a row already bound.
void DownloadRowView::setItem(DownloadItem *item)
{
    if (m_item == item)
        return;
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    if (!item) {
        m_preview->clear();
        m_title->clear();
        m_mode->clear();
        return;
    }
    if (!item->previewImage().isNull())
        m_preview->setPixmap(QPixmap::fromImage(item->previewImage().scaled(40, 40, Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation)));
    else
        m_preview->clear();
    m_title->setText(displayableName(item->title()));
    platform::ui::setPlainToolTip(m_title, m_title->text());
    // The braced list needs one common pointer type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&DownloadItem::modeChanged, &DownloadItem::maxValChanged, &DownloadItem::progressChanged,
                        &DownloadItem::isIndeterminateChanged, &DownloadItem::isFinishedChanged,
                        &DownloadItem::cancelTooltipChanged})
        connect(item, signal, this, &DownloadRowView::refresh);
    // The signals tell of later changes only; the state the item already has must be read now.
    refresh();
}

// Rereads the whole state whichever signal fired, so the order in which an item emits its changes
// does not matter. Does nothing while the row is pooled.
void DownloadRowView::refresh()
{
    if (!m_item)
        return;
    // A failed row says why, in a few words; its tooltip holds the whole text.
    const QString reason = m_item->failureReason();
    // Modes are compared by their shown text, so both sides must come from stateText. A failure
    // without a reason falls through to the plain mode text.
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
        // The detail is added only when it says more than the reason already in the first line.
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

int DownloadsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant DownloadsListModel::data(const QModelIndex &, int) const
{
    return {}; // a row shows its widget, drawn over the row's background
}

DownloadItem *DownloadsListModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items[row] : nullptr;
}

// Gives -1 for an item not listed. The search is linear in the length of the list.
int DownloadsListModel::rowOf(const DownloadItem *item) const
{
    return int(m_items.indexOf(item));
}

// Turns the change into the fewest model steps it can: removals, then an append if what is left is
// a prefix of the new list, else a reset. From A B C D E to A D F, row 4 (E) goes, then rows 1 to
// 2 (B, C) together, and F is inserted as row 2. The size test comes before std::equal, which
// would otherwise read past the end of a shorter new list.
void DownloadsListModel::showItems(const QList<DownloadItem *> &items)
{
    // Rows whose items left go, each run of them in one step from the end.
    if (items.size() < m_items.size() || !std::equal(m_items.begin(), m_items.end(), items.begin())) {
        const QSet<const DownloadItem *> kept(items.begin(), items.end());
        // Walking from the end keeps the numbers of the rows still to be checked valid after a
        // removal.
        for (int row = int(m_items.size()) - 1; row >= 0; --row) {
            if (kept.contains(m_items[row]))
                continue;
            int first = row;
            while (first > 0 && !kept.contains(m_items[first - 1]))
                --first;
            // This must come before m_items changes: the view's handler for the signal it emits
            // still looks up the leaving items by row.
            beginRemoveRows(QModelIndex(), first, row);
            m_items.remove(first, row - first + 1);
            endRemoveRows();
            // The loop's own decrement then moves on to the row before the removed run.
            row = first;
        }
    }
    if (items.size() < m_items.size() || !std::equal(m_items.begin(), m_items.end(), items.begin())) {
        // Reordered: not done by the window, shown afresh.
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    if (items.size() > m_items.size()) {
        // The new rows are numbered from the old count: growing from 2 items to 5 announces rows 2
        // to 4.
        beginInsertRows(QModelIndex(), int(m_items.size()), int(items.size()) - 1);
        m_items.append(items.mid(m_items.size()));
        endInsertRows();
    }
}

namespace {

// Every row is as tall as a row widget; the row's background and its
// selection are drawn beneath the widget as for any list row.
class RowDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference, not a copy, so the int must live as long as the delegate is asked for
    // sizes; here it is a member of the list view that is the delegate's parent.
    RowDelegate(const int &height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {1, m_height}; }

private:
    const int &m_height;
};

} // namespace

DownloadsListView::DownloadsListView(QWidget *parent)
    : QListView(parent)
    , m_model(new DownloadsListModel(this))
{
    {
        // A throwaway row without an item has its progress bar and both buttons unhidden, so the
        // measured height has room for them all.
        DownloadRowView sample(nullptr);
        m_rowHeight = sample.sizeHint().height();
    }
    setItemDelegate(new RowDelegate(m_rowHeight, this));
    // Lets the view measure one row and use that size for the rest, which matters with tens of
    // thousands of rows; it holds because the delegate returns one height for all.
    setUniformItemSizes(true);
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    // Rows take the list's width, whatever their texts: long names are elided.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (DownloadItem *item = itemAt(index.row()))
            item->revealDownloadedFile(this);
    });
    // Rows of items that leave give their widgets back before the rows go.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            if (DownloadRowView *view = m_bound.value(m_model->itemAt(row)))
                release(view);
    });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A copy, because release() takes entries out of m_bound during the walk.
        const QList<DownloadRowView *> bound = m_bound.values();
        for (DownloadRowView *view : bound)
            release(view);
    });
}

void DownloadsListView::showItems(const QList<DownloadItem *> &items)
{
    m_model->showItems(items);
}

int DownloadsListView::count() const
{
    return m_model->rowCount();
}

DownloadItem *DownloadsListView::itemAt(int row) const
{
    return m_model->itemAt(row);
}

int DownloadsListView::rowOf(const DownloadItem *item) const
{
    return m_model->rowOf(item);
}

DownloadRowView *DownloadsListView::rowView(int row)
{
    if (!itemAt(row))
        return nullptr;
    // Pending layout work is done first, since bind() places the widget by visualRect, which needs
    // up-to-date row positions.
    executeDelayedItemsLayout();
    return bind(row);
}

int DownloadsListView::currentRow() const
{
    return currentIndex().row();
}

void DownloadsListView::setCurrentRow(int row)
{
    setCurrentIndex(m_model->index(row));
}

void DownloadsListView::scrollToRow(int row)
{
    scrollTo(m_model->index(row));
}

void DownloadsListView::updateGeometries()
{
    // The base class goes first here and in the two overrides below: placeRows() reads row
    // positions that it has just brought up to date.
    QListView::updateGeometries();
    placeRows();
}

void DownloadsListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeRows();
}

void DownloadsListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeRows();
}

// Finds the first and last row in view, releases widgets outside that range, then binds those
// inside. With no rows the range stays 0 to -1, so both row loops are skipped and all bound
// widgets are released.
void DownloadsListView::placeRows()
{
    const int rows = count();
    int first = 0, last = -1;
    if (rows > 0 && m_rowHeight > 0) {
        const QModelIndex top = indexAt(QPoint(0, 0));
        first = top.isValid() ? top.row() : 0;
        // Two more than fit whole, for rows cut at the top and bottom. With a viewport of 300,
        // rows of 50 and row 10 flush at the top, this gives 8 and last is 17; the lowest pixel
        // lies in row 15, so last becomes 15. When the list ends above that pixel, the limit of
        // rows - 1 holds instead.
        const int shown = viewport()->height() / m_rowHeight + 2;
        last = std::min(rows - 1, first + shown - 1);
        const QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
        if (bottom.isValid())
            last = std::min(last, bottom.row());
    }
    // Widgets of rows out of view go back to the pool first, so that those
    // coming into view take them.
    QList<const DownloadItem *> inView;
    for (int row = first; row <= last; ++row)
        inView.append(itemAt(row));
    const QList<DownloadRowView *> bound = m_bound.values();
    for (DownloadRowView *view : bound)
        if (!inView.contains(view->item()))
            release(view);
    for (int row = first; row <= last; ++row)
        bind(row);
}

// Needs a valid row, which both callers ensure. May be called again for a row already bound: it
// keeps its widget but is placed anew, since rows above it may have come or gone.
DownloadRowView *DownloadsListView::bind(int row)
{
    DownloadItem *item = itemAt(row);
    DownloadRowView *view = m_bound.value(item);
    if (!view) {
        if (!m_pool.empty()) {
            view = m_pool.back();
            m_pool.pop_back();
        } else {
            // Made only when the pool is empty. The viewport is the parent, so it owns the widget
            // and the widget's coordinates are the viewport's.
            view = new DownloadRowView(nullptr, viewport());
        }
        view->setItem(item);
        m_bound.insert(item, view);
    }
    place(view, row);
    view->show();
    return view;
}

void DownloadsListView::release(DownloadRowView *view)
{
    // Searched by widget rather than by view->item(), which is a guarded pointer and reads null
    // once its item is destroyed.
    m_bound.removeIf([view](const auto &bound) { return bound.value() == view; });
    view->hide();
    // Cuts the item's signals off, so a pooled widget does no work for an item that is out of
    // view.
    view->setItem(nullptr);
    m_pool.push_back(view);
}

void DownloadsListView::place(DownloadRowView *view, int row)
{
    const QRect rect = visualRect(m_model->index(row));
    // Only the vertical position comes from the item view; the width is the viewport's, so the
    // row's labels elide to what can be seen.
    view->setGeometry(0, rect.top(), viewport()->width(), m_rowHeight);
}

void registerDownloadsClasses()
{
    using platform::ui::ClassRegistry;
    using platform::ui::KeyedClass;
    ClassRegistry &registry = ClassRegistry::shared();
    // The list view is registered last, so finding it means both classes are there and a repeated
    // call changes nothing. A class added here belongs before it.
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
