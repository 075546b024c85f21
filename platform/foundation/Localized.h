#pragma once
// User-visible texts by key, from the English table ":/strings/en.json" that
// the resources library embeds. An unknown key is returned as it is.
#include <QString>

namespace platform {

QString localized(const QString &key);
inline QString localized(const char *key) { return localized(QString::fromUtf8(key)); }

} // namespace platform
