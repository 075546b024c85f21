// The sheet controller (hidden until opened, the delegate's say before
// closing) and the bottom bars' bands, from a fixture file.
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWSheetController.h"
#include "widgets/WidgetClasses.h"

#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Stands in for a delegate whose answer is optional: with no value it claims not to respond at
// all, so one class covers the yes, the no and the silent case.
class Answering : public QObject, public BWSheetControllerDelegate {
public:
    explicit Answering(std::optional<bool> answer)
        : m_answer(answer)
    {
    }
    bool respondsToShouldCloseSheet() const override { return m_answer.has_value(); }
    bool shouldCloseSheet(QObject *sender) override
    {
        // Keeps each sender in order, so a test can tell both how often the delegate was asked and
        // which object was passed along.
        asked.append(sender);
        return m_answer.value_or(true);
    }
    QList<QObject *> asked;

private:
    std::optional<bool> m_answer;
};

// Loads the windows and the controller afresh for each test or case. The pointers are looked up by
// name in the interface, and the destructor deletes the windows itself.
struct SheetFixture {
    std::unique_ptr<Interface> interface;
    Window *parent = nullptr;
    Window *sheet = nullptr;
    BWSheetController *controller = nullptr;

    SheetFixture()
    {
        // Registration comes before the load, because the file names widget classes such as the
        // sheet controller.
        registerWidgetClasses();
        QFile file(QStringLiteral(FIXTURES "/sheetcontroller.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString error;
        interface = loadInterface(file.readAll(), nullptr, &error);
        EXPECT_TRUE(interface) << error.toStdString();
        parent = interface->object<Window>(QStringLiteral("parent"));
        sheet = interface->object<Window>(QStringLiteral("sheet"));
        controller = interface->object<BWSheetController>(QStringLiteral("controller"));
        parent->show();
    }
    ~SheetFixture()
    {
        // A test may leave the sheet open, as the "answers no" case does, so it is ended before
        // either window is deleted.
        if (sheet && isSheet(sheet))
            endSheet(sheet, 0);
        delete sheet;
        delete parent;
        // The lookup still works here, since members such as interface are destroyed only after
        // the destructor's body has run.
        delete interface->object<Window>(QStringLiteral("plain"));
    }
};

} // namespace

TEST(SheetController, TheSheetStaysHiddenUntilOpenedAndThenBlocksItsParent)
{
    SheetFixture f;
    // Even a sheet the file shows at once goes out on the next pass.
    f.sheet->show();
    testsupport::spin(30);
    EXPECT_FALSE(f.sheet->isVisible());
    EXPECT_FALSE(isSheet(f.sheet));

    // Clicking the file's button, rather than calling openSheet(), also covers the connection
    // between button and controller. Nothing is waited for, so the sheet must be up and fully
    // opaque when click() returns.
    f.interface->object<QPushButton>(QStringLiteral("open"))->click();
    EXPECT_TRUE(isSheet(f.sheet));
    EXPECT_EQ(sheetParentWindow(f.sheet), f.parent);
    EXPECT_TRUE(f.sheet->isVisible());
    EXPECT_DOUBLE_EQ(f.sheet->windowOpacity(), 1.0);
}

TEST(SheetController, TheDelegateDecidesWhetherTheSheetCloses)
{
    struct Case {
        const char *what;
        std::optional<bool> answer;
        bool closes;
    };
    const Case cases[] = {
        {"answers no", false, false},
        {"answers yes", true, true},
        {"does not answer", std::nullopt, true},
    };
    // Each case gets its own fixture, since an earlier case may have closed its sheet or left it
    // open.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SheetFixture f;
        Answering delegate(c.answer);
        f.controller->setDelegateObject(&delegate);
        f.controller->openSheet();
        ASSERT_TRUE(isSheet(f.sheet));
        auto *done = f.interface->object<QPushButton>(QStringLiteral("done"));
        done->click();
        EXPECT_EQ(isSheet(f.sheet), !c.closes);
        EXPECT_EQ(f.sheet->isVisible(), !c.closes);
        // The sender handed on is the clicked button, not the controller, and it is asked exactly
        // once. A delegate that does not respond must never be asked.
        if (c.answer)
            EXPECT_EQ(delegate.asked, QList<QObject *>{done});
        else
            EXPECT_TRUE(delegate.asked.isEmpty());
    }
    // No delegate at all: it closes.
    SheetFixture f;
    f.controller->openSheet();
    f.controller->messageDelegateAndCloseSheet();
    EXPECT_FALSE(isSheet(f.sheet));
}

TEST(SheetController, BottomBarsSetTheirWindowsBand)
{
    SheetFixture f;
    EXPECT_EQ(f.sheet->bottomBorderThickness(), 40);
    EXPECT_EQ(f.parent->bottomBorderThickness(), 34);
    EXPECT_EQ(f.interface->object<Window>(QStringLiteral("plain"))->bottomBorderThickness(), 0);

    struct Bar {
        const char *className;
        double thickness;
    };
    for (const Bar &bar : {Bar{"BWAddSmallBottomBar", 24}, Bar{"BWAddMiniBottomBar", 16}}) {
        Window window;
        // Created by class name through the registry; the cast gives null for an unknown name or a
        // class that is not a bottom bar.
        auto *view = qobject_cast<BWAddBottomBar *>(ClassRegistry::shared().create(QString::fromLatin1(bar.className)));
        ASSERT_TRUE(view);
        window.contentView()->addSubview(view);
        // The bar is already inside its window when it is awakened, so there is a window whose
        // band can be set.
        view->awakeFromNib();
        EXPECT_EQ(window.bottomBorderThickness(), bar.thickness) << bar.className;
    }
}

TEST(SheetControllerKeyed, EncodeThenDecodeGivesTheSameWindows)
{
    SheetFixture f;
    KeyedEncoder encoder;
    ClassRegistry &registry = ClassRegistry::shared();
    encodeKeyedObject(f.controller, registry.chain(registry.classOf(f.controller)), encoder);
    // Comparing the whole list fixes the order as well as the names, and fails if any further key
    // is written.
    EXPECT_EQ(encoder.archive().keys(), (QStringList{"BWSCSheet", "BWSCParentWindow"}));
    BWSheetController copy;
    // The function turns each name stored in the archive back into the fixture's own object, which
    // is why the copy can be compared by pointer.
    decodeKeyedObject(&copy, registry.chain(registry.classOf(&copy)),
                      KeyedDecoder(encoder.archive(), [&](const QString &name) { return f.interface->object(name); }));
    EXPECT_EQ(copy.sheet(), f.sheet);
    EXPECT_EQ(copy.parentWindow(), f.parent);
}
