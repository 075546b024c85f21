#include "app/StartupWarmUp.h"

#include "app/MainController.h"
#include "platform/crypto/CryptoLibrary.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/CurlLibrary.h"
#include "platform/system/LocationSource.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUHost.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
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

// A program tree that carries a signature checks it on the loop's first turn,
// with a library the program loads on first use: loaded here meanwhile.
void loadTreeCheckLibrary()
{
    const QString tree = update::SUHost::runningProgramTree();
    if (!tree.isEmpty() && QFileInfo::exists(tree + u'/' + QLatin1String(update::kTreeSignatureName)))
        platform::crypto::cryptoLibrary();
}

} // namespace

StartupWarmUp::StartupWarmUp()
{
    // First what the window's making waits for: the menu bar's icon needs the
    // image plug-ins, its first line of text the font database. The plug-ins
    // hold the dynamic loader's lock while they load, so the start's other
    // libraries (the tree check's, then the network library) follow them on
    // the same worker.
    m_workers.start([this] {
        QImageReader::supportedImageFormats(); // instantiates every plug-in
        MainController::readSourceListImages();
        loadTreeCheckLibrary();
        passNetworkGate();
    });
    m_workers.start([] { QFontDatabase::families(); });
    // The main window's interface file, its toolbar's pictures and the texts.
    m_workers.start([] { MainController::prepareMainWindow(); });
    // The hand-off asks for the session bus next.
    m_workers.start([] { QDBusConnection::sessionBus(); });
    m_workers.start([] {
        startPaintingHelpers();
        // Waits on the system bus: whether the desktop can tell where it is.
        platform::location::LocationSource::prepareDefault();
    });
}

void StartupWarmUp::loadNetworkLibrary()
{
    passNetworkGate();
}

void StartupWarmUp::passNetworkGate()
{
    if (m_networkGates.fetch_sub(1) != 1)
        return;
    if (platform::isMainThread())
        m_workers.start([] { platform::net::curlLibrary(); });
    else
        platform::net::curlLibrary(); // the image plug-ins' worker, done with them
}

} // namespace app
