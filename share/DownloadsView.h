#pragma once
// The downloads window's list: one row per download item (preview, title,
// state, a progress bar, and a button that cancels or removes the item), and
// the progress bar class interface files can make. Rows follow their items'
// change signals; a double click on a row reveals its file.
//
// The list holds tens of thousands of items: its model is the items in list
// order, and row widgets are made only for the rows in view. Scrolled away, a
// row's widget goes back to a pool and is given to the next row that comes
// into view, so what the list costs follows what it shows, not what it holds.
#include "platform/ui/View.h"
#include "share/DownloadItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <vector>

class QToolButton;

namespace share {

// A progress bar for interface files: minimum, maximum and value, and an
// indeterminate state (a busy bar).
class ProgressIndicator : public QProgressBar, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);
    void setRange64(qint64 minimum, qint64 maximum, qint64 value, bool indeterminate);
    bool isIndeterminate() const { return m_indeterminate; }

private:
    bool m_indeterminate = false;
};

// A one-line label that shows its whole text where it fits and elides it
// where not (in the middle for names, at the end for reasons), never asking
// its row for more width than it has; the tooltip holds the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);
    // The text as it is shown now, elided to the label's width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

// One row of the list, showing one item at a time (none while pooled).
class DownloadRowView : public QWidget {
    Q_OBJECT
public:
    explicit DownloadRowView(DownloadItem *item, QWidget *parent = nullptr);
    DownloadItem *item() const { return m_item; }
    // Shows another item (or none): the last one's signals are let go.
    void setItem(DownloadItem *item);
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *modeLabel() const { return m_mode; }
    ProgressIndicator *progressBar() const { return m_progress; }
    QToolButton *button() const { return m_button; }
    // Shown on a download an earlier run did not finish.
    QToolButton *startAgainButton() const { return m_startAgainButton; }

private:
    void refresh();
    QPointer<DownloadItem> m_item;
    QLabel *m_preview = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_mode = nullptr;
    ProgressIndicator *m_progress = nullptr;
    QToolButton *m_button = nullptr;
    QToolButton *m_startAgainButton = nullptr;
};

// The items in list order, one row each.
class DownloadsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    DownloadItem *itemAt(int row) const;
    int rowOf(const DownloadItem *item) const;
    // Shows exactly these items, in this order: items added at the end are
    // inserted and items gone are removed, so the selection and the rows
    // around them stay; anything else resets the list.
    void showItems(const QList<DownloadItem *> &items);

private:
    QList<DownloadItem *> m_items;
};

class DownloadsListView : public QListView, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit DownloadsListView(QWidget *parent = nullptr);
    // Shows exactly these items, in this order; rows of items still shown are kept.
    void showItems(const QList<DownloadItem *> &items);
    int count() const;
    DownloadItem *itemAt(int row) const;
    int rowOf(const DownloadItem *item) const;
    // The widget of a row: the one it has in view, or one given to it now
    // (kept until the rows in view change). Null for no such row.
    DownloadRowView *rowView(int row);
    int currentRow() const;
    void setCurrentRow(int row);
    // Scrolls so the row is in view.
    void scrollToRow(int row);

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Gives the rows in view their widgets, at their places, and takes them
    // back from the rows that left the view.
    void placeRows();
    DownloadRowView *bind(int row);
    void release(DownloadRowView *view);
    void place(DownloadRowView *view, int row);

    DownloadsListModel *m_model = nullptr;
    QHash<const DownloadItem *, DownloadRowView *> m_bound;
    std::vector<DownloadRowView *> m_pool; // hidden, showing no item
    int m_rowHeight = 0;
};

// Registers ProgressIndicator and DownloadsListView for interface files (once).
void registerDownloadsClasses();

} // namespace share
