#pragma once
// What the organising dialogs' interface files place beyond the platform's
// own classes: a spinning busy indicator (the application's spinner lives
// above this library). registerOrganiseClasses() makes it and the add-to
// dialogs' grid known to the interface loader (the dialogs call it before
// loading their files).
#include "platform/ui/View.h"

#include <QWidget>

class QScrollArea;
class QTimer;

namespace organise {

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

// Returns the scroll view a description text view of these files sits in,
// and makes it take no focus of its own, so that Tab from the field before it
// goes straight into the text. Null when the view is not in one.
QScrollArea *setUpDescriptionScrollView(QWidget *textView);

} // namespace organise
