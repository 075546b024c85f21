/*
 * Swaps window content between panes as toolbar items are chosen. The constructor queues
 * initialSetup, which records the items and marks one as selected; awakeFromNib queues
 * selectInitialItem, which needs that record to find its item. Clicks and the selection setters
 * then meet in switchToItemAtIndex, which moves controls between the window and hidden containers.
 * The helper holds the state that switching depends on: pane views, window sizes and the selected
 * identifier. The registerKeyedClass functions tie these classes to the keys an interface file
 * uses.
 */
#include "widgets/BWSelectableToolbar.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "widgets/BWAdditions.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFontDialog>

using namespace platform::ui;

namespace {

const QString kSeparator = QStringLiteral("NSToolbarSeparatorItem");
const QString kSpace = QStringLiteral("NSToolbarSpaceItem");
const QString kFlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");

// The colour and font items pass this test too, so they take up positions in the selectable lists
// even though initialSetup leaves them uncheckable.
bool isSelectableIdentifier(const QString &identifier)
{
    return identifier != kSeparator && identifier != kSpace && identifier != kFlexibleSpace;
}

// The QPointer turns null when the toolbar it refers to is destroyed, so the slot never hands out
// a dead object.
QPointer<QObject> &documentToolbarSlot()
{
    static QPointer<QObject> slot;
    return slot;
}

// Each dialog type gets its own static pointer. Because it is a QPointer, a dialog deleted
// elsewhere reads as null and the next call makes a new one.
template <typename Dialog>
Dialog *sharedPanel()
{
    static QPointer<Dialog> panel;
    if (!panel) {
        panel = new Dialog;
        // Without OK and Cancel buttons the dialog serves as a panel that stays open while the
        // user picks.
        panel->setOption(Dialog::NoButtons, true);
        // Top-level widgets left at exit are not deleted by the application.
        qAddPostRoutine([] { delete panel.data(); });
    }
    return panel;
}

} // namespace

QColorDialog *bwSharedColorPanel()
{
    return sharedPanel<QColorDialog>();
}

QFontDialog *bwSharedFontPanel()
{
    return sharedPanel<QFontDialog>();
}

// --- helper --------------------------------------------------------------------------------------

BWSelectableToolbarHelper::BWSelectableToolbarHelper(QObject *parent)
    : QObject(parent)
{
}

// Deletes the containers that still exist, along with any controls parked in them. A container is
// made with the window as its parent and may have gone with it already; its QPointer is then null
// and the delete does nothing.
BWSelectableToolbarHelper::~BWSelectableToolbarHelper()
{
    for (const QPointer<QWidget> &container : std::as_const(m_ownContainers))
        delete container.data();
}

void BWSelectableToolbarHelper::setContentViewsByIdentifier(const QVariantMap &views)
{
    m_contentViews = views;
}

// Gives null when the identifier has no entry or the entry is not a widget, since an empty variant
// converts to a null QObject pointer.
QWidget *BWSelectableToolbarHelper::contentViewForIdentifier(const QString &identifier) const
{
    return qobject_cast<QWidget *>(m_contentViews.value(identifier).value<QObject *>());
}

// The old view is looked up before the insert replaces it, and the map is updated before the old
// view is deleted, so the map does not keep a pointer to it. Deleting a widget deletes its
// children, hence the test that the old container has no direct child widgets left.
void BWSelectableToolbarHelper::storeContentView(const QString &identifier, QWidget *view)
{
    QWidget *previous = contentViewForIdentifier(identifier);
    m_contentViews.insert(identifier, QVariant::fromValue<QObject *>(view));
    m_ownContainers.append(view);
    // A container made earlier for this pane is empty by now (its controls
    // went back to the window): it goes. The file's own pane views stay with
    // the file.
    if (previous && previous != view && m_ownContainers.contains(previous)
        && previous->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
        m_ownContainers.removeAll(previous);
        delete previous;
    }
    // Drops the entries whose container was destroyed elsewhere, which keeps the list from growing
    // with dead pointers.
    m_ownContainers.removeAll(nullptr);
}

