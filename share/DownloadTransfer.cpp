#include "share/DownloadTransfer.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/LeftTemporaries.h"
#include "platform/foundation/Localized.h"
#include "platform/net/Http.h"
#include "share/DownloadNames.h"
#include "share/FileKinds.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace share {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The service takes photos of up to 200 MB and videos of up to 1 GB; what it
// serves as an original may be re-encoded and larger than what was
// uploaded, so each ceiling leaves about twice that room. A transfer that has
// averaged less than 16 KiB a second after its first minute is stopped: a
// photo at the ceiling may then take about 9 hours and a movie 36, and no
// trickle takes longer.
constexpr DownloadLimits kDefaultLimits{512 * kMiB, 2048 * kMiB, 16 * 1024, 60000, 60000};

std::mutex &limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<DownloadLimits> &limitsOverride()
{
    static std::optional<DownloadLimits> limits;
    return limits;
}

using Clock = std::chrono::steady_clock;

// A failure in a few words, for the user.
QString reasonText(const char *key, const QStringList &arguments = {})
{
    return platform::localized(key, arguments);
}

// The system's own words for an error number, or the fallback.
QString systemReason(int error, const char *fallbackKey)
{
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : reasonText(fallbackKey);
}

// What the transfer layer's failure means to the user.
QString reasonOf(const platform::net::HttpResponse &response)
{
    using Error = platform::net::HttpResponse::Error;
    switch (response.error) {
    case Error::Timeout:
        return reasonText("downloadReasonTimeout");
    case Error::Connection:
        return reasonText("downloadReasonConnection");
    case Error::Transfer:
        return reasonText("downloadReasonCutShort");
    case Error::Tls:
        return reasonText("downloadReasonTls");
    case Error::TooLarge:
        return reasonText("downloadReasonTooLarge");
    case Error::File:
        return systemReason(response.systemError, "downloadReasonWrite");
    default:
        return response.errorText;
    }
}

// What a failed saving reports; the partial file goes and its lock with it.
struct Partial {
    int fd = -1;
    QString path;

    SavedFileResult fail(const QString &why, const QString &reason = QString(), bool cancelled = false)
    {
        if (fd >= 0) {
            ::unlink(QFile::encodeName(path).constData());
            ::close(fd);
            fd = -1;
        }
        return SavedFileResult{QString(), why, cancelled, reason.isEmpty() ? why : reason};
    }
    // A failed system call: the system's words are the reason.
    SavedFileResult failCall(const QString &why)
    {
        const int error = errno;
        return fail(QStringLiteral("%1: %2").arg(why, QString::fromLocal8Bit(std::strerror(error))),
                    systemReason(error, "downloadReasonWrite"));
    }

    // The checked file, made the user's and renamed to its own free name.
    SavedFileResult settle(const SavedFileRequest &request, const QString &suggested)
    {
        QString extension = extensionOf(fileKindOfFile(path));
        if (extension.isEmpty())
            extension = request.serviceExtension;
        QString name = downloadFileName(request.title, suggested, extension);
        if (name.isEmpty())
            name = downloadFileName(request.fallbackStem, QString(), extension);
        if (::fchmod(fd, savedFileMode()) != 0)
            return failCall(QStringLiteral("cannot give %1 its permissions").arg(path));
        if (request.beforeNaming)
            request.beforeNaming();
        const QString saved = renameToFreeName(path, request.folder, name);
        if (saved.isEmpty())
            return failCall(QStringLiteral("cannot name %1 %2 in %3").arg(path, name, request.folder));
        ::close(fd);
        fd = -1;
        return SavedFileResult{saved, QString(), false, QString()};
    }
};

} // namespace

DownloadLimits downloadLimits()
{
    std::lock_guard lock(limitsMutex());
    return limitsOverride().value_or(kDefaultLimits);
}

void setDownloadLimitsForTesting(std::optional<DownloadLimits> limits)
{
    std::lock_guard lock(limitsMutex());
    limitsOverride() = limits;
}

