#include "update/ui/SUWindowController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/View.h"
#include "update/SUHost.h"

#include <QAbstractButton>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

namespace update::ui {

SULabel::SULabel(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

SUProgressIndicator::SUProgressIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

SUReleaseNotesView::SUReleaseNotesView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant SUReleaseNotesView::loadResource(int type, const QUrl &)
{
    // Nothing the notes name is fetched, local or not. The answer is an
    // empty value, never no value, and a picture is a clear pixel, never a
    // null image: given either, the document reads a local file of that name
    // itself (a FIFO it would wait on for ever, /dev/zero it would read until
    // memory runs out).
    if (type == QTextDocument::ImageResource) {
        static const QImage clear = [] {
            QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
            pixel.fill(Qt::transparent);
            return pixel;
        }();
        return QVariant(clear);
    }
    if (type == QTextDocument::StyleSheetResource)
        return QVariant(QString());
    return QVariant(QByteArray());
}

void registerUpdateClasses()
{
    auto &registry = platform::ui::ClassRegistry::shared();
    if (registry.find(QStringLiteral("SULabel")))
        return;
    const auto add = [&registry](const char *name, const QMetaObject *meta, std::function<QObject *()> create) {
        platform::ui::KeyedClass c;
        c.name = QString::fromLatin1(name);
        c.baseName = QStringLiteral("Widget");
        c.metaObject = meta;
        c.create = std::move(create);
        registry.registerClass(std::move(c));
    };
    add("SULabel", &SULabel::staticMetaObject, [] { return new SULabel; });
    add("SUProgressIndicator", &SUProgressIndicator::staticMetaObject, [] { return new SUProgressIndicator; });
    add("SUReleaseNotesView", &SUReleaseNotesView::staticMetaObject, [] { return new SUReleaseNotesView; });
}

SUWindowController::SUWindowController(update::SUHost *host, const QString &interfaceName)
    : m_host(host)
{
    registerUpdateClasses();
    QString error;
    m_interface = platform::ui::loadNamedInterface(interfaceName, this, &error);
    if (!m_interface) {
        platform::log(QStringLiteral("Updater: cannot load the window %1: %2").arg(interfaceName, error));
        return;
    }
    m_window = m_interface->object<platform::ui::Window>(QStringLiteral("window"));
    if (m_window && m_host)
        m_window->setTitle(m_host->name());
}

SUWindowController::~SUWindowController()
{
    QObject::disconnect(m_activation);
    QObject::disconnect(m_modalHidden);
    QObject::disconnect(m_modalGone);
    delete m_window.data();
}

void SUWindowController::showWhenFree()
{
    if (!m_window)
        return;
    m_waiting = true;
    showIfFree();
}

void SUWindowController::showIfFree()
{
    QObject::disconnect(m_activation);
    QObject::disconnect(m_modalHidden);
    QObject::disconnect(m_modalGone);
    if (!m_waiting || !m_window)
        return;
    // The offscreen platform never becomes active: it counts as active.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive
                     || QGuiApplication::platformName() == QLatin1String("offscreen");
    QWindow *modal = QGuiApplication::modalWindow();
    if (modal && modal == m_window->windowHandle())
        modal = nullptr;
    if (active && !modal) {
        m_waiting = false;
        m_window->show();
        m_window->raise();
        QApplication::alert(m_window);
        if (!m_watchingModals) {
            m_watchingModals = true;
            qApp->installEventFilter(this);
        }
        return;
    }
    // Looked at again on the next turn after a change: the modal list is
    // brought up to date after the window's own signals.
    const auto again = [this] { QTimer::singleShot(0, this, [this] { showIfFree(); }); };
    if (!active)
        m_activation = connect(qApp, &QGuiApplication::applicationStateChanged, this, again);
    if (modal) {
        m_modalHidden = connect(modal, &QWindow::visibleChanged, this, again);
        m_modalGone = connect(modal, &QObject::destroyed, this, again);
    }
}

bool SUWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A sheet or modal window of the program opened over the shown window:
    // the window waits for it to go, as it did before it first showed.
    if (event->type() == QEvent::Show && m_window && m_window->isVisible() && !m_waiting) {
        auto *opened = qobject_cast<QWidget *>(watched);
        if (opened && opened->isWindow() && opened != m_window && opened->windowModality() != Qt::NonModal
            && !m_window->isAncestorOf(opened)) {
            m_window->hide();
            m_waiting = true;
            QTimer::singleShot(0, this, [this] { showIfFree(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void SUWindowController::sizeButtonToTitle(QAbstractButton *button, const QString &title)
{
    button->setText(title);
    QRectF frame = platform::ui::frameOf(button);
    frame.setWidth(button->fontMetrics().horizontalAdvance(title) + 48);
    platform::ui::setFrameOf(button, frame);
}

void SUWindowController::centerWindow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!m_window || !screen)
        return;
    const QRectF available = platform::ui::Window::qtRectToScreen(screen->availableGeometry());
    QRectF frame = m_window->frame();
    frame.moveCenter(available.center());
    m_window->setFrame(frame, true);
}

} // namespace update::ui
