#pragma once
// Loading interface files into objects.
//
// The loader makes every object of the file (so that settings can refer to
// objects anywhere in it), then decodes the objects in file order: for each,
// its base classes' settings, then its children (added to it one by one and
// decoded in turn), then its own class's settings. Then it connects, in file
// order, the owner's outlets, then each object's outlets, user-default
// bindings and actions (a bound value set while loading fires no action), and
// finally sends awakeFromNib to every object in file order and
// to the owner last.
//
// Outlets are Q_PROPERTY values holding a pointer to a QObject (or a subclass:
// the object must be one). Actions call a slot or Q_INVOKABLE method of the
// target that takes nothing or the sender (a QObject pointer). A binding sets
// a property from a key of the standard user defaults when that key has a
// value, and writes the property back to the key whenever its notify signal
// fires.
#include "platform/ui/InterfaceFile.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace platform::ui {

class ClassRegistry;

// The objects made from one interface file. It owns the top-level objects
// until they get a parent or releaseTopLevelObjects() is called.
class Interface {
public:
    ~Interface();
    Interface(const Interface &) = delete;
    Interface &operator=(const Interface &) = delete;

    QObject *object(const QString &name) const;
    template <typename T>
    T *object(const QString &name) const
    {
        return qobject_cast<T *>(object(name));
    }

    // Every object of the file in file order (a node before its children).
    QList<QObject *> objects() const;
    QList<QObject *> topLevelObjects() const;

    // The caller takes over the top-level objects.
    void releaseTopLevelObjects() { m_topLevel.clear(); }

    // The user-default keys the file's bindings write, each once, in file order.
    const QStringList &boundKeys() const { return m_boundKeys; }

private:
    friend class InterfaceLoading;
    Interface() = default;

    QList<QPointer<QObject>> m_objects;
    QList<QPointer<QObject>> m_topLevel;
    QHash<QString, QPointer<QObject>> m_named;
    QStringList m_boundKeys;
};

std::unique_ptr<Interface> loadInterface(const InterfaceDocument &document, QObject *owner,
                                         QString *error = nullptr);
std::unique_ptr<Interface> loadInterface(const QByteArray &json, QObject *owner, QString *error = nullptr);
std::unique_ptr<Interface> loadInterfaceFile(const QString &path, QObject *owner, QString *error = nullptr);
// The interface file of that name among the program's resources
// (":/interfaces/<name>.json").
// Each such file is read and parsed once for the run.
std::unique_ptr<Interface> loadNamedInterface(const QString &name, QObject *owner, QString *error = nullptr);
// Reads and parses a named interface file ahead of its loading, with the
// program's images its objects name ("imageName"), on the calling thread: a
// worker's head start on a window the main thread is about to make. A load
// that comes while it works waits for the parse.
void prepareNamedInterface(const QString &name);

// Encodes objects (and their children) as a document: class, name, settings in
// coding order, children. Connections are not state of the objects and are not
// written. Children whose exact class is not registered are left out; objects
// without a name are referenced as null (noted in *problems).
InterfaceDocument encodeInterface(const QList<QObject *> &topLevelObjects, QStringList *problems = nullptr);

} // namespace platform::ui
