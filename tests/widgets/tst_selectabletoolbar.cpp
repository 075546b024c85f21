// The selectable toolbar: the first selection after loading, clicks that
// swap the panes' very widgets and the window's size, the notification before
// the change, selection in code, greyed items, the fixed colour item, item
// identifiers, and the keyed settings of the toolbar, its helper and items.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWSelectableToolbar.h"
#include "widgets/WidgetClasses.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QFile>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Loads without an owner, so the tests find their objects by name in the returned interface, which
// they must keep for as long as they use it. The checks are EXPECT because ASSERT can only be used
// in functions that return void.
std::unique_ptr<Interface> loadFixture(const char *name)
{
    registerWidgetClasses();
    QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    auto interface = loadInterface(file.readAll(), nullptr, &error);
    EXPECT_TRUE(interface) << error.toStdString();
    return interface;
}

// Writes the settings of the whole chain of registered classes into one archive. References to
// other objects are stored by object name, so the objects referred to need one.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// The resolver turns a stored object name back into a pointer. The empty default suits archives
// that hold no references.
void decode(QObject *object, const KeyedArchive &archive, const ObjectResolver &resolver = {})
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive, resolver));
}

// The notifications posted while it lives, with what the window showed then.
struct ClickLog {
    // contentThen is a copy of the list taken while the notification is delivered, so later pane
    // swaps do not alter it. The pointers are borrowed.
    struct Entry {
        QString name;
        QObject *item;
        QList<QWidget *> contentThen;
    };
    QList<Entry> entries;
    QMetaObject::Connection connection;
    // Listens to the shared centre without filtering by name, so an empty log means that nothing
    // at all was posted. The lambda holds this, so a log must stay where it was built.
    explicit ClickLog(Window *window)
    {
        connection = QObject::connect(
            &platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted,
            [this, window](const QString &name, QObject *, const QVariantMap &info) {
                // An info map without this key gives a null item, not an error.
                entries.append({name, info.value(QStringLiteral("BWClickedItem")).value<QObject *>(),
                                window->contentView()->subviews()});
            });
    }
    // The connection has no receiver object that would end it, so without this line a later
    // notification would call into a destroyed log.
    ~ClickLog() { QObject::disconnect(connection); }
};

// Members are initialised in the order they are declared, so the interface has to stay first: all
// the pointers below are looked up in it. They are borrowed and good only while the fixture lives.
struct ToolbarFixture {
    std::unique_ptr<Interface> interface = loadFixture("selectabletoolbar.json");
    Window *window = interface->object<Window>(QStringLiteral("window"));
    BWSelectableToolbar *toolbar = interface->object<BWSelectableToolbar>(QStringLiteral("toolbar"));
    BWSelectableToolbarHelper *helper = interface->object<BWSelectableToolbarHelper>(QStringLiteral("helper"));
    QWidget *fieldA = interface->object<QWidget>(QStringLiteral("fieldA"));
    QWidget *otherA = interface->object<QWidget>(QStringLiteral("otherA"));
    QWidget *fieldB = interface->object<QWidget>(QStringLiteral("fieldB"));
    ToolbarItem *itemA = interface->object<ToolbarItem>(QStringLiteral("itemA"));
    ToolbarItem *itemB = interface->object<ToolbarItem>(QStringLiteral("itemB"));

    ToolbarFixture()
    {
        // Showing comes before the wait, which then runs the event loop until the toolbar has its
        // selection and the helper has stored the pane's views. Tests that start from this fixture
        // therefore begin with paneA selected.
        window->show();
        // The set-up and the first selection run on the next passes.
        waitFor([&] { return toolbar->selectedItemIdentifier() == QLatin1String("paneA") && helper->contentViewsByIdentifier().contains("paneA"); });
    }
    // A destructor's body runs before its members are destroyed, so the window goes while the
    // interface still exists.
    ~ToolbarFixture() { delete window; }
    QList<QWidget *> content() const { return window->contentView()->subviews(); }
};

} // namespace

TEST(SelectableToolbar, LoadingSelectsTheHelpersItemAndKeepsItsControlsAndSize)
{
    ToolbarFixture f;
    const QSizeF loadedSize = f.window->frame().size();
    EXPECT_EQ(f.toolbar->selectedItemIdentifier(), "paneA");
    EXPECT_EQ(f.content(), (QList<QWidget *>{f.fieldA, f.otherA}));
    EXPECT_EQ(f.window->frame().size(), loadedSize);
    EXPECT_EQ(f.window->title(), "General");
    EXPECT_TRUE(f.itemA->isChecked());
    EXPECT_FALSE(f.itemB->isChecked());
    // The colours item counts as selectable and takes position 2, although triggering it does not
    // change the pane. The labels on the next check follow the same order.
    EXPECT_EQ(f.toolbar->selectableItemIdentifiers(),
              (QStringList{"paneA", "paneB", "BWToolbarShowColorsItem"}));
    EXPECT_EQ(f.toolbar->labels(), (QStringList{"General", "Colours", "Colors"}));
}

