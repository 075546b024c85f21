// Interface files: the platform's keyed classes, loading, connecting, errors.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageBrowserView.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Checks how interface objects are written to keyed archives, read back, and built from JSON
// descriptions. The two coding helpers look up an object's class chain in the shared registry, so
// the class tests run the registered tables rather than hand-written lists. The loading tests wrap
// JSON fragments into a document and load it, mostly with an owner object whose properties,
// methods and counters show what was connected. Order is observed through a global event list that
// the probe views and the owner append to, so a test must clear that list before it loads and
// compares.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// The object is changed in place. An empty archive is not a no-op: settings without a key are put
// to their defaults, which the missing-key test depends on.
void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}

// The settings of the object's own class, without those of its bases.
QList<KeyedArchive::Entry> ownSettings(const QObject &object)
{
    // The archive covers the whole class chain, bases first, so the settings the class adds itself
    // are at the tail.
    const KeyedArchive archive = encode(&object);
    const qsizetype own = ClassRegistry::shared().classOf(&object)->settings.size();
    // Cuts off the inherited head by count. If 13 of 16 entries are the class's own, mid(3) drops
    // the first three. This holds as long as each setting of the class writes one entry, even when
    // its value is a default.
    return archive.entries().mid(archive.entries().size() - own);
}

// Shared by the probes and the owner and never emptied by them, so entries from an earlier load
// stay until a test clears the list.
QStringList gEvents; // what the probes saw, in order

// Records, when its own key is decoded, how many subviews it already has and
// the frame it already has.
class OrderProbe : public View {
    Q_OBJECT
public:
    int tag() const { return m_tag; }
    // The event is a side effect of setting the value, so it also fires when the key is missing
    // and the decoder passes the default. The subview count and width are read at that moment,
    // which reveals whether children and base keys came earlier.
    void setTag(int tag)
    {
        m_tag = tag;
        gEvents.append(QStringLiteral("%1: own key with %2 subviews, width %3")
                           .arg(objectName())
                           .arg(subviews().size())
                           .arg(frame().width()));
    }
    // Overrides the wake-up call so that its place relative to the key events and to other objects
    // can be compared.
    void awakeFromNib() override { gEvents.append(QStringLiteral("%1 awake").arg(objectName())); }

private:
    int m_tag = 0;
};

// ASSERT_TRUE returns from the function it stands in, so it needs a void function, and a failure
// here marks the test as failed without ending the caller.
void registerProbe()
{
    // A function-local static runs its initialiser once per process, so calling this again, for
    // instance when tests are repeated, does not register the name a second time.
    static const bool done = [] {
        KeyedClass c;
        c.name = QStringLiteral("OrderProbe");
        // Naming View as the base puts its settings, among them the frame, ahead of the probe's
        // own in the chain. Without it a probe's JSON could not set a frame.
        c.baseName = QStringLiteral("View");
        c.metaObject = &OrderProbe::staticMetaObject;
        c.create = [] { return new OrderProbe; };
        // The last argument, 7, is the value set when the key is missing. It differs from the
        // member's initial 0, so a test can tell a decoded default from a setter that was never
        // called.
        c.settings = {keyedSetting(QStringLiteral("tag"), KeyType::Int, &OrderProbe::setTag, &OrderProbe::tag, 7)};
        return ClassRegistry::shared().registerClass(c);
    }();
    ASSERT_TRUE(done);
}

// Plays the object that a document calls "owner". Outlets are found as Qt properties and actions
// as invokable methods, so what is declared to the meta-object system decides what a document can
// reach. QObject has to stay the first base class, as moc requires.
class Owner : public QObject, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER window)
    Q_PROPERTY(QPushButton *button MEMBER button)
    Q_PROPERTY(QObject *anything MEMBER anything)
    Q_PROPERTY(int count MEMBER count)
