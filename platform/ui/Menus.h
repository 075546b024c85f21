#pragma once
// Menus whose items are made when the menu opens, and items that carry the
// object they stand for (a row number, a record) as their represented object.
#include <QVariant>
#include <functional>

class QAction;
class QMenu;

namespace platform::ui {

// Each time the menu is about to open it is emptied and build() fills it.
void buildMenuOnOpening(QMenu *menu, std::function<void(QMenu *)> build);

// Appends an item; triggering it calls action with the item (whose
// representedObject() the action reads). An empty action leaves it inert.
QAction *addMenuItem(QMenu *menu, const QString &title, const QVariant &representedObject,
                     std::function<void(QAction *)> action);

QVariant representedObject(const QAction *item);
void setRepresentedObject(QAction *item, const QVariant &object);

} // namespace platform::ui
