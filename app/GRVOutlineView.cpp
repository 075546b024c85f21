#include "app/GRVOutlineView.h"

#include "app/MainProgressIndicatorWindowController.h"
#include "platform/ui/KeyedClass.h"

#include <QContextMenuEvent>

GRVOutlineView::GRVOutlineView(QWidget *parent)
    : OutlineView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
}

QMenu *GRVOutlineView::menuForEvent(QContextMenuEvent *event)
{
    if (!m_menuProvider)
        return nullptr;
    (void)event;
    return m_menuProvider(this, clickedRow());
}

void registerApplicationClasses()
{
    using namespace platform::ui;
    static const bool done = [] {
        ClassRegistry &registry = ClassRegistry::shared();
        KeyedClass outline;
        outline.name = QStringLiteral("GRVOutlineView");
        outline.baseName = QStringLiteral("OutlineView");
        outline.metaObject = &GRVOutlineView::staticMetaObject;
        outline.create = [] { return new GRVOutlineView; };
        registry.registerClass(std::move(outline));

        KeyedClass spinner;
        spinner.name = QStringLiteral("AMSpinnerControl");
        spinner.baseName = QStringLiteral("Widget");
        spinner.metaObject = &AMSpinnerControl::staticMetaObject;
        spinner.create = [] { return new AMSpinnerControl; };
        registry.registerClass(std::move(spinner));
        return true;
    }();
    (void)done;
}
