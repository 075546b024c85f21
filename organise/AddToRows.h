#pragma once
// What the add-to dialogs (sets, galleries, groups) share: their rows, the
// way a row's picture is framed, and the list that shows the rows.
//
// The list is a model over the shown rows and one view that paints every
// item (AddToSetSetPrototypeView does the painting), not a widget per row, so
// that thousands of sets open at once. A row's framed picture is made when it
// is first needed.
#include "organise/OrganiseDelegates.h"
#include "platform/ui/View.h"

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>
#include <memory>

namespace organise {

class AddToRow;

// The dialog behind the rows: hears a row's new state before anything else
// happens, and the clicks on a row.
class AddToRowDelegate {
public:
    virtual ~AddToRowDelegate() = default;
    virtual void rowWillBeChosen(AddToRow *row, bool chosen) = 0;
    virtual void rowWasClickedOn(AddToRow *row) = 0;
};

// The frames of a row's picture: white, radius 5 and width 2 when not
// chosen; the gold gradient, radius 5 and width 8 when chosen. A null
// picture stays null.
QImage decoratedImage(const QImage &mainImage, bool chosen);

// One row of an add-to dialog: its title, its plain picture and the framed
// one shown, and whether it is chosen.
class AddToRow {
public:
    virtual ~AddToRow() = default;

    QString title() const { return m_title; }
    QImage mainImage() const { return m_mainImage; }
    void setMainImage(const QImage &image);
    // The framed picture the list shows (made on first use from the plain
    // picture and the frame last given).
    QImage img() const;
    void setImg(const QImage &image);
    // Frames the plain picture as chosen or not (from the next img() on).
    void decorate(bool chosen);
    bool isChosen() const { return m_chosen; }
    // Stores the state, then tells the delegate the new state.
    void setChosen(bool chosen);
    AddToRowDelegate *delegate() const { return m_delegate; }
    void setDelegate(AddToRowDelegate *delegate) { m_delegate = delegate; }
    // The click on the row's item.
    void wasClickedOn();

protected:
    void setRowTitle(const QString &title) { m_title = title.isNull() ? QString(QLatin1String("")) : title; }

private:
    QString m_title{QLatin1String("")};
    QImage m_mainImage;
    mutable QImage m_img;
    mutable bool m_imgIsMade = true;
    bool m_decorationChosen = false;
    bool m_chosen = false;
    AddToRowDelegate *m_delegate = nullptr;
};
using AddToRowRef = std::shared_ptr<AddToRow>;
using AddToRows = QList<AddToRowRef>;

// A row of the sets and gallery dialogs: an existing set or gallery (its
// record kept), or a new one to create.
class AddToSetsSet : public AddToRow {
public:
    QString setTitle() const { return title(); }
    // Null stores the empty string.
    void setSetTitle(const QString &title) { setRowTitle(title); }
    QString setDesc() const { return m_desc; }
    void setSetDesc(const QString &desc) { m_desc = desc.isNull() ? QString(QLatin1String("")) : desc; }
    bool addToThisSet() const { return isChosen(); }
    void setAddToThisSet(bool chosen) { setChosen(chosen); }
    bool isNewSet() const { return m_isNewSet; }
    void setIsNewSet(bool isNew) { m_isNewSet = isNew; }
    // The record the row was made from (none for a new row).
    PhotoSet set;
    Gallery gallery;

private:
    QString m_desc{QLatin1String("")};
    bool m_isNewSet = false;
};

// A row of the groups dialog, with the group it was made from.
class AddToGroupsGroup : public AddToRow {
public:
    QString groupTitle() const { return title(); }
    void setGroupTitle(const QString &title) { setRowTitle(title); }
    bool addToThisGroup() const { return isChosen(); }
    void setAddToThisGroup(bool chosen) { setChosen(chosen); }
    Group group;
};

// The shown rows (the dialogs' array controller's content).
class AddToListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setContent(const AddToRows &rows);
    const AddToRows &content() const { return m_rows; }
    AddToRow *rowAt(int index) const;
    // Repaints every shown row.
    void rowsChanged();
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    AddToRows m_rows;
};

// Paints one item: opaque, filled with its fill colour (black), the framed
// picture centred at the top and the title below it.
class AddToSetSetPrototypeView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AddToSetSetPrototypeView(QObject *parent = nullptr);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color) { m_fillColor = color; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kItemWidth = 110;
    static constexpr int kItemHeight = 112;
    static constexpr int kPictureTop = 8; // from the item's top edge

private:
    QColor m_fillColor = Qt::black;
};

// The grid of items (class "AddToCollectionView" in interface files): a
// click on an item is the row's wasClickedOn. No keys.
class AddToCollectionView : public QListView, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit AddToCollectionView(QWidget *parent = nullptr);
    AddToListModel *listModel() const { return m_model; }
    AddToSetSetPrototypeView *prototype() const { return m_prototype; }
    void setBackgroundColor(const QColor &color);
    // Where the item of a shown row is, in the viewport's coordinates.
    QRect itemRect(int row) const;

private:
    AddToListModel *m_model;
    AddToSetSetPrototypeView *m_prototype;
};

} // namespace organise