public:
    // The pointers start as null and are plain, not owning. The fault test relies on that start
    // value to show that a failed load left no outlet set.
    Window *window = nullptr;
    QPushButton *button = nullptr;
    // Typed as a bare QObject, so an outlet to it accepts a view or a window, whereas the button
    // property refuses both.
    QObject *anything = nullptr;
    // A property that exists but holds a number, used to show that an outlet needs an object
    // property and not merely a matching name.
    int count = 0;
    QList<QObject *> senders;
    int plainCalls = 0;
    void awakeFromNib() override { gEvents.append(QStringLiteral("owner awake")); }
    // Takes the sender although the clicked signal carries a bool, so the connection has to supply
    // the object itself.
    Q_INVOKABLE void pressed(QObject *sender) { senders.append(sender); }
    Q_INVOKABLE void plain() { ++plainCalls; }
    // Left without Q_INVOKABLE on purpose: it is a normal C++ method but absent from the
    // meta-object, so looking it up by name must fail.
    void notInvokable() {}
};

// Joins text without checking it, so a caller can pass several objects separated by commas, or
// broken ones. With no owner text the entry is left out altogether: wrap("X") gives {"interface":
// 1, "objects": [X]}.
QByteArray wrap(const QByteArray &objects, const QByteArray &owner = {})
{
    return "{\"interface\": 1, " + (owner.isEmpty() ? QByteArray() : "\"owner\": " + owner + ", ")
           + "\"objects\": [" + objects + "]}";
}

} // namespace

