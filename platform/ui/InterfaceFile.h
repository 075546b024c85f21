#pragma once
// Interface files: windows, views and controls described in a small JSON
// format of our own (docs/INTERFACE_FILES.md), read into a document of nodes
// and written back with every node's settings in their coding order.
#include "platform/ui/KeyedCoder.h"

#include <optional>
#include <vector>

namespace platform::ui {

// A control's signal connected to a method of a target object.
struct InterfaceAction {
    QString signal; // e.g. "clicked"
    QString target; // an object's name, or "owner"
    QString action; // a slot or invokable method of the target
    bool operator==(const InterfaceAction &) const = default;
};

using NamePairs = QList<std::pair<QString, QString>>;

struct InterfaceNode {
    QString className;
    QString name;
    KeyedArchive settings;
    std::vector<InterfaceNode> children;
    NamePairs outlets;  // property of this object -> name of the object it gets
    QList<InterfaceAction> actions;
    NamePairs bindings; // property of this object -> user-defaults key
};

struct InterfaceDocument {
    NamePairs ownerOutlets; // property of the owner -> name of the object it gets
    std::vector<InterfaceNode> objects;
};

// The name by which a file refers to the object that loads it.
inline QString ownerName()
{
    return QStringLiteral("owner");
}

// Reads a document; on failure returns nothing and says why in *error (with
// the place of a JSON syntax error).
std::optional<InterfaceDocument> parseInterface(const QByteArray &json, QString *error = nullptr);

// Writes a document as indented JSON: settings in their archive order, nodes
// and children in theirs.
QByteArray writeInterface(const InterfaceDocument &document);

// Writes one JSON value with its objects' keys sorted (for values inside settings).
void writeJsonValue(QByteArray &out, const QJsonValue &value, int indent);

} // namespace platform::ui
