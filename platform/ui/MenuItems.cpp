/*
 * Keeps what menu and toolbar items show in step with their settings. An item's enabled look is
 * computed from its own setting, its action and, in a toolbar, its view, so a setter that changes
 * one of these goes through showEnabledState(), and a click comes back through QAction::triggered
 * to runAction(). Menus hand out missing access letters as they open, and toolbars adjust their
 * buttons on action events.
 */
#include "platform/ui/MenuItems.h"

#include "platform/ui/NamedImage.h"
#include "platform/ui/PlainText.h"

#include <QActionEvent>
#include <QMenu>
#include <QSet>
#include <QToolButton>


namespace platform::ui {

ItemAction::ItemAction(QAction *item)
    : m_item(item)
{
    QObject::connect(item, &QAction::triggered, item, [this] { runAction(); });
    // QAction::setEnabled called past the item's own.
    QObject::connect(item, &QAction::enabledChanged, item, [this](bool enabled) {
        // The change came from showEnabledState() itself. Storing it would turn the setting off
        // for an item that merely lacks an action, and a later setAction() could not bring it
        // back.
        if (m_showingEnabledState)
            return;
        m_enabledSetting = enabled;
        showEnabledState();
    });
    // There is no action yet, and during construction the virtual call reaches the base version,
    // which returns false, so the item starts out disabled.
    showEnabledState();
}

void ItemAction::showEnabledState()
{
    const bool shown = m_enabledSetting && (hasAction() || showsSettingWithoutAction());
    if (m_item->isEnabled() == shown)
        return;
    m_showingEnabledState = true;
    // enabledChanged is emitted inside this call, so the flag has to be set before it and reset
    // after it.
    m_item->QAction::setEnabled(shown);
    m_showingEnabledState = false;
}

MenuItem::MenuItem(QObject *parent)
    : QAction(parent)
    , ItemAction(this)
{
}

namespace {

QKeySequence keySequenceOf(const QString &key)
{
    // Key sequences ignore the case of a letter, so Shift is spelled out: "n" becomes Ctrl+N and
    // "N" becomes Ctrl+Shift+N.
    if (key.size() == 1 && key[0].isLetter()) {
        const QString letter = key.toUpper();
        return QKeySequence(key[0].isUpper() ? QStringLiteral("Ctrl+Shift+") + letter
                                             : QStringLiteral("Ctrl+") + letter);
    }
    return QKeySequence(key);
}

} // namespace

void MenuItem::setKeyEquivalent(const QString &key)
{
    m_keyEquivalent = key;
    applyKeyEquivalents();
}

void MenuItem::setAlternateKeyEquivalent(const QString &key)
{
    m_alternateKeyEquivalent = key;
    applyKeyEquivalents();
}

void MenuItem::applyKeyEquivalents()
{
    // The order matters, as the menu shows the first key. With both keys empty the list is empty,
    // which removes the shortcuts.
    QList<QKeySequence> keys;
    for (const QString &key : {m_keyEquivalent, m_alternateKeyEquivalent})
        if (!key.isEmpty())
            keys.append(keySequenceOf(key));
    setShortcuts(keys);
}

QChar accessLetterOf(const QString &title)
{
    // Stops one short of the end, so a trailing "&" marks nothing. In "Cut && &Paste" the pair is
    // skipped whole and the result is "p".
    for (qsizetype i = 0; i + 1 < title.size(); ++i) {
        if (title[i] != QLatin1Char('&'))
            continue;
        if (title[i + 1] != QLatin1Char('&'))
            return title[i + 1].toLower();
        ++i; // "&&" is a plain "&"
    }
    return QChar();
}

Menu::Menu(QWidget *parent)
    : QMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, &Menu::giveAccessLetters);
}

