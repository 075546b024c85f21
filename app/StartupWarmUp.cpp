#include "app/StartupWarmUp.h"

#include "app/MainController.h"

#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace app {
namespace {

// Qt's raster engine fills a tall area in slices on helper threads of its own,
// which it starts at the first such fill: a list's background or a scroll
// bar's gradient would start them on the main thread, in the middle of the
// window's first paint (3-8 ms here). A fill here starts them instead.
void startPaintingHelpers()
{
    QImage image(16, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 16, 0);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, Qt::black);
    painter.fillRect(image.rect(), gradient);
}

} // namespace

StartupWarmUp::StartupWarmUp()
{
    m_workers.start([] { MainController::readSourceListImages(); });
    m_workers.start([] { QFontDatabase::families(); });
    m_workers.start(startPaintingHelpers);
}

} // namespace app
