#include "widgets/WidgetClasses.h"

#include "widgets/BWSplitView.h"

void registerWidgetClasses()
{
    static const bool registered = [] {
        BWSplitView::registerKeyedClass();
        return true;
    }();
    (void)registered;
}
