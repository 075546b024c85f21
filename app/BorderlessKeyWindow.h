#pragma once
// A borderless window of the interface files that takes keyboard input: it
// can become the key (active) window but is never the main window.
#include "platform/ui/Window.h"

class BorderlessKeyWindow : public platform::ui::Window {
    Q_OBJECT
public:
    explicit BorderlessKeyWindow(QWidget *parent = nullptr)
        : Window(parent)
    {
        setWindowFlag(Qt::FramelessWindowHint, true);
        setStyleMask(0);
    }
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return false; }
};
