/*
 * Resolves one function from a module on first request and keeps the outcome, pointer or failure,
 * under a lock until a different path is set.
 */
#include "platform/foundation/ProgramModule.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>

namespace platform {

ProgramModule::ProgramModule(const QString &fileName, const char *entryPoint, const QString &unavailable)
    : m_fileName(fileName)
    , m_entryPointName(entryPoint)
    , m_unavailable(unavailable)
{
}

QFunctionPointer ProgramModule::entryPoint()
{
    const std::lock_guard<std::mutex> held(m_lock);
    // A failure is kept as well, so later calls neither retry the load nor log it again.
    if (m_entryPoint || m_failed)
        return m_entryPoint;
    if (m_path.isEmpty()) // the program's folder is known once the application exists
        m_path = defaultPath();
    // Destroying a QLibrary does not unload the module, so the pointer outlives this local.
    QLibrary library(m_path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    m_entryPoint = library.resolve(m_entryPointName.constData());
    if (!m_entryPoint) {
        m_failed = true;
        log(QStringLiteral("%1: the module %2 could not be loaded: %3")
                .arg(m_unavailable, m_path, library.errorString()));
    }
    return m_entryPoint;
}

QString ProgramModule::defaultPath() const
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/") + m_fileName;
}

void ProgramModule::setPath(const QString &path)
{
    const std::lock_guard<std::mutex> held(m_lock);
    const QString wanted = path.isEmpty() ? defaultPath() : path;
    // Naming the current path again keeps its outcome, a remembered failure included.
    if (wanted == m_path)
        return;
    m_path = wanted;
    m_entryPoint = nullptr;
    m_failed = false;
}

} // namespace platform
