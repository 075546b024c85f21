#include "platform/ui/Sheets.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/PlainText.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform::ui {

namespace {

// The state of one open sheet, a child of the sheet itself.
class SheetSession : public QObject {
public:
    SheetSession(QWidget *sheet, QWidget *parentWindow, SheetHandler handler)
        : QObject(sheet)
        , parentWindow(parentWindow)
        , handler(std::move(handler))
    {
        setObjectName(QStringLiteral("_glimmora_sheet_session"));
    }

    QPointer<QWidget> parentWindow;
    SheetHandler handler;
    bool deleteSheetWhenEnded = false;
};

void collectApplicationShortcuts(const QList<QAction *> &actions, QList<QAction *> &found)
{
    for (QAction *action : actions) {
        if (action->shortcutContext() == Qt::ApplicationShortcut && !action->shortcuts().isEmpty()
            && !found.contains(action))
            found.append(action);
        if (QMenu *menu = action->menu())
            collectApplicationShortcuts(menu->actions(), found);
    }
}

// The application's shortcuts (the quit, the preferences) are heard through
// the widgets that show them, the menu bar of a window; a window-modal dialog
// blocks its window, menu bar and all, so the dialog carries them while it is
// shown (those of the window it is modal to, as it is shown).
class ApplicationShortcutsCarrier : public QObject {
public:
    explicit ApplicationShortcutsCarrier(QWidget *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        setObjectName(QStringLiteral("_glimmora_application_shortcuts"));
        dialog->installEventFilter(this);
        if (dialog->isVisible())
            carry();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show)
            carry();
        else if (watched == m_dialog && event->type() == QEvent::Hide)
            drop();
        return QObject::eventFilter(watched, event);
    }

private:
    void carry()
    {
        drop();
        QWidget *window = m_dialog->parentWidget() ? m_dialog->parentWidget()->window() : nullptr;
        if (!window)
            return;
        QList<QAction *> found;
        collectApplicationShortcuts(window->actions(), found);
        for (const QMenuBar *bar : window->findChildren<QMenuBar *>())
            if (bar->window() == window)
                collectApplicationShortcuts(bar->actions(), found);
        for (QAction *action : std::as_const(found)) {
            if (m_dialog->actions().contains(action))
                continue; // its own already
            m_dialog->addAction(action);
            m_carried.append(action);
        }
    }
    void drop()
    {
        for (QAction *action : std::as_const(m_carried))
            if (action)
                m_dialog->removeAction(action);
        m_carried.clear();
    }

    QWidget *m_dialog;
    QList<QPointer<QAction>> m_carried;
};

SheetSession *sessionOf(const QWidget *sheet)
{
    if (!sheet)
        return nullptr;
    return sheet->findChild<SheetSession *>(QStringLiteral("_glimmora_sheet_session"),
                                            Qt::FindDirectChildrenOnly);
}

} // namespace

bool beginSheet(QWidget *sheet, QWidget *parentWindow, SheetHandler handler)
{
    if (!sheet || !parentWindow || sessionOf(sheet))
        return false;
    QWidget *window = parentWindow->window();
    auto *session = new SheetSession(sheet, window, std::move(handler));
    sheet->setParent(window, Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    hearApplicationShortcuts(sheet);
    if (!sheet->testAttribute(Qt::WA_Resized))
        sheet->adjustSize(); // a dialog that was never given a size takes its natural one
    const QRect parentGeometry = window->geometry();
    const QSize size = sheet->size();
    sheet->move(parentGeometry.x() + (parentGeometry.width() - size.width()) / 2, parentGeometry.y());
    if (auto *dialog = qobject_cast<QDialog *>(sheet)) {
        // Bound to this session: a dialog used again as a sheet is ended only by
        // its own session's connection.
        QObject::connect(dialog, &QDialog::finished, session, [dialog](int result) {
            endSheet(dialog, result == QDialog::Accepted ? 1 : (result == QDialog::Rejected ? 0 : result));
        });
    }
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    return true;
}

void hearApplicationShortcuts(QWidget *dialog)
{
    if (dialog && !dialog->findChild<ApplicationShortcutsCarrier *>(QStringLiteral("_glimmora_application_shortcuts"),
                                                                    Qt::FindDirectChildrenOnly))
        new ApplicationShortcutsCarrier(dialog);
}

void endSheet(QWidget *sheet, int code)
{
    SheetSession *session = sessionOf(sheet);
    if (!session)
        return;
    SheetHandler handler = std::move(session->handler);
    const bool deleteSheet = session->deleteSheetWhenEnded;
    delete session;
    sheet->hide();
    if (handler)
        handler(code);
    if (deleteSheet)
        sheet->deleteLater();
}

bool isSheet(const QWidget *widget)
{
    return sessionOf(widget) != nullptr;
}

QWidget *sheetParentWindow(const QWidget *sheet)
{
    SheetSession *session = sessionOf(sheet);
    return session ? session->parentWindow.data() : nullptr;
}

QMessageBox *beginAlertSheet(const AlertTexts &texts, QWidget *parentWindow, SheetHandler handler)
{
    if (!parentWindow)
        return nullptr;
    auto *box = new QMessageBox(parentWindow->window());
    // A window manager that shows the alert's title shows the program's name.
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setIcon(QMessageBox::Warning);
    box->setText(texts.title);
    box->setInformativeText(texts.message);
    // Messages carry the service's error texts and names from outside.
    makePlainTextAlert(box);
    // Roles that QMessageBox does not take for Escape: Escape is set below.
    // Buttons name accounts and lists too: an "&" in them marks no letter.
    QPushButton *defaultButton = box->addButton(
        literalMenuText(texts.defaultButton.isEmpty() ? QStringLiteral("OK") : texts.defaultButton),
        QMessageBox::AcceptRole);
    QPushButton *alternateButton = nullptr;
    QPushButton *otherButton = nullptr;
    if (!texts.alternateButton.isEmpty())
        alternateButton = box->addButton(literalMenuText(texts.alternateButton), QMessageBox::ActionRole);
    if (!texts.otherButton.isEmpty())
        otherButton = box->addButton(literalMenuText(texts.otherButton), QMessageBox::ActionRole);
    box->setDefaultButton(defaultButton);
    QPushButton *escapeButton = nullptr;
    if (texts.escapeAnswer) {
        escapeButton = *texts.escapeAnswer == 1 ? defaultButton : (*texts.escapeAnswer == 0 ? alternateButton : otherButton);
    } else {
        const QString cancel = platform::localized("cancel");
        for (QPushButton *button : {alternateButton, otherButton})
            if (button && button->text() == cancel)
                escapeButton = button;
        if (!alternateButton && !otherButton)
            escapeButton = defaultButton;
    }
    if (escapeButton)
        box->setEscapeButton(escapeButton);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [box, defaultButton, alternateButton, otherButton](QAbstractButton *button) {
                         int code = 1;
                         if (button == alternateButton)
                             code = 0;
                         else if (button == otherButton)
                             code = -1;
                         else if (button != defaultButton)
                             return;
                         endSheet(box, code);
                     });
    if (!beginSheet(box, parentWindow, std::move(handler))) {
        delete box;
        return nullptr;
    }
    sessionOf(box)->deleteSheetWhenEnded = true;
    return box;
}

} // namespace platform::ui
