#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Files.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <plist/plist.h>

#include <memory>

namespace platform::plist {
namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, void (*)(plist_t)>;

// libplist counts dates from 2001-01-01 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200LL * 1000;

// XML 1.0 cannot carry most control characters, U+FFFE and U+FFFF (and the
// library's C strings end at a NUL): written as they are, they would make the
// whole file unreadable. Each becomes U+FFFD.
bool isXmlCharacter(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

QByteArray xmlSafeUtf8(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isXmlCharacter(text.at(i).unicode()))
            continue;
        QString safe = text;
        for (qsizetype j = i; j < safe.size(); ++j) {
            if (!isXmlCharacter(safe.at(j).unicode()))
                safe[j] = QChar(QChar::ReplacementCharacter);
        }
        return safe.toUtf8();
    }
    return text.toUtf8();
}

plist_t build(const QVariant &v, QString *error)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return plist_new_string(xmlSafeUtf8(v.toString()).constData());
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(v.toLongLong())); // libplist keeps the sign in two's complement
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            sec -= 1;
        }
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t arr = plist_new_array();
        for (const QVariant &item : v.toList()) {
            plist_t child = build(item, error);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = build(it.value(), error);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, xmlSafeUtf8(it.key()).constData(), child);
        }
        return dict;
    }
    default:
        if (error)
            *error = QStringLiteral("a value of type %1 cannot be stored in a property list")
                         .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "null"));
        return nullptr;
    }
}

QVariant convert(plist_t node, int depth)
{
    if (!node || depth > 512)
        return QVariant();
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_KEY: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        const QString out = QString::fromUtf8(s ? s : "");
        free(s);
        return out;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return qint64(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &bytes, &len);
        const QByteArray out(bytes ? bytes : "", qsizetype(len));
        free(bytes);
        return out;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + qint64(sec) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(qsizetype(n));
        for (uint32_t i = 0; i < n; ++i)
            list.append(convert(plist_array_get_item(node, i), depth + 1));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            map.insert(QString::fromUtf8(key ? key : ""), convert(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return QVariant();
    }
}

// libplist's XML reader is not hardened against broken input: check that the
// text is well-formed XML with a plist root before handing it over.
bool wellFormed(const QByteArray &xml, QString *error)
{
    QXmlStreamReader reader(xml);
    bool sawRoot = false;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (depth == 0) {
                if (sawRoot || reader.name() != QLatin1String("plist")) {
                    if (error)
                        *error = QStringLiteral("not a property list");
                    return false;
                }
                sawRoot = true;
            }
            if (++depth > 512) {
                if (error)
                    *error = QStringLiteral("nested too deeply");
                return false;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError() || !sawRoot) {
        if (error)
            *error = reader.hasError() ? reader.errorString() : QStringLiteral("empty property list");
        return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> toXml(const QVariant &value, QString *error)
{
    PlistPtr root(build(value, error), plist_free);
    if (!root)
        return std::nullopt;
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (!xml) {
        if (error)
            *error = QStringLiteral("cannot write the property list");
        return std::nullopt;
    }
    QByteArray out(xml, qsizetype(len));
    plist_to_xml_free(xml);
    return out;
}

std::optional<QVariant> fromXml(const QByteArray &xml, QString *error)
{
    if (!wellFormed(xml, error))
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &raw);
    PlistPtr root(raw, plist_free);
    if (!root) {
        if (error)
            *error = QStringLiteral("not a property list");
        return std::nullopt;
    }
    return convert(root.get(), 0);
}

std::optional<QVariant> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromXml(file.readAll(), error);
}

bool writeFile(const QString &path, const QVariant &value, mode_t mode, QString *error)
{
    const auto xml = toXml(value, error);
    return xml && files::writeAtomically(path, *xml, mode, error);
}

} // namespace platform::plist
