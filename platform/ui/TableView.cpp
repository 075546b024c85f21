/*
 * Builds a table widget whose selection always covers whole rows, and gives the class registry a
 * record that names the class, creates an instance and exposes its alternating row colours as a
 * keyed setting.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/KeyedClass.h"

namespace platform::ui {

TableView::TableView(QWidget *parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void registerTableViewClass(ClassRegistry &registry)
{
    KeyedClass c;
    c.name = QStringLiteral("TableView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &TableView::staticMetaObject;
    c.create = [] { return new TableView; };
    c.settings = {
        keyedSetting(QStringLiteral("usesAlternatingRowBackgroundColors"), KeyType::Bool,
                     &TableView::setUsesAlternatingRowBackgroundColors,
                     &TableView::usesAlternatingRowBackgroundColors, false),
    };
    registry.registerClass(std::move(c));
}

} // namespace platform::ui
