#pragma once
// The source list: an outline view that takes its context menu from its
// delegate and never takes the keyboard focus (typing goes to the browser).
#include "platform/ui/OutlineView.h"

#include <functional>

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

private:
    MenuProvider m_menuProvider;
};
