#include "platform/ui/Termination.h"

#include <QCoreApplication>

namespace platform::ui {

Termination &Termination::shared()
{
    static Termination *termination = new Termination;
    return *termination;
}

void Termination::terminate()
{
    if (m_waiting)
        return; // already asked, the answer is coming
    const TerminateReply reply = m_ask ? m_ask() : TerminateReply::Now;
    switch (reply) {
    case TerminateReply::Cancel:
        return;
    case TerminateReply::Later:
        m_waiting = true;
        return;
    case TerminateReply::Now:
        endNow();
        return;
    }
}

void Termination::replyToApplicationShouldTerminate(bool yes)
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (yes)
        endNow();
}

void Termination::runWillTerminate()
{
    if (m_saved)
        return;
    m_saved = true;
    if (m_save)
        m_save();
}

void Termination::reset()
{
    m_waiting = false;
    m_saved = false;
}

void Termination::endNow()
{
    runWillTerminate();
    Q_EMIT terminating();
    QCoreApplication::quit();
}

} // namespace platform::ui