TEST(SelectableToolbar, ClickingSwapsTheVeryWidgetsAndSizesAndNotifiesFirst)
{
    ToolbarFixture f;
    const QSizeF sizeA = f.window->frame().size();
    // Created after the fixture has settled, so the first selection is not in the log and the
    // counts below start from zero.
    ClickLog log(f.window);
    // The edit marks this widget: if the pane were rebuilt on return instead of the same widgets
    // being put back, the text would be lost.
    static_cast<platform::ui::TextField *>(f.fieldA)->setStringValue(QStringLiteral("edited"));
    const QRectF placeA = frameOf(f.fieldA);

    // trigger runs its handlers before it returns, so the log and the content can be checked
    // without waiting.
    f.itemB->trigger();
    ASSERT_EQ(log.entries.size(), 1);
    EXPECT_EQ(log.entries[0].name, "BWSelectableToolbarItemClicked");
    EXPECT_EQ(log.entries[0].item, f.itemB);
    // Observers hear it before the window changes.
    EXPECT_EQ(log.entries[0].contentThen, (QList<QWidget *>{f.fieldA, f.otherA}));
    EXPECT_EQ(f.content(), QList<QWidget *>{f.fieldB});
    // The size is awaited while the content is compared at once, since after a click the window
    // may take several passes to reach its new size.
    EXPECT_TRUE(waitFor([&] { return f.window->frame().size() == QSizeF(300, 200); }));
    EXPECT_EQ(f.window->title(), "Colours");
    EXPECT_TRUE(f.itemB->isChecked());
    EXPECT_FALSE(f.itemA->isChecked());

    f.itemA->trigger();
    EXPECT_EQ(log.entries.size(), 2);
    EXPECT_EQ(f.content(), (QList<QWidget *>{f.fieldA, f.otherA}));
    EXPECT_EQ(static_cast<platform::ui::TextField *>(f.fieldA)->stringValue(), "edited");
    // The place has to be restored as well, even though the window had another size while the
    // field was out of it.
    EXPECT_EQ(frameOf(f.fieldA), placeA);
    EXPECT_TRUE(waitFor([&] { return f.window->frame().size() == sizeA; }));
    // The index counts selectable items from 0: paneA is 0 and paneB is 1.
    EXPECT_EQ(f.toolbar->selectedIndex(), 0);

    // Back to B: B's size as it was when left.
    f.toolbar->setSelectedItemIdentifierWithoutAnimation(QStringLiteral("paneB"));
    // No wait this time: the call without animation must have the final size in place when it
    // returns.
    EXPECT_EQ(f.window->frame().size(), QSizeF(300, 200));
    EXPECT_EQ(f.toolbar->selectedIndex(), 1);
    EXPECT_EQ(log.entries.size(), 2) << "selection in code posts nothing";
}

TEST(SelectableToolbar, UnknownIdentifiersAndPositionsChangeNothing)
{
    ToolbarFixture f;
    ClickLog log(f.window);
    // Takes the whole frame, so a moved window would fail the comparison as well as a resized one.
    const QRectF frame = f.window->frame();
    f.toolbar->setSelectedItemIdentifier(QStringLiteral("nope"));
    f.toolbar->setSelectedItemIdentifierWithoutAnimation(QStringLiteral("nope"));
    // Valid positions are 0 to 2, so 3 is the first one past the end and -1 the one just before
    // the start.
    f.toolbar->setSelectedIndex(3);  // three selectable items
    f.toolbar->setSelectedIndex(-1);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(f.toolbar->selectedItemIdentifier(), "paneA");
    EXPECT_EQ(f.content(), (QList<QWidget *>{f.fieldA, f.otherA}));
    EXPECT_EQ(f.window->frame(), frame);
}

TEST(SelectableToolbar, DisabledIdentifiersGreyTheirItemOnly)
{
    ToolbarFixture f;
    f.toolbar->setEnabledForIdentifier(false, QStringLiteral("paneB"));
    EXPECT_FALSE(f.itemB->isEnabled());
    EXPECT_TRUE(f.itemA->isEnabled());
    // The answer given on validation has to agree with the item's enabled state, or validating the
    // item would undo the greying.
    EXPECT_FALSE(f.toolbar->validateToolbarItem(f.itemB));
    EXPECT_TRUE(f.toolbar->validateToolbarItem(f.itemA));
    // Enabling it again shows that the setting can be reversed and that the item follows at once.
    f.toolbar->setEnabledForIdentifier(true, QStringLiteral("paneB"));
    EXPECT_TRUE(f.itemB->isEnabled());
}

