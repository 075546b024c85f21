#pragma once
// The downloads window's list: one row per download item (preview, title,
// state, a progress bar, and a button that cancels or removes the item), and
// the progress bar class interface files can make. Rows follow their items'
// change signals; a double click on a row reveals its file.
#include "platform/ui/View.h"
#include "share/DownloadItem.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>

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

// One row of the list.
class DownloadRowView : public QWidget {
    Q_OBJECT
public:
    explicit DownloadRowView(DownloadItem *item, QWidget *parent = nullptr);
    DownloadItem *item() const { return m_item; }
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

class DownloadsListView : public QListWidget, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit DownloadsListView(QWidget *parent = nullptr);
    // Shows exactly these items, in this order; rows of items still shown are kept.
    void showItems(const QList<DownloadItem *> &items);
    DownloadRowView *rowView(int row) const;
    int rowOf(const DownloadItem *item) const;
};

// Registers ProgressIndicator and DownloadsListView for interface files (once).
void registerDownloadsClasses();

} // namespace share
