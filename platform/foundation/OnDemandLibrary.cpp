/*
 * Opens the first candidate file that loads, then looks symbols up in it, collecting failures as
 * text instead of stopping at the first.
 */
#include "platform/foundation/OnDemandLibrary.h"

#include "platform/foundation/Log.h"

#include <dlfcn.h>

namespace platform {

LibrarySymbols::LibrarySymbols(const char *name, const QList<QByteArray> &files)
    : m_name(QString::fromLatin1(name))
{
    for (const QByteArray &file : files) {
        m_handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            return;
        // dlerror() clears the message it hands back, so it is called once; each failed file
        // overwrites the reason of the one before.
        const char *why = ::dlerror();
        m_openFailure = QString::fromLocal8Bit(why ? why : file.constData());
    }
    if (files.isEmpty())
        m_openFailure = QStringLiteral("no file to open");
}

void *LibrarySymbols::find(const char *symbol)
{
    // Never dlsym on a null handle: that would search the whole process.
    void *found = m_handle ? ::dlsym(m_handle, symbol) : nullptr;
    if (!found && m_handle)
        m_missing.append(QString::fromLatin1(symbol));
    return found;
}

QString LibrarySymbols::failure() const
{
    // The handle is tested first because m_openFailure keeps an earlier file's reason even when a
    // later file opened.
    if (!m_handle)
        return QStringLiteral("%1 could not be loaded: %2").arg(m_name, m_openFailure);
    if (!m_missing.isEmpty())
        return QStringLiteral("%1 lacks %2").arg(m_name, m_missing.join(QStringLiteral(", ")));
    return {};
}

void ondemand_detail::logFailure(const QString &failure)
{
    log(failure);
}

} // namespace platform
