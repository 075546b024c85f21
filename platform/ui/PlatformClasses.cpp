// The platform's classes of interface files and their keyed settings. The
// documented defaults here are those of docs/INTERFACE_FILES.md.
#include "platform/ui/ColorWell.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageBrowserView.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/Window.h"

#include <QColor>
#include <QPushButton>

namespace platform::ui {

namespace {

// A child widget that was not shown yet carries the hidden attribute too, so isHidden() would
// report it as hidden. Asking also for the explicit attribute, which Qt sets in show() and hide(),
// limits the answer to widgets that were hidden by a call.
bool isExplicitlyHidden(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

// The counterpart of isExplicitlyHidden(): hide() sets both attributes that it tests, so a true
// value reads back as true. A false value on a child calls show(), which clears the hidden
// attribute even while the parent is still invisible; on a window a false value changes nothing.
void setHiddenFromFile(QWidget *widget, bool hidden)
{
    if (hidden)
        widget->hide();
    else if (!widget->isWindow())
        widget->show(); // shows once the window is shown; never opens a window by itself
}

// A list of QWidget pointers does not convert to a list of QObject pointers, although the pointers
// themselves do, so the list is copied one by one. The order is kept and no ownership moves.
QList<QObject *> objectsOf(const QList<QWidget *> &widgets)
{
    QList<QObject *> objects;
    for (QWidget *widget : widgets)
        objects.append(widget);
    return objects;
}

// The settings that View, Button, ImageBrowserView and OutlineView build on by naming "Widget" as
// their base. No create function is set here, unlike in the other classes of this file. The rows
// cast with static_cast, so they may be used on a QWidget and nothing else.
KeyedClass widgetClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Widget");
    c.metaObject = &QWidget::staticMetaObject;
    // A row lists its key, value type, setter, getter and default, in that order. These rows are
    // written out with lambdas because frame, mask and hidden state go through free functions that
    // take the widget as an argument, not through members of QWidget.
    c.settings = {
        {QStringLiteral("frame"), KeyType::Rect,
         [](QObject *o, const QVariant &v) { setFrameWhileDecoding(static_cast<QWidget *>(o), v.toRectF()); },
         [](const QObject *o) { return QVariant(frameOf(static_cast<const QWidget *>(o))); }, QRectF()},
        {QStringLiteral("autoresizingMask"), KeyType::Int,
         [](QObject *o, const QVariant &v) { setAutoresizingMaskOf(static_cast<QWidget *>(o), v.toInt()); },
         [](const QObject *o) { return QVariant(autoresizingMaskOf(static_cast<const QWidget *>(o))); }, 0},
        {QStringLiteral("hidden"), KeyType::Bool,
         [](QObject *o, const QVariant &v) { setHiddenFromFile(static_cast<QWidget *>(o), v.toBool()); },
         [](const QObject *o) { return QVariant(isExplicitlyHidden(static_cast<const QWidget *>(o))); }, false},
    };
    return c;
}

// Adds nesting to the Widget settings: children and addChild both work on the subviews of the
// view, so what addChild puts in is what children lists.
KeyedClass viewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("View");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &View::staticMetaObject;
    c.create = [] { return new View; };
    c.settings = {
        keyedSetting(QStringLiteral("autoresizesSubviews"), KeyType::Bool, &View::setAutoresizesSubviews,
                     &View::autoresizesSubviews, true),
    };
    c.children = [](const QObject *o) { return objectsOf(static_cast<const View *>(o)->subviews()); };
    // The child comes as a plain QObject. One that is not a widget gives null in qobject_cast and
    // is passed over; the parent is cast unchecked and has to be a View.
    c.addChild = [](QObject *parent, QObject *child) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<View *>(parent)->addSubview(widget);
    };
    return c;
}

