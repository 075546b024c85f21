#pragma once
// Keyed classes: every class that interface files can hold declares one table
// of its keyed settings. The same table drives decoding and encoding, so an
// encoded object writes the same keys, in the same order, that decoding reads.
//
// A class names its base class; decoding runs the base classes' tables first,
// root first, then the children (for the class that holds children: views,
// windows), then the class's own table. Each row sets its value through the
// class's public setter; a missing key sets the row's documented default.
#include "platform/ui/KeyedCoder.h"

#include <QHash>
#include <QMetaObject>
#include <memory>
#include <vector>

namespace platform::ui {

struct KeyedSetting {
    QString key;
    KeyType type;
    std::function<void(QObject *, const QVariant &)> set;
    std::function<QVariant(const QObject *)> get;
    QVariant defaultValue; // what a missing key sets
};
using KeyedTable = QList<KeyedSetting>;

// A row from a public setter and getter of class T.
template <typename T, typename Arg, typename Ret>
KeyedSetting keyedSetting(const QString &key, KeyType type, void (T::*setter)(Arg), Ret (T::*getter)() const,
                          const QVariant &defaultValue)
{
    using Value = std::decay_t<Arg>;
    return KeyedSetting{
        key,
        type,
        [setter](QObject *object, const QVariant &value) { (static_cast<T *>(object)->*setter)(value.value<Value>()); },
        [getter](const QObject *object) { return QVariant::fromValue((static_cast<const T *>(object)->*getter)()); },
        defaultValue,
    };
}

struct KeyedClass {
    QString name;
    QString baseName; // empty for a root class
    const QMetaObject *metaObject = nullptr;
    std::function<QObject *()> create; // empty for a class that files cannot make
    KeyedTable settings;               // the class's own keys, in coding order
    // For classes that hold children: the children in file order, and how one
    // is added (the child is already made; the parent places it).
    std::function<QList<QObject *>(const QObject *)> children;
    std::function<void(QObject *parent, QObject *child)> addChild;
};

class ClassRegistry {
public:
    // The registry of the program, with the platform's classes ("View",
    // "Window", "SplitView", "Button", "ImageBrowserView", "OutlineView")
    // registered on first use.
    static ClassRegistry &shared();

    ClassRegistry() = default;

    // False (and nothing changes) when the name is taken, the base is not
    // registered, or the class has no meta-object.
    bool registerClass(KeyedClass info);

    const KeyedClass *find(const QString &name) const;
    // The most derived registered class of the object.
    const KeyedClass *classOf(const QObject *object) const;
    // The class and its bases, root first.
    QList<const KeyedClass *> chain(const KeyedClass *info) const;

    // Makes an object of the class; null for an unknown or abstract class.
    QObject *create(const QString &name) const;

private:
    std::vector<std::unique_ptr<KeyedClass>> m_classes;
    QHash<QString, const KeyedClass *> m_byName;
    QHash<const QMetaObject *, const KeyedClass *> m_byMetaObject;
};

// Decodes an object's settings in the order described above. decodeChildren
// runs at the children's turn (only when the chain holds children).
void decodeKeyedObject(QObject *object, const QList<const KeyedClass *> &chain, const KeyedDecoder &decoder,
                       const std::function<void()> &decodeChildren = {});
// Encodes the settings in the same order.
void encodeKeyedObject(const QObject *object, const QList<const KeyedClass *> &chain, KeyedEncoder &encoder);
// The class of the chain that holds children (the most derived one that says
// how), or null.
const KeyedClass *childrenHolder(const QList<const KeyedClass *> &chain);

} // namespace platform::ui
