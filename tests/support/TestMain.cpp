// main() of every test executable: a private scratch folder for the XDG
// folders (so tests never touch the user's files and can run in parallel),
// an offscreen application object (QApplication for widget tests,
// QGuiApplication otherwise; the map tests' with what the web engine needs),
// then GoogleTest.
#include "tests/support/TestSupport.h"

#include <QDir>
#ifdef GLIMMORA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString gScratch;
}

QString testsupport::scratchFolder()
{
    return gScratch;
}

int main(int argc, char **argv)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-test-XXXXXX"));
    if (!scratch.isValid())
        return 2;
    gScratch = scratch.path();
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString path = gScratch + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    qputenv("XDG_PICTURES_DIR", QFile::encodeName(gScratch + QStringLiteral("/pictures")));
    {
        // Qt reads the pictures folder from the user-dirs file of the config
        // folder, not from the environment: without it every test process
        // would share the home folder's.
        QFile userDirs(gScratch + QStringLiteral("/xdg_config_home/user-dirs.dirs"));
        if (userDirs.open(QIODevice::WriteOnly))
            userDirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(gScratch + QStringLiteral("/pictures")) + "\"\n");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef GLIMMORA_TEST_WEBENGINE
    // The web engine runs as root here without a GPU: no sandbox (it refuses
    // root), no GPU process; and it shares its GL context with the
    // application, which must be said before the application object exists.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
