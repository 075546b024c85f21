#pragma once
// Receivers that are not owned. A delegate or observer derives (virtually)
// from Trackable; whoever keeps a pointer to it without owning it keeps a
// WeakRef, which reads as null once the receiver is gone. Deliveries run on
// the main thread, where receivers are also destroyed, so a check followed by
// a call cannot race with the destruction.
#include <memory>

namespace platform {

class Trackable {
public:
    Trackable() = default;
    Trackable(const Trackable &) {}              // a copy is another receiver
    Trackable &operator=(const Trackable &) { return *this; }
    virtual ~Trackable() = default;

    std::weak_ptr<const void> liveness() const { return m_alive; }

private:
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T *receiver)
        : m_ptr(receiver)
    {
        if (receiver)
            m_alive = receiver->liveness();
    }

    // The receiver, or null when none was set or it is gone.
    T *get() const { return m_ptr && !m_alive.expired() ? m_ptr : nullptr; }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool isSet() const { return m_ptr != nullptr; }
    bool operator==(const WeakRef &other) const { return get() == other.get(); }

private:
    T *m_ptr = nullptr;
    std::weak_ptr<const void> m_alive;
};

} // namespace platform
