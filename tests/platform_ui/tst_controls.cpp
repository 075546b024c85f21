// The standard controls, menus and toolbar of interface files: their keyed
// tables decode and encode the same keys, items carry actions their owner
// sets and clears, and a window places its menu bar and toolbar above its
// content view.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedCoder.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace platform::ui;

namespace {

const QByteArray kFile = R"({
  "interface": 1,
  "objects": [
    {"class": "MenuBar", "name": "bar", "children": [
      {"class": "Menu", "name": "file", "settings": {"title": "File"}, "children": [
        {"class": "MenuItem", "name": "open", "settings": {"title": "Open", "keyEquivalent": "o", "representedObject": "row-3"}},
        {"class": "MenuItem", "settings": {"separator": true}},
        {"class": "Menu", "name": "recent", "settings": {"title": "Recent"}, "children": [
          {"class": "MenuItem", "name": "clear", "settings": {"title": "Clear", "keyEquivalent": "K", "enabled": false}}
        ]}
      ]}
    ]},
    {"class": "Menu", "name": "modes", "children": [
      {"class": "MenuItem", "name": "any", "settings": {"title": "Any", "tag": 0}},
      {"class": "MenuItem", "name": "all", "settings": {"title": "All", "tag": 1}}
    ]},
    {"class": "SearchField", "name": "filter", "settings": {"placeholderString": "Filter", "searchMenu": {"ref": "modes"}}},
    {"class": "Toolbar", "name": "tools", "settings": {"identifier": "Main", "showsLabels": false}, "children": [
      {"class": "ToolbarItem", "name": "trash", "settings": {"itemIdentifier": "Delete", "label": "Delete", "imageName": "NSUserGroup"}},
      {"class": "ToolbarItem", "name": "filterItem", "settings": {"itemIdentifier": "Filter", "view": {"ref": "filter"}}}
    ]},
    {"class": "Window", "name": "window",
     "settings": {"title": "W", "contentRect": [100, 100, 400, 300], "menuBar": {"ref": "bar"}, "toolbar": {"ref": "tools"},
                  "bottomBorderThickness": 32},
     "children": [
       {"class": "TextField", "name": "label", "settings": {"frame": [10, 6, 200, 20], "stringValue": "Page 1 of 2", "editable": false, "bezeled": false, "alignment": 2}},
       {"class": "Slider", "name": "slider", "settings": {"frame": [250, 6, 100, 20], "minValue": 10, "maxValue": 110, "doubleValue": 500}},
       {"class": "PopUpButton", "name": "popup", "settings": {"frame": [10, 40, 80, 24], "itemTitles": ["a", "b", "c"], "itemTags": [5, 7], "selectedIndex": 1}},
       {"class": "DatePicker", "name": "when", "settings": {"frame": [10, 70, 120, 24], "enabled": false}},
       {"class": "SegmentedControl", "name": "segments", "settings": {"frame": [100, 40, 80, 24], "labels": ["<", ">"], "trackingMode": 2}},
       {"class": "ImageView", "name": "image", "settings": {"frame": [200, 40, 32, 32], "imageName": "Success"}},
       {"class": "Checkbox", "name": "check", "settings": {"frame": [240, 40, 120, 18], "title": "Show titles", "state": -1, "enabled": false}}
     ]}
  ]
})";

