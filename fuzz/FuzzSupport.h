#pragma once
// What the fuzz targets share: a process set up like a test run (private XDG
// folders, an application object, the service defaults, no network), one
// client, and a reader that turns the fuzzer's bytes into structured values.
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <memory>

class GRVflickr;

namespace fuzzsupport {

// The user a signed-in client is restored as.
inline constexpr const char *kUser = "fuzz@N01";

// Private XDG folders under a temporary folder, a QCoreApplication, the
// service defaults, log lines kept off the terminal and icon fetches stopped.
// Safe to call more than once.
void setUp();

// A client made once, signed in as kUser (restored from the settings), its
// caches not loaded.
GRVflickr &client();

// Runs what workers queued for the main thread.
void drainMainThread();

// Reads values off the front of the fuzzer's input; past its end every read
// gives zero or empty.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    uint8_t byte();
    // A number below `bound` (1 or more).
    uint32_t below(uint32_t bound);
    // Up to `maxBytes` bytes decoded as UTF-8 (a length byte first).
    QString text(size_t maxBytes = 64);
    // All that is left, decoded as UTF-8.
    QString rest();
    // A property-list-like value: strings, numbers, booleans, dates, data,
    // lists and dictionaries, nested at most `depth` deep. Dictionary keys come
    // mostly from the names the settings record uses.
    QVariant value(int depth = 4);
    QVariantMap dictionary(int depth = 4);

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace fuzzsupport
