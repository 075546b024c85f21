#pragma once
// The sheet that offers the program's crash reports to the maker: "Send"
// puts their text into a mail to the support address (opened with the
// user's mail program) and then moves them to the Trash; "Cancel" moves them
// to the Trash unsent. When the mail cannot be handed to a mail program the
// reports stay where they are and are offered again next time. The
// controller owns itself while its sheet is shown and goes when it ends.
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
    CrashReporterWindowController(QObject *delegate, const QStringList &files);
    ~CrashReporterWindowController() override;

    platform::ui::Window *window() const { return m_window; }
    QStringList files() const { return m_files; }
    void setFiles(const QStringList &files) { m_files = files; }

    // Shows the sheet on the window; the controller deletes itself when the
    // sheet ends.
    bool beginSheetOn(QWidget *window);

    // The mail of the reports' texts, as sendFiles opens it.
    QUrl mailURL() const;
    // The path with symbolic links resolved; the path itself when it cannot be resolved.
    static QString pathResolved(const QString &path);

public Q_SLOTS:
    void sendFiles(QObject *sender = nullptr);
    void cancel(QObject *sender = nullptr);

private:
    void finish(QObject *sender, bool moveToTrash);

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<QObject> m_delegate;
    QStringList m_files;
    bool m_finished = false;
};
