/*
 * Loads the preferences window from an interface description, fills its controls from the user
 * defaults and writes what is changed in them back. Once loaded, awakeFromNib puts the stored
 * values into the controls, fills the fields beside the sliders, makes the keyboard shortcuts and
 * shows the general pane, in that order. Toolbar clicks and shortcuts alike end in
 * changeViewForToolbarItem, which swaps the pane and fits the window around it. The checked
 * toolbar item and m_currentView together record which pane is shown.
 */
#include "app/PreferencesController.h"

#include "app/ApplicationDefaults.h"
#include "app/SplashScreenController.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceLoader.h"

#include <QKeySequence>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <QStringList>
#include <functional>
#include <utility>

using namespace platform::ui;

namespace {

// Returned by reference so that sharedController can fill the pointer and releaseSharedController
// can clear it.
PreferencesController *&sharedInstance()
{
    static PreferencesController *instance = nullptr;
    return instance;
}

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

} // namespace

PreferencesController *PreferencesController::sharedController()
{
    if (!sharedInstance())
        sharedInstance() = new PreferencesController;
    return sharedInstance();
}

void PreferencesController::releaseSharedController()
{
    delete sharedInstance();
    sharedInstance() = nullptr;
}

PreferencesController::PreferencesController()
{
    registerServiceWindowClasses();
    QString error;
    m_interface = loadNamedInterface(QStringLiteral("preferences"), this, &error);
    // After a failed load the controller still exists, and sharedController keeps returning it
    // without trying again until releaseSharedController is called.
    if (!m_interface) {
        platform::log(QStringLiteral("preferences: %1").arg(error));
        return;
    }
    // What the panes change is written as it changes, as the other
    // settings are, not only when the program quits: the keys the file's
    // controls are bound to, and those written here in their archived form.
    QStringList keys = m_interface->boundKeys();
    keys << QStringLiteral("browserBackgroundColor") << QStringLiteral("borderColor")
         << QStringLiteral("windowedBackgroundColor") << QStringLiteral("fullscreenBackgroundColor")
         << QStringLiteral("standardDescMessage") << QStringLiteral("maximumTransfers");
    app::saveEachChangeOf(defaults(), keys, this);
}

// The window goes here, with the pane inside it, while m_interface still exists: members are
// destroyed only after this body.
PreferencesController::~PreferencesController()
{
    // The panes not shown are the file's top-level views, which go with it.
    delete m_window.data();
}

