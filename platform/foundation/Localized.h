#pragma once
// User-visible texts by key, from the English table ":/strings/en.json" that
// the resources library embeds. An unknown key is returned as it is.
//
// A text may be a format: "%1" to "%9" stand for its arguments in order and
// "%%" for a percent sign. Every marker is filled in one pass over the
// format, so an argument that itself holds "%1" (a photo's title, say) is put
// in as it is and never filled again. A marker without an argument stays as
// it is.
#include <QString>
#include <QStringList>

namespace platform {

QString localized(const QString &key);
inline QString localized(const char *key) { return localized(QString::fromUtf8(key)); }

// The text of `key` used as a format, filled with `arguments`.
QString localized(const QString &key, const QStringList &arguments);
inline QString localized(const char *key, const QStringList &arguments)
{
    return localized(QString::fromUtf8(key), arguments);
}

// Another table of texts, ":/strings/<name>.json", keyed the same way.
struct StringTable {
    QString name;
};
// The text of `key` in `table` used as a format; an unknown key (or a table
// the resources lack) is used as the format itself.
QString localized(const StringTable &table, const QString &key, const QStringList &arguments = {});

// A format filled with its arguments (see above).
QString formatted(const QString &format, const QStringList &arguments);

} // namespace platform
