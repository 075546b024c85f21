// The standard controls, menus and toolbar of interface files: their keyed
// tables decode and encode the same keys, items carry actions their owner
// sets and clears, and a window places its menu bar and toolbar above its
// content view.
#include "platform/ui/Controls.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
    {"class": "SearchField", "name": "filter", "settings": {"placeholderString": "Filter"}},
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
       {"class": "PopUpButton", "name": "popup", "settings": {"frame": [10, 40, 80, 24], "itemTitles": ["a", "b", "c"], "selectedIndex": 1}},
       {"class": "SegmentedControl", "name": "segments", "settings": {"frame": [100, 40, 80, 24], "labels": ["<", ">"], "trackingMode": 2}},
       {"class": "ImageView", "name": "image", "settings": {"frame": [200, 40, 32, 32], "imageName": "Success"}}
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

TEST(Controls, NamedImagesComeFromTheProgramOrTheThemeWithBundledFallbacks)
{
    EXPECT_FALSE(namedImage(QStringLiteral("star")).isNull());
    EXPECT_FALSE(namedImage(QStringLiteral("NSUserGroup")).isNull());
    EXPECT_EQ(themeIconNameForSystemImage(QStringLiteral("NSUserGroup")), QStringLiteral("system-users"));
    EXPECT_TRUE(namedImage(QStringLiteral("no such image")).isNull());
}

} // namespace