void PreferencesController::showWindow(const Window *over)
{
    if (!m_window)
        return;
    if (over && !m_window->isVisible()) {
        // Centred on the other window's frame, wholly on its screen.
        const QRect frame = over->frameGeometry();
        QRect target(QPoint(), m_window->frameGeometry().size());
        target.moveCenter(frame.center());
        if (const QScreen *screen = over->screen()) {
            const QRect area = screen->availableGeometry();
            // The upper bound is raised to the area's left edge because std::clamp needs its low
            // bound not above its high one. On an area from 0 to 1919, a window 600 wide may start
            // at 0 to 1320; one 2000 wide would give -80, so it starts at 0.
            target.moveLeft(std::clamp(target.left(), area.left(), std::max(area.left(), area.right() + 1 - target.width())));
            target.moveTop(std::clamp(target.top(), area.top(), std::max(area.top(), area.bottom() + 1 - target.height())));
        }
        m_window->move(target.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PreferencesController::awakeFromNib()
{
    if (!m_window)
        return;
    if (m_toolbar) {
        for (ToolbarItem *item : m_toolbar->items()) {
            item->setCheckable(true);
            // The item may be gone when the action runs; the guarded pointer is then null, which
            // changeViewForToolbarItem ignores.
            QPointer<ToolbarItem> guarded(item);
            item->setAction([this, guarded] { changeViewForToolbarItem(guarded); });
        }
    }
    // Comes before showSliderValues, so that the transfers field first shows the stored number and
    // not the slider's initial one.
    bindArchivedValues();
    showSliderValues();
    takePaneKeys();
    m_currentView = nullptr;
    changeViewForToolbarItem(m_generalToolbarItem);
}

// Letters are handed out in toolbar order, without regard to case. With the labels "General" and
// "Graphs", the first would take Alt+G and the second, its G being taken, Alt+R.
void PreferencesController::takePaneKeys()
{
    if (!m_toolbar)
        return;
    // The shortcuts belong to the window: they work while it is active and are deleted with it.
    const auto onKeys = [this](const QList<QKeySequence> &keys, std::function<void()> action) {
        for (const QKeySequence &key : keys)
            connect(new QShortcut(key, m_window), &QShortcut::activated, this, action);
    };
    onKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
           [this] { showNeighbouringPane(1); });
    // Shift with Tab commonly arrives as Backtab, so both spellings are bound.
    onKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
            QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
           [this] { showNeighbouringPane(-1); });
    QSet<QChar> taken;
    for (ToolbarItem *item : m_toolbar->items()) {
        const QString label = item->label();
        const auto letter = std::find_if(label.begin(), label.end(), [&](QChar c) {
            return c.isLetterOrNumber() && !taken.contains(c.toLower());
        });
        // A label with no free letter or digit gets no Alt key; its pane is still reached by
        // stepping.
        if (letter == label.end())
            continue;
        taken.insert(letter->toLower());
        QPointer<ToolbarItem> guarded(item);
        onKeys({QKeySequence(QStringLiteral("Alt+") + letter->toUpper())}, [this, guarded] { showPaneByKeyboard(guarded); });
    }
}

void PreferencesController::showNeighbouringPane(int step)
{
    if (!m_toolbar)
        return;
    const QList<ToolbarItem *> items = m_toolbar->items();
    if (items.isEmpty())
        return;
    const auto shown = std::find_if(items.begin(), items.end(), [](const ToolbarItem *item) { return item->isChecked(); });
    // With no item checked, stepping counts from the first one.
    const qsizetype at = shown == items.end() ? 0 : shown - items.begin();
    const qsizetype count = items.size();
    // The count is added because the remainder of a negative number is negative in C++. With four
    // items, a step of -1 from item 0 gives (-1 + 4) % 4 = 3, the last one; a step of 1 from item
    // 3 gives 0.
    showPaneByKeyboard(items.at(((at + step) % count + count) % count));
}

// The focus chain is a ring through the whole window, so the search ends on coming back to the
// pane. If no control qualifies, the focus stays where it was.
void PreferencesController::showPaneByKeyboard(ToolbarItem *item)
{
    changeViewForToolbarItem(item);
    if (!m_currentView)
        return;
    // The keyboard goes to the pane's first control that takes it.
    for (QWidget *next = m_currentView->nextInFocusChain(); next && next != m_currentView;
         next = next->nextInFocusChain()) {
        // The chain also holds widgets outside the pane, hence the ancestor test. Visibility is
        // asked relative to the window, so a control still qualifies while the window itself is
        // not shown yet.
        if (m_currentView->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled()
            && next->isVisibleTo(m_window)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Each control gets its stored value before its change signal is connected, so filling it does not
// write the value back.
void PreferencesController::bindArchivedValues()
{
    // Colours are kept as archived data.
    const std::pair<ColorWell *, const char *> wells[] = {
        {m_browserBackgroundWell, "browserBackgroundColor"},
        {m_borderWell, "borderColor"},
        {m_windowedBackgroundWell, "windowedBackgroundColor"},
        {m_fullscreenBackgroundWell, "fullscreenBackgroundColor"},
    };
    for (const auto &[well, name] : wells) {
        if (!well)
            continue;
        const QString key = QString::fromLatin1(name);
        const QVariant color = platform::unarchive(defaults().objectForKey(key).toByteArray());
        // A missing value, or one that holds no valid colour, leaves the well with the colour it
        // already has.
        if (color.canConvert<QColor>() && color.value<QColor>().isValid())
            well->setColor(color.value<QColor>());
        connect(well, &ColorWell::colorChanged, this, [well = well, key] {
            defaults().setObject(platform::archive(QVariant::fromValue(well->color())), key);
        });
    }
    // The description added to uploads, an archived attributed string.
    if (m_descriptionField) {
        const QVariant message = platform::unarchive(defaults().objectForKey(QStringLiteral("standardDescMessage")).toByteArray());
        m_descriptionField->setStringValue(platform::attributedStringText(message));
        QPointer<TextField> field = m_descriptionField;
        connect(field, &TextField::stringValueChanged, this, [field] {
            defaults().setObject(platform::archive(platform::attributedString(field->stringValue())),
                                 QStringLiteral("standardDescMessage"));
        });
    }
    // The number of downloads at once, an unsigned number.
    if (m_maximumTransfersSlider) {
        QPointer<Slider> slider = m_maximumTransfersSlider;
        slider->setDoubleValue(double(defaults().integerForKey(QStringLiteral("maximumTransfers"))));
        connect(slider, &Slider::doubleValueChanged, this, [slider] {
            // A negative value becomes 0 before the conversion, which would otherwise wrap round
            // to a huge unsigned number. A slider at 2.6 is stored as 3.
            defaults().setObject(QVariant::fromValue(quint64(std::llround(std::max(0.0, slider->doubleValue())))),
                                 QStringLiteral("maximumTransfers"));
        });
    }
}

void PreferencesController::showSliderValues()
{
    // The field beside a slider shows its value as it moves: the seconds of a
    // slide show to a tenth, the number of downloads whole, as it is kept.
    const struct {
        Slider *slider;
        TextField *field;
        double step;
    } pairs[] = {
        {m_slideshowSlider, m_slideshowValueField, 0.1},
        {m_maximumTransfersSlider, m_maximumTransfersValueField, 1.0},
    };
    for (const auto &pair : pairs) {
        if (!pair.slider || !pair.field)
            continue;
        QPointer<Slider> slider = pair.slider;
        QPointer<TextField> field = pair.field;
        const double step = pair.step;
        const auto show = [slider, field, step] {
            // Rounds to the nearest multiple of the step: 3.14 with a step of 0.1 is 31.4 steps,
            // rounded to 31 and shown as 3.1. The default six significant digits of
            // QString::number hide the binary remainder of the product.
            if (slider && field)
                field->setStringValue(QString::number(std::round(slider->doubleValue() / step) * step));
        };
        show();
        connect(slider, &Slider::doubleValueChanged, field, show);
        // Taken by the keyboard, an arrow moving it by one step.
        slider->setFocusPolicy(Qt::StrongFocus);
        // The step is in the slider's values, while setSingleStep counts its integer positions.
        // With 1000 positions over a range of 10, a step of 0.1 is 10 positions. It is at least 1,
        // so that an arrow key still moves the slider, and an empty range is skipped to avoid
        // dividing by zero.
        const double range = slider->maxValue() - slider->minValue();
        if (range > 0)
            slider->setSingleStep(std::max(1, int(std::lround((slider->maximum() - slider->minimum()) * step / range))));
    }
}

// The top edge is y plus height, so y takes up the change in height. A frame at y 100, 400 high,
// with a content view of 320 has 80 of chrome; a pane 220 high then gives a height of 300 and y
// 200, and the top stays at 500.
QRectF PreferencesController::frameForView(const QWidget *view) const
{
    if (!m_window || !view)
        return QRectF();
    const QRectF frame = m_window->frame();
    // What the window has above and around its content view: the toolbar.
    const float chrome = float(frame.height() - m_window->contentView()->height());
    const QSizeF size = frameOf(view).size();
    const qreal height = chrome + size.height();
    return QRectF(frame.x(), frame.y() + frame.height() - height, size.width(), height);
}

void PreferencesController::changeViewForToolbarItem(ToolbarItem *item)
{
    if (!item || !m_window)
        return;
    const QString identifier = item->itemIdentifier();
    View *pane = identifier == QLatin1String("prefsGeneralItem")      ? m_generalView.data()
                 : identifier == QLatin1String("prefsColorItem")      ? m_appearanceView.data()
                 : identifier == QLatin1String("prefsDownloadItem")   ? m_uploadDownloadView.data()
                 : identifier == QLatin1String("prefsBandwidthItem") ? m_bandwidthView.data()
                                                                      : nullptr;
    // An unknown identifier or a missing pane returns before anything is changed, so the pane
    // shown and the check marks stay as they are.
    if (!pane)
        return;
    if (m_toolbar) {
        // Exactly the chosen item ends up checked; showNeighbouringPane finds its starting place
        // by this mark.
        for (ToolbarItem *other : m_toolbar->items())
            other->setChecked(other == item);
    }
    if (m_currentView && m_currentView != pane) {
        // Out of the window; the file still owns it.
        m_currentView->hide();
        m_currentView->setParent(nullptr);
    }
    pane->setFrameOrigin(QPointF(0, 0));
    m_window->setFrame(frameForView(pane), true, m_window->isVisible());
    // Choosing the pane already shown does not add it a second time.
    if (pane->parentWidget() != m_window->contentView())
        m_window->contentView()->addSubview(pane);
    m_currentView = pane;
}
