/*
 * Builds menu items on demand and ties each item's action and represented object to the item
 * itself.
 */
#include "platform/ui/Menus.h"

#include "platform/ui/PlainText.h"

#include <QAction>
#include <QMenu>

namespace platform::ui {

void buildMenuOnOpening(QMenu *menu, std::function<void(QMenu *)> build)
{
    if (!menu || !build)
        return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, build = std::move(build)] {
        // Deletes the items the menu owns, including those from addMenuItem(), so pointers to them
        // do not outlast the next opening.
        menu->clear();
        build(menu);
    });
}

QAction *addMenuItem(QMenu *menu, const QString &title, const QVariant &represented,
                     std::function<void(QAction *)> action)
{
    QAction *item = menu->addAction(literalMenuText(title));
    item->setData(represented);
    // The item is also the connection's context, so the callback goes away with it.
    if (action)
        QObject::connect(item, &QAction::triggered, item, [item, action = std::move(action)] { action(item); });
    return item;
}

QVariant representedObject(const QAction *item)
{
    return item ? item->data() : QVariant();
}

void setRepresentedObject(QAction *item, const QVariant &object)
{
    if (item)
        item->setData(object);
}

} // namespace platform::ui