// Names no base class, so the frame, autoresizingMask and hidden rows of Widget are not tied to it
// here; its place and size come from contentRect, by default 480 by 360 at (100, 100).
KeyedClass windowClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Window");
    c.metaObject = &Window::staticMetaObject;
    c.create = [] { return new Window; };
    // The menuBar and toolbar rows carry a QObject pointer inside a QVariant, which needs the
    // explicit value<QObject *>() and fromValue() steps. Their default is a typed null pointer, so
    // applying it hands null to the setter.
    c.settings = {
        keyedSetting(QStringLiteral("title"), KeyType::String, &Window::setTitle, &Window::title, QString()),
        keyedSetting(QStringLiteral("contentRect"), KeyType::Rect, &Window::setContentRect, &Window::contentRect,
                     QRectF(100, 100, 480, 360)),
        keyedSetting(QStringLiteral("styleMask"), KeyType::Int, &Window::setStyleMask, &Window::styleMask,
                     TitledWindow | ClosableWindow | MiniaturizableWindow | ResizableWindow),
        {QStringLiteral("menuBar"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<Window *>(o)->setMenuBarObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const Window *>(o)->menuBarObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
        {QStringLiteral("toolbar"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<Window *>(o)->setToolbarObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const Window *>(o)->toolbarObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
        keyedSetting(QStringLiteral("bottomBorderThickness"), KeyType::Double, &Window::setBottomBorderThickness,
                     &Window::bottomBorderThickness, 0.0),
        keyedSetting(QStringLiteral("closesOnEscape"), KeyType::Bool, &Window::setClosesOnEscape,
                     &Window::closesOnEscape, false),
        keyedSetting(QStringLiteral("minSize"), KeyType::Size, &Window::setMinSize, &Window::minSize, QSizeF()),
        keyedSetting(QStringLiteral("frameAutosaveName"), KeyType::String, &Window::setFrameAutosaveNameOnAwake,
                     &Window::frameAutosaveName, QString()),
    };
    // Lists the subviews of the content view and leaves out the content view itself, which belongs
    // to the window and is not an object of its own in the list.
    c.children = [](const QObject *o) {
        return objectsOf(static_cast<const Window *>(o)->contentView()->subviews());
    };
    // Must add to the same content view that children reads; a widget parented to the window
    // directly would be missing from the list of children.
    c.addChild = [](QObject *parent, QObject *child) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<Window *>(parent)->contentView()->addSubview(widget);
    };
    return c;
}

// Sets no children or addChild of its own and names View as its base. With the default vertical of
// false the panes are stacked from top to bottom, since SplitView then measures along the height.
KeyedClass splitViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("SplitView");
    c.baseName = QStringLiteral("View");
    c.metaObject = &SplitView::staticMetaObject;
    c.create = [] { return new SplitView; };
    c.settings = {
        keyedSetting(QStringLiteral("vertical"), KeyType::Bool, &SplitView::setVertical, &SplitView::isVertical,
                     false),
        keyedSetting(QStringLiteral("dividerStyle"), KeyType::Int, &SplitView::setDividerStyle,
                     &SplitView::dividerStyle, int(SplitView::ThickDivider)),
    };
    return c;
}

// QPushButton is Qt's own class and knows nothing of keyed values, so the rows translate between
// them and its text, checkable and checked properties.
KeyedClass buttonClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Button");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &QPushButton::staticMetaObject;
    c.create = [] { return new QPushButton; };
    // The checkable row stands before the state row because setChecked() does nothing on a button
    // that is not checkable; a state of 1 applied first would be lost. State is reduced to on or
    // off: 2 or -1 checks the button and reads back as 1.
    c.settings = {
        {QStringLiteral("title"), KeyType::String,
         [](QObject *o, const QVariant &v) { static_cast<QPushButton *>(o)->setText(v.toString()); },
         [](const QObject *o) { return QVariant(static_cast<const QPushButton *>(o)->text()); }, QString()},
        {QStringLiteral("checkable"), KeyType::Bool,
         [](QObject *o, const QVariant &v) { static_cast<QPushButton *>(o)->setCheckable(v.toBool()); },
         [](const QObject *o) { return QVariant(static_cast<const QPushButton *>(o)->isCheckable()); }, false},
        {QStringLiteral("state"), KeyType::Int,
         [](QObject *o, const QVariant &v) { static_cast<QPushButton *>(o)->setChecked(v.toInt() != 0); },
         [](const QObject *o) { return QVariant(static_cast<const QPushButton *>(o)->isChecked() ? 1 : 0); }, 0},
        {QStringLiteral("keyEquivalent"), KeyType::String,
         [](QObject *o, const QVariant &v) { setKeyEquivalent(static_cast<QPushButton *>(o), v.toString()); },
         [](const QObject *o) { return QVariant(keyEquivalentOf(static_cast<const QPushButton *>(o))); }, QString()},
    };
    return c;
}

