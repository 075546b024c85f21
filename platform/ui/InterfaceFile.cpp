/*
 * Converts interface documents between JSON bytes and a tree of nodes. On reading, parseInterface
 * checks the root entries and the format version, then readNode descends through the children,
 * filling each node in place and stopping at the first problem with a message. On writing,
 * writeInterface appends to one byte array that is handed down through writeNode and its helpers.
 * The text is laid out by hand, so settings keep the order the archive gives them. Empty parts of
 * a node are left out, and the reader takes missing ones as empty.
 */
#include "platform/ui/InterfaceFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace platform::ui {

namespace {

constexpr int kFormatVersion = 1;
// Top-level objects are read at depth 0 and the limit itself is allowed, so 65 levels pass and the
// 66th is refused. This bounds the recursion of readNode.
constexpr int kMaxDepth = 64;

// Appends the string pairs of one optional entry to *out. A missing entry counts as empty and
// succeeds, while null, a non-object or an empty value fails and sets *error. Pairs appended
// before the failing one stay in *out, so the callers drop the whole result.
bool readNamePairs(const QJsonValue &value, NamePairs *out, const QString &what, QString *error)
{
    if (value.isUndefined())
        return true;
    if (!value.isObject()) {
        *error = QStringLiteral("%1 must be an object").arg(what);
        return false;
    }
    const QJsonObject object = value.toObject();
    // QJsonObject iterates in key order, so the pairs come out sorted by key and not in the order
    // of the file.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString() || it.value().toString().isEmpty()) {
            *error = QStringLiteral("%1: \"%2\" must name something").arg(what, it.key());
            return false;
        }
        out->append({it.key(), it.value().toString()});
    }
    return true;
}

// Fills *node from one JSON object and calls itself for the children. On failure the node is left
// half filled, and the failure passes up to parseInterface, which then returns no document.
bool readNode(const QJsonValue &value, InterfaceNode *node, int depth, QString *error)
{
    if (depth > kMaxDepth) {
        *error = QStringLiteral("objects nested too deeply");
        return false;
    }
    if (!value.isObject()) {
        *error = QStringLiteral("an object must be a JSON object");
        return false;
    }
    const QJsonObject object = value.toObject();
    // Refusing unknown entries turns a misspelling such as "outlet" into an error, where it would
    // otherwise be dropped without notice. The set is built once, on the first call.
    static const QSet<QString> known = {QStringLiteral("class"),    QStringLiteral("name"),
                                        QStringLiteral("settings"), QStringLiteral("children"),
                                        QStringLiteral("outlets"),  QStringLiteral("actions"),
                                        QStringLiteral("bindings")};
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown entry \"%1\" in an object").arg(it.key());
            return false;
        }
    }
    const QJsonValue className = object.value(QStringLiteral("class"));
    // A missing key gives an undefined value, for which isString() is false, so absence and a
    // wrong type end in the same message.
    if (!className.isString() || className.toString().isEmpty()) {
        *error = QStringLiteral("an object without a class");
        return false;
    }
    node->className = className.toString();
    const QJsonValue name = object.value(QStringLiteral("name"));
    // The name may be missing, but null or a number is refused. A missing one becomes an empty
    // string below, which writeNode leaves out again.
    if (!name.isUndefined() && !name.isString()) {
        *error = QStringLiteral("the name of a %1 must be a string").arg(node->className);
        return false;
    }
    node->name = name.toString();
    const QString where = node->name.isEmpty() ? node->className : QStringLiteral("\"%1\"").arg(node->name);

    const QJsonValue settings = object.value(QStringLiteral("settings"));
    if (!settings.isUndefined()) {
        if (!settings.isObject()) {
            *error = QStringLiteral("%1: settings must be an object").arg(where);
            return false;
        }
        const QJsonObject s = settings.toObject();
        // Keys and values are taken as they are. Whether the class has such a setting is found out
        // when the document is loaded, since nothing here knows the classes.
        for (auto it = s.begin(); it != s.end(); ++it)
            node->settings.insert(it.key(), it.value());
    }
    const QJsonValue children = object.value(QStringLiteral("children"));
    if (!children.isUndefined()) {
        if (!children.isArray()) {
            *error = QStringLiteral("%1: children must be an array").arg(where);
            return false;
        }
        for (const QJsonValue &child : children.toArray()) {
            // The child is added first and then read in place. The pointer to back() stays valid
            // during the call, because the recursion adds only to the child's own lists.
            node->children.emplace_back();
            if (!readNode(child, &node->children.back(), depth + 1, error))
                return false;
        }
    }
    if (!readNamePairs(object.value(QStringLiteral("outlets")), &node->outlets,
                       QStringLiteral("%1: outlets").arg(where), error)
        || !readNamePairs(object.value(QStringLiteral("bindings")), &node->bindings,
                          QStringLiteral("%1: bindings").arg(where), error))
        return false;
    const QJsonValue actions = object.value(QStringLiteral("actions"));
    if (!actions.isUndefined()) {
        if (!actions.isArray()) {
            *error = QStringLiteral("%1: actions must be an array").arg(where);
            return false;
        }
        for (const QJsonValue &entry : actions.toArray()) {
            // toObject() yields an empty object for an entry that is none, so the lookups give
            // empty strings.
            const QJsonObject a = entry.toObject();
            InterfaceAction action{a.value(QStringLiteral("signal")).toString(),
                                   a.value(QStringLiteral("target")).toString(),
                                   a.value(QStringLiteral("action")).toString()};
            // Three entries with all three texts filled leave no room for a stray key: an entry
            // with "signal", "target" and "slot" also has size 3, but its "action" is empty and it
            // is refused.
            if (!entry.isObject() || a.size() != 3 || action.signal.isEmpty() || action.target.isEmpty()
                || action.action.isEmpty()) {
                *error = QStringLiteral("%1: an action needs exactly \"signal\", \"target\" and \"action\"").arg(where);
                return false;
            }
            node->actions.append(action);
        }
    }
    return true;
}

