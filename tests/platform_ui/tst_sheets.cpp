// Sheets: window-modal dialogs with handler codes 1, 0 and -1.
#include "platform/ui/Sheets.h"
#include "platform/foundation/Localized.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

using namespace platform::ui;

namespace {
// Drives sheets through clicks, keys and direct calls, and checks which code reaches the handler,
// how often, and when the handler is let go. Alerts are built from texts and delete themselves,
// while dialogs passed to beginSheet stay with the test and can be begun again once ended. The
// handlers append to local lists or hold a shared pointer, so a second call or a handler kept too
// long shows in the list or the use count. The last test follows menu bar shortcuts into a blocked
// window's sheet. The lookup here matches a button's exact text and gives null when none fits.
QPushButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}
} // namespace

TEST(Sheets, AlertButtonsGiveTheirCodesOnceAndReleaseTheContext)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    struct Case {
        QString clicked;
        int code;
    };
    // The code follows the button's place in the texts: the default button gives 1, the alternate
    // 0 and the other -1.
    for (const Case &c : {Case{"Remove", 1}, Case{"Remove, don't ask again", 0}, Case{"Cancel", -1}}) {
        SCOPED_TRACE(c.clicked.toStdString());
        // The count tells who still holds the handler: 1 here for the local pointer, 2 while the
        // alert keeps its copy of the lambda, and 1 again after the click, even before the alert
        // itself is deleted.
        auto context = std::make_shared<int>(0);
        QList<int> codes;
        QPointer<QMessageBox> box = beginAlertSheet(
            {"Remove the photos?", "They leave the set.", "Remove", "Remove, don't ask again", "Cancel"}, &window,
            [&codes, context](int code) { codes.append(code); });
        ASSERT_TRUE(box);
        EXPECT_TRUE(isSheet(box));
        EXPECT_EQ(sheetParentWindow(box), &window);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(context.use_count(), 2); // held by the handler
        buttonTitled(box, c.clicked)->click();
        EXPECT_EQ(codes, QList<int>{c.code});
        EXPECT_EQ(context.use_count(), 1); // released with the handler
        EXPECT_FALSE(isSheet(box));
        EXPECT_TRUE(testsupport::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return box.isNull(); // the alert deletes itself
        }));
    }
}