void Menu::giveAccessLetters()
{
    // Letters already marked are collected before new ones are given, so an earlier item cannot
    // take a later one's: with "Copy" and "&Close", "Copy" becomes "C&opy". An item whose letters
    // are all taken stays unmarked.
    const QList<QAction *> items = actions();
    QSet<QChar> taken;
    for (const QAction *item : items)
        if (const QChar letter = accessLetterOf(item->text()); !letter.isNull())
            taken.insert(letter);
    for (QAction *item : items) {
        const QString text = item->text();
        if (item->isSeparator() || text.isEmpty() || !accessLetterOf(text).isNull())
            continue;
        // The text may hold a title's own "&" as "&&": the letter is chosen
        // from the title as written and marked in its literal form.
        const QString title = writtenMenuText(text);
        for (qsizetype i = 0; i < title.size(); ++i) {
            const QChar letter = title[i].toLower();
            if (!letter.isLetterOrNumber() || taken.contains(letter))
                continue;
            taken.insert(letter);
            const QString marked = literalMenuText(title.left(i)) + QLatin1Char('&') + literalMenuText(title.mid(i));
            if (QMenu *submenu = item->menu())
                submenu->setTitle(marked);
            else
                item->setText(marked);
            break;
        }
    }
}

void Menu::insertItem(QAction *item, int index)
{
    const QList<QAction *> current = actions();
    // A negative index appends too: among three items, 1 inserts before the second, while -1 and 3
    // append.
    if (index < 0 || index >= current.size())
        addAction(item);
    else
        insertAction(current.at(index), item);
}

MenuBar::MenuBar(QWidget *parent)
    : QMenuBar(parent)
{
    setNativeMenuBar(false);
}

QList<Menu *> MenuBar::menus() const
{
    QList<Menu *> menus;
    for (QAction *action : actions()) {
        if (auto *menu = qobject_cast<Menu *>(action->menu()))
            menus.append(menu);
    }
    return menus;
}

Menu *menuOfItem(const QAction *item)
{
    if (!item)
        return nullptr;
    // An item held by several menus gives the first one found, and a plain QMenu is passed over.
    for (QObject *widget : item->associatedObjects()) {
        if (auto *menu = qobject_cast<Menu *>(widget))
            return menu;
    }
    return nullptr;
}

ToolbarItem::ToolbarItem(QObject *parent)
    : QWidgetAction(parent)
    , ItemAction(this)
{
}

void ToolbarItem::setImageName(const QString &name)
{
    m_imageName = name;
    setIcon(namedIcon(name));
}

void ToolbarItem::setViewObject(QObject *view)
{
    m_view = qobject_cast<QWidget *>(view);
    // Done before the early return, because gaining or losing a view changes
    // showsSettingWithoutAction().
    showEnabledState();
    if (!m_view)
        return;
    setDefaultWidget(m_view);
    // A toolbar that holds the item already made a button for it: it makes
    // the view instead once the item is put back in its place.
    for (QObject *holder : associatedObjects()) {
        auto *toolbar = qobject_cast<QToolBar *>(holder);
        if (!toolbar)
            continue;
        const QList<QAction *> actions = toolbar->actions();
        const qsizetype index = actions.indexOf(this);
        // Looked up before the removal shifts the positions. For the last item this is null, and
        // insertAction() then appends.
        QAction *next = actions.value(index + 1);
        toolbar->removeAction(this);
        toolbar->insertAction(next, this);
    }
}

QWidget *ToolbarItem::createWidget(QWidget *parent)
{
    return QWidgetAction::createWidget(parent);
}

Toolbar::Toolbar(QWidget *parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setShowsLabels(true);
}

void Toolbar::actionEvent(QActionEvent *event)
{
    // The base class makes the button while handling ActionAdded, so it has to run before
    // widgetForAction() can find one.
    QToolBar::actionEvent(event);
    if (event->type() != QEvent::ActionAdded && event->type() != QEvent::ActionChanged)
        return;
    QAction *action = event->action();
    // A button made before its action had a menu keeps the popup mode it was
    // made with (a menu only on press and hold).
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)); button && action->menu())
        button->setPopupMode(QToolButton::MenuButtonPopup);
}

// The button style is the only record of this setting; showsLabels() reads it back.
void Toolbar::setShowsLabels(bool shows)
{
    setToolButtonStyle(shows ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

QList<ToolbarItem *> Toolbar::items() const
{
    QList<ToolbarItem *> items;
    for (QAction *action : actions()) {
        if (auto *item = qobject_cast<ToolbarItem *>(action))
            items.append(item);
    }
    return items;
}

ToolbarItem *Toolbar::itemWithIdentifier(const QString &identifier) const
{
    for (ToolbarItem *item : items()) {
        if (item->itemIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

} // namespace platform::ui