// --- writing ----------------------------------------------------------------------

void newline(QByteArray &out, int indent)
{
    // Two spaces for each level: an indent of 2 gives a line break and four spaces.
    out += '\n';
    out += QByteArray(indent * 2, ' ');
}

// Escapes what JSON needs and encodes the rest as UTF-8 in one piece, so that
// surrogate pairs stay whole.
void writeStringUtf8(QByteArray &out, const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': escaped += QStringLiteral("\\\""); break;
        case u'\\': escaped += QStringLiteral("\\\\"); break;
        case u'\n': escaped += QStringLiteral("\\n"); break;
        case u'\r': escaped += QStringLiteral("\\r"); break;
        case u'\t': escaped += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                escaped += c;
        }
    }
    out += '"';
    out += escaped.toUtf8();
    out += '"';
}

// Writes one pair per line in list order, with the closing brace at the caller's indent. An empty
// list would give braces around a bare line break, so the callers test for emptiness first.
void writeNamePairs(QByteArray &out, const NamePairs &pairs, int indent)
{
    out += '{';
    bool first = true;
    for (const auto &[key, value] : pairs) {
        // The comma goes before each item but the first, so none trails the last one, which JSON
        // would not accept.
        out += first ? "" : ",";
        first = false;
        newline(out, indent + 1);
        writeStringUtf8(out, key);
        out += ": ";
        writeStringUtf8(out, value);
    }
    newline(out, indent);
    out += '}';
}

// Expects the caller to have moved to the right column; indent only places the lines that follow.
// The class is written without a condition because readNode demands it, and each later entry
// brings its own leading comma.
void writeNode(QByteArray &out, const InterfaceNode &node, int indent)
{
    out += '{';
    newline(out, indent + 1);
    out += "\"class\": ";
    writeStringUtf8(out, node.className);
    if (!node.name.isEmpty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"name\": ";
        writeStringUtf8(out, node.name);
    }
    if (!node.settings.isEmpty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"settings\": {";
        bool first = true;
        for (const auto &[key, value] : node.settings.entries()) {
            out += first ? "" : ",";
            first = false;
            newline(out, indent + 2);
            writeStringUtf8(out, key);
            out += ": ";
            writeJsonValue(out, value, indent + 2);
        }
        newline(out, indent + 1);
        out += '}';
    }
    if (!node.children.empty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"children\": [";
        bool first = true;
        for (const InterfaceNode &child : node.children) {
            out += first ? "" : ",";
            first = false;
            newline(out, indent + 2);
            // A child lies two steps deeper, one for the list and one for the item in it: under a
            // node at indent 2 it starts at indent 4, eight spaces in.
            writeNode(out, child, indent + 2);
        }
        newline(out, indent + 1);
        out += ']';
    }
    if (!node.outlets.isEmpty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"outlets\": ";
        writeNamePairs(out, node.outlets, indent + 1);
    }
    if (!node.actions.isEmpty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"actions\": [";
        bool first = true;
        for (const InterfaceAction &action : node.actions) {
            out += first ? "" : ",";
            first = false;
            newline(out, indent + 2);
            out += "{\"signal\": ";
            writeStringUtf8(out, action.signal);
            out += ", \"target\": ";
            writeStringUtf8(out, action.target);
            out += ", \"action\": ";
            writeStringUtf8(out, action.action);
            out += '}';
        }
        newline(out, indent + 1);
        out += ']';
    }
    if (!node.bindings.isEmpty()) {
        out += ',';
        newline(out, indent + 1);
        out += "\"bindings\": ";
        writeNamePairs(out, node.bindings, indent + 1);
    }
    newline(out, indent);
    out += '}';
}

} // namespace

