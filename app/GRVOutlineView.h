#pragma once
// The source list: an outline view that takes its context menu from its
// delegate and takes the keyboard on a click or Tab (its arrow keys change
// rows; a row chosen elsewhere hands typing to the browser).
#include "platform/ui/OutlineView.h"

#include <functional>

// The layout of a source-list row: a 16 by 16 icon after a 3-point margin and
// the title beside it; a row without an icon and with a title is a section
// header, its title centred vertically over the whole width. Rectangles are
// in the view's content coordinates (y grows downwards).
struct ImageAndTextCell {
    static constexpr int kIconSide = 16;
    // Where the title goes in the row's bounds.
    static QRect titleRectForBounds(const QRect &bounds, bool hasImage);
    static QRect imageRectForBounds(const QRect &bounds);
    static bool isGroupCell(const platform::ui::OutlineViewCell &cell)
    {
        return cell.image.isNull() && !cell.title.isEmpty();
    }
};

class GRVOutlineView : public platform::ui::OutlineView {
    Q_OBJECT
public:
    explicit GRVOutlineView(QWidget *parent = nullptr);

    // The menu for a context-menu request on a row (-1 for none); null for no
    // menu. The source-list commands supply it.
    using MenuProvider = std::function<QMenu *(GRVOutlineView *, qsizetype row)>;
    void setMenuProvider(MenuProvider provider) { m_menuProvider = std::move(provider); }

protected:
    QMenu *menuForEvent(QContextMenuEvent *event) override;
    void drawCell(QPainter &painter, const QRect &rect, const platform::ui::OutlineViewCell &cell,
                  bool selected) override;

private:
    MenuProvider m_menuProvider;
};
