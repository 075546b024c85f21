// The platform's classes of interface files and their keyed settings. The
// documented defaults here are those of docs/INTERFACE_FILES.md.
#include "platform/ui/KeyedClass.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/Window.h"

#include <QPushButton>

namespace platform::ui {

namespace {

bool isExplicitlyHidden(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

void setHiddenFromFile(QWidget *widget, bool hidden)
{
    if (hidden)
        widget->hide();
    else if (!widget->isWindow())
        widget->show(); // shows once the window is shown; never opens a window by itself
}

QList<QObject *> objectsOf(const QList<QWidget *> &widgets)
{
    QList<QObject *> objects;
    for (QWidget *widget : widgets)
        objects.append(widget);
    return objects;
}

KeyedClass widgetClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Widget");
    c.metaObject = &QWidget::staticMetaObject;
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
    c.addChild = [](QObject *parent, QObject *child) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<View *>(parent)->addSubview(widget);
    };
    return c;
}

KeyedClass windowClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Window");
    c.metaObject = &Window::staticMetaObject;
    c.create = [] { return new Window; };
    c.settings = {
        keyedSetting(QStringLiteral("title"), KeyType::String, &Window::setTitle, &Window::title, QString()),
        keyedSetting(QStringLiteral("contentRect"), KeyType::Rect, &Window::setContentRect, &Window::contentRect,
                     QRectF(100, 100, 480, 360)),
        keyedSetting(QStringLiteral("styleMask"), KeyType::Int, &Window::setStyleMask, &Window::styleMask,
                     TitledWindow | ClosableWindow | MiniaturizableWindow | ResizableWindow),
    };
    c.children = [](const QObject *o) {
        return objectsOf(static_cast<const Window *>(o)->contentView()->subviews());
    };
    c.addChild = [](QObject *parent, QObject *child) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            static_cast<Window *>(parent)->contentView()->addSubview(widget);
    };
    return c;
}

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

KeyedClass buttonClass()
{
    KeyedClass c;
    c.name = QStringLiteral("Button");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &QPushButton::staticMetaObject;
    c.create = [] { return new QPushButton; };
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
    };
    return c;
}

} // namespace

void registerPlatformClasses(ClassRegistry &registry)
{
    registry.registerClass(widgetClass());
    registry.registerClass(viewClass());
    registry.registerClass(windowClass());
    registry.registerClass(splitViewClass());
    registry.registerClass(buttonClass());
}

} // namespace platform::ui
