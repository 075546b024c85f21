/*
 * Checks the conditions under which the web engine would end the process, without making anything
 * of the engine, and sets the renderer it draws with. startProblem asks the helpers in turn and
 * returns the text of the first obstacle, so one call reports one problem even when several hold.
 * Its answers are worked out afresh on each call, while prepare keeps a flag that makes later
 * calls return at once.
 */
#include "organise/maps/MapEngine.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <unistd.h>

namespace maps::engine {

namespace {

QString text(const char *key, const QStringList &arguments = {})
{
    return platform::localized(platform::StringTable{QStringLiteral("Maps")}, QString::fromUtf8(key), arguments);
}

// The first existing file of the candidates, as the engine picks: only the
// place its variable names when that is set, else its own places.
bool foundAsTheEngine(const char *variable, const QStringList &candidates, const QString &inVariablesPlace = {})
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // A variable set to an empty string counts as not set. With inVariablesPlace the variable is
    // read as a folder: "/opt/r" and "a.pak" test "/opt/r/a.pak". Without it the variable must
    // name the file itself.
    if (!fromEnvironment.isEmpty())
        return QFileInfo::exists(inVariablesPlace.isEmpty() ? fromEnvironment : QDir(fromEnvironment).filePath(inVariablesPlace));
    for (const QString &candidate : candidates)
        if (QFileInfo::exists(candidate))
            return true;
    return false;
}

const QString kHelper = QStringLiteral("QtWebEngineProcess");
const QString kResources = QStringLiteral("qtwebengine_resources.pak");

// The engine's helper program: the variable names the program itself.
bool hasHelperProgram()
{
    return foundAsTheEngine("QTWEBENGINEPROCESS_PATH",
                            {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + kHelper,
                             QCoreApplication::applicationDirPath() + u'/' + kHelper});
}

// The engine's resources: the variable names their folder.
bool hasResources()
{
    const QString data = QLibraryInfo::path(QLibraryInfo::DataPath);
    return foundAsTheEngine("QTWEBENGINE_RESOURCES_PATH",
                            {data + QStringLiteral("/resources/") + kResources, data + u'/' + kResources,
                             QCoreApplication::applicationDirPath() + u'/' + kResources},
                            kResources);
}

bool sandboxSwitchedOff()
{
    // Being set is enough: the value is not read, so an empty one or "0" counts too.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString noSandbox = QStringLiteral("--no-sandbox");
    // Splitting at white space compares whole flags: "--foo --no-sandbox" matches,
    // "--no-sandbox-x" does not.
    return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(space).contains(noSandbox)
        || QCoreApplication::arguments().contains(noSandbox);
}

bool runsAsRoot()
{
    // Either id is enough, so a program started by a user but running with root's rights counts as
    // root.
    return ::getuid() == 0 || ::geteuid() == 0;
}

} // namespace

QString startProblem()
{
    // The cast is null for no application object and for one without a GUI. It stands first so
    // that the screen is asked for only when a GUI application exists.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        return text("MapsNoGraphics");
    if (runsAsRoot() && !sandboxSwitchedOff())
        return text("MapsRefusedAsRoot");
    if (!hasHelperProgram())
        return text("MapsEngineMissing", {kHelper});
    if (!hasResources())
        return text("MapsEngineMissing", {kResources});
    return QString();
}

void prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    // A plain flag without a lock is enough because the calls come from the main thread only.
    prepared = true;
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        platform::log(QStringLiteral("map view: the web engine draws with Qt Quick's software renderer"));
    }
}

QString pageFailedText()
{
    return text("MapsPageFailed");
}

QString pageTooSlowText()
{
    return text("MapsPageTooSlow");
}

QString engineStoppedText()
{
    return text("MapsEngineStopped");
}

} // namespace maps::engine
