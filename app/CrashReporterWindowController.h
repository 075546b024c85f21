#pragma once
// The sheet that offers the program's crash reports to the maker: "Send"
// puts their text (read before the sheet shows, off the main thread: see
// app::readCrashLogs) into a mail to the support address (opened with the
// user's mail program) and moves them to the Trash once the desktop's opener
// has handed it to one; "Cancel" moves them to the Trash unsent. When the
// mail cannot be handed to a mail program (none there, the opener failed)
// the reports stay where they are and are offered again next time. The
// controller owns itself while its sheet is shown and goes when it ends.
#include "app/CrashReports.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace platform::ui {
class Interface;
} // namespace platform::ui

class CrashReporterWindowController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
public:
    CrashReporterWindowController(QObject *delegate, const QList<app::CrashLog> &logs);
    ~CrashReporterWindowController() override;

    platform::ui::Window *window() const { return m_window; }
    // The reports' paths.
    QStringList files() const;

    // Shows the sheet on the window; the controller deletes itself when the
    // sheet ends.
    bool beginSheetOn(QWidget *window);

    // The mail of the reports' texts, as sendFiles opens it.
    QUrl mailURL() const;

public Q_SLOTS:
    void sendFiles(QObject *sender = nullptr);
    void cancel(QObject *sender = nullptr);

private:
    static void moveToTrash(const QStringList &paths);
    void finish(QObject *sender, bool trash);

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<QObject> m_delegate;
    QList<app::CrashLog> m_logs;
    bool m_finished = false;
};