// Return presses the default button; Escape the alert's way out: the button
// the alert names, else its Cancel button wherever it sits, else its only
// button. Without one Escape leaves the alert up.
TEST(Sheets, AlertKeysPressTheDefaultButtonAndTheWayOut)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    const QString cancel = platform::localized("cancel");
    struct Case {
        const char *name;
        AlertTexts texts;
        std::optional<int> escape; // the code Escape gives; none: the alert stays
    };
    // The optional last number in the texts is the code of the button Escape should press. In the
    // "Quit?" case no button is titled Cancel and there are two to choose from, so only the 0
    // makes Escape give the alternate's code.
    const Case cases[] = {
        {"Cancel as the other button", {"Remove?", "", "Remove", "Remove, don't ask again", cancel}, -1},
        {"Cancel as the alternate button", {"Location off", "", "Open Settings", cancel, ""}, 0},
        {"the only button", {"Reloading", "", "OK", "", ""}, 1},
        {"named: the alternate", {"Quit?", "", "Quit", "Continue Downloading", "", 0}, 0},
        {"named: the default", {"Many movies", "", "Review", "Continue", "", 1}, 1},
        {"no way out", {"Remove?", "", "Remove", "Remove, don't ask again", ""}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each key gets a fresh alert, because a key that presses a button ends the one it was
        // sent to.
        for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
            QList<int> codes;
            QPointer<QMessageBox> box =
                beginAlertSheet(c.texts, &window, [&codes](int code) { codes.append(code); });
            ASSERT_TRUE(box);
            QTest::keyClick(box, Qt::Key(key));
            if (key == Qt::Key_Return)
                EXPECT_EQ(codes, QList<int>{1});
            else
                EXPECT_EQ(codes, c.escape ? QList<int>{*c.escape} : QList<int>());
            // The alert is still a sheet exactly when no code has arrived, which happens here only
            // for Escape in the case with no way out.
            EXPECT_EQ(isSheet(box), codes.isEmpty());
            // An alert that Escape left up is ended here, so that it doesn't block the window for
            // the next round. It must happen while the list is in scope, as the handler holds a
            // reference to it and ending with 1 may still call it.
            if (box && isSheet(box))
                endSheet(box, 1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

TEST(Sheets, DialogsReportAcceptAndRejectAndASheetGoneUnendedDropsItsHandler)
{
    QWidget window;
    window.show();
    for (bool accept : {true, false}) {
        auto *dialog = new QDialog;
        QList<int> codes;
        ASSERT_TRUE(beginSheet(dialog, &window, [&codes](int code) { codes.append(code); }));
        // A refused begin must leave the first handler in place: the code checked below still
        // arrives in the list, not in this empty lambda.
        EXPECT_FALSE(beginSheet(dialog, &window, [](int) {})); // already a sheet
        EXPECT_EQ(dialog->parentWidget(), &window);
        accept ? dialog->accept() : dialog->reject();
        EXPECT_EQ(codes, QList<int>{accept ? 1 : 0});
        endSheet(dialog, 1); // ended already: nothing
        EXPECT_EQ(codes.size(), 1);
        delete dialog;
    }
    auto context = std::make_shared<int>(0);
    bool called = false;
    auto *sheet = new QWidget;
    // The lambda's copy of the context is the only other owner. When the sheet is deleted without
    // endSheet, the count has to fall back to 1 although the handler was never called.
    beginSheet(sheet, &window, [context, &called](int) { called = true; });
    delete sheet;
    EXPECT_FALSE(called);
    EXPECT_EQ(context.use_count(), 1);
}

TEST(Sheets, AHandlerMayBeginTheSameDialogAgain)
{
    // Each sheet of a reused dialog ends once, with its own code.
    QWidget window;
    window.show();
    // Beginning the sheet makes the window this dialog's parent. Declared after the window, the
    // dialog is destroyed first, so the window never tries to delete an object on the stack.
    QDialog dialog;
    QList<int> codes;
    // The handler captures itself by reference so that it can pass itself on. The ended sheet has
    // to be cleared before its handler runs, or beginSheet would refuse the dialog as already a
    // sheet. Codes 1 and 0 leave the list at sizes 1 and 2, so each begins another sheet; the
    // third code makes the size 3 and stops the chain.
    std::function<void(int)> handler = [&](int code) {
        codes.append(code);
        if (codes.size() < 3) {
            ASSERT_TRUE(beginSheet(&dialog, &window, handler)); // ask again
        }
    };
    ASSERT_TRUE(beginSheet(&dialog, &window, handler));
    dialog.accept();
    EXPECT_EQ(codes, (QList<int>{1}));
    EXPECT_TRUE(isSheet(&dialog));
    dialog.reject();
    EXPECT_EQ(codes, (QList<int>{1, 0}));
    EXPECT_TRUE(isSheet(&dialog)) << "the third sheet is open";
    dialog.accept();
    EXPECT_EQ(codes, (QList<int>{1, 0, 1}));
    EXPECT_FALSE(isSheet(&dialog));
}

// A sheet blocks its window, the menu bar with it: the application shortcuts
// of that menu bar (Ctrl+Q) are heard in the sheet while it is up, by the
// key typed in its focus widget, and only then. A window shortcut is not. So
// in a window-modal dialog opened without beginSheet, once marked.
TEST(Sheets, TheApplicationShortcutsOfTheWindowAreHeardInTheSheet)
{
    QWidget window;
    window.resize(400, 300);
    auto *bar = new QMenuBar(&window);
    QMenu *menu = bar->addMenu(QStringLiteral("Glimmora"));
    QAction *quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Only this action gets the application context. The find action keeps the default window
    // context, which makes it the counterexample below.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    QAction *find = menu->addAction(QStringLiteral("Find"));
    find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    int quits = 0;
    int finds = 0;
    QObject::connect(quit, &QAction::triggered, [&quits] { ++quits; });
    QObject::connect(find, &QAction::triggered, [&finds] { ++finds; });
    window.show();
    QApplication::setActiveWindow(&window);

    auto *dialog = new QDialog;
    auto *field = new QLineEdit(dialog);
    ASSERT_TRUE(beginSheet(dialog, &window, nullptr));
    QApplication::setActiveWindow(dialog);
    field->setFocus();
    // The key is meant for the sheet's focus widget, so the test waits until the field really has
    // the focus.
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::focusWidget() == field; }));
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(finds, 0) << "the window's own shortcut while the sheet blocks it";

    endSheet(dialog, 1);
    // Once the sheet has ended, the action must not stay behind on the dialog. The next key goes
    // to the window and raises the count from 1 to exactly 2.
    EXPECT_FALSE(dialog->actions().contains(quit));
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2) << "from the window again";
    delete dialog;

    QDialog panel(&window);
    panel.setWindowModality(Qt::WindowModal);
    // No beginSheet is involved here, so the dialog has to be marked by this call, made before it
    // opens. Rejecting it takes the action off again.
    hearApplicationShortcuts(&panel);
    panel.open();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(testsupport::waitFor([&] { return QApplication::activeWindow() == &panel; }));
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 3) << "in a window-modal dialog";
    panel.reject();
    EXPECT_FALSE(panel.actions().contains(quit));
}