// Sets values away from the defaults, encodes them, decodes into a new object and encodes that
// again. Equal archives show that no setting is lost on the way, and the direct checks at the end
// catch a getter and setter that agree with each other but not with the value.
TEST(InterfaceClasses, PlatformClassesEncodeAndDecodeTheirTables)
{
    struct Case {
        QObject *object;
        QObject *fresh;
        // The expected keys in archive order, inherited ones first. The comparison is between
        // lists, so moving a setting within a class table fails the test as well as adding or
        // removing one.
        QStringList keys;
    };
    auto *window = new Window;
    window->setTitle(QStringLiteral("Title"));
    window->setContentRect(QRectF(50, 60, 300, 200));
    window->setStyleMask(TitledWindow | TexturedBackgroundWindow);
    auto *view = new View;
    view->setFrame(QRectF(1, 2, 30, 40));
    view->setAutoresizingMask(WidthSizable | MaxYMargin);
    view->setAutoresizesSubviews(false);
    auto *split = new SplitView;
    split->setVertical(true);
    split->setDividerStyle(SplitView::PaneSplitterDivider);
    QWidget parent; // children can be hidden without opening windows
    auto *button = new QPushButton(&parent);
    button->setText(QStringLiteral("Go"));
    button->setCheckable(true);
    button->setChecked(true);
    button->hide();
    auto *grid = new ImageBrowserView; // a cell size that is not the zoom value's square
    // A zoom value describes a square cell, so 160 by 120 cannot be rebuilt from it. The size must
    // be stored and must win when both keys are present.
    grid->setCellSize(QSize(160, 120));
    grid->setIntercellSpacing(QSize(4, 6));
    grid->setCellsStyleMask(ImageBrowserView::CellsStyleShadowed | ImageBrowserView::CellsStyleSubtitled);
    grid->setAllowsMultipleSelection(false);
    grid->setAllowsEmptySelection(false);
    grid->setAllowsReordering(true);
    grid->setAnimates(true);
    grid->setBackgroundColor(QColor::fromRgbF(0.2f, 0.25f, 0.3f, 1));
    grid->setSelectionColor(QColor(10, 20, 200, 120));
    grid->setTitleColor(Qt::yellow);
    grid->setHighlightedTitleColor(Qt::cyan);
    grid->setSubtitleColor(QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1));
    auto *zoomed = new ImageBrowserView; // a zoom value between two whole cell sizes
    // With a cell side of 20 + 230 × zoom, 0.31 gives 91.3, which no whole cell size can hold.
    // Working back from 91 would give about 0.3087, so the zoom value has to be stored itself.
    zoomed->setZoomValue(0.31);
    auto *outline = new OutlineView;
    outline->setRowHeight(27);
    outline->setIndentationPerLevel(11);
    outline->setAllowsMultipleSelection(true);
    outline->setAllowsEmptySelection(false);
    outline->setBackgroundColor(QColor::fromRgbF(0.82f, 0.85f, 0.9f, 1));
    auto *check = new Checkbox;
    check->setTitle(QStringLiteral("Show"));
    // The third state shows that the value is kept as more than an on or off flag.
    check->setState(Checkbox::MixedState);
    check->setControlEnabled(false);
    auto *text = new TextView;
    text->setString(QStringLiteral("two\nlines"));
    text->setEditable(false);
    auto *tokens = new TokenField;
    tokens->setStringValue(QStringLiteral("a; b"));
    tokens->setTokenizingCharacter(QStringLiteral(";"));
    auto *table = new TableView;
    table->setUsesAlternatingRowBackgroundColors(true);
    auto *scroll = new ScrollView;
    scroll->setHasVerticalScroller(false);
    scroll->setHasHorizontalScroller(true);
    scroll->setDrawsBackground(false);
    // Shared by the two image browser cases, which differ in their values but must write the same
    // keys.
    const QStringList gridKeys = {"frame", "autoresizingMask", "hidden", "zoomValue", "cellSize",
                                  "intercellSpacing", "cellsStyleMask", "allowsMultipleSelection",
                                  "allowsEmptySelection", "allowsReordering", "animates", "backgroundColor",
                                  "selectionColor", "titleColor", "highlightedTitleColor", "subtitleColor"};
    // The checks after the loop pick entries by number, such as 4 for the grid and 11 for the
    // table. Add new cases at the end, or those indexes and their static casts will refer to the
    // wrong object.
    const Case cases[] = {
        {window, new Window, {"title", "contentRect", "styleMask", "menuBar", "toolbar", "bottomBorderThickness", "closesOnEscape",
          "minSize", "frameAutosaveName"}},
        {view, new View, {"frame", "autoresizingMask", "hidden", "autoresizesSubviews"}},
        {split, new SplitView,
         {"frame", "autoresizingMask", "hidden", "autoresizesSubviews", "vertical", "dividerStyle"}},
        {button, new QPushButton(&parent), {"frame", "autoresizingMask", "hidden", "title", "checkable", "state",
                                                 "keyEquivalent"}},
        {grid, new ImageBrowserView, gridKeys},
        {zoomed, new ImageBrowserView, gridKeys},
        {outline, new OutlineView,
         {"frame", "autoresizingMask", "hidden", "rowHeight", "indentationPerLevel", "allowsMultipleSelection",
          "allowsEmptySelection", "backgroundColor"}},
        {check, new Checkbox, {"frame", "autoresizingMask", "hidden", "title", "state", "enabled"}},
        {text, new TextView, {"frame", "autoresizingMask", "hidden", "string", "editable"}},
        {tokens, new TokenField,
         {"frame", "autoresizingMask", "hidden", "stringValue", "placeholderString", "editable", "bezeled",
          "alignment", "fontSize", "enabled", "tokenizingCharacter"}},
        {scroll, new ScrollView,
         {"frame", "autoresizingMask", "hidden", "hasVerticalScroller", "hasHorizontalScroller", "drawsBackground"}},
        {table, new TableView, {"frame", "autoresizingMask", "hidden", "usesAlternatingRowBackgroundColors"}},
    };
    for (const Case &c : cases) {
        // Adds the class name to failure messages, since the cases share the same assertions.
        SCOPED_TRACE(c.object->metaObject()->className());
        const KeyedArchive archive = encode(c.object);
        EXPECT_EQ(archive.keys(), c.keys);
        decode(c.fresh, archive);
        EXPECT_EQ(encode(c.fresh), archive);
    }
    EXPECT_TRUE(encode(button).value(QStringLiteral("hidden")).toBool());
    // The decoded views have the values themselves, not only the same archive.
    auto *gridCopy = static_cast<ImageBrowserView *>(cases[4].fresh);
    EXPECT_EQ(gridCopy->cellSize(), QSize(160, 120));
    // Compared with the original's getter, because the grid was given a cell size and its zoom
    // value is derived from that.
    EXPECT_EQ(gridCopy->zoomValue(), grid->zoomValue());
    EXPECT_EQ(gridCopy->selectionColor(), QColor(10, 20, 200, 120));
    EXPECT_EQ(static_cast<ImageBrowserView *>(cases[5].fresh)->zoomValue(), 0.31);
    EXPECT_EQ(static_cast<ImageBrowserView *>(cases[5].fresh)->cellSize(), zoomed->cellSize());
    EXPECT_EQ(static_cast<OutlineView *>(cases[6].fresh)->rowHeight(), 27);
    EXPECT_EQ(static_cast<Checkbox *>(cases[7].fresh)->state(), Checkbox::MixedState);
    EXPECT_EQ(static_cast<TextView *>(cases[8].fresh)->string(), QStringLiteral("two\nlines"));
    // Reads the split result instead of the raw string: "a; b" gives two tokens without the space
    // only if the semicolon was decoded as the separator.
    EXPECT_EQ(static_cast<TokenField *>(cases[9].fresh)->tokens(), (QStringList{"a", "b"}));
    EXPECT_FALSE(static_cast<ScrollView *>(cases[10].fresh)->drawsBackground());
    EXPECT_TRUE(static_cast<TableView *>(cases[11].fresh)->usesAlternatingRowBackgroundColors());
    for (const Case &c : cases) {
        // The two buttons belong to the local parent widget, which destroys them when the test
        // ends. Deleting only objects without a parent leaves those to it and frees the rest.
        if (!c.object->parent())
            delete c.object;
        if (!c.fresh->parent())
            delete c.fresh;
    }
}

