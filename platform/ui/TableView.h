#pragma once
// A table of rows and columns from a model that is set in code. Its keyed
// table ("TableView") is in docs/INTERFACE_FILES.md.
#include "platform/ui/View.h"

#include <QTableView>

namespace platform::ui {

class TableView : public QTableView, public InterfaceObject {
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);

    bool usesAlternatingRowBackgroundColors() const { return alternatingRowColors(); }
    void setUsesAlternatingRowBackgroundColors(bool uses) { setAlternatingRowColors(uses); }
};

void registerTableViewClass(class ClassRegistry &registry);

} // namespace platform::ui