// Appends the value where the output stands. The indent is that of the line it starts on and
// matters only for arrays spread over several lines.
void writeJsonValue(QByteArray &out, const QJsonValue &value, int indent)
{
    switch (value.type()) {
    case QJsonValue::Null:
    // JSON has no undefined value, so it is written as null, too.
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        out += numberText(value.toDouble());
        break;
    case QJsonValue::String:
        writeStringUtf8(out, value.toString());
        break;
    case QJsonValue::Array: {
        // Short arrays of plain values (rectangles, colours) stay on one line.
        const QJsonArray array = value.toArray();
        // [0, 0, 120, 32] has four plain items and stays on one line. A fifth number, or nested
        // arrays as in [[1, 2], [3, 4]], puts each item on a line of its own. An empty array
        // counts as flat and becomes [].
        bool flat = array.size() <= 4;
        for (const QJsonValue &item : array)
            flat = flat && !item.isArray() && !item.isObject();
        out += '[';
        bool first = true;
        for (const QJsonValue &item : array) {
            out += first ? "" : (flat ? ", " : ",");
            first = false;
            if (!flat)
                newline(out, indent + 1);
            writeJsonValue(out, item, indent + 1);
        }
        if (!flat && !array.isEmpty())
            newline(out, indent);
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += '{';
        bool first = true;
        // Members get no line breaks of their own and follow the key order of QJsonObject, so
        // equal objects give equal text.
        for (auto it = object.begin(); it != object.end(); ++it) {
            out += first ? "" : ", ";
            first = false;
            writeStringUtf8(out, it.key());
            out += ": ";
            writeJsonValue(out, it.value(), indent + 1);
        }
        out += '}';
        break;
    }
    }
}

std::optional<InterfaceDocument> parseInterface(const QByteArray &json, QString *error)
{
    // A null error pointer is allowed: messages then go to a local string, and the code below can
    // write to why without asking. On success *error is left as it was.
    QString ignored;
    QString &why = error ? *error : ignored;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The offset is in bytes; give a line and column too.
        const int offset = std::clamp(parseError.offset, 0, int(json.size()));
        const QByteArray before = json.left(offset);
        const int line = int(before.count('\n')) + 1;
        const int column = offset - int(before.lastIndexOf('\n'));
        why = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        why = QStringLiteral("an interface file is a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != u"interface" && it.key() != u"owner" && it.key() != u"objects") {
            why = QStringLiteral("unknown entry \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    // toInt() falls back to -1 for a missing entry, a string such as "1" or a fraction such as
    // 1.5, so these fail just like another version number.
    if (root.value(QStringLiteral("interface")).toInt(-1) != kFormatVersion
        || !root.value(QStringLiteral("interface")).isDouble()) {
        why = QStringLiteral("not an interface file of version %1").arg(kFormatVersion);
        return std::nullopt;
    }
    InterfaceDocument result;
    const QJsonValue owner = root.value(QStringLiteral("owner"));
    if (!owner.isUndefined()) {
        const QJsonObject o = owner.toObject();
        // An empty owner object passes, and a single entry must be "outlets". A non-object became
        // an empty object above, hence the separate isObject() test.
        if (!owner.isObject() || (o.size() == 1 && !o.contains(QStringLiteral("outlets"))) || o.size() > 1) {
            why = QStringLiteral("owner holds only \"outlets\"");
            return std::nullopt;
        }
        if (!readNamePairs(o.value(QStringLiteral("outlets")), &result.ownerOutlets, QStringLiteral("owner outlets"),
                           &why))
            return std::nullopt;
    }
    const QJsonValue objects = root.value(QStringLiteral("objects"));
    // Unlike "owner", this entry is required, though the array may be empty.
    if (!objects.isArray()) {
        why = QStringLiteral("\"objects\" must be an array");
        return std::nullopt;
    }
    for (const QJsonValue &value : objects.toArray()) {
        result.objects.emplace_back();
        // The first bad object ends the reading: a document is returned whole or not at all.
        if (!readNode(value, &result.objects.back(), 0, &why))
            return std::nullopt;
    }
    return result;
}

// Writes the version, the owner's outlets if there are some, then the objects, and ends with a
// line break. The list of objects is written even when empty, because parseInterface requires it.
QByteArray writeInterface(const InterfaceDocument &document)
{
    QByteArray out;
    out += "{";
    newline(out, 1);
    out += "\"interface\": " + QByteArray::number(kFormatVersion);
    if (!document.ownerOutlets.isEmpty()) {
        out += ',';
        newline(out, 1);
        out += "\"owner\": {\"outlets\": ";
        writeNamePairs(out, document.ownerOutlets, 1);
        out += '}';
    }
    out += ',';
    newline(out, 1);
    out += "\"objects\": [";
    bool first = true;
    for (const InterfaceNode &node : document.objects) {
        out += first ? "" : ",";
        first = false;
        newline(out, 2);
        writeNode(out, node, 2);
    }
    newline(out, 1);
    out += "]";
    newline(out, 0);
    out += "}";
    out += '\n';
    return out;
}

} // namespace platform::ui
