#include "app/StartupWarmUp.h"

#include "app/MainController.h"

#include <QFontDatabase>

namespace app {

StartupWarmUp::StartupWarmUp()
{
    m_workers.start([] { MainController::readSourceListImages(); });
    m_workers.start([] { QFontDatabase::families(); });
}

} // namespace app