TEST(SelectableToolbar, TheColoursItemOpensTheColourDialogAndLeavesThePane)
{
    ToolbarFixture f;
    ClickLog log(f.window);
    auto *colors = f.interface->object<ToolbarItem>(QStringLiteral("colors"));
    EXPECT_EQ(colors->itemIdentifier(), "BWToolbarShowColorsItem");
    EXPECT_EQ(colors->toolTipText(), "Show Color Panel");
    colors->trigger();
    EXPECT_TRUE(bwSharedColorPanel()->isVisible());
    // An empty log shows that this item skips the click notification that pane items post, and the
    // checks after it that selection and content stay put.
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(f.toolbar->selectedItemIdentifier(), "paneA");
    EXPECT_EQ(f.content(), (QList<QWidget *>{f.fieldA, f.otherA}));
    // The dialog is shared by the whole process, so it is hidden again before it can affect later
    // checks.
    bwSharedColorPanel()->hide();

    // The fonts item does the same with the font dialog.
    BWToolbarShowFontsItem fonts;
    EXPECT_EQ(fonts.itemIdentifier(), "BWToolbarShowFontsItem");
    EXPECT_EQ(fonts.label(), "Fonts");
    // This item was never added to a toolbar, so opening the dialog cannot depend on one.
    fonts.trigger();
    EXPECT_TRUE(bwSharedFontPanel()->isVisible());
    bwSharedFontPanel()->hide();
}

TEST(SelectableToolbar, AOneItemToolbarKeepsTheWindowsControls)
{
    registerWidgetClasses();
    Window window;
    auto *toolbar = new BWSelectableToolbar;
    auto *helper = new BWSelectableToolbarHelper(toolbar);
    // Deliberately unlike the 300 by 200 content set below: if selecting a lone item applied the
    // stored size, the frame comparison at the end would fail.
    helper->setInitialIBWindowSize(QSizeF(100, 80));
    toolbar->setHelper(helper);
    auto *only = new BWToolbarItem(toolbar);
    only->setIdentifierString(QStringLiteral("only"));
    toolbar->addAction(only);
    window.setToolbar(toolbar);
    window.setContentRect(QRectF(100, 100, 300, 200));
    auto *field = new QWidget;
    window.contentView()->addSubview(field);
    window.show();
    // The toolbar's set-up runs on later passes of the event loop. The frame is read only after
    // them, so that it is the settled one.
    testsupport::spin(20);
    const QRectF frame = window.frame();
    // Both ways of selecting are tried, from code and by a click, and neither may swap the content
    // or resize the window.
    toolbar->selectFirstItem();
    only->trigger();
    EXPECT_EQ(window.contentView()->subviews(), QList<QWidget *>{field});
    EXPECT_EQ(window.frame(), frame);
}

TEST(SelectableToolbar, SelectFirstItemSkipsALeadingSeparator)
{
    registerWidgetClasses();
    Window window;
    auto *toolbar = new BWSelectableToolbar;
    auto *helper = new BWSelectableToolbarHelper(toolbar);
    toolbar->setHelper(helper);
    // In the toolbar the space has index 0, "first" 1 and "second" 2. Among the selectable items
    // the space is left out, so "first" has index 0 there.
    for (const char *identifier : {"NSToolbarFlexibleSpaceItem", "first", "second"}) {
        auto *item = new BWToolbarItem(toolbar);
        item->setIdentifierString(QString::fromLatin1(identifier));
        toolbar->addAction(item);
    }
    window.setToolbar(toolbar);
    window.show();
    testsupport::spin(20);
    // Selectable index 0 maps to toolbar index 1, because the leading space takes up a place in
    // the toolbar but cannot be selected.
    EXPECT_EQ(toolbar->toolbarIndexFromSelectableIndex(0), 1);
    toolbar->selectFirstItem();
    EXPECT_EQ(toolbar->selectedItemIdentifier(), "first");
    // The toolbar and its helper each report the selected identifier, and the two must agree after
    // a selection.
    EXPECT_EQ(helper->selectedIdentifier(), "first");
}

