/*
 * Draws a twelve-spoke spinner and keeps the panel that holds it visible while counted requests
 * are outstanding. A cell holds the animation value and paints it, a widget hosts the cell, and
 * the controller owns the request count. The cell is advanced either by the widget's own timer,
 * through startAnimation, or by the controller's timer; running both on one cell would advance it
 * twice per period. The delayed show and the immediate hide both check the count when they run, so
 * overlapping requests share one panel.
 */
#include "app/MainProgressIndicatorWindowController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/KeyedClass.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>
#include <cmath>

class InterfaceHolder {
public:
    std::unique_ptr<platform::ui::Interface> interface;
};

// ---- the cell ---------------------------------------------------------------------

void AMIndeterminateProgressIndicatorCell::setDoubleValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
}

void AMIndeterminateProgressIndicatorCell::setObjectValue(const QVariant &value)
{
    m_spinning = value.isValid() && value.toBool();
}

AMIndeterminateProgressIndicatorCell::Geometry AMIndeterminateProgressIndicatorCell::geometryForFrame(
    const QRectF &frame)
{
    const float s = float(std::min(frame.width(), frame.height()));
    if (s >= 32)
        return {0.23 * s, 0.38 * s, 0.08 * s};
    return {0.27 * s, 0.48 * s, 0.08 * s};
}

void AMIndeterminateProgressIndicatorCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame,
                                                                 bool flipped) const
{
    if (!m_spinning && !m_displayedWhenStopped)
        return;
    const double d = flipped ? 1 : -1;
    const float s = float(std::min(frame.width(), frame.height()));
    // Half the shorter side, not half the width: in a frame wider than it is high the spinner sits
    // at the left edge, centred vertically.
    const double cx = frame.x() + s / 2;
    const double cy = frame.y() + frame.height() / 2;
    const Geometry g = geometryForFrame(frame);
    double angle;
    if (m_spinning) {
        // Rounding to a whole step absorbs the error of repeatedly adding 1/12. Value 0.25 gives
        // step 3 and 360 degrees, pointing right; a value just under 1 gives step 12, the same
        // direction as step 0, straight up.
        const long k = std::lround(m_value / (1.0 / 12));
        angle = (30.0 * double(k) + 270.0) * M_PI / 180.0;
    } else {
        angle = double(float(3 * M_PI / 2));
    }
    angle *= d;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        // The leading spoke is white, the next 0.75, the one after about 0.65; the cap holds the
        // last at 0.2. Each lies 30 degrees behind the one before, so the tail darkens against the
        // turn.
        const double white = 1.0 - std::min(std::sqrt(double(i)) * 0.25, 0.8);
        QPen pen(QColor::fromRgbF(white, white, white, 1.0));
        pen.setWidthF(g.lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const double c = std::cos(angle);
        const double sn = std::sin(angle);
        painter.drawLine(QPointF(cx + g.inner * c, cy + g.inner * sn), QPointF(cx + g.outer * c, cy + g.outer * sn));
        angle -= d * 30.0 * M_PI / 180.0;
    }
    painter.restore();
}

// ---- the control ------------------------------------------------------------------

AMSpinnerControl::AMSpinnerControl(QWidget *parent)
    : QWidget(parent)
    , m_cell(std::make_unique<AMIndeterminateProgressIndicatorCell>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

AMSpinnerControl::~AMSpinnerControl() = default;

void AMSpinnerControl::setCell(std::unique_ptr<AMIndeterminateProgressIndicatorCell> cell)
{
    m_cell = std::move(cell);
    update();
}

void AMSpinnerControl::startAnimation()
{
    if (!m_cell)
        return;
    m_cell->setSpinning(true);
    // Created once and reused, since a second connected timer would advance the cell twice per
    // period.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            if (m_cell)
                m_cell->setDoubleValue(std::fmod(m_cell->doubleValue() + 1.0 / 12, 1.0));
            update();
        });
    }
    m_timer->start(int(std::lround(m_cell->animationDelay() * 1000)));
    update();
}

void AMSpinnerControl::stopAnimation()
{
    if (m_timer)
        m_timer->stop();
    if (m_cell)
        m_cell->setSpinning(false);
    update();
}

bool AMSpinnerControl::isAnimating() const
{
    return m_timer && m_timer->isActive();
}