TEST(Controls, FileSettingsReachTheObjectsAndEncodeToTheSameText)
{
    QString error;
    auto loaded = loadInterface(kFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    ASSERT_TRUE(window);

    auto *open = loaded->object<MenuItem>(QStringLiteral("open"));
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(open->data().toString(), QStringLiteral("row-3"));
    auto *clear = loaded->object<MenuItem>(QStringLiteral("clear"));
    EXPECT_EQ(clear->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(menuOfItem(clear), loaded->object<Menu>(QStringLiteral("recent")));
    EXPECT_EQ(loaded->object<Menu>(QStringLiteral("file"))->items().size(), 3);

    auto *tools = loaded->object<Toolbar>(QStringLiteral("tools"));
    EXPECT_EQ(tools->itemWithIdentifier(QStringLiteral("Filter"))->view(), loaded->object(QStringLiteral("filter")));
    EXPECT_FALSE(tools->itemWithIdentifier(QStringLiteral("Delete"))->icon().isNull());

    EXPECT_EQ(loaded->object<TextField>(QStringLiteral("label"))->stringValue(), QStringLiteral("Page 1 of 2"));
    EXPECT_FALSE(loaded->object<TextField>(QStringLiteral("label"))->isEditable());
    EXPECT_EQ(loaded->object<Slider>(QStringLiteral("slider"))->doubleValue(), 110.0); // held within the range
    EXPECT_EQ(loaded->object<PopUpButton>(QStringLiteral("popup"))->text(), QStringLiteral("b"));
    EXPECT_EQ(loaded->object<SegmentedControl>(QStringLiteral("segments"))->segmentCount(), 2);
    EXPECT_FALSE(loaded->object<ImageView>(QStringLiteral("image"))->image().isNull());
    auto *check = loaded->object<Checkbox>(QStringLiteral("check"));
    EXPECT_EQ(check->text(), QStringLiteral("Show titles"));
    EXPECT_EQ(check->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(check->isEnabled());

    const QByteArray first = writeInterface(encodeInterface(loaded->topLevelObjects()));
    auto again = loadInterface(first, nullptr, &error);
    ASSERT_TRUE(again) << error.toStdString();
    const QByteArray second = writeInterface(encodeInterface(again->topLevelObjects()));
    EXPECT_EQ(QString::fromUtf8(second).split(QLatin1Char('\n')), QString::fromUtf8(first).split(QLatin1Char('\n')));

    // The menu bar and toolbar sit above the content view, which fills the rest.
    window->show();
    const int chrome = window->menuBar()->height() + window->toolbar()->height();
    EXPECT_GT(chrome, 0);
    EXPECT_EQ(window->contentView()->geometry(), QRect(0, chrome, window->width(), window->height() - chrome));
}

// Pop-up items are picked by their tags (an item without one has its index);
// a search field's menu items check; a date picker tells only the user's
// changes.
TEST(Controls, TaggedItemsSearchMenusAndDatePickers)
{
    QString error;
    auto loaded = loadInterface(kFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();

    auto *popup = loaded->object<PopUpButton>(QStringLiteral("popup"));
    EXPECT_EQ(popup->selectedTag(), 7);
    struct Case {
        int tag;
        bool found;
        QString shown;
        int selectedTag;
    };
    const Case cases[] = {
        {5, true, QStringLiteral("a"), 5},
        {2, true, QStringLiteral("c"), 2},  // beyond the tags: its index
        {1, false, QStringLiteral("c"), 2}, // index 1 has tag 7: no item has 1
        {7, true, QStringLiteral("b"), 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(popup->selectItemWithTag(c.tag), c.found) << c.tag;
        EXPECT_EQ(popup->text(), c.shown) << c.tag;
        EXPECT_EQ(popup->selectedTag(), c.selectedTag) << c.tag;
    }
    popup->setItemTitles({});
    EXPECT_EQ(popup->selectedTag(), -1);

    auto *filter = loaded->object<SearchField>(QStringLiteral("filter"));
    auto *modes = loaded->object<Menu>(QStringLiteral("modes"));
    ASSERT_EQ(filter->searchMenu(), modes);
    auto *all = loaded->object<MenuItem>(QStringLiteral("all"));
    EXPECT_EQ(all->tag(), 1);
    ASSERT_TRUE(all->isCheckable());
    all->setChecked(true);
    filter->uncheckSearchMenuItems();
    EXPECT_FALSE(all->isChecked());
    // The menu opens from a magnifier, our artwork's, at the field's icon size.
    ASSERT_TRUE(filter->searchMenuButton());
    const QImage magnifier = namedImage(QStringLiteral("search16")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(filter->searchMenuButton()->icon().pixmap(16, 16).toImage().convertToFormat(
                  QImage::Format_ARGB32_Premultiplied),
              magnifier);

    auto *when = loaded->object<DatePicker>(QStringLiteral("when"));
    EXPECT_FALSE(when->isEnabled());
    when->setEnabled(true);
    int actions = 0;
    QObject::connect(when, &DatePicker::action, [&actions] { ++actions; });
    const QDateTime set(QDate(2020, 2, 3), QTime(4, 5));
    when->setDateValue(set);
    EXPECT_EQ(when->dateValue(), set);
    EXPECT_EQ(actions, 0);
    when->setFocus();
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(when, &up);
    EXPECT_EQ(actions, 1);
    EXPECT_NE(when->dateValue(), set);
}

// A click turns a box on from off or mixed and off from on, and sends the
// action once; states set in code send nothing; "checked" binds to a default.
TEST(Controls, CheckboxClicksSendTheActionAndBoundBoxesFollowTheDefaults)
{
    platform::UserDefaults::standard().setObject(true, QStringLiteral("testCheckboxFollower"));
    const QByteArray file = R"({"interface": 1, "objects": [
      {"class": "Checkbox", "name": "box", "settings": {"state": -1},
       "actions": [{"signal": "action", "target": "follower", "action": "toggle"}]},
      {"class": "Checkbox", "name": "follower", "bindings": {"checked": "testCheckboxFollower"}},
      {"class": "Checkbox", "name": "plain"}
    ]})";
    QString error;
    auto loaded = loadInterface(file, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *box = loaded->object<Checkbox>(QStringLiteral("box"));
    auto *follower = loaded->object<Checkbox>(QStringLiteral("follower"));
    auto *plain = loaded->object<Checkbox>(QStringLiteral("plain"));
    EXPECT_EQ(plain->title(), QString());
    EXPECT_EQ(plain->state(), Checkbox::OffState);
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_EQ(follower->state(), Checkbox::OnState); // from the user default

    const auto followerDefault = [] {
        return platform::UserDefaults::standard().objectForKey(QStringLiteral("testCheckboxFollower"));
    };
    const struct {
        int before;
        int after;
        bool followerAfter;
    } clicks[] = {{Checkbox::MixedState, Checkbox::OnState, false},
                  {Checkbox::OnState, Checkbox::OffState, true},
                  {Checkbox::OffState, Checkbox::OnState, false}};
    for (const auto &c : clicks) {
        ASSERT_EQ(box->state(), c.before);
        box->click();
        EXPECT_EQ(box->state(), c.after);
        EXPECT_EQ(follower->isChecked(), c.followerAfter) << "one action per click";
        EXPECT_EQ(followerDefault(), QVariant(c.followerAfter));
    }

    int stateChanges = 0;
    QObject::connect(box, &Checkbox::stateValueChanged, [&] { ++stateChanges; });
    box->setState(Checkbox::MixedState);
    box->setState(7); // any value above 0 is on
    EXPECT_EQ(box->state(), Checkbox::OnState);
    EXPECT_EQ(stateChanges, 2);
    EXPECT_FALSE(follower->isChecked()) << "states set in code send no action";

    box->setControlEnabled(false);
    box->click();
    EXPECT_EQ(box->state(), Checkbox::OnState);
}

TEST(Controls, ItemActionsAreSetAndClearedByTheirOwner)
{
    MenuItem item;
    int runs = 0;
    item.setAction([&] { ++runs; });
    item.trigger();
    EXPECT_EQ(runs, 1);
    item.clearAction();
    item.trigger();
    EXPECT_EQ(runs, 1);
    item.setAction([&] { ++runs; });
    item.turnOff();
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(item.hasAction());
    item.trigger();
    EXPECT_EQ(runs, 1);
}

// A step of an item's enabled state: what is done to the item, whether it
// then shows enabled, and its own setting.
struct EnabledStep {
    const char *step;
    std::function<void()> apply;
    bool shown;
    bool setting;
};

// A toolbar button shows enabled only while its item is enabled and has an
// action: one whose action was cleared (Reload while the large view is open)
// must not look clickable. Its own setting survives the action coming and
// going; a view item (the filter field) has no action and stays usable.
TEST(Controls, ToolbarItemsWithoutAnActionShowDisabled)
{
    QString error;
    auto loaded = loadInterface(kFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    auto *tools = loaded->object<Toolbar>(QStringLiteral("tools"));
    auto *trash = loaded->object<ToolbarItem>(QStringLiteral("trash"));
    ASSERT_TRUE(window && tools && trash);
    window->show();
    QWidget *button = tools->widgetForAction(trash);
    ASSERT_TRUE(button);
    QWidget *filter = tools->widgetForAction(tools->itemWithIdentifier(QStringLiteral("Filter")));
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->isEnabled()) << "a view item needs no action";

    int runs = 0;
    const std::function<void()> action = [&runs] { ++runs; };
    const EnabledStep steps[] = {
        {"loaded without an action", [] {}, false, true},
        {"action set", [&] { trash->setAction(action); }, true, true},
        {"disabled", [&] { trash->setEnabled(false); }, false, false},
        {"action cleared", [&] { trash->clearAction(); }, false, false},
        {"action set while disabled", [&] { trash->setAction(action); }, false, false},
        {"enabled", [&] { trash->setEnabled(true); }, true, true},
        {"action cleared while enabled", [&] { static_cast<ItemAction *>(trash)->clearAction(); }, false, true},
        {"action set again", [&] { trash->setAction(action); }, true, true},
        {"disabled through QAction", [&] { static_cast<QAction *>(trash)->setEnabled(false); }, false, false},
        {"action cleared and set", [&] { trash->clearAction(); trash->setAction(action); }, false, false},
        {"enabled through QAction", [&] { static_cast<QAction *>(trash)->setEnabled(true); }, true, true},
        {"enabled through QAction without an action",
         [&] {
             trash->clearAction();
             static_cast<QAction *>(trash)->setEnabled(true);
         },
         false, true},
        {"turned off, then given an action", [&] { trash->turnOff(); trash->setAction(action); }, false, false},
    };
    for (const auto &s : steps) {
        s.apply();
        EXPECT_EQ(trash->isEnabled(), s.shown) << s.step;
        EXPECT_EQ(button->isEnabled(), s.shown) << s.step;
        EXPECT_EQ(trash->isItemEnabled(), s.setting) << s.step;
        const int before = runs;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(runs, before + (s.shown ? 1 : 0)) << s.step;
    }
    EXPECT_TRUE(filter->isEnabled());
}

// A toolbar item given a menu after its button was made (as the Download
// item gets its pop-up once the window is loaded): a click on the button does
// the item's own action, and a press on its arrow opens the menu at once, not
// only after press and hold.
TEST(Controls, AToolbarItemWithAMenuActsOnAClickAndOpensItsMenuFromTheArrow)
{
    QString error;
    auto loaded = loadInterface(kFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    auto *tools = loaded->object<Toolbar>(QStringLiteral("tools"));
    auto *trash = loaded->object<ToolbarItem>(QStringLiteral("trash"));
    auto *modes = loaded->object<Menu>(QStringLiteral("modes"));
    ASSERT_TRUE(window && tools && trash && modes);
    window->show();
    ASSERT_TRUE(tools->widgetForAction(trash));
    trash->setMenu(modes);
    int runs = 0;
    trash->setAction([&runs] { ++runs; });
    auto *button = qobject_cast<QToolButton *>(tools->widgetForAction(trash));
    ASSERT_TRUE(button);
    ASSERT_TRUE(testsupport::waitFor([&] { return button->isVisible() && button->width() > 20; }, 5000));

    // The main part of the button: the action, no menu.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(modes->isVisible());

    // The arrow: the menu opens while the press is handled (it runs its own
    // loop), so it is seen open from inside that loop.
    QStyleOptionToolButton option;
    option.initFrom(button);
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.rect = button->rect();
    const QRect arrow = button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button);
    bool openDuringPress = false;
    QTimer::singleShot(0, modes, [&] {
        openDuringPress = modes->isVisible();
        modes->close();
    });
    QTest::mousePress(button, Qt::LeftButton, {}, arrow.isValid() ? arrow.center() : QPoint(button->width() - 4, button->height() / 2));
    EXPECT_TRUE(openDuringPress) << "the arrow opens the menu only after press and hold";
    QTest::mouseRelease(button, Qt::LeftButton);
    testsupport::spin(50);
    modes->close();
    EXPECT_EQ(runs, 1) << "the arrow does not do the action";
}

// A menu item looks disabled while it has no action, as a toolbar button
// does: Previous Page with its action cleared must not look usable. An
// action given in the file on "triggered" is the item's action, so such an
// item shows enabled and runs it; its owner can clear it like any other.
TEST(Controls, MenuItemsWithoutAnActionShowDisabled)
{
    QString error;
    auto loaded = loadInterface(R"({
      "interface": 1,
      "objects": [
        {"class": "TextField", "name": "field", "settings": {"stringValue": "typed"}},
        {"class": "Menu", "name": "menu", "children": [
          {"class": "MenuItem", "name": "plain", "settings": {"title": "Previous Page"}},
          {"class": "MenuItem", "name": "wired", "settings": {"title": "Clear"},
           "actions": [{"signal": "triggered", "target": "field", "action": "clear"}]},
          {"class": "MenuItem", "name": "off", "settings": {"title": "Off", "enabled": false},
           "actions": [{"signal": "triggered", "target": "field", "action": "clear"}]}
        ]}
      ]
    })", nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *menu = loaded->object<Menu>(QStringLiteral("menu"));
    auto *plain = loaded->object<MenuItem>(QStringLiteral("plain"));
    auto *wired = loaded->object<MenuItem>(QStringLiteral("wired"));
    auto *off = loaded->object<MenuItem>(QStringLiteral("off"));
    auto *field = loaded->object<TextField>(QStringLiteral("field"));
    ASSERT_TRUE(menu && plain && wired && off && field);
    EXPECT_TRUE(wired->hasAction());
    EXPECT_TRUE(wired->isEnabled());
    EXPECT_FALSE(off->isEnabled());

    int runs = 0;
    const std::function<void()> action = [&runs] { ++runs; };
    const EnabledStep steps[] = {
        {"loaded without an action", [] {}, false, true},
        {"action set", [&] { plain->setAction(action); }, true, true},
        {"action cleared", [&] { plain->clearAction(); }, false, true},
        {"action set again", [&] { plain->setAction(action); }, true, true},
        {"disabled", [&] { plain->setEnabled(false); }, false, false},
        {"enabled through QAction", [&] { static_cast<QAction *>(plain)->setEnabled(true); }, true, true},
        {"turned off", [&] { plain->turnOff(); }, false, false},
        {"given an action while off", [&] { plain->setAction(action); }, false, false},
        {"enabled", [&] { plain->setItemEnabled(true); }, true, true},
    };
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(testsupport::waitFor([&] { return menu->isVisible(); }));
    for (const auto &s : steps) {
        s.apply();
        EXPECT_EQ(plain->isEnabled(), s.shown) << s.step;
        EXPECT_EQ(plain->isItemEnabled(), s.setting) << s.step;
        // The menu draws the item from its enabled state and takes a click
        // only when it shows enabled.
        menu->popup(QPoint(0, 0));
        const int before = runs;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(plain).center());
        EXPECT_EQ(runs, before + (s.shown ? 1 : 0)) << s.step;
    }

    wired->trigger();
    EXPECT_TRUE(field->stringValue().isEmpty()) << "the file's action ran";
    field->setStringValue(QStringLiteral("typed"));
    wired->clearAction();
    EXPECT_FALSE(wired->isEnabled());
    wired->trigger();
    EXPECT_EQ(field->stringValue(), QStringLiteral("typed"));
    off->setEnabled(true);
    EXPECT_TRUE(off->isEnabled()) << "enabled in code, the file's action shows it usable";
}

// Interface files give font sizes in pixels: a field of size 11 draws its
// text 11 pixels high whatever the screen's dots per inch, and the font form
// of the keyed coder reads and writes pixels too.
TEST(Controls, FontSizesOfInterfaceFilesArePixels)
{
    QString error;
    auto loaded = loadInterface(R"({
      "interface": 1,
      "objects": [
        {"class": "View", "name": "view", "settings": {"frame": [0, 0, 300, 120]}, "children": [
          {"class": "TextField", "name": "small", "settings": {"frame": [0, 0, 200, 20], "fontSize": 11, "stringValue": "Taken:"}},
          {"class": "TextField", "name": "medium", "settings": {"frame": [0, 30, 200, 20], "fontSize": 13}},
          {"class": "TextField", "name": "large", "settings": {"frame": [0, 60, 200, 40], "fontSize": 28}},
          {"class": "TextField", "name": "plain", "settings": {"frame": [0, 100, 200, 20]}}
        ]}
      ]
    })", nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    for (const auto &[name, pixels] : {std::pair{"small", 11}, {"medium", 13}, {"large", 28}}) {
        SCOPED_TRACE(name);
        auto *field = loaded->object<TextField>(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        EXPECT_EQ(QFontInfo(field->font()).pixelSize(), pixels);
        EXPECT_EQ(field->fontSize(), pixels) << "encoded as the file gave it";
    }
    EXPECT_EQ(loaded->object<TextField>(QStringLiteral("plain"))->font(), QFont()) << "no size: the system font";

    const int dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    QFont inPoints(QStringLiteral("Sans"));
    inPoints.setPointSize(9);
    const struct {
        const char *name;
        QByteArray json;   // decoded
        int pixels;        // its pixel size
        QFont encoded;     // encoded
        double written;    // the size written
    } cases[] = {
        {"whole pixels", R"(["Sans", 11, 400, false])", 11, QFont(), 0},
        {"a fraction rounds", R"(["Sans", 10.6, 400, false])", 11, QFont(), 0},
        {"below one pixel", R"(["Sans", 0.2, 400, false])", 1, QFont(), 0},
        {"a font in points writes its pixels", {}, 0, inPoints, std::round(9.0 * dpi / 72)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.json.isEmpty()) {
            const QFont font = keyedValueFromJson(KeyType::Font, QJsonDocument::fromJson("[" + c.json + "]").array().at(0), {})
                                   .value<QFont>();
            EXPECT_EQ(font.pixelSize(), c.pixels);
            EXPECT_EQ(QFontInfo(font).pixelSize(), c.pixels);
        } else {
            EXPECT_EQ(keyedValueToJson(KeyType::Font, QVariant::fromValue(c.encoded), {}).toArray().at(1).toDouble(),
                      c.written);
        }
    }
}

TEST(Controls, NamedImagesComeFromTheProgramOrTheThemeWithBundledFallbacks)
{
    EXPECT_FALSE(namedImage(QStringLiteral("star")).isNull());
    EXPECT_FALSE(namedImage(QStringLiteral("NSUserGroup")).isNull());
    EXPECT_EQ(themeIconNameForSystemImage(QStringLiteral("NSUserGroup")), QStringLiteral("system-users"));
    EXPECT_TRUE(namedImage(QStringLiteral("no such image")).isNull());

    // Names may carry the extension of the file the image was drawn as.
    const QImage star = namedImage(QStringLiteral("star"));
    const struct {
        const char *name;
        bool found;
    } names[] = {{"star.tiff", true}, {"star.tif", true}, {"star.pdf", true}, {"star.png", true},
                 {"star.TIFF", true}, {"star.jpeg", false}, {"star.tiff.png", false}, {".png", false}};
    for (const auto &n : names) {
        const QImage image = namedImage(QString::fromLatin1(n.name));
        EXPECT_EQ(image.isNull(), !n.found) << n.name;
        if (n.found) {
            EXPECT_EQ(image, star) << n.name;
        }
    }
}

// Every image name the interface files give, read from the files.
QStringList imageNamesOfInterfaceFiles()
{
    QStringList names;
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
        if (value.isArray()) {
            for (const QJsonValue &element : value.toArray())
                walk(element);
            return;
        }
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("imageName") && !it.value().toString().isEmpty())
                names.append(it.value().toString());
            else
                walk(it.value());
        }
    };
    const QFileInfoList files = QDir(QStringLiteral(":/interfaces")).entryInfoList({QStringLiteral("*.json")});
    for (const QFileInfo &file : files) {
        QFile in(file.filePath());
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.filePath().toStdString();
        walk(QJsonDocument::fromJson(in.readAll()).object());
    }
    EXPECT_GT(files.size(), 10);
    names.removeDuplicates();
    return names;
}