SavedFileResult saveWholeFile(const SavedFileRequest &request, const std::atomic<bool> *cancel,
                              const SavedFileEvents &events)
{
    const DownloadLimits limits = downloadLimits();
    const qint64 ceiling = request.movie ? limits.movieBytes : limits.photoBytes;
    Partial partial;
    QString suggested;
    qint64 declared = -1;
    bool declaredTooLarge = false;
    bool noFile = false;
    int noFileError = 0;
    bool begun = false; // the reply's start was told (the same thread tells the progress)

    platform::net::HttpRequest http;
    http.url = request.url;
    http.followRedirects = true;
    http.redirectSchemes = platform::net::HttpRequest::RedirectSchemes::SameAsRequest;
    http.timeoutMs = limits.idleMs;
    http.maxBodyBytes = ceiling;
    http.downloadFileMode = 0600; // the user's once whole
    http.chooseDownloadFile = [&](const platform::net::HttpRequest::ReplyStart &start) -> QString {
        if (start.status < 200 || start.status > 299)
            return QString();
        bool ok = false;
        const qint64 length = start.header("Content-Length").trimmed().toLongLong(&ok);
        declared = ok && length >= 0 ? length : -1;
        if (ceiling > 0 && declared > ceiling) {
            declaredTooLarge = true;
            return QString();
        }
        suggested = suggestedFileName(start.header("Content-Disposition"), start.url);
        partial.fd = platform::folders::createPartialFile(request.folder, &partial.path);
        if (partial.fd < 0) {
            noFile = true;
            noFileError = errno;
            return QString();
        }
        if (events.began)
            events.began(partial.path, declared);
        begun = true;
        return partial.path;
    };

    const Clock::time_point began = Clock::now();
    bool tooSlow = false;
    const platform::net::Progress progress = [&](qint64 done, qint64, qint64, qint64) {
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        if (limits.minAverageBytesPerSecond > 0 && ms > limits.graceMs
            && double(done) * 1000.0 < double(limits.minAverageBytesPerSecond) * double(ms)) {
            tooSlow = true;
            return false;
        }
        // Counts curl tells before the reply's first byte reached the file
        // would come before the reply's start and its length.
        if (events.progressed && begun)
            events.progressed(done);
        return true;
    };
    const platform::net::HttpResponse response = platform::net::send(http, cancel, progress);

    using Error = platform::net::HttpResponse::Error;
    if (tooSlow)
        return partial.fail(QStringLiteral("slower than %1 bytes a second on average").arg(limits.minAverageBytesPerSecond),
                            reasonText("downloadReasonTooSlow"));
    if (declaredTooLarge)
        return partial.fail(QStringLiteral("the reply declares %1 bytes, more than %2").arg(declared).arg(ceiling),
                            reasonText("downloadReasonTooLarge"));
    if (noFile)
        return partial.fail(QStringLiteral("cannot create a file in %1: %2")
                                .arg(request.folder, QString::fromLocal8Bit(std::strerror(noFileError))),
                            systemReason(noFileError, "downloadReasonWrite"));
    if (response.error == Error::Refused)
        return partial.fail(QStringLiteral("HTTP status %1").arg(response.status),
                            reasonText("downloadReasonStatus", {QString::number(response.status)}));
    if (response.error == Error::Cancelled)
        return partial.fail(QString(), QString(), true);
    if (!response.ok())
        return partial.fail(response.errorText, reasonOf(response));
    if (partial.fd < 0 || QFileInfo(partial.path).size() == 0)
        return partial.fail(QStringLiteral("the reply is empty"), reasonText("downloadReasonEmpty"));
    // Without a length, only the file itself can tell whether it all came.
    if (declared < 0 && !endsWhole(partial.path, fileKindOfFile(partial.path)))
        return partial.fail(QStringLiteral("the reply ended before the file was whole"),
                            reasonText("downloadReasonCutShort"));
    return partial.settle(request, suggested);
}

SavedFileResult copyWholeFile(const QString &source, const SavedFileRequest &request)
{
    Partial partial;
    partial.fd = platform::folders::createPartialFile(request.folder, &partial.path);
    if (partial.fd < 0)
        return partial.failCall(QStringLiteral("cannot create a file in %1").arg(request.folder));
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    const bool copied = in >= 0 && platform::files::copyContents(in, partial.fd);
    if (!copied) {
        const int error = errno;
        if (in >= 0)
            ::close(in);
        errno = error;
        return partial.failCall(QStringLiteral("cannot copy %1 to %2").arg(source, partial.path));
    }
    ::close(in);
    return partial.settle(request, QFileInfo(source).fileName());
}

} // namespace share
