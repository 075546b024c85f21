#pragma once
// A request interceptor for the map pages of the tests and the benchmark: it
// lets through the page's own resources and loopback requests only, and
// keeps what it refused. Runs on the engine's I/O thread.
#include <QList>
#include <QMutex>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace mapstest {

class LoopbackOnly : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("about")
            || url.host() == QLatin1String("127.0.0.1"))
            return;
        info.block(true);
        QMutexLocker lock(&m_mutex);
        m_refused.append(url);
    }
    QList<QUrl> refused() const
    {
        QMutexLocker lock(&m_mutex);
        return m_refused;
    }

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_refused;
};

} // namespace mapstest
