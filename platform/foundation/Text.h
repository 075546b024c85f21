#pragma once
// Text decoding shared by everything that reads bytes from outside.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// The bytes as UTF-8, or null when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);

} // namespace platform