// Moves settings away from their defaults before decoding an empty archive. A decoder that merely
// skipped missing keys would leave the changed values in place and fail.
TEST(InterfaceClasses, MissingKeysSetTheDocumentedDefaults)
{
    Window window;
    window.setStyleMask(0);
    decode(&window, KeyedArchive());
    EXPECT_EQ(window.styleMask(), TitledWindow | ClosableWindow | MiniaturizableWindow | ResizableWindow);
    EXPECT_EQ(window.contentRect(), QRectF(100, 100, 480, 360));
    SplitView split;
    split.setVertical(true);
    split.setDividerStyle(SplitView::ThinDivider);
    split.setAutoresizesSubviews(false);
    decode(&split, KeyedArchive());
    EXPECT_FALSE(split.isVertical());
    EXPECT_EQ(split.dividerStyle(), SplitView::ThickDivider);
    EXPECT_TRUE(split.autoresizesSubviews());
    EXPECT_EQ(split.frame(), QRectF());

    // The grid and the outline view: what a new one has, colours and row
    // height included (the style and font give those).
    const ImageBrowserView newGrid;
    ImageBrowserView grid;
    grid.setCellSize(QSize(200, 100));
    grid.setIntercellSpacing(QSize(1, 1));
    grid.setCellsStyleMask(0);
    grid.setAllowsMultipleSelection(false);
    grid.setAllowsReordering(true);
    grid.setBackgroundColor(Qt::red);
    grid.setSubtitleColor(Qt::red);
    decode(&grid, KeyedArchive());
    // The default zoom of 0.45 gives 20 + 0.45 × 230 = 123.5, which is rounded to the 124 expected
    // for the cell side.
    EXPECT_EQ(grid.zoomValue(), 0.45);
    EXPECT_EQ(grid.cellSize(), QSize(124, 124));
    EXPECT_EQ(grid.intercellSpacing(), QSize(10, 10));
    EXPECT_EQ(grid.cellsStyleMask(), ImageBrowserView::CellsStyleOutlined | ImageBrowserView::CellsStyleTitled);
    EXPECT_TRUE(grid.allowsMultipleSelection());
    EXPECT_TRUE(grid.allowsEmptySelection());
    EXPECT_FALSE(grid.allowsReordering());
    EXPECT_FALSE(grid.animates());
    // Compares what the class adds in one go, colours included, without writing out values that
    // depend on the style. Inherited settings such as the frame are left out of the comparison.
    EXPECT_EQ(ownSettings(grid), ownSettings(newGrid));
    const OutlineView newOutline;
    OutlineView outline;
    outline.setRowHeight(40);
    outline.setIndentationPerLevel(3);
    outline.setAllowsMultipleSelection(true);
    outline.setBackgroundColor(Qt::red);
    decode(&outline, KeyedArchive());
    // Taken from a new view and not written as a number, because the row height follows the font
    // in use.
    EXPECT_EQ(outline.rowHeight(), newOutline.rowHeight());
    EXPECT_EQ(outline.indentationPerLevel(), 16);
    EXPECT_FALSE(outline.allowsMultipleSelection());
    EXPECT_EQ(outline.backgroundColor(), newOutline.backgroundColor());
    EXPECT_EQ(ownSettings(outline), ownSettings(newOutline));

    // The check box, text view, token field and scroll view.
    Checkbox check;
    check.setTitle(QStringLiteral("x"));
    check.setState(Checkbox::OnState);
    check.setControlEnabled(false);
    decode(&check, KeyedArchive());
    EXPECT_EQ(check.title(), QString());
    EXPECT_EQ(check.state(), Checkbox::OffState);
    EXPECT_TRUE(check.isEnabled());
    TextView text;
    text.setString(QStringLiteral("x"));
    text.setEditable(false);
    decode(&text, KeyedArchive());
    EXPECT_EQ(text.string(), QString());
    EXPECT_TRUE(text.isEditable());
    TokenField tokens;
    tokens.setTokenizingCharacter(QStringLiteral(";"));
    decode(&tokens, KeyedArchive());
    EXPECT_EQ(tokens.tokenizingCharacter(), QStringLiteral(","));
    ScrollView scroll;
    scroll.setHasVerticalScroller(false);
    scroll.setHasHorizontalScroller(true);
    scroll.setDrawsBackground(false);
    decode(&scroll, KeyedArchive());
    EXPECT_TRUE(scroll.hasVerticalScroller());
    EXPECT_FALSE(scroll.hasHorizontalScroller());
    EXPECT_TRUE(scroll.drawsBackground());

    // A colour given as none is the style's too; a zoom value alone gives its
    // square cell; a cell size alone wins over the default zoom value.
    KeyedArchive partial;
    partial.insert(QStringLiteral("backgroundColor"), QJsonValue::Null);
    partial.insert(QStringLiteral("zoomValue"), 1.0);
    // Made red again so that the null colour has something to reset. Otherwise the colour left by
    // the earlier decode would already match.
    grid.setBackgroundColor(Qt::red);
    decode(&grid, partial);
    EXPECT_EQ(grid.backgroundColor(), newGrid.backgroundColor());
    // A zoom of 1.0 gives 20 + 230 = 250 for both sides.
    EXPECT_EQ(grid.cellSize(), QSize(250, 250));
    KeyedArchive sized;
    sized.insert(QStringLiteral("cellSize"), QJsonArray{90, 60});
    decode(&grid, sized);
    EXPECT_EQ(grid.cellSize(), QSize(90, 60));
    // The zoom is worked out from the 90 and not from the 60: (90 - 20) / 230 is about 0.304. The
    // default of 0.45 must not overwrite it or turn the cell into a square of 124.
    EXPECT_EQ(grid.zoomValue(), (90.0 - 20) / 230);
}

