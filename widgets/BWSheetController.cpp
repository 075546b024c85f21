/*
 * Shows one window as a sheet on another, closes it again if the delegate agrees, and gives
 * windows a bottom border through marker views. registerSheetControllerClasses hands the shared
 * registry a factory for each class; the sheet controller's entry also carries the settings that
 * reach its window setters. The sheet must be set before awakeFromNib runs, since that is where it
 * is made transparent and its hiding is queued. Windows and delegate are held by QPointer, so a
 * destroyed one reads as null and is passed over.
 */
#include "widgets/BWSheetController.h"

#include "platform/ui/Deferred.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"

using namespace platform::ui;

BWSheetController::BWSheetController(QObject *parent)
    : QObject(parent)
{
}

void BWSheetController::awakeFromNib()
{
    if (!m_sheet)
        return;
    // Hidden until openSheet, also when the file shows the window at once.
    m_sheet->setWindowOpacity(0);
    QPointer<Window> sheet = m_sheet;
    performOnNextPass(this, [sheet] {
        // openSheet may have run before this pass; a window already showing as a sheet must stay
        // visible.
        if (sheet && !isSheet(sheet))
            sheet->hide();
    });
}

void BWSheetController::openSheet(QObject *)
{
    if (!m_sheet || !m_parentWindow)
        return;
    // awakeFromNib left the opacity at 0, so without this the sheet would open invisible.
    m_sheet->setWindowOpacity(1);
    beginSheet(m_sheet, m_parentWindow, nullptr);
}

void BWSheetController::closeSheet(QObject *)
{
    if (!m_sheet)
        return;
    // The window may be closed without ever having been opened as a sheet; then it is only hidden.
    if (isSheet(m_sheet))
        endSheet(m_sheet, 0);
    m_sheet->hide();
}

void BWSheetController::messageDelegateAndCloseSheet(QObject *sender)
{
    if (auto *delegate = dynamic_cast<BWSheetControllerDelegate *>(m_delegate.data())) {
        // Only a delegate that responds and answers false keeps the sheet open.
        if (delegate->respondsToShouldCloseSheet() && !delegate->shouldCloseSheet(sender))
            return;
    }
    closeSheet(sender);
}

void BWSheetController::registerKeyedClass()
{
    using C = BWSheetController;
    KeyedClass c;
    c.name = QStringLiteral("BWSheetController");
    c.metaObject = &C::staticMetaObject;
    c.create = [] { return new C; };
    // The windows themselves stand for the window controllers the keys once held.
    c.settings = {
        {QStringLiteral("BWSCSheet"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<C *>(o)->setSheet(qobject_cast<Window *>(v.value<QObject *>())); },
         [](const QObject *o) { return QVariant::fromValue<QObject *>(static_cast<const C *>(o)->sheet()); },
         QVariant::fromValue<QObject *>(nullptr)},
        {QStringLiteral("BWSCParentWindow"), KeyType::Object,
         [](QObject *o, const QVariant &v) {
             // An object that is not a Window becomes null here, and openSheet then does nothing.
             static_cast<C *>(o)->setParentWindow(qobject_cast<Window *>(v.value<QObject *>()));
         },
         [](const QObject *o) { return QVariant::fromValue<QObject *>(static_cast<const C *>(o)->parentWindow()); },
         QVariant::fromValue<QObject *>(nullptr)},
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- bottom bars ---------------------------------------------------------------------------------

BWAddBottomBar::BWAddBottomBar(QWidget *parent)
    : View(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BWAddBottomBar::awakeFromNib()
{
    // Without a parent, window() is the bar itself, so the cast gives null and no border is set.
    if (auto *host = qobject_cast<Window *>(window()))
        host->setBottomBorderThickness(thickness());
}

BWRemoveBottomBar::BWRemoveBottomBar(QWidget *parent)
    : View(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

template <typename Bar>
void registerBar(const char *name)
{
    KeyedClass c;
    c.name = QString::fromLatin1(name);
    c.baseName = QStringLiteral("View");
    c.metaObject = &Bar::staticMetaObject;
    c.create = [] { return new Bar; };
    ClassRegistry::shared().registerClass(std::move(c));
}

} // namespace

void registerSheetControllerClasses()
{
    BWSheetController::registerKeyedClass();
    registerBar<BWAddRegularBottomBar>("BWAddRegularBottomBar");
    registerBar<BWAddSmallBottomBar>("BWAddSmallBottomBar");
    registerBar<BWAddMiniBottomBar>("BWAddMiniBottomBar");
    registerBar<BWAddSheetBottomBar>("BWAddSheetBottomBar");
    registerBar<BWRemoveBottomBar>("BWRemoveBottomBar");
}
