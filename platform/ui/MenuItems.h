#pragma once
// Menus, menu items, the menu bar and the toolbar of interface files.
//
// Items carry an action that their owner sets and clears at run time: an
// item whose action is cleared does nothing when triggered. Enabling is
// separate (setEnabled keeps the item's own setting); turnOff() clears the
// action and disables the item. An item also shows itself disabled while it
// has no action, whatever its setting, so that an item that would do nothing
// never looks usable; setting an action brings the setting back. An action
// an interface file gives the item's "triggered" signal is its action.
// Menu items and toolbar items keep their represented object in
// QAction::data(), as every menu of the program does (Menus.h).
#include "platform/ui/View.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidgetAction>
#include <functional>

namespace platform::ui {

// The action part shared by menu and toolbar items, and the enabled state
// they show: the item's own setting, and an action to run.
class ItemAction {
public:
    explicit ItemAction(QAction *item);
    virtual ~ItemAction() = default;
    void setAction(std::function<void()> action)
    {
        m_action = std::move(action);
        showEnabledState();
    }
    bool hasAction() const { return bool(m_action); }
    void clearAction()
    {
        m_action = nullptr;
        showEnabledState();
    }
    // The item's own enabled setting; QAction::isEnabled() tells whether it
    // shows enabled.
    bool isItemEnabled() const { return m_enabledSetting; }
    void setItemEnabled(bool enabled)
    {
        m_enabledSetting = enabled;
        showEnabledState();
    }
    // No action and disabled.
    void turnOff()
    {
        clearAction();
        setItemEnabled(false);
    }
    // Triggers the item as a click would (nothing when disabled).
    void performClick() { m_item->trigger(); }

protected:
    // Whether the item shows its setting alone, action or not.
    virtual bool showsSettingWithoutAction() const { return false; }
    void showEnabledState();
    void runAction()
    {
        if (m_action) {
            auto action = m_action; // the action may replace itself
            action();
        }
    }

private:
    QAction *m_item;
    std::function<void()> m_action;
    bool m_enabledSetting = true;
    bool m_showingEnabledState = false;
};

class MenuItem : public QAction, public ItemAction, public InterfaceObject {
    Q_OBJECT
public:
    explicit MenuItem(QObject *parent = nullptr);

    QString title() const { return text(); }
    void setTitle(const QString &title) { setText(title); }
    // A lower-case letter is Ctrl+letter, an upper-case one Ctrl+Shift+letter;
    // anything else is taken as a key sequence ("Ctrl+,"); empty for none.
    QString keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString &key);
    // A second key for the same command, read as keyEquivalent is (F11 for
    // full screen, say); the menu shows the first.
    QString alternateKeyEquivalent() const { return m_alternateKeyEquivalent; }
    void setAlternateKeyEquivalent(const QString &key);
    QString representedText() const { return data().toString(); }
    void setRepresentedText(const QString &text) { setData(text.isEmpty() ? QVariant() : QVariant(text)); }
    bool isSeparatorItem() const { return isSeparator(); }
    void setSeparatorItem(bool separator) { setSeparator(separator); }
    // Hides QAction::setEnabled, which a call through a QAction pointer still
    // reaches: the item hears that too.
    void setEnabled(bool enabled) { setItemEnabled(enabled); }
    // An integer the code tells items apart by (a mode the item stands for).
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    void applyKeyEquivalents();

    QString m_keyEquivalent;
    QString m_alternateKeyEquivalent;
    int m_tag = 0;
};

// Each time a menu opens, an item (or submenu) whose title has no access
// letter ("&") gets the first letter of its title that no other item of the
// menu has, so titles set at run time are reached by the keyboard too.
class Menu : public QMenu, public InterfaceObject {
    Q_OBJECT
public:
    explicit Menu(QWidget *parent = nullptr);
    // Its items in order (menu items and the items that stand for submenus).
    QList<QAction *> items() const { return actions(); }
    QAction *itemAtIndex(int index) const { return actions().value(index); }
    int indexOfItem(const QAction *item) const { return int(actions().indexOf(const_cast<QAction *>(item))); }
    // Inserts at the index (appends past the end).
    void insertItem(QAction *item, int index);
    // Gives the items without an access letter one (done on every opening).
    void giveAccessLetters();
};

// The access letter of a title ("&" before it; "&&" is a plain "&"), or a
// null character when it has none.
QChar accessLetterOf(const QString &title);

class MenuBar : public QMenuBar, public InterfaceObject {
    Q_OBJECT
public:
    explicit MenuBar(QWidget *parent = nullptr);
    QList<Menu *> menus() const;
};

// The menu that holds an item, or null.
Menu *menuOfItem(const QAction *item);

class ToolbarItem : public QWidgetAction, public ItemAction, public InterfaceObject {
    Q_OBJECT
public:
    explicit ToolbarItem(QObject *parent = nullptr);

    QString itemIdentifier() const { return m_identifier; }
    void setItemIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString label() const { return text(); }
    void setLabel(const QString &label) { setText(label); }
    QString paletteLabel() const { return m_paletteLabel; }
    void setPaletteLabel(const QString &label) { m_paletteLabel = label; }
    QString toolTipText() const { return toolTip(); }
    void setToolTipText(const QString &tip) { setToolTip(tip); }
    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);
    // A view item shows this widget in the toolbar (the filter field, say).
    QObject *viewObject() const { return m_view; }
    void setViewObject(QObject *view);
    QWidget *view() const { return m_view; }
    // Hides QAction::setEnabled, as the menu item does.
    void setEnabled(bool enabled) { setItemEnabled(enabled); }

protected:
    QWidget *createWidget(QWidget *parent) override;
    // A view item is a control of its own and shows the setting alone.
    bool showsSettingWithoutAction() const override { return m_view != nullptr; }

private:
    QString m_identifier;
    QString m_paletteLabel;
    QString m_imageName;
    QWidget *m_view = nullptr;
};

class Toolbar : public QToolBar, public InterfaceObject {
    Q_OBJECT
public:
    explicit Toolbar(QWidget *parent = nullptr);
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }
    bool showsLabels() const { return toolButtonStyle() == Qt::ToolButtonTextUnderIcon; }
    void setShowsLabels(bool shows);
    QList<ToolbarItem *> items() const;
    ToolbarItem *itemWithIdentifier(const QString &identifier) const;

protected:
    // The button of an item with a menu does the item's action on a click
    // and opens the menu at once from its arrow, whenever the menu came.
    void actionEvent(QActionEvent *event) override;

private:
    QString m_identifier;
};

} // namespace platform::ui