TEST(InterfaceLoading, BaseKeysThenChildrenThenOwnKeysAndAwakeInFileOrder)
{
    // The registry has to know the probe class before the load, or the document is rejected as
    // naming an unknown class.
    registerProbe();
    gEvents.clear();
    Owner owner;
    const QByteArray json = wrap(R"({"class": "OrderProbe", "name": "outer",
        "settings": {"tag": 1, "frame": [0, 0, 200, 100]},
        "children": [
          {"class": "OrderProbe", "name": "first", "settings": {"frame": [0, 0, 50, 50]}},
          {"class": "OrderProbe", "name": "second", "settings": {"tag": 3, "frame": [50, 0, 60, 50]},
           "children": [{"class": "View", "settings": {"frame": [1, 1, 2, 2]}}]}
        ]})");
    std::unique_ptr<Interface> file = loadInterface(json, &owner);
    ASSERT_TRUE(file);
    // The outer probe reports width 200 and 2 subviews, so its frame was set before its children
    // were built and its tag after. In the waking phase a parent comes before its children, and
    // the owner comes last. The plain View inside "second" adds no event but is counted as its one
    // subview.
    EXPECT_EQ(gEvents, (QStringList{"first: own key with 0 subviews, width 50", "second: own key with 1 subviews, width 60",
                                    "outer: own key with 2 subviews, width 200", "outer awake", "first awake",
                                    "second awake", "owner awake"}));
    EXPECT_EQ(file->object<OrderProbe>("first")->tag(), 7); // missing key: the default
    // Two children, their parent and the unnamed View make four. Objects without a name are
    // included, and the owner is not.
    EXPECT_EQ(file->objects().size(), 4);
    EXPECT_EQ(file->topLevelObjects().size(), 1);
    EXPECT_EQ(frameOf(file->object<QWidget>("second")), QRectF(50, 0, 60, 50));
}