// A colour row whose default is the colour a new object of class T has (the
// style's palette gives it): a missing key, or none, sets that colour.
template <typename T>
KeyedSetting styleColorSetting(const QString &key, void (T::*setter)(const QColor &), QColor (T::*getter)() const)
{
    // Starts as an ordinary colour row whose default is an invalid QColor. The getter and that
    // default stay; the setter alone is replaced below.
    KeyedSetting row = keyedSetting(key, KeyType::Color, setter, getter, QColor());
    // The member pointers are captured by value, since the row outlives this call and its
    // parameters.
    row.set = [setter, getter](QObject *object, const QVariant &value) {
        // An empty variant, or one that holds nothing convertible to a colour, gives an invalid
        // QColor here and so takes the same path as a missing key.
        QColor color = value.value<QColor>();
        if (!color.isValid()) {
            // A throwaway object is built at the moment the value is applied, so the colour
            // follows the style and palette in force then. T therefore needs a default
            // constructor, and the cost is paid just when no valid colour was given.
            const T fresh;
            color = (fresh.*getter)();
        }
        (static_cast<T *>(object)->*setter)(color);
    };
    return row;
}

// The grid keeps cell size and spacing in whole pixels while Size values are QSizeF, so those two
// rows convert in both directions and a fraction in the file is rounded.
KeyedClass imageBrowserViewClass()
{
    using Grid = ImageBrowserView;
    KeyedClass c;
    c.name = QStringLiteral("ImageBrowserView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &Grid::staticMetaObject;
    c.create = [] { return new Grid; };
    c.settings = {
        // The zoom value gives a square cell; a cell size that differs from it
        // comes after and wins (the zoom value then follows the cell size).
        keyedSetting(QStringLiteral("zoomValue"), KeyType::Double, &Grid::setZoomValue, &Grid::zoomValue, 0.45),
        {QStringLiteral("cellSize"), KeyType::Size,
         [](QObject *o, const QVariant &v) {
             auto *grid = static_cast<Grid *>(o);
             // toSize() rounds both sides to the nearest integer, so 100.4 by 99.6 becomes 100 by
             // 100. The comparison below has to use the rounded size, or such a value would look
             // different from a grid that already has 100 by 100.
             const QSize size = v.toSizeF().toSize();
             // The default of this row is an invalid variant, so a missing key leaves the cell
             // size that zoomValue produced. An equal size is skipped as well, which keeps the
             // zoom value as it was set instead of having it derived again from the cell size.
             if (v.isValid() && size != grid->cellSize())
                 grid->setCellSize(size);
         },
         [](const QObject *o) { return QVariant(QSizeF(static_cast<const Grid *>(o)->cellSize())); }, QVariant()},
        {QStringLiteral("intercellSpacing"), KeyType::Size,
         [](QObject *o, const QVariant &v) { static_cast<Grid *>(o)->setIntercellSpacing(v.toSizeF().toSize()); },
         [](const QObject *o) { return QVariant(QSizeF(static_cast<const Grid *>(o)->intercellSpacing())); },
         QSizeF(10, 10)},
        keyedSetting(QStringLiteral("cellsStyleMask"), KeyType::Int, &Grid::setCellsStyleMask, &Grid::cellsStyleMask,
                     int(Grid::CellsStyleOutlined | Grid::CellsStyleTitled)),
        keyedSetting(QStringLiteral("allowsMultipleSelection"), KeyType::Bool, &Grid::setAllowsMultipleSelection,
                     &Grid::allowsMultipleSelection, true),
        keyedSetting(QStringLiteral("allowsEmptySelection"), KeyType::Bool, &Grid::setAllowsEmptySelection,
                     &Grid::allowsEmptySelection, true),
        keyedSetting(QStringLiteral("allowsReordering"), KeyType::Bool, &Grid::setAllowsReordering,
                     &Grid::allowsReordering, false),
        keyedSetting(QStringLiteral("animates"), KeyType::Bool, &Grid::setAnimates, &Grid::animates, false),
        styleColorSetting(QStringLiteral("backgroundColor"), &Grid::setBackgroundColor, &Grid::backgroundColor),
        styleColorSetting(QStringLiteral("selectionColor"), &Grid::setSelectionColor, &Grid::selectionColor),
        styleColorSetting(QStringLiteral("titleColor"), &Grid::setTitleColor, &Grid::titleColor),
        styleColorSetting(QStringLiteral("highlightedTitleColor"), &Grid::setHighlightedTitleColor,
                          &Grid::highlightedTitleColor),
        styleColorSetting(QStringLiteral("subtitleColor"), &Grid::setSubtitleColor, &Grid::subtitleColor),
    };
    return c;
}

// Row height and background colour have no fixed default, because a new outline view takes them
// from its surroundings; the other rows use constants.
KeyedClass outlineViewClass()
{
    KeyedClass c;
    c.name = QStringLiteral("OutlineView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &OutlineView::staticMetaObject;
    c.create = [] { return new OutlineView; };
    c.settings = {
        // Missing: the height a new outline view takes from its font.
        {QStringLiteral("rowHeight"), KeyType::Int,
         [](QObject *o, const QVariant &v) {
             // Validity decides, not the number: a given 0 is passed on as 0, and just an invalid
             // variant makes a temporary outline view to ask for its height.
             static_cast<OutlineView *>(o)->setRowHeight(v.isValid() ? v.toInt() : OutlineView().rowHeight());
         },
         [](const QObject *o) { return QVariant(static_cast<const OutlineView *>(o)->rowHeight()); }, QVariant()},
        keyedSetting(QStringLiteral("indentationPerLevel"), KeyType::Int, &OutlineView::setIndentationPerLevel,
                     &OutlineView::indentationPerLevel, 16),
        keyedSetting(QStringLiteral("allowsMultipleSelection"), KeyType::Bool, &OutlineView::setAllowsMultipleSelection,
                     &OutlineView::allowsMultipleSelection, false),
        keyedSetting(QStringLiteral("allowsEmptySelection"), KeyType::Bool, &OutlineView::setAllowsEmptySelection,
                     &OutlineView::allowsEmptySelection, true),
        styleColorSetting(QStringLiteral("backgroundColor"), &OutlineView::setBackgroundColor,
                          &OutlineView::backgroundColor),
    };
    return c;
}

} // namespace

// A class built here is registered after the one it names as its base: Widget before View, Button,
// ImageBrowserView and OutlineView, and View before SplitView. Keep that order when adding a
// class.
void registerPlatformClasses(ClassRegistry &registry)
{
    registry.registerClass(widgetClass());
    registry.registerClass(viewClass());
    registry.registerClass(windowClass());
    registry.registerClass(splitViewClass());
    registry.registerClass(buttonClass());
    registry.registerClass(imageBrowserViewClass());
    registry.registerClass(outlineViewClass());
    // These functions add further classes to the same registry. Widget and View are already in it
    // when they run.
    registerControlClasses(registry);
    registerColorWellClass(registry);
    registerTextViewClasses(registry);
    registerTableViewClass(registry);
}

} // namespace platform::ui
