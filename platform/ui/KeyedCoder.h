#pragma once
// The keyed coder of interface files.
//
// A keyed archive is an ordered list of (key, value) pairs whose values are
// JSON values. The encoder appends pairs in the order it is asked to, so an
// object that encodes its settings by walking its class table writes the keys
// in the table's order; the decoder reads by key. Values are typed by the
// caller (KeyType); a missing key, or a value that does not have the asked
// type, decodes as nothing (an invalid QVariant, or the zero value of the
// typed getters) and the caller applies its documented default. Malformed
// values are noted in problems().
//
// JSON forms (docs/INTERFACE_FILES.md has the full list):
//   Bool true/false; Int, Float, Double numbers; String a string;
//   Color [white, alpha] or [red, green, blue, alpha] (0 to 1), null for none;
//   Rect [x, y, width, height]; Size [width, height]; Point [x, y];
//   Dictionary an object; Array an array; Data a Base64 string;
//   Object {"ref": "name"} naming another object of the file, or null;
//   ObjectDictionary an object whose values are such references;
//   Font [family, pixel size, weight, italic].
//
// Font sizes in interface files are pixels (the files were drawn on screens
// where a point is a pixel): setInterfaceFontSize and interfaceFontSize are
// the one place that turns them into a QFont's size and back.
#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

class QFont;
class QObject;

namespace platform::ui {

enum class KeyType {
    Bool,
    Int,
    Float,
    Double,
    String,
    Color,
    Rect,
    Size,
    Point,
    Dictionary,
    Array,
    Object,
    Data,
    ObjectDictionary,
    Font,
};

QString keyTypeName(KeyType type);

class KeyedArchive {
public:
    using Entry = std::pair<QString, QJsonValue>;

    // Replaces the value of an existing key in place, else appends.
    void insert(const QString &key, const QJsonValue &value);
    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const; // Undefined when absent
    QStringList keys() const;
    const QList<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool operator==(const KeyedArchive &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
};

// Gives the font the size of an interface file, in whole pixels (at least
// one; a fraction is rounded).
void setInterfaceFontSize(QFont &font, double pixels);
// The font's size in an interface file's terms: its pixel size, or for a
// font sized in points the pixels those come to on the screen.
double interfaceFontSize(const QFont &font);

// Finds the object a reference names; null when there is none.
using ObjectResolver = std::function<QObject *(const QString &name)>;
// Gives the name under which an object is referenced; empty when it has none.
using ObjectNamer = std::function<QString(const QObject *object)>;

// Typed value <-> JSON value. Typed values: bool, int, float, double, QString,
// QColor (invalid for none), QRectF, QSizeF, QPointF, QVariantMap,
// QVariantList, QObject*, QByteArray, a QVariantMap of QObject* (an object
// dictionary) and QFont. fromJson gives an invalid QVariant for
// a value that does not have the type (a note goes to *problem).
QJsonValue keyedValueToJson(KeyType type, const QVariant &value, const ObjectNamer &namer,
                            QString *problem = nullptr);
QVariant keyedValueFromJson(KeyType type, const QJsonValue &json, const ObjectResolver &resolver,
                            QString *problem = nullptr);

class KeyedDecoder {
public:
    explicit KeyedDecoder(KeyedArchive archive, ObjectResolver resolver = {});

    bool containsValueForKey(const QString &key) const { return m_archive.contains(key); }

    // The typed value, or an invalid QVariant when the key is missing or its
    // value does not have the type.
    QVariant decode(const QString &key, KeyType type) const;

    bool decodeBool(const QString &key) const;
    int decodeInt(const QString &key) const;
    float decodeFloat(const QString &key) const;
    double decodeDouble(const QString &key) const;
    QString decodeString(const QString &key) const;
    QColor decodeColor(const QString &key) const;
    QRectF decodeRect(const QString &key) const;
    QSizeF decodeSize(const QString &key) const;
    QPointF decodePoint(const QString &key) const;
    QVariantMap decodeDictionary(const QString &key) const;
    QVariantList decodeArray(const QString &key) const;
    QObject *decodeObject(const QString &key) const;
    QByteArray decodeData(const QString &key) const;

    const KeyedArchive &archive() const { return m_archive; }
    QStringList problems() const { return m_problems; }

private:
    KeyedArchive m_archive;
    ObjectResolver m_resolver;
    mutable QStringList m_problems;
};

class KeyedEncoder {
public:
    // Objects are written as references under the names the namer gives;
    // without a namer, under their objectName().
    explicit KeyedEncoder(ObjectNamer namer = {});

    void encode(const QString &key, KeyType type, const QVariant &value);

    void encodeBool(const QString &key, bool value) { encode(key, KeyType::Bool, value); }
    void encodeInt(const QString &key, int value) { encode(key, KeyType::Int, value); }
    void encodeFloat(const QString &key, float value) { encode(key, KeyType::Float, value); }
    void encodeDouble(const QString &key, double value) { encode(key, KeyType::Double, value); }
    void encodeString(const QString &key, const QString &value) { encode(key, KeyType::String, value); }
    void encodeColor(const QString &key, const QColor &value) { encode(key, KeyType::Color, value); }
    void encodeRect(const QString &key, const QRectF &value) { encode(key, KeyType::Rect, value); }
    void encodeSize(const QString &key, const QSizeF &value) { encode(key, KeyType::Size, value); }
    void encodePoint(const QString &key, const QPointF &value) { encode(key, KeyType::Point, value); }
    void encodeDictionary(const QString &key, const QVariantMap &value) { encode(key, KeyType::Dictionary, value); }
    void encodeArray(const QString &key, const QVariantList &value) { encode(key, KeyType::Array, value); }
    void encodeObject(const QString &key, QObject *value);
    void encodeData(const QString &key, const QByteArray &value) { encode(key, KeyType::Data, value); }

    const KeyedArchive &archive() const { return m_archive; }
    QStringList problems() const { return m_problems; }

private:
    KeyedArchive m_archive;
    ObjectNamer m_namer;
    QStringList m_problems;
};

// Compact, locale-independent text of a number: the shortest form that reads
// back as the same double (or, for a float, as the same float).
QByteArray numberText(double value);
QByteArray numberText(float value);

} // namespace platform::ui