TEST(InterfaceLoading, OutletsActionsAndBindingsConnectByName)
{
    // Must be stored before the load, because the binding takes its first value from here.
    platform::UserDefaults::standard().setObject(true, QStringLiteral("testLoaderChecked"));
    Owner owner;
    const QByteArray json = wrap(R"({"class": "Window", "name": "main", "children": [
          {"class": "Button", "name": "go", "settings": {"checkable": true},
           "actions": [{"signal": "clicked", "target": "owner", "action": "pressed"},
                       {"signal": "toggled", "target": "owner", "action": "plain"}],
           "bindings": {"checked": "testLoaderChecked"}}]},
        {"class": "View", "name": "loose"})",
                                 R"({"outlets": {"window": "main", "button": "go", "anything": "loose"}})");
    std::unique_ptr<Interface> file = loadInterface(json, &owner);
    ASSERT_TRUE(file);
    EXPECT_EQ(owner.window, file->object("main"));
    EXPECT_EQ(owner.button, file->object("go"));
    EXPECT_EQ(owner.anything, file->object("loose"));
    EXPECT_TRUE(owner.button->isChecked()); // read from the user defaults
    owner.button->click();
    // One click gives one entry, and that entry is the button itself.
    EXPECT_EQ(owner.senders, (QList<QObject *>{owner.button}));
    // The click switches the button from checked to unchecked, which is one toggle. A count of 1
    // also shows that the first value, set by the binding during the load, did not reach the
    // action.
    EXPECT_EQ(owner.plainCalls, 1);
    // The binding works in both directions: the unchecked state after the click is written back
    // under the same key.
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey(QStringLiteral("testLoaderChecked")), QVariant(false));
    // The interface owns its top-level objects until something takes them.
    QPointer<QObject> loose = file->object("loose");
    // A QPointer becomes null when its object is destroyed, so the check below can tell whether
    // the window outlived the interface.
    QPointer<QObject> main = file->object("main");
    // Has to come before the reset. From here on the test owns the window and the loose view and
    // must delete them itself.
    file->releaseTopLevelObjects();
    file.reset();
    ASSERT_TRUE(loose && main);
    delete loose.data();
    delete main.data();
}

