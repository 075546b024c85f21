#pragma once
// A sheet controller and the bottom-bar markers of interface files.
//
// BWSheetController shows a window of its file as a sheet on another window
// of the file. The sheet stays hidden from the moment the file is loaded
// until openSheet, whatever the file says; closing may first ask a delegate.
//
// The bottom bars are invisible views that, placed in a window, give the
// window a bottom band of a fixed thickness when the file is loaded:
// BWAddRegularBottomBar 34 points, BWAddSmallBottomBar 24, BWAddMiniBottomBar
// 16, BWAddSheetBottomBar 40. BWRemoveBottomBar marks a window without one and
// does nothing. Rounded corners and a sheet's movability have no counterpart
// here.
#include "platform/ui/Window.h"

#include <QPointer>

// What a sheet controller asks before closing. A delegate that does not
// answer lets the sheet close.
class BWSheetControllerDelegate {
public:
    virtual ~BWSheetControllerDelegate() = default;
    virtual bool respondsToShouldCloseSheet() const { return false; }
    virtual bool shouldCloseSheet(QObject *sender)
    {
        (void)sender;
        return true;
    }
};

class BWSheetController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(QObject *delegate READ delegateObject WRITE setDelegateObject)
public:
    explicit BWSheetController(QObject *parent = nullptr);

    platform::ui::Window *sheet() const { return m_sheet; }
    void setSheet(platform::ui::Window *sheet) { m_sheet = sheet; }
    platform::ui::Window *parentWindow() const { return m_parentWindow; }
    void setParentWindow(platform::ui::Window *window) { m_parentWindow = window; }
    // Any QObject; it is asked only when it is a BWSheetControllerDelegate.
    QObject *delegateObject() const { return m_delegate; }
    void setDelegateObject(QObject *delegate) { m_delegate = delegate; }

    void awakeFromNib() override;

    Q_INVOKABLE void openSheet(QObject *sender = nullptr);
    Q_INVOKABLE void closeSheet(QObject *sender = nullptr);
    Q_INVOKABLE void messageDelegateAndCloseSheet(QObject *sender = nullptr);

    static void registerKeyedClass();

private:
    QPointer<platform::ui::Window> m_sheet;
    QPointer<platform::ui::Window> m_parentWindow;
    QPointer<QObject> m_delegate;
};

class BWAddBottomBar : public platform::ui::View {
    Q_OBJECT
public:
    // The thickness this bar gives its window's bottom band.
    virtual double thickness() const = 0;
    void awakeFromNib() override;

protected:
    explicit BWAddBottomBar(QWidget *parent = nullptr);
    void drawRect(QPainter &, const QRectF &) override {}
};

class BWAddRegularBottomBar : public BWAddBottomBar {
    Q_OBJECT
public:
    explicit BWAddRegularBottomBar(QWidget *parent = nullptr)
        : BWAddBottomBar(parent)
    {
    }
    double thickness() const override { return 34; }
};

class BWAddSmallBottomBar : public BWAddBottomBar {
    Q_OBJECT
public:
    explicit BWAddSmallBottomBar(QWidget *parent = nullptr)
        : BWAddBottomBar(parent)
    {
    }
    double thickness() const override { return 24; }
};

class BWAddMiniBottomBar : public BWAddBottomBar {
    Q_OBJECT
public:
    explicit BWAddMiniBottomBar(QWidget *parent = nullptr)
        : BWAddBottomBar(parent)
    {
    }
    double thickness() const override { return 16; }
};

class BWAddSheetBottomBar : public BWAddBottomBar {
    Q_OBJECT
public:
    explicit BWAddSheetBottomBar(QWidget *parent = nullptr)
        : BWAddBottomBar(parent)
    {
    }
    double thickness() const override { return 40; }
};

class BWRemoveBottomBar : public platform::ui::View {
    Q_OBJECT
public:
    explicit BWRemoveBottomBar(QWidget *parent = nullptr);

protected:
    void drawRect(QPainter &, const QRectF &) override {}
};

void registerSheetControllerClasses();
