// Menus built when they open, whose items carry their represented object.
#include "platform/ui/Menus.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(Menus, ItemsAreMadeAnewOnEachOpeningAndCarryTheirObject)
{
    QMenu menu;
    int builds = 0;
    QVariant chosen;
    buildMenuOnOpening(&menu, [&](QMenu *m) {
        ++builds;
        for (int row : {4, 7})
            addMenuItem(m, QStringLiteral("Row %1").arg(row), row, [&chosen](QAction *item) {
                chosen = representedObject(item);
            });
        addMenuItem(m, QStringLiteral("Inert"), QVariant(), {});
    });
    EXPECT_TRUE(menu.actions().isEmpty()); // nothing before it opens
    for (int opening = 1; opening <= 2; ++opening) {
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(testsupport::waitFor([&] { return menu.isVisible(); }));
        EXPECT_EQ(builds, opening);
        EXPECT_EQ(menu.actions().size(), 3);
        menu.hide();
    }
    menu.actions().at(1)->trigger();
    EXPECT_EQ(chosen, QVariant(7));
    menu.actions().at(2)->trigger(); // no action: nothing happens
    EXPECT_EQ(chosen, QVariant(7));
}