// A structural fault makes the whole load fail: no interface is returned, the reason goes both to
// the caller and to the log, and the owner's outlets are null afterwards.
TEST(InterfaceLoading, FaultsAreReportedAndNothingIsLeftBehind)
{
    struct Case {
        const char *name;
        QByteArray json;
        // A fragment of the expected message, so the rest of the wording may change without
        // breaking the case.
        const char *error;
    };
    const Case cases[] = {
        {"not JSON", "{\"interface\": 1,\n \"objects\": [}", "line 2"},
        {"another version", "{\"interface\": 2, \"objects\": []}", "version 1"},
        {"an unknown entry", wrap(R"({"class": "View", "colour": 1})"), "unknown entry"},
        {"an unknown class", wrap(R"({"class": "Gizmo"})"), "unknown class"},
        {"an abstract class", wrap(R"({"class": "Widget"})"), "unknown class"},
        {"a name used twice", wrap(R"({"class": "View", "name": "a", "children": [{"class": "View", "name": "a"}]})"),
         "used twice"},
        {"the owner's name", wrap(R"({"class": "View", "name": "owner"})"), "used twice"},
        {"children of a class that holds none", wrap(R"({"class": "Button", "children": [{"class": "View"}]})"),
         "holds no children"},
        {"an unknown outlet", wrap(R"({"class": "View", "name": "v"})", R"({"outlets": {"nothing": "v"}})"),
         "no outlet"},
        {"an outlet that is not an object", wrap(R"({"class": "View", "name": "v"})", R"({"outlets": {"count": "v"}})"),
         "no outlet"},
        {"an outlet of the wrong class", wrap(R"({"class": "View", "name": "v"})", R"({"outlets": {"button": "v"}})"),
         "wants a QPushButton"},
        {"an outlet to nothing", wrap(R"({"class": "View"})", R"({"outlets": {"anything": "ghost"}})"), "no object"},
        {"an unknown signal",
         wrap(R"({"class": "Button", "actions": [{"signal": "exploded", "target": "owner", "action": "plain"}]})"),
         "no signal"},
        {"a method that is not invokable",
         wrap(R"({"class": "Button", "actions": [{"signal": "clicked", "target": "owner", "action": "notInvokable"}]})"),
         "no action"},
        {"an incomplete action", wrap(R"({"class": "Button", "actions": [{"signal": "clicked"}]})"), "exactly"},
        {"a binding without a change signal", wrap(R"({"class": "Button", "bindings": {"title": "k"}})"),
         "cannot bind"},
        // The owner's outlets are connected first; a later fault must not leave
        // them pointing at the objects that are thrown away.
        {"a bad owner outlet after good ones",
         wrap(R"({"class": "Window", "name": "w"})", R"({"outlets": {"window": "w", "anything": "w", "button": "w"}})"),
         "wants a QPushButton"},
        {"a bad action after the owner's outlets",
         wrap(R"({"class": "Window", "name": "w", "children": [{"class": "Button", "name": "b",
               "actions": [{"signal": "exploded", "target": "owner", "action": "plain"}]}]})",
              R"({"outlets": {"window": "w", "button": "b"}})"),
         "no signal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner for each case, so a pointer set by one load cannot hide or cause a failure
        // in the next.
        Owner owner;
        testsupport::LogCapture log;
        QString error;
        EXPECT_EQ(loadInterface(c.json, &owner, &error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // The log must contain the same text the caller received, not just some message.
        EXPECT_TRUE(log.contains(error));
        // These matter most in the last two cases, where valid outlets stand beside the fault: a
        // pointer left set would refer to a discarded object.
        EXPECT_EQ(owner.window, nullptr);
        EXPECT_EQ(owner.button, nullptr);
        EXPECT_EQ(owner.anything, nullptr);
    }
}

// Faults inside the settings are milder than faults in the structure: the object is still built,
// the bad entry is logged and the setting gets its default.
TEST(InterfaceLoading, UnknownAndMalformedSettingsAreLoggedAndLeaveDefaults)
{
    Owner owner;
    testsupport::LogCapture log;
    std::unique_ptr<Interface> file = loadInterface(
        wrap(R"({"class": "SplitView", "name": "s", "settings": {"vertcal": true, "dividerStyle": "thin"}})"), &owner);
    ASSERT_TRUE(file);
    auto *split = file->object<SplitView>("s");
    // The misspelt key is not matched to "vertical", so that setting counts as missing.
    EXPECT_FALSE(split->isVertical());
    EXPECT_EQ(split->dividerStyle(), SplitView::ThickDivider);
    EXPECT_TRUE(log.contains(QStringLiteral("no setting \"vertcal\"")));
    // The message names both the key and the expected type, here a number where the document has
    // the text "thin".
    EXPECT_TRUE(log.contains(QStringLiteral("\"dividerStyle\": expected int")));
}

TEST(InterfaceLoading, AFileCanBeReadFromDisk)
{
    const QString path = testsupport::scratchFolder() + QStringLiteral("/small.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wrap(R"({"class": "Window", "name": "w", "settings": {"title": "On disk"}})"));
    // Closing flushes the buffered text. Loading before that could read an empty or partial file.
    file.close();
    QString error;
    // A null owner is accepted as long as the document refers to none.
    std::unique_ptr<Interface> loaded = loadInterfaceFile(path, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(loaded->object<Window>("w")->title(), QStringLiteral("On disk"));
    // A path that cannot be opened is reported like a fault in the content, with a null result and
    // a message.
    EXPECT_EQ(loadInterfaceFile(path + "-missing", nullptr, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("cannot read")));
}

#include "tst_interfaceloader.moc"
