#include "platform/system/DesktopPicture.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/OnDemandLibrary.h"
#include "platform/system/Spawn.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>


#undef signals // glib's headers use the name
#include <gio/gio.h>

namespace platform::desktop {
namespace {

// GIO, loaded by the first desktop picture set through GSettings rather than
// with the program (with GObject, GModule and the mount, SELinux and FFI
// libraries it brings). Its handle also finds the GObject and GLib functions.
#define GLIMMORA_GIO_FUNCTIONS(F) \
    F(g_settings_schema_source_get_default) \
    F(g_settings_schema_source_lookup) \
    F(g_settings_schema_has_key) \
    F(g_settings_schema_unref) \
    F(g_settings_new_full) \
    F(g_settings_set_string) \
    F(g_settings_sync) \
    F(g_object_unref)
struct GioLibrary : OnDemandTable {
    static constexpr const char *kName = "libgio";
    static constexpr const char *kFiles[] = {"libgio-2.0.so.0"};

    GLIMMORA_GIO_FUNCTIONS(GLIMMORA_ON_DEMAND_POINTER)

    QString bind(LibrarySymbols &symbols)
    {
        GLIMMORA_GIO_FUNCTIONS(GLIMMORA_ON_DEMAND_BIND)
        return symbols.failure();
    }
};

// Sets the background keys of a GSettings schema; false when the schema is not
// installed (looked up first: GSettings aborts the process for a missing one).
bool setThroughGSettings(const char *schemaId, const QString &path, bool byPath)
{
    const GioLibrary &lib = onDemandLibrary<GioLibrary>();
    if (!lib.usable())
        return false;
    GSettingsSchemaSource *source = lib.g_settings_schema_source_get_default();
    GSettingsSchema *schema = source ? lib.g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    if (!schema)
        return false;
    GSettings *settings = lib.g_settings_new_full(schema, nullptr, nullptr);
    const QByteArray uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray file = QFile::encodeName(path);
    if (byPath) {
        if (lib.g_settings_schema_has_key(schema, "picture-filename"))
            lib.g_settings_set_string(settings, "picture-filename", file.constData());
    } else {
        if (lib.g_settings_schema_has_key(schema, "picture-uri"))
            lib.g_settings_set_string(settings, "picture-uri", uri.constData());
        if (lib.g_settings_schema_has_key(schema, "picture-uri-dark"))
            lib.g_settings_set_string(settings, "picture-uri-dark", uri.constData());
    }
    if (lib.g_settings_schema_has_key(schema, "picture-options"))
        lib.g_settings_set_string(settings, "picture-options", "scaled");
    lib.g_settings_sync();
    lib.g_object_unref(settings);
    lib.g_settings_schema_unref(schema);
    return true;
}

// Runs the program with the path as its one argument, without a shell, and
// waits for it on a thread of its own (Spawn.h); `ended` hears on the main thread whether it started
// and exited with status 0, unless `context` is gone by then.
void runWithPath(const QString &program, const QString &path, QObject *context, std::function<void(bool)> ended)
{
    const QPointer<QObject> receiver(context);
    const bool started = spawn::startWatched(
        {QFile::encodeName(program), QFile::encodeName(path)}, {}, [receiver, ended](const spawn::Ending &ending) {
            runOnMain([receiver, ok = ending.exitedWithZero(), ended] {
                if (receiver)
                    ended(ok);
            });
        });
    if (!started)
        QMetaObject::invokeMethod(context, [ended = std::move(ended)] { ended(false); }, Qt::QueuedConnection);
}

void logFailure(const QString &path, const QString &why = QString())
{
    log(QStringLiteral("the desktop picture could not be set to %1 on this desktop%2")
            .arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

// Hands the open file to the portal; `done` hears "portal" once the portal
// accepted the call, "" when the call could not be made or was refused (no
// portal on the bus answers with an error).
void setThroughPortal(const QString &path, QObject *context, std::function<void(const QString &)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const int fd = bus.isConnected() ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        logFailure(path, bus.isConnected() ? QStringLiteral("the file cannot be opened")
                                           : QStringLiteral("no session bus"));
        QMetaObject::invokeMethod(context, [done = std::move(done)] { done(QString()); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Wallpaper"),
                                                       QStringLiteral("SetWallpaperFile"));
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd))
         << QVariantMap{{QStringLiteral("set-on"), QStringLiteral("background")},
                        {QStringLiteral("show-preview"), false}};
    ::close(fd); // the descriptor object holds its own copy
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [path, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<> reply = *finished;
                         if (reply.isError()) {
                             logFailure(path, reply.error().message());
                             done(QString());
                             return;
                         }
                         done(QStringLiteral("portal"));
                     });
}

} // namespace

void setDesktopPictureLibraryFilesForTesting(QList<QByteArray> files)
{
    setOnDemandLibraryFilesForTesting<GioLibrary>(std::move(files));
}

void setDesktopPicture(const QString &path, QObject *context, std::function<void(const QString &used)> done)
{
    // Answered through the event loop in every case, so the caller has
    // finished its own step when it hears the outcome.
    const auto answer = [&](const QString &used) {
        if (used.isEmpty())
            logFailure(path);
        if (context)
            QMetaObject::invokeMethod(context, [used, done = std::move(done)] { done(used); }, Qt::QueuedConnection);
    };
    if (path.isEmpty() || !context) {
        answer(QString());
        return;
    }
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    const auto running = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (desktops.contains(QLatin1String(name)))
                return true;
        return false;
    };
    if (running({"gnome", "unity", "budgie", "budgie-desktop"})) {
        answer(setThroughGSettings("org.gnome.desktop.background", path, false)
                   ? QStringLiteral("gsettings:org.gnome.desktop.background")
                   : QString());
    } else if (running({"x-cinnamon", "cinnamon"})) {
        answer(setThroughGSettings("org.cinnamon.desktop.background", path, false)
                   ? QStringLiteral("gsettings:org.cinnamon.desktop.background")
                   : QString());
    } else if (running({"mate"})) {
        answer(setThroughGSettings("org.mate.background", path, true) ? QStringLiteral("gsettings:org.mate.background")
                                                                      : QString());
    } else if (running({"kde"})) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("plasma-apply-wallpaperimage"));
        if (program.isEmpty()) {
            answer(QString());
            return;
        }
        // The outcome is the program's exit status.
        runWithPath(program, path, context, [path, done = std::move(done)](bool ok) {
            if (!ok)
                logFailure(path, QStringLiteral("plasma-apply-wallpaperimage failed"));
            done(ok ? QStringLiteral("plasma") : QString());
        });
    } else {
        setThroughPortal(path, context, std::move(done));
    }
}

} // namespace platform::desktop