QVariantMap BWSelectableToolbarHelper::windowSizesDictionary() const
{
    QVariantMap sizes;
    for (auto it = m_windowSizes.begin(); it != m_windowSizes.end(); ++it)
        sizes.insert(it.key(), QVariantList{it.value().width(), it.value().height()});
    return sizes;
}

// Replaces all stored sizes and skips malformed entries one by one. [640, 480] is kept, while
// [640], [640, -1] and ["wide", 480] are left out. A NaN fails the range comparisons and is
// skipped as well.
void BWSelectableToolbarHelper::setWindowSizesDictionary(const QVariantMap &sizes)
{
    m_windowSizes.clear();
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        const QVariantList pair = it.value().toList();
        bool okWidth = false;
        bool okHeight = false;
        const double width = pair.value(0).toDouble(&okWidth);
        const double height = pair.value(1).toDouble(&okHeight);
        if (pair.size() == 2 && okWidth && okHeight && width >= 0 && height >= 0 && width <= 1e7 && height <= 1e7)
            m_windowSizes.insert(it.key(), QSizeF(width, height));
    }
}

void BWSelectableToolbarHelper::registerKeyedClass()
{
    using H = BWSelectableToolbarHelper;
    KeyedClass c;
    c.name = QStringLiteral("BWSelectableToolbarHelper");
    c.metaObject = &H::staticMetaObject;
    c.create = [] { return new H; };
    // Window sizes are read and written in their list form, so sizes from a file pass the checks
    // in setWindowSizesDictionary.
    c.settings = {
        keyedSetting(QStringLiteral("BWSTHContentViewsByIdentifier"), KeyType::ObjectDictionary,
                     &H::setContentViewsByIdentifier, &H::contentViewsByIdentifier, QVariantMap()),
        keyedSetting(QStringLiteral("BWSTHWindowSizesByIdentifier"), KeyType::Dictionary,
                     &H::setWindowSizesDictionary, &H::windowSizesDictionary, QVariantMap()),
        keyedSetting(QStringLiteral("BWSTHSelectedIdentifier"), KeyType::String, &H::setSelectedIdentifier,
                     &H::selectedIdentifier, QString()),
        keyedSetting(QStringLiteral("BWSTHOldWindowTitle"), KeyType::String, &H::setOldWindowTitle,
                     &H::oldWindowTitle, QString()),
        keyedSetting(QStringLiteral("BWSTHInitialIBWindowSize"), KeyType::Size, &H::setInitialIBWindowSize,
                     &H::initialIBWindowSize, QSizeF()),
        keyedSetting(QStringLiteral("BWSTHIsPreferencesToolbar"), KeyType::Bool, &H::setIsPreferencesToolbar,
                     &H::isPreferencesToolbar, false),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- toolbar -------------------------------------------------------------------------------------

BWSelectableToolbar::BWSelectableToolbar(QWidget *parent)
    : Toolbar(parent)
{
    // The items are in place by the next pass, whether the toolbar was made
    // in code or read from a file.
    performOnNextPass(this, [this] { initialSetup(); });
}

QObject *BWSelectableToolbar::documentToolbar()
{
    return documentToolbarSlot();
}

void BWSelectableToolbar::setDocumentToolbar(QObject *toolbar)
{
    documentToolbarSlot() = toolbar;
}

// May run before the items are in place; initialSetup validates again for that reason.
void BWSelectableToolbar::setEnabledByIdentifier(const QVariantMap &enabled)
{
    m_enabledByIdentifier = enabled;
    validateItems();
}

void BWSelectableToolbar::awakeFromNib()
{
    // Hiding the toolbar button and switching off customization have no
    // counterpart: this toolbar is never customizable.
    performOnNextPass(this, [this] { selectInitialItem(); });
}

// Takes a snapshot of the items in toolbar order. Index lookups elsewhere use this list, so an
// item added after this pass is not found by them.
void BWSelectableToolbar::initialSetup()
{
    // A second run would append every identifier again and shift the index arithmetic.
    if (m_setUp)
        return;
    m_setUp = true;
    for (ToolbarItem *item : items()) {
        const QString identifier = item->itemIdentifier();
        m_itemIdentifiers.append(identifier);
        m_itemsByIdentifier.insert(identifier, item);
        if (isSelectableIdentifier(identifier)) {
            // These two open dialogs instead of showing a pane, so they must not take on a checked
            // state.
            if (!qobject_cast<BWToolbarShowColorsItem *>(item) && !qobject_cast<BWToolbarShowFontsItem *>(item))
                item->setCheckable(true);
        } else {
            item->setSeparator(true);
        }
    }
    setItemSelectors();
    validateItems();
    // This only marks the item; no controls move yet. A saved identifier is honoured only if there
    // are panes as well, otherwise the first selectable item replaces it in the helper. A saved
    // identifier that matches no item gives index -1, which selectItemAtIndex ignores.
    if (m_helper && !m_helper->selectedIdentifier().isEmpty() && !m_helper->contentViewsByIdentifier().isEmpty())
        selectItemAtIndex(int(m_itemIdentifiers.indexOf(m_helper->selectedIdentifier())));
    else
        selectItemAtIndex(toolbarIndexFromSelectableIndex(0));
}

// Once initialSetup has marked an item, the helper names that same item, so this switch leaves and
// enters one pane: the controls go into a container and come straight back.
void BWSelectableToolbar::selectInitialItem()
{
    if (m_helper && !m_helper->selectedIdentifier().isEmpty())
        switchToItemAtIndex(int(m_itemIdentifiers.indexOf(m_helper->selectedIdentifier())), false);
    else
        switchToItemAtIndex(toolbarIndexFromSelectableIndex(0), false);
}

void BWSelectableToolbar::setSelectedItemIdentifier(const QString &identifier)
{
    const qsizetype index = m_itemIdentifiers.indexOf(identifier);
    if (index >= 0)
        switchToItemAtIndex(int(index), true);
}

void BWSelectableToolbar::setSelectedItemIdentifierWithoutAnimation(const QString &identifier)
{
    const qsizetype index = m_itemIdentifiers.indexOf(identifier);
    if (index >= 0)
        switchToItemAtIndex(int(index), false);
}

// Worked out afresh from the helper's identifier on each call, whatever was stored before. An
// identifier that is not among the selectable ones gives -1.
int BWSelectableToolbar::selectedIndex()
{
    if (!m_helper || m_helper->selectedIdentifier().isEmpty())
        m_selectedIndex = 0;
    else
        m_selectedIndex = int(selectableItemIdentifiers().indexOf(m_helper->selectedIdentifier()));
    return m_selectedIndex;
}

void BWSelectableToolbar::setSelectedIndex(int selectableIndex)
{
    // This check has to come first, because toolbarIndexFromSelectableIndex answers 0 for a
    // position out of range and the first toolbar item would be selected.
    if (selectableIndex < 0 || selectableIndex >= selectableItemIdentifiers().size())
        return;
    m_selectedIndex = selectableIndex;
    switchToItemAtIndex(toolbarIndexFromSelectableIndex(selectableIndex), true);
}

void BWSelectableToolbar::selectFirstItem()
{
    switchToItemAtIndex(toolbarIndexFromSelectableIndex(0), false);
}

void BWSelectableToolbar::setEnabledForIdentifier(bool enabled, const QString &identifier)
{
    QVariantMap copy = m_enabledByIdentifier;
    copy.insert(identifier, enabled);
    setEnabledByIdentifier(copy);
}

// An item without an entry in the map counts as enabled; only an entry that converts to false
// disables it.
bool BWSelectableToolbar::validateToolbarItem(const ToolbarItem *item) const
{
    if (!item)
        return false;
    const auto found = m_enabledByIdentifier.constFind(item->itemIdentifier());
    return found == m_enabledByIdentifier.constEnd() || found.value().toBool();
}

void BWSelectableToolbar::validateItems()
{
    for (ToolbarItem *item : items())
        item->setEnabled(validateToolbarItem(item));
}

QStringList BWSelectableToolbar::labels() const
{
    QStringList labels;
    for (const QString &identifier : m_itemIdentifiers) {
        if (!isSelectableIdentifier(identifier))
            continue;
        if (ToolbarItem *item = itemForItemIdentifier(identifier))
            labels.append(item->label());
    }
    return labels;
}

QStringList BWSelectableToolbar::selectableItemIdentifiers() const
{
    QStringList identifiers;
    for (const QString &identifier : m_itemIdentifiers) {
        if (isSelectableIdentifier(identifier))
            identifiers.append(identifier);
    }
    return identifiers;
}

QString BWSelectableToolbar::identifierAtIndex(int index) const
{
    if (m_itemIdentifiers.size() < 2)
        return QString();
    return m_itemIdentifiers.value(index);
}

// Converts a position that skips separators and spaces into one that counts them. With the items
// A, separator, B, space, C, the selectable list is A, B, C, so position 2 gives toolbar index 4.
// Anything out of range gives 0.
int BWSelectableToolbar::toolbarIndexFromSelectableIndex(int selectableIndex) const
{
    const QStringList selectable = selectableItemIdentifiers();
    if (selectable.isEmpty() || selectableIndex < 0 || selectableIndex >= selectable.size())
        return 0;
    return int(m_itemIdentifiers.indexOf(selectable.at(selectableIndex)));
}

// Records the selection in the toolbar and the helper and updates the check marks, without
// touching the window. Callers that need the pane as well go through switchToItemAtIndex.
void BWSelectableToolbar::selectItemAtIndex(int index)
{
    if (m_itemIdentifiers.size() < 2 || index < 0 || index >= m_itemIdentifiers.size())
        return;
    m_platformSelection = m_itemIdentifiers.at(index);
    if (m_helper)
        m_helper->setSelectedIdentifier(m_platformSelection);
    for (ToolbarItem *item : items()) {
        if (item->isCheckable())
            item->setChecked(item->itemIdentifier() == m_platformSelection);
    }
}

// Null when the toolbar's top-level widget is not a platform Window; switchToItemAtIndex then does
// nothing.
Window *BWSelectableToolbar::hostWindow() const
{
    return qobject_cast<Window *>(window());
}

void BWSelectableToolbar::switchToItemAtIndex(int index, bool animate)
{
    Window *window = hostWindow();
    // With fewer than two items there is nothing to switch to: the window
    // keeps its controls (rather than losing them to an empty pane).
    if (!m_helper || !window || m_itemIdentifiers.size() < 2 || index < 0 || index >= m_itemIdentifiers.size())
        return;
    // Must be read before selectItemAtIndex overwrites it, or the outgoing controls would be filed
    // under the new pane.
    const QString leaving = m_helper->selectedIdentifier();
    selectItemAtIndex(index);
    // Focus is dropped while the widget is still in the window's content, so it gets its focus-out
    // event before it moves to a hidden container.
    if (QWidget *focus = window->focusWidget())
        focus->clearFocus();

    // The controls shown go into a container kept for the pane being left,
    // with the window's size.
    View *content = window->contentView();
    auto *container = new View(content->frame(), window);
    // Controls placed in a hidden parent are not shown, which is what takes the old pane off the
    // screen.
    container->hide();
    for (QWidget *subview : content->subviews())
        container->addSubview(subview);
    // Storing comes before the lookup of the next pane. If the selected item is chosen again, the
    // lookup finds the container just filled and the current size just recorded, so the same
    // controls return at the same size.
    m_helper->storeContentView(leaving, container);
    m_helper->m_windowSizes.insert(leaving, window->frame().size());

    const QString next = identifierAtIndex(index);
    auto *stored = qobject_cast<View *>(m_helper->contentViewForIdentifier(next));
    if (stored) {
        bwResizeToSize(window, m_helper->m_windowSizes.value(next), animate);
        // The stored container stays in the map, now empty. storeContentView removes it when this
        // pane is left again, provided the toolbar made it.
        for (QWidget *subview : stored->subviews())
            content->addSubview(subview);
    } else {
        // A pane with no stored view starts with empty content, at the size the helper holds for
        // this case.
        bwResizeToSize(window, m_helper->initialIBWindowSize(), animate);
    }
    // The helper's flag decides this, not the flag of the same name on the toolbar.
    if (m_helper->isPreferencesToolbar()) {
        if (ToolbarItem *item = itemForItemIdentifier(next))
            window->setTitle(item->label());
    }
}

// A sender that is null or not in the recorded list returns before the notification, so observers
// hear only of clicks on known items. They run while the old pane is still in place.
void BWSelectableToolbar::toggleActiveView(ToolbarItem *sender)
{
    if (!sender)
        return;
    const int index = int(m_itemIdentifiers.indexOf(sender->itemIdentifier()));
    if (index < 0)
        return;
    m_selectedIndex = index;
    platform::NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("BWSelectableToolbarItemClicked"), this,
        {{QStringLiteral("BWClickedItem"), QVariant::fromValue<QObject *>(sender)}});
    switchToItemAtIndex(index, true);
}

void BWSelectableToolbar::setItemSelectors()
{
    for (ToolbarItem *item : items()) {
        // The colour and font items keep their own action.
        if (qobject_cast<BWToolbarShowColorsItem *>(item) || qobject_cast<BWToolbarShowFontsItem *>(item))
            continue;
        // The action may outlive the item it was made for; the guarded pointer then reads null and
        // toggleActiveView returns.
        QPointer<ToolbarItem> guarded(item);
        item->setAction([this, guarded] { toggleActiveView(guarded); });
    }
}

// Gives null for an unknown identifier and also for an item since destroyed, as the table holds
// QPointers.
ToolbarItem *BWSelectableToolbar::itemForItemIdentifier(const QString &identifier) const
{
    return m_itemsByIdentifier.value(identifier);
}

void BWSelectableToolbar::registerKeyedClass()
{
    using T = BWSelectableToolbar;
    KeyedClass c;
    c.name = QStringLiteral("BWSelectableToolbar");
    c.baseName = QStringLiteral("Toolbar");
    c.metaObject = &T::staticMetaObject;
    c.create = [] { return new T; };
    // The document toolbar is one static slot, so its two functions ignore the object they are
    // given; the other settings belong to the instance.
    c.settings = {
        {QStringLiteral("BWSTDocumentToolbar"), KeyType::Object,
         [](QObject *, const QVariant &v) { setDocumentToolbar(v.value<QObject *>()); },
         [](const QObject *) { return QVariant::fromValue(documentToolbar()); },
         QVariant::fromValue<QObject *>(nullptr)},
        keyedSetting(QStringLiteral("BWSTHelper"), KeyType::Object, &T::setHelperObject, &T::helperObject,
                     QVariant::fromValue<QObject *>(nullptr)),
        keyedSetting(QStringLiteral("BWSTIsPreferencesToolbar"), KeyType::Bool, &T::setIsPreferencesToolbar,
                     &T::isPreferencesToolbar, false),
        keyedSetting(QStringLiteral("BWSTEnabledByIdentifier"), KeyType::Dictionary, &T::setEnabledByIdentifier,
                     &T::enabledByIdentifier, QVariantMap()),
    };
    // The items are the base class's children.
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- items ---------------------------------------------------------------------------------------

BWToolbarItem::BWToolbarItem(QObject *parent)
    : ToolbarItem(parent)
{
}

// The given string is kept apart from the item's real identifier. Since the getter for the file
// returns that string, an item with a generated UUID is still written as empty and gets a new one
// when decoded.
void BWToolbarItem::setIdentifierString(const QString &identifier)
{
    m_identifierString = identifier;
    setItemIdentifier(identifier.isEmpty() ? bwRandomUUID() : identifier);
}

void BWToolbarItem::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWToolbarItem");
    c.baseName = QStringLiteral("ToolbarItem");
    c.metaObject = &BWToolbarItem::staticMetaObject;
    c.create = [] { return new BWToolbarItem; };
    c.settings = {
        keyedSetting(QStringLiteral("BWTIIdentifierString"), KeyType::String, &BWToolbarItem::setIdentifierString,
                     &BWToolbarItem::identifierString, QString()),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

namespace {

// The fixed answers of the colour and font items; a file's base settings
// cannot change them.
struct FixedItem {
    const char *identifier;
    const char *label;
    const char *image;
    const char *toolTip;
};

// Shared by the constructors and awakeFromNib, so an item has the same answers whether it is made
// in code or decoded.
void applyFixedItem(ToolbarItem *item, const FixedItem &fixed)
{
    item->setItemIdentifier(QString::fromLatin1(fixed.identifier));
    item->setLabel(QString::fromLatin1(fixed.label));
    item->setPaletteLabel(QString::fromLatin1(fixed.label));
    item->setImageName(QString::fromLatin1(fixed.image));
    item->setToolTipText(QString::fromLatin1(fixed.toolTip));
}

const FixedItem kColorsItem{"BWToolbarShowColorsItem", "Colors", "ToolbarItemColors", "Show Color Panel"};
const FixedItem kFontsItem{"BWToolbarShowFontsItem", "Fonts", "ToolbarItemFonts", "Show Font Panel"};

// Item must have a default constructor and its own Q_OBJECT meta-object, because both are used
// here.
template <typename Item>
void registerFixedItem(const char *name)
{
    KeyedClass c;
    c.name = QString::fromLatin1(name);
    c.baseName = QStringLiteral("ToolbarItem");
    c.metaObject = &Item::staticMetaObject;
    c.create = [] { return new Item; };
    // No keys of its own; awakeFromNib puts the fixed answers back.
    ClassRegistry::shared().registerClass(std::move(c));
}

} // namespace

BWToolbarShowColorsItem::BWToolbarShowColorsItem(QObject *parent)
    : ToolbarItem(parent)
{
    applyFixedItem(this, kColorsItem);
    // Set only here: setItemSelectors passes over this item, so the toolbar does not replace the
    // action with a pane switch.
    setAction([] {
        QColorDialog *panel = bwSharedColorPanel();
        panel->show();
        // Showing a dialog that is already visible does not bring it forward, so it is raised as
        // well.
        panel->raise();
    });
}

void BWToolbarShowColorsItem::awakeFromNib()
{
    // Decoding gave the base class's settings; the fixed answers come back.
    applyFixedItem(this, kColorsItem);
}

void BWToolbarShowColorsItem::registerKeyedClass()
{
    registerFixedItem<BWToolbarShowColorsItem>("BWToolbarShowColorsItem");
}

BWToolbarShowFontsItem::BWToolbarShowFontsItem(QObject *parent)
    : ToolbarItem(parent)
{
    applyFixedItem(this, kFontsItem);
    setAction([] {
        QFontDialog *panel = bwSharedFontPanel();
        panel->show();
        panel->raise();
    });
}

// Runs after the base settings are decoded and overwrites the identifier, labels, image and tool
// tip they may have set; the action from the constructor is left as it is.
void BWToolbarShowFontsItem::awakeFromNib()
{
    applyFixedItem(this, kFontsItem);
}

void BWToolbarShowFontsItem::registerKeyedClass()
{
    registerFixedItem<BWToolbarShowFontsItem>("BWToolbarShowFontsItem");
}
