// Menus built when they open, whose items carry their represented object.
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PlainText.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSet>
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

// A title of outside words is shown as written: an "&" in it marks no letter
// (Qt would take "Tom & Jerry" for "Tom  Jerry" chosen by Alt+Space), in a
// menu built when it opens, in a pop-up button's menu, and once the menus of
// the bar have given each item its access letter.
TEST(Menus, AnAmpersandInATitleIsShownAsWritten)
{
    const QStringList titles = {QStringLiteral("Tom & Jerry"), QStringLiteral("R&D && more"), QStringLiteral("&"),
                                QStringLiteral("ends with &"), QStringLiteral("Plain")};
    QMenu menu;
    for (const QString &title : titles)
        addMenuItem(&menu, title, title, {});
    ASSERT_EQ(menu.actions().size(), titles.size());
    for (const QAction *item : menu.actions()) {
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
        EXPECT_EQ(writtenMenuText(item->text()), representedObject(item).toString());
    }

    PopUpButton popUp;
    QVariantList items;
    for (const QString &title : titles)
        items.append(title);
    popUp.setItemTitles(items);
    ASSERT_TRUE(popUp.menu());
    ASSERT_EQ(popUp.menu()->actions().size(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        const QString text = popUp.menu()->actions().at(i)->text();
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        EXPECT_EQ(writtenMenuText(text), titles.at(i));
    }

    // In a menu of the bar each item gets a letter of its own title, and its
    // title still reads as written.
    Menu bar;
    for (const QString &title : titles)
        addMenuItem(&bar, title, title, {});
    Q_EMIT bar.aboutToShow();
    QSet<QChar> letters;
    for (const QAction *item : bar.actions()) {
        const QString title = representedObject(item).toString();
        EXPECT_EQ(writtenMenuText(item->text()), title);
        const QChar letter = accessLetterOf(item->text());
        if (title == QLatin1String("&"))
            continue; // no letter to give
        ASSERT_FALSE(letter.isNull()) << item->text().toStdString();
        EXPECT_TRUE(title.contains(letter, Qt::CaseInsensitive)) << item->text().toStdString();
        EXPECT_FALSE(letters.contains(letter)) << item->text().toStdString();
        letters.insert(letter);
    }
}
