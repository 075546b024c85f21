/*
 * Keeps a table of tickets under one mutex and blocks callers until the tickets they name are
 * settled. A ticket enters as pending, and its outcome overwrites the entry and wakes the waiters,
 * which then look everything up again. A ticket must be expected before a call naming it is held,
 * because a value that is not in the table passes through as an ordinary identifier.
 */
#include "client/UploadTickets.h"

#include <QStringList>
#include <chrono>

void UploadTickets::expect(const QString &ticket)
{
    std::lock_guard lock(m_lock);
    m_tickets.insert(ticket, Entry{});
}

void UploadTickets::resolved(const QString &ticket, const QString &photoID)
{
    settle(ticket, Entry{State::Resolved, photoID});
}

void UploadTickets::failed(const QString &ticket)
{
    settle(ticket, Entry{State::Failed, QString()});
}

void UploadTickets::settle(const QString &ticket, Entry entry)
{
    {
        std::lock_guard lock(m_lock);
        m_tickets.insert(ticket, std::move(entry));
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    m_changed.notify_all();
}

UploadTickets::Hold UploadTickets::holdForPhotos(QMap<QString, QString> &parameters, const std::atomic<bool> &cancel)
{
    static const QString kSingle[] = {QStringLiteral("photo_id"), QStringLiteral("primary_photo_id")};
    static const QString kList = QStringLiteral("photo_ids");

    std::unique_lock lock(m_lock);
    if (m_tickets.isEmpty())
        return Hold::Ready;
    // The value with every ticket replaced; false while one is pending.
    Hold outcome = Hold::Ready;
    const auto replaced = [&](const QString value, QString &out) {
        const auto it = m_tickets.constFind(value);
        if (it == m_tickets.cend()) {
            out = value;
            return true;
        }
        switch (it->state) {
        case State::Pending:
            return false;
        case State::Failed:
            // A failed ticket does not end the scan: tickets still pending are waited for before
            // Unresolved is returned.
            outcome = Hold::Unresolved;
            out = value;
            return true;
        case State::Resolved:
            out = it->photoID;
            return true;
        }
        return true;
    };
    for (;;) {
        outcome = Hold::Ready;
        // Each pass starts from the caller's untouched parameters, which are written only when the
        // outcome is Ready.
        QMap<QString, QString> next = parameters;
        bool pending = false;
        for (const QString &name : kSingle) {
            const auto it = next.find(name);
            if (it != next.end() && !replaced(it.value(), it.value()))
                pending = true;
        }
        if (const auto it = next.find(kList); it != next.end()) {
            // With "12,t1,34" and t1 resolved to 99, the list becomes "12,99,34".
            QStringList ids = it.value().split(QLatin1Char(','));
            for (QString &id : ids)
                if (!replaced(id, id))
                    pending = true;
            it.value() = ids.join(QLatin1Char(','));
        }
        if (!pending) {
            if (outcome == Hold::Ready)
                parameters = std::move(next);
            return outcome;
        }
        // Looked at only while something is pending, so a call with nothing to wait for ignores
        // the flag. The wait releases the mutex, which lets settle in.
        if (cancel.load())
            return Hold::Cancelled;
        // Woken by a settled ticket; the cancel flag has no wake-up of its own.
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}