void AMSpinnerControl::paintEvent(QPaintEvent *)
{
    if (!m_cell)
        return;
    QPainter painter(this);
    // Qt's widget coordinates grow downwards: a flipped view.
    m_cell->drawInteriorWithFrame(painter, QRectF(rect()), true);
}

// ---- the controller ---------------------------------------------------------------

MainProgressIndicatorWindowController::MainProgressIndicatorWindowController(QObject *parent)
    : QObject(parent)
    , m_interface(std::make_unique<InterfaceHolder>())
{
    registerApplicationClasses();
    QString error;
    m_interface->interface = platform::ui::loadNamedInterface(QStringLiteral("MainProgressIndicator"), this, &error);
    if (!m_interface->interface)
        platform::log(QStringLiteral("MainProgressIndicator: %1").arg(error));
    else
        m_interface->interface->releaseTopLevelObjects();
    // Tests the window, not the interface, so that a file which loaded without setting one gets
    // the bare panel too.
    if (!m_window) {
        // Without its file the indicator still works, as a bare panel.
        m_window = new platform::ui::View;
        m_window->setFrame(QRectF(0, 0, 32, 32));
        m_control = new AMSpinnerControl(m_window);
        m_control->setGeometry(0, 0, 32, 32);
        awakeFromNib();
    }
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_window->hide();
}

MainProgressIndicatorWindowController::~MainProgressIndicatorWindowController()
{
    // A panel with a parent is deleted by that parent; if that has already happened, the QPointer
    // is null.
    if (m_window && !m_window->parent())
        delete m_window.data();
}

void MainProgressIndicatorWindowController::awakeFromNib()
{
    // The timer doubles as the mark that setup is done, so a repeated call neither replaces the
    // cell nor starts a second timer.
    if (!m_control || m_timer)
        return;
    auto cell = std::make_unique<AMIndeterminateProgressIndicatorCell>();
    cell->setSpinning(true);
    cell->setDisplayedWhenStopped(false);
    // Read before the move, which leaves cell null.
    const double delay = cell->animationDelay();
    m_control->setCell(std::move(cell));
    // A Qt timer fires in nested loops too (an open menu, a drag), so the
    // spinner keeps turning while they run.
    m_timer = new QTimer(this);
    m_timer->setInterval(int(std::lround(delay * 1000)));
    connect(m_timer, &QTimer::timeout, this, &MainProgressIndicatorWindowController::animate);
    m_timer->start();
}

void MainProgressIndicatorWindowController::setParentWindow(QWidget *window)
{
    if (m_parent == window || !m_window)
        return;
    m_parent = window;
    // Read first because setParent() hides the widget; it is shown again only if it was visible
    // and has a new parent.
    const bool shown = isShown();
    m_window->setParent(window);
    m_window->setVisible(shown && window);
}

void MainProgressIndicatorWindowController::showIndicator()
{
    ++m_count;
    // Each call queues its own check. With requests starting at 0 and 200 ms and the first ending
    // at 220, the check at 250 finds a count of 1 and shows the panel, 50 ms into the second
    // request.
    QTimer::singleShot(250, this, &MainProgressIndicatorWindowController::show);
}

void MainProgressIndicatorWindowController::hideIndicator()
{
    m_count = std::max<qint64>(m_count - 1, 0);
    hide();
}

bool MainProgressIndicatorWindowController::isShown() const
{
    return m_window && m_window->isVisible();
}

void MainProgressIndicatorWindowController::show()
{
    if (m_count < 1 || !m_window || !m_parent)
        return;
    // Emitted before the panel is made visible, so a directly connected owner can place it without
    // a visible jump.
    Q_EMIT willShow();
    m_window->raise();
    m_window->show();
}

void MainProgressIndicatorWindowController::hide()
{
    if (m_count < 1 && m_window)
        m_window->hide();
}

void MainProgressIndicatorWindowController::animate()
{
    if (!m_control || !m_control->cell())
        return;
    AMIndeterminateProgressIndicatorCell *cell = m_control->cell();
    cell->setDoubleValue(std::fmod(cell->doubleValue() + 1.0 / 12, 1.0));
    // The value advances even while the panel is hidden; only the repaint is skipped.
    if (isShown())
        m_control->update();
}
