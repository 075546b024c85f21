#include "platform/foundation/MainThread.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

bool isMainThread()
{
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        log(QStringLiteral("runOnMain: no application object; call dropped"));
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMain(QObject *context, std::function<void()> fn)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void runOnMain(std::function<void()> fn, WaitTag)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        log(QStringLiteral("runOnMain: no application object; call dropped"));
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Our own hand-shake rather than a blocking queued call, so that the
    // ordering is visible to the thread sanitizer as well.
    struct Handshake {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto handshake = std::make_shared<Handshake>();
    QMetaObject::invokeMethod(
        app,
        [handshake, fn = std::move(fn)] {
            fn();
            std::lock_guard lock(handshake->mutex);
            handshake->done = true;
            handshake->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handshake->mutex);
    handshake->cv.wait(lock, [&] { return handshake->done; });
}

void drainMainQueue()
{
    if (isMainThread())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

} // namespace platform
