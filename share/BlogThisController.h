#pragma once
// The sheet that turns photos into an HTML snippet for a blog or web page,
// for the user to copy: pictures on or off, their size, captions on or off.
// The controller goes when its sheet ends.
#include "share/BlogSnippet.h"

#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace platform::ui {
class Interface;
} // namespace platform::ui

namespace share {

class BlogThisController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::TextView *textView MEMBER m_textView)
    Q_PROPERTY(platform::ui::Checkbox *includePreviewsButton MEMBER m_includePreviewsButton)
    Q_PROPERTY(platform::ui::PopUpButton *sizePop MEMBER m_sizePop)
    Q_PROPERTY(platform::ui::Checkbox *titleButton MEMBER m_titleButton)
public:
    explicit BlogThisController(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, QObject *parent = nullptr);
    ~BlogThisController() override;

    bool isLoaded() const { return m_window && m_textView; }
    platform::ui::Window *window() const { return m_window; }
    bool beginSheetOn(QWidget *parentWindow);

    QString snippet() const;
    platform::ui::Checkbox *includePreviewsButton() const { return m_includePreviewsButton; }
    platform::ui::PopUpButton *sizePop() const { return m_sizePop; }
    platform::ui::Checkbox *titleButton() const { return m_titleButton; }

public Q_SLOTS:
    // Rebuilds the snippet from the options shown.
    void createMiniaturePreviews();
    void doneCompletely();

private:
    const QList<std::shared_ptr<GRVflickrPhoto>> m_photos;
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::TextView> m_textView;
    QPointer<platform::ui::Checkbox> m_includePreviewsButton;
    QPointer<platform::ui::PopUpButton> m_sizePop;
    QPointer<platform::ui::Checkbox> m_titleButton;
    bool m_closed = false;
};

} // namespace share
