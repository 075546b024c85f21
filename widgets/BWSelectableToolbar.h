#pragma once
// A window toolbar whose items work as tabs.
//
// Every item that is not a separator or a space is selectable; one is
// selected at a time. Selecting an item swaps the window's content for the
// controls of that item's pane and gives the window that pane's size (its top
// edge stays). A pane's controls move between the window's content view
// (while selected) and a container view kept by the helper (while not): the
// same widgets every time, so what the user typed survives switching. A
// preferences toolbar also titles the window with the selected item's label.
//
// The panes, their window sizes and the selected item come from the
// interface file through the companion BWSelectableToolbarHelper. A click on
// an item posts "BWSelectableToolbarItemClicked" (user information:
// "BWClickedItem", the item) on the default notification centre before the
// window changes; selecting in code posts nothing.
//
// BWToolbarItem takes its identifier from the file ("BWTIIdentifierString";
// empty: a fresh UUID each time it is decoded). BWToolbarShowColorsItem and
// BWToolbarShowFontsItem open the colour and font dialogs whatever the
// toolbar asks of them, and do not switch panes.
#include "platform/ui/MenuItems.h"

#include <QHash>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>

namespace platform::ui {
class Window;
}

class BWSelectableToolbarHelper : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit BWSelectableToolbarHelper(QObject *parent = nullptr);
    ~BWSelectableToolbarHelper() override;

    // Item identifier -> container view (a QObject* in the map) whose
    // subviews are that pane's controls.
    QVariantMap contentViewsByIdentifier() const { return m_contentViews; }
    void setContentViewsByIdentifier(const QVariantMap &views);
    QWidget *contentViewForIdentifier(const QString &identifier) const;

    // Item identifier -> the whole window frame's size for that pane.
    QHash<QString, QSizeF> windowSizesByIdentifier() const { return m_windowSizes; }
    void setWindowSizesByIdentifier(const QHash<QString, QSizeF> &sizes) { m_windowSizes = sizes; }
    // The same as a dictionary of [width, height] lists, as files hold it.
    QVariantMap windowSizesDictionary() const;
    void setWindowSizesDictionary(const QVariantMap &sizes);

    QString selectedIdentifier() const { return m_selectedIdentifier; }
    void setSelectedIdentifier(const QString &identifier) { m_selectedIdentifier = identifier; }
    QString oldWindowTitle() const { return m_oldWindowTitle; }
    void setOldWindowTitle(const QString &title) { m_oldWindowTitle = title; }
    QSizeF initialIBWindowSize() const { return m_initialIBWindowSize; }
    void setInitialIBWindowSize(const QSizeF &size) { m_initialIBWindowSize = size; }
    bool isPreferencesToolbar() const { return m_isPreferencesToolbar; }
    void setIsPreferencesToolbar(bool is) { m_isPreferencesToolbar = is; }

    static void registerKeyedClass();

private:
    friend class BWSelectableToolbar;
    // Stores a container the toolbar made; a container it made before for
    // the same identifier goes.
    void storeContentView(const QString &identifier, QWidget *view);

    QVariantMap m_contentViews;
    QList<QPointer<QWidget>> m_ownContainers;
    QHash<QString, QSizeF> m_windowSizes;
    QString m_selectedIdentifier;
    QString m_oldWindowTitle;
    QSizeF m_initialIBWindowSize;
    bool m_isPreferencesToolbar = false;
};

class BWSelectableToolbar : public platform::ui::Toolbar {
    Q_OBJECT
public:
    explicit BWSelectableToolbar(QWidget *parent = nullptr);

    BWSelectableToolbarHelper *helper() const { return m_helper; }
    void setHelper(BWSelectableToolbarHelper *helper) { m_helper = helper; }
    QObject *helperObject() const { return m_helper; }
    void setHelperObject(QObject *helper) { m_helper = qobject_cast<BWSelectableToolbarHelper *>(helper); }
    bool isPreferencesToolbar() const { return m_isPreferencesToolbar; }
    void setIsPreferencesToolbar(bool is) { m_isPreferencesToolbar = is; }
    QVariantMap enabledByIdentifier() const { return m_enabledByIdentifier; }
    void setEnabledByIdentifier(const QVariantMap &enabled);

    // The process-wide slot every decoded toolbar fills and every encoded one writes.
    static QObject *documentToolbar();
    static void setDocumentToolbar(QObject *toolbar);

    // Switches (with or without animation) to the item with that identifier;
    // an identifier that is no item's changes nothing.
    void setSelectedItemIdentifier(const QString &identifier);
    void setSelectedItemIdentifierWithoutAnimation(const QString &identifier);
    // The identifier the toolbar shows as selected.
    QString selectedItemIdentifier() const { return m_platformSelection; }
    // The position of the selected item among the selectable ones (0 when none is).
    int selectedIndex();
    // Switches to the selectable item at that position; a position outside
    // the selectable items is ignored.
    void setSelectedIndex(int selectableIndex);
    void selectFirstItem();
    void setEnabledForIdentifier(bool enabled, const QString &identifier);
    bool validateToolbarItem(const platform::ui::ToolbarItem *item) const;
    QStringList labels() const;
    QStringList selectableItemIdentifiers() const;
    QStringList itemIdentifiers() const { return m_itemIdentifiers; }
    // The identifier at that toolbar index; empty when the toolbar has fewer than two items.
    QString identifierAtIndex(int index) const;
    int toolbarIndexFromSelectableIndex(int selectableIndex) const;
    void selectItemAtIndex(int index);
    void switchToItemAtIndex(int index, bool animate);
    // The action of every item.
    void toggleActiveView(platform::ui::ToolbarItem *sender);
    void setItemSelectors();
    // The stored item for an identifier (the same object each time), or null.
    platform::ui::ToolbarItem *itemForItemIdentifier(const QString &identifier) const;

    void awakeFromNib() override;

    static void registerKeyedClass();

private:
    void initialSetup();
    void selectInitialItem();
    platform::ui::Window *hostWindow() const;
    void validateItems();

    QPointer<BWSelectableToolbarHelper> m_helper;
    QStringList m_itemIdentifiers;
    QHash<QString, QPointer<platform::ui::ToolbarItem>> m_itemsByIdentifier;
    QVariantMap m_enabledByIdentifier;
    QString m_platformSelection;
    int m_selectedIndex = 0;
    bool m_isPreferencesToolbar = false;
    bool m_setUp = false;
};

class BWToolbarItem : public platform::ui::ToolbarItem {
    Q_OBJECT
public:
    explicit BWToolbarItem(QObject *parent = nullptr);
    QString identifierString() const { return m_identifierString; }
    // A non-empty string becomes the item's identifier; an empty one gives
    // the item a fresh UUID and is kept empty.
    void setIdentifierString(const QString &identifier);

    static void registerKeyedClass();

private:
    QString m_identifierString;
};

// The item that opens the colour dialog.
class BWToolbarShowColorsItem : public platform::ui::ToolbarItem {
    Q_OBJECT
public:
    explicit BWToolbarShowColorsItem(QObject *parent = nullptr);
    void awakeFromNib() override;
    static void registerKeyedClass();
};

// The item that opens the font dialog.
class BWToolbarShowFontsItem : public platform::ui::ToolbarItem {
    Q_OBJECT
public:
    explicit BWToolbarShowFontsItem(QObject *parent = nullptr);
    void awakeFromNib() override;
    static void registerKeyedClass();
};

// The process's colour and font dialogs (made on first use, then shown again).
class QColorDialog;
class QFontDialog;
QColorDialog *bwSharedColorPanel();
QFontDialog *bwSharedFontPanel();