TEST(SelectableToolbarKeyed, EmptyIdentifierStringsGiveAFreshUUIDEachDecoding)
{
    registerWidgetClasses();
    KeyedArchive archive;
    archive.insert(QStringLiteral("BWTIIdentifierString"), QString());
    BWToolbarItem first;
    BWToolbarItem second;
    decode(&first, archive);
    decode(&second, archive);
    EXPECT_EQ(first.identifierString(), "");
    // A UUID written without braces has 32 hex digits and 4 hyphens, so 36 characters. The
    // generated value is seen only in itemIdentifier, while identifierString keeps what was
    // decoded.
    EXPECT_EQ(first.itemIdentifier().size(), 36);
    // Both items were decoded from the same archive, so the difference comes from the decoding and
    // not from the data.
    EXPECT_NE(first.itemIdentifier(), second.itemIdentifier());
}

TEST(SelectableToolbarKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    // A bare QObject is enough for the archive, which refers to it by its object name. It also
    // serves the check below that only a widget is accepted as a pane.
    QObject pane;
    pane.setObjectName(QStringLiteral("pane"));
    // Any name other than "pane" resolves to null, so a wrongly stored reference would show up
    // when the copy is encoded again.
    auto resolve = [&](const QString &name) -> QObject * { return name == "pane" ? &pane : nullptr; };

    BWSelectableToolbarHelper helper;
    helper.setObjectName(QStringLiteral("helper"));
    helper.setContentViewsByIdentifier({{"x", QVariant::fromValue<QObject *>(&pane)}});
    // The half in 240.5 would be lost if sizes were stored as whole numbers.
    helper.setWindowSizesByIdentifier({{"x", QSizeF(320, 240.5)}});
    helper.setSelectedIdentifier(QStringLiteral("x"));
    helper.setOldWindowTitle(QStringLiteral("Old"));
    helper.setInitialIBWindowSize(QSizeF(400, 300));
    helper.setIsPreferencesToolbar(true);
    const KeyedArchive helperArchive = encode(&helper);
    EXPECT_EQ(helperArchive.keys(),
              (QStringList{"BWSTHContentViewsByIdentifier", "BWSTHWindowSizesByIdentifier", "BWSTHSelectedIdentifier",
                           "BWSTHOldWindowTitle", "BWSTHInitialIBWindowSize", "BWSTHIsPreferencesToolbar"}));
    BWSelectableToolbarHelper helperCopy;
    decode(&helperCopy, helperArchive, resolve);
    // The copy still holds the reference to the pane, or its archive would differ. The next check
    // shows that looking it up as a content view gives null all the same.
    EXPECT_EQ(encode(&helperCopy), helperArchive);
    EXPECT_EQ(helperCopy.contentViewForIdentifier("x"), nullptr) << "a QObject that is no widget is no pane";
    EXPECT_EQ(helperCopy.windowSizesByIdentifier().value("x"), QSizeF(320, 240.5));

    BWSelectableToolbar toolbar;
    toolbar.setHelper(&helper);
    toolbar.setIsPreferencesToolbar(true);
    toolbar.setEnabledByIdentifier({{"x", false}});
    // The document toolbar is a static setting shared by all toolbars, so it is cleared here to
    // keep a value from elsewhere out of this archive.
    BWSelectableToolbar::setDocumentToolbar(nullptr);
    const KeyedArchive toolbarArchive = encode(&toolbar);
    // mid(2) skips the two keys written before the toolbar's own four.
    EXPECT_EQ(toolbarArchive.keys().mid(2), (QStringList{"BWSTDocumentToolbar", "BWSTHelper",
                                                          "BWSTIsPreferencesToolbar", "BWSTEnabledByIdentifier"}));
    BWSelectableToolbar toolbarCopy;
    // The helper is found by the object name it was given above, so the copy ends up with the same
    // helper and not a duplicate of it.
    decode(&toolbarCopy, toolbarArchive, [&](const QString &name) -> QObject * {
        return name == "helper" ? &helper : nullptr;
    });
    EXPECT_EQ(encode(&toolbarCopy), toolbarArchive);
    EXPECT_EQ(toolbarCopy.helper(), &helper);

    BWToolbarItem item;
    item.setIdentifierString(QStringLiteral("named"));
    item.setLabel(QStringLiteral("Named"));
    const KeyedArchive itemArchive = encode(&item);
    // The item's own key comes after those of the classes it builds on, so it is the last one.
    EXPECT_EQ(itemArchive.keys().last(), "BWTIIdentifierString");
    BWToolbarItem itemCopy;
    decode(&itemCopy, itemArchive);
    EXPECT_EQ(encode(&itemCopy), itemArchive);
    // A string that is not empty becomes the item's identifier as it stands, so it is the same
    // after each decoding, unlike a generated UUID.
    EXPECT_EQ(itemCopy.itemIdentifier(), "named");
}