// No icon theme at all, nor a fallback one, while it lives.
class WithoutIconTheme {
public:
    WithoutIconTheme()
        : m_searchPaths(QIcon::themeSearchPaths())
        , m_fallbackPaths(QIcon::fallbackSearchPaths())
        , m_theme(QIcon::themeName())
        , m_fallbackTheme(QIcon::fallbackThemeName())
    {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("glimmora-test-no-such-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("glimmora-test-no-such-theme"));
    }
    ~WithoutIconTheme()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setFallbackSearchPaths(m_fallbackPaths);
        QIcon::setThemeName(m_theme);
        QIcon::setFallbackThemeName(m_fallbackTheme);
    }

private:
    QStringList m_searchPaths;
    QStringList m_fallbackPaths;
    QString m_theme;
    QString m_fallbackTheme;
};

// A desktop without an icon theme (or with one that lacks the names) still
// shows every picture the windows name: the toolbar's search, reload,
// download and desktop picture items, and every system image the program
// maps to a theme's icon.
QStringList *gQtMessages = nullptr;

TEST(Controls, EveryImageNameOfTheWindowsHasArtworkWithoutAnIconTheme)
{
    WithoutIconTheme noTheme;
    const QStringList interfaceNames = imageNamesOfInterfaceFiles();
    for (const char *name : {"search", "NSRefreshTemplate", "download", "downloadTo", "desktopPicture"})
        EXPECT_TRUE(interfaceNames.contains(QString::fromLatin1(name))) << name;
    // Read without a word from Qt, those without a drawing of twice the size
    // (most of them) too, and ahead on a worker as well.
    QStringList messages;
    gQtMessages = &messages;
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (gQtMessages)
            gQtMessages->append(text);
    });
    std::thread ahead([] { readProgramImages({QStringLiteral("pinGold"), QStringLiteral("no such picture")}); });
    ahead.join();
    for (const QString &name : interfaceNames + systemImageNames()) {
        EXPECT_FALSE(namedImage(name).isNull()) << name.toStdString();
        EXPECT_FALSE(namedIcon(name).isNull()) << name.toStdString();
    }
    EXPECT_FALSE(namedImage(QStringLiteral("pinGold")).isNull());
    qInstallMessageHandler(before);
    gQtMessages = nullptr;
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // The toolkit's fixed toolbar items.
    for (const char *name : {"ToolbarItemColors", "ToolbarItemFonts"})
        EXPECT_FALSE(namedImage(QString::fromLatin1(name)).isNull()) << name;

    // Drawings made at twice the size serve screens of twice the density.
    const QIcon download = namedIcon(QStringLiteral("download"));
    EXPECT_TRUE(download.availableSizes().contains(QSize(32, 32)));
    EXPECT_TRUE(download.availableSizes().contains(QSize(64, 64)));
    EXPECT_EQ(namedIcon(QStringLiteral("star")).availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_TRUE(namedIcon(QStringLiteral("no such image")).isNull());
}

} // namespace
