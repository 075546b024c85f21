#pragma once
// The controls the organising dialogs' interface files place besides the
// platform's own: a multi-line text view, a list view over a model, and a
// spinning busy indicator. registerOrganiseClasses() makes them known to the
// interface loader (the dialogs call it before loading their files).
#include "platform/ui/View.h"

#include <QListView>
#include <QTextEdit>

class QTimer;

namespace organise {

// A text view (class "OrganiseTextView"). Keys: "text" string "", "fontSize"
// double 0 (the system font's size).
class OrganiseTextView : public QTextEdit, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit OrganiseTextView(QWidget *parent = nullptr);
    QString text() const { return toPlainText(); }
    void setText(const QString &text) { setPlainText(text); }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);

private:
    double m_fontSize = 0;
};

// A one-column list over a model set in code (class "OrganiseListView"), its
// rows all of one height. Keys: "allowsMultipleSelection" bool false.
class OrganiseListView : public QListView, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit OrganiseListView(QWidget *parent = nullptr);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool allows);
    // The selected rows, ascending.
    QList<int> selectedRows() const;
    void selectRow(int row);
};

// Twelve spokes turning while it animates (class "OrganiseSpinner"); nothing
// is drawn while stopped. No keys.
class OrganiseSpinner : public QWidget, public platform::ui::InterfaceObject {
    Q_OBJECT
public:
    explicit OrganiseSpinner(QWidget *parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

void registerOrganiseClasses();

} // namespace organise
