/*
 * Builds live objects from an interface document and encodes live objects back into one. A load
 * creates all objects first, so that settings, outlets and actions can refer to objects further on
 * in the file. Then it decodes the settings and attaches the children, sets outlets, bindings and
 * actions, and finally tells the objects that they are ready. On failure it deletes what was made
 * and resets the owner's outlets. The returned Interface holds weak pointers and deletes the
 * top-level objects that have no parent by then. Interfaces loaded by name are parsed once and
 * shared between threads.
 */
#include "platform/ui/InterfaceLoader.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/View.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMutex>
#include <QSet>

#include <map>
#include <mutex>

namespace platform::ui {

namespace {

// Calls the target's action when the sender's signal fires.
class ActionRelay : public QObject {
    Q_OBJECT
public:
    // The sender becomes the relay's parent, so the relay is deleted with it. The target is held
    // weakly, since it may go away earlier.
    ActionRelay(QObject *sender, QObject *target, QMetaMethod method)
        : QObject(sender)
        , m_target(target)
        , m_method(method)
    {
    }

public Q_SLOTS:
    // Runs the method directly, so it has finished when fire() returns. Once the target is
    // deleted, this does nothing.
    void fire()
    {
        if (!m_target)
            return;
        // connectAction picks only methods with no parameter or with one object pointer, so these
        // two cases are enough.
        if (m_method.parameterCount() == 0) {
            m_method.invoke(m_target.data(), Qt::DirectConnection);
            return;
        }
        // The parent is the sender given to the constructor. The argument is passed as the address
        // of the pointer, under the type name the method itself declares, because invoke()
        // compares the names.
        QObject *sender = parent();
        const QByteArray type = m_method.parameterTypeName(0);
        m_method.invoke(m_target.data(), Qt::DirectConnection, QGenericArgument(type.constData(), &sender));
    }

private:
    QPointer<QObject> m_target;
    QMetaMethod m_method;
};

// Writes a property back to the user defaults when it changes.
class BindingRelay : public QObject {
    Q_OBJECT
public:
    // The bound object becomes the parent: it owns the relay, and changed() reads the property
    // from it.
    BindingRelay(QObject *object, QMetaProperty property, QString key)
        : QObject(object)
        , m_property(property)
        , m_key(std::move(key))
    {
    }

public Q_SLOTS:
    // Reads the property anew instead of using the signal's arguments, so it works with a notify
    // signal of whatever signature.
    void changed() { platform::UserDefaults::standard().setObject(m_property.read(parent()), m_key); }

private:
    QMetaProperty m_property;
    QString m_key;
};

// True for pointers to classes derived from QObject, which is what outlets and the parameter of an
// action must be.
bool isObjectPointer(QMetaType type)
{
    return type.flags().testFlag(QMetaType::PointerToQObject);
}

} // namespace

// Carries out one load and is used up by it: run() moves the result out. The document is held by
// reference and its nodes by address, so it must stay alive and unchanged until run() returns.
class InterfaceLoading {
public:
    InterfaceLoading(const InterfaceDocument &document, QObject *owner)
        : m_document(document)
        , m_owner(owner)
        , m_registry(ClassRegistry::shared())
        , m_result(new Interface)
    {
    }

    std::unique_ptr<Interface> run(QString *error)
    {
        QString why;
        // The order matters: decoding resolves names that makeAll has registered, and connecting
        // comes after the settings are in place. The first step to fail skips the rest.
        const bool ok = makeAll(m_document.objects, &why) && decodeAll() && connectAll(&why);
        if (!ok) {
            platform::log(QStringLiteral("interface file: %1").arg(why));
            if (error)
                *error = why;
            // The owner's outlets are reset while the objects they point at still exist; only then
            // are the objects deleted.
            clearOwnerOutlets();
            discard();
            return nullptr;
        }
        awakeAll();
        return std::move(m_result);
    }

private:
    // What the later steps need to know of a created object: its node in the caller's document,
    // the object, and the class descriptions that apply to it.
    struct Made {
        const InterfaceNode *node;
        QObject *object;
        QList<const KeyedClass *> chain;
    };

    QString describe(const InterfaceNode &node) const
    {
        return node.name.isEmpty() ? node.className : QStringLiteral("\"%1\"").arg(node.name);
    }

    // Gives null for an unknown name, for an object deleted meanwhile, and for "owner" when no
    // owner was given. The callers turn null into their own message.
    QObject *resolve(const QString &name) const
    {
        if (name == ownerName())
            return m_owner;
        return m_result->m_named.value(name).data();
    }

    // Creates the objects of a node list, each before its children, so m_made follows the order of
    // the file. Children are not attached here; that is left to decode().
    bool makeAll(const std::vector<InterfaceNode> &nodes, QString *why, bool topLevel = true)
    {
        for (const InterfaceNode &node : nodes) {
            const KeyedClass *info = m_registry.find(node.className);
            // A registered class without a create function cannot be made from a file and is
            // reported like an unknown one.
            if (!info || !info->create) {
                *why = QStringLiteral("unknown class \"%1\"").arg(node.className);
                return false;
            }
            // The owner's name is reserved, since resolve() would never reach an object that bore
            // it. Unnamed nodes pass, because empty names are not put into m_named.
            if (node.name == ownerName() || m_result->m_named.contains(node.name)) {
                *why = QStringLiteral("the name \"%1\" is used twice").arg(node.name);
                return false;
            }
            QObject *object = info->create();
            if (!object) {
                *why = QStringLiteral("could not make a %1").arg(node.className);
                return false;
            }
            // The object is recorded before the checks that follow, so that discard() finds it
            // when one of them fails.
            m_result->m_objects.append(object);
            if (topLevel)
                m_result->m_topLevel.append(object);
            else
                m_orphans.append(object); // until its parent takes it
            const QList<const KeyedClass *> chain = m_registry.chain(info);
            // Checked here so that decode() can use the holder for a node with children without
            // testing it.
            if (!node.children.empty() && !childrenHolder(chain)) {
                *why = QStringLiteral("a %1 holds no children").arg(node.className);
                return false;
            }
            if (!node.name.isEmpty()) {
                object->setObjectName(node.name);
                m_result->m_named.insert(node.name, object);
            }
            // The index is taken before the append, so it is the position the new entry gets. The
            // node's address is the key, as names may be missing.
            m_index.insert(&node, int(m_made.size()));
            m_made.append(Made{&node, object, chain});
            if (!makeAll(node.children, why, false))
                return false;
        }
        return true;
    }

    // The pointer stays valid after makeAll, the only place that appends to m_made. Asking for a
    // node that was not made would yield the first entry.
    const Made *madeFor(const InterfaceNode *node) const
    {
        return &m_made[m_index.value(node)];
    }

    // Applies the settings of the whole tree; decode() reaches the children itself. Problems with
    // single settings are only logged, so this step does not fail.
    bool decodeAll()
    {
        for (const InterfaceNode &node : m_document.objects)
            decode(*madeFor(&node));
        // A child that its parent did not take stays with the interface.
        for (const QPointer<QObject> &orphan : std::as_const(m_orphans)) {
            // A child without a QObject parent would have nobody to delete it, so it joins the
            // top-level objects, which Interface deletes.
            if (orphan && !orphan->parent())
                m_result->m_topLevel.append(orphan);
        }
        m_orphans.clear();
        return true;
    }

    // Applies a node's settings and, through the callback passed to decodeKeyedObject, attaches
    // and decodes its children. A child is added to its parent before its own settings are
    // applied.
    void decode(const Made &made)
    {
        const InterfaceNode &node = *made.node;
        // Settings that name other objects are looked up through resolve(), which works for
        // objects later in the file too, since all exist by now.
        KeyedDecoder decoder(node.settings, [this](const QString &name) { return resolve(name); });
        const KeyedClass *holder = childrenHolder(made.chain);
        decodeKeyedObject(made.object, made.chain, decoder, [&] {
            for (const InterfaceNode &child : node.children) {
                const Made *childMade = madeFor(&child);
                holder->addChild(made.object, childMade->object);
                decode(*childMade);
            }
        });
        for (const QString &problem : decoder.problems())
            platform::log(QStringLiteral("interface file: %1: %2").arg(describe(node), problem));
        // A setting may belong to a class anywhere in the chain, so the known keys of all of them
        // are gathered first. An unknown key is logged and the load goes on.
        QSet<QString> known;
        for (const KeyedClass *c : made.chain) {
            for (const KeyedSetting &setting : c->settings)
                known.insert(setting.key);
        }
        for (const QString &key : node.settings.keys()) {
            if (!known.contains(key))
                platform::log(QStringLiteral("interface file: %1: a %2 has no setting \"%3\"")
                                  .arg(describe(node), node.className, key));
        }
    }

    // Points a property of the source at a named object. Fails with a message when the target is
    // missing, the property is not a writable object pointer, or the types do not match.
    bool setOutlet(QObject *source, const QString &property, const QString &targetName, const QString &where,
                   QString *why)
    {
        QObject *target = resolve(targetName);
        if (!target) {
            *why = QStringLiteral("%1: outlet \"%2\": no object named \"%3\"").arg(where, property, targetName);
            return false;
        }
        const QMetaObject *meta = source->metaObject();
        const int index = meta->indexOfProperty(property.toUtf8().constData());
        const QMetaProperty p = index >= 0 ? meta->property(index) : QMetaProperty();
        if (index < 0 || !p.isWritable() || !isObjectPointer(p.metaType())) {
            *why = QStringLiteral("%1 has no outlet \"%2\"").arg(where, property);
            return false;
        }
        // The meta object is null when the property's type does not provide one; the check is then
        // left out.
        const QMetaObject *wanted = p.metaType().metaObject();
        if (wanted && !target->metaObject()->inherits(wanted)) {
            *why = QStringLiteral("%1: outlet \"%2\" wants a %3, not \"%4\"")
                       .arg(where, property, QString::fromLatin1(wanted->className()), targetName);
            return false;
        }
        // The variant is built with the property's own pointer type from the address of target, so
        // write() has nothing to convert.
        if (!p.write(source, QVariant(p.metaType(), &target))) {
            *why = QStringLiteral("%1: outlet \"%2\" refused \"%3\"").arg(where, property, targetName);
            return false;
        }
        return true;
    }

    // Finds the signal and the method by name alone, without signatures, and joins them through a
    // relay. Inherited methods are found too, as the method indexes start with those of the base
    // classes.
    bool connectAction(QObject *sender, const InterfaceAction &action, const QString &where, QString *why)
    {
        QObject *target = resolve(action.target);
        if (!target) {
            *why = QStringLiteral("%1: action \"%2\": no object named \"%3\"").arg(where, action.action, action.target);
            return false;
        }
        // The signal of that name with the fewest parameters.
        QMetaMethod signal;
        const QMetaObject *senderMeta = sender->metaObject();
        for (int i = 0; i < senderMeta->methodCount(); ++i) {
            const QMetaMethod m = senderMeta->method(i);
            // With clicked(bool) and clicked() both present, the one without parameters wins.
            // Among signals with equally many, the first is kept.
            if (m.methodType() == QMetaMethod::Signal && m.name() == action.signal.toUtf8()
                && (!signal.isValid() || m.parameterCount() < signal.parameterCount()))
                signal = m;
        }
        if (!signal.isValid()) {
            *why = QStringLiteral("%1 has no signal \"%2\"").arg(where, action.signal);
            return false;
        }
        // A slot or invokable method taking the sender, or nothing.
        QMetaMethod method;
        const QMetaObject *targetMeta = target->metaObject();
        for (int i = 0; i < targetMeta->methodCount(); ++i) {
            const QMetaMethod m = targetMeta->method(i);
            if ((m.methodType() != QMetaMethod::Slot && m.methodType() != QMetaMethod::Method)
                || m.name() != action.action.toUtf8())
                continue;
            // A method that accepts this sender is the best match and ends the search. If the
            // parameter wants another class, the search goes on.
            if (m.parameterCount() == 1 && isObjectPointer(m.parameterMetaType(0))) {
                const QMetaObject *wanted = m.parameterMetaType(0).metaObject();
                if (!wanted || senderMeta->inherits(wanted)) {
                    method = m;
                    break;
                }
            }
            // Kept as second choice while a method taking the sender may still follow. A later
            // match replaces an earlier one, so a derived class wins over its base.
            if (m.parameterCount() == 0)
                method = m;
        }
        if (!method.isValid()) {
            *why = QStringLiteral("%1: \"%2\" has no action \"%3\"").arg(where, action.target, action.action);
            return false;
        }
        auto *relay = new ActionRelay(sender, target, method);
        // A menu or toolbar item's "triggered" action is the item's action,
        // which its owner may clear or replace later.
        if (auto *item = dynamic_cast<ItemAction *>(sender); item && signal.name() == "triggered") {
            // No signal connection is made here: a second route beside the item's own action would
            // go on firing after that action was replaced.
            item->setAction([relay] { relay->fire(); });
            return true;
        }
        const QMetaMethod fire = relay->metaObject()->method(relay->metaObject()->indexOfSlot("fire()"));
        QObject::connect(sender, signal, relay, fire);
        return true;
    }

    // Ties a property to a user default both ways: the stored value is written into the property
    // now, and later changes are written back by a relay.
    bool bind(QObject *object, const QString &property, const QString &key, const QString &where, QString *why)
    {
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfProperty(property.toUtf8().constData());
        const QMetaProperty p = index >= 0 ? meta->property(index) : QMetaProperty();
        if (index < 0 || !p.isReadable() || !p.isWritable() || !p.hasNotifySignal()) {
            *why = QStringLiteral("%1: cannot bind \"%2\" (it must be readable, writable and notify its changes)")
                       .arg(where, property);
            return false;
        }
        const QVariant stored = platform::UserDefaults::standard().objectForKey(key);
        // With no stored value the property keeps what the file's settings gave it. A value that
        // does not fit is logged, and the binding is still made.
        if (stored.isValid() && !p.write(object, stored))
            platform::log(QStringLiteral("interface file: %1: the user default \"%2\" does not suit \"%3\"")
                              .arg(where, key, property));
        // Connected only after the stored value was written, so that loading does not send the
        // value straight back to the defaults.
        auto *relay = new BindingRelay(object, p, key);
        const QMetaMethod changed = relay->metaObject()->method(relay->metaObject()->indexOfSlot("changed()"));
        QObject::connect(object, p.notifySignal(), relay, changed);
        // Several properties may share a key, which is listed once.
        if (!m_result->m_boundKeys.contains(key))
            m_result->m_boundKeys.append(key);
        return true;
    }

    // Sets the owner's outlets first, then goes through the objects in file order. The first
    // failure stops it, and run() undoes the rest.
    bool connectAll(QString *why)
    {
        if (!m_document.ownerOutlets.isEmpty() && !m_owner) {
            *why = QStringLiteral("the file has owner outlets but no owner was given");
            return false;
        }
        for (const auto &[property, target] : m_document.ownerOutlets) {
            if (!setOutlet(m_owner, property, target, QStringLiteral("the owner"), why))
                return false;
            // Noted only after success, so that clearOwnerOutlets resets just the outlets this
            // load has set.
            m_ownerOutletsSet.append(property);
        }
        for (const Made &made : m_made) {
            const QString where = describe(*made.node);
            for (const auto &[property, target] : made.node->outlets) {
                if (!setOutlet(made.object, property, target, where, why))
                    return false;
            }
            // Bindings before actions, so that a bound value set while loading
            // does not fire the object's actions.
            for (const auto &[property, key] : made.node->bindings) {
                if (!bind(made.object, property, key, where, why))
                    return false;
            }
            for (const InterfaceAction &action : made.node->actions) {
                if (!connectAction(made.object, action, where, why))
                    return false;
            }
        }
        return true;
    }

    // Runs once everything is connected, so an object can use its outlets here. Parents come
    // before their children and the owner comes last; objects that are no InterfaceObject are
    // passed over.
    void awakeAll()
    {
        for (const Made &made : m_made) {
            if (auto *awakening = dynamic_cast<InterfaceObject *>(made.object))
                awakening->awakeFromNib();
        }
        if (auto *awakening = dynamic_cast<InterfaceObject *>(m_owner.data()))
            awakening->awakeFromNib();
    }

    // After a failed load: the owner's outlets that were set point at objects
    // about to be deleted, so they are set to null again.
    void clearOwnerOutlets()
    {
        // The owner is held weakly and may be null, either from the start or because it was
        // deleted meanwhile.
        if (!m_owner)
            return;
        const QMetaObject *meta = m_owner->metaObject();
        for (const QString &property : std::as_const(m_ownerOutletsSet)) {
            const QMetaProperty p = meta->property(meta->indexOfProperty(property.toUtf8().constData()));
            // A variant made without data holds a null pointer of the property's type.
            p.write(m_owner, QVariant(p.metaType(), nullptr));
        }
    }

    // Deletes everything made so far: objects that never got a parent, then
    // the top-level ones (which take their children with them).
    void discard()
    {
        // Children already attached are skipped, because their parents delete them. After
        // decodeAll this list is empty, and the leftover children are among the top-level objects.
        for (const QPointer<QObject> &orphan : std::as_const(m_orphans)) {
            if (orphan && !orphan->parent())
                delete orphan.data();
        }
        for (const QPointer<QObject> &object : std::as_const(m_result->m_topLevel))
            delete object.data();
        // Emptied so that the destructor of Interface finds nothing left to delete.
        m_result->m_topLevel.clear();
    }

    const InterfaceDocument &m_document;
    QPointer<QObject> m_owner;
    ClassRegistry &m_registry;
    std::unique_ptr<Interface> m_result;
    QList<Made> m_made;
    QHash<const InterfaceNode *, int> m_index;
    QList<QPointer<QObject>> m_orphans;
    QStringList m_ownerOutletsSet;
};

// --- Interface ----------------------------------------------------------------------

Interface::~Interface()
{
    // A top-level object that has been given a parent belongs to that parent and outlives the
    // Interface. The weak pointers skip objects deleted elsewhere.
    for (const QPointer<QObject> &object : std::as_const(m_topLevel)) {
        if (object && !object->parent())
            delete object.data();
    }
}

// Null for a name the file does not have and for an object deleted since.
QObject *Interface::object(const QString &name) const
{
    return m_named.value(name).data();
}

QList<QObject *> Interface::objects() const
{
    QList<QObject *> list;
    for (const QPointer<QObject> &object : m_objects) {
        if (object)
            list.append(object.data());
    }
    return list;
}

// Also includes children that their parent did not take; they follow the file's own top-level
// objects.
QList<QObject *> Interface::topLevelObjects() const
{
    QList<QObject *> list;
    for (const QPointer<QObject> &object : m_topLevel) {
        if (object)
            list.append(object.data());
    }
    return list;
}

// --- loading ---------------------------------------------------------------------------

std::unique_ptr<Interface> loadInterface(const InterfaceDocument &document, QObject *owner, QString *error)
{
    return InterfaceLoading(document, owner).run(error);
}

// A parse failure is logged and reported here; later failures are handled by InterfaceLoading, so
// each is logged once.
std::unique_ptr<Interface> loadInterface(const QByteArray &json, QObject *owner, QString *error)
{
    QString why;
    const std::optional<InterfaceDocument> document = parseInterface(json, &why);
    if (!document) {
        platform::log(QStringLiteral("interface file: %1").arg(why));
        if (error)
            *error = why;
        return nullptr;
    }
    return loadInterface(*document, owner, error);
}

std::unique_ptr<Interface> loadInterfaceFile(const QString &path, QObject *owner, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString why = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        platform::log(QStringLiteral("interface file: %1").arg(why));
        if (error)
            *error = why;
        return nullptr;
    }
    // The reason is caught in a local string so that the path can be put before it. On success
    // *error is not touched.
    QString why;
    std::unique_ptr<Interface> result = loadInterface(file.readAll(), owner, &why);
    if (!result && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return result;
}

namespace {

// A named interface file read and parsed once for the run (the program's
// resources never change): by whichever thread asks first, the others
// waiting for it.
struct ParsedInterface {
    // Guards the writing of document. After the call_once it is only read, so threads can share it
    // without a lock.
    std::once_flag once;
    std::optional<InterfaceDocument> document; // none when missing or unreadable
};

// Points into the program's Qt resources: the name "Main" gives ":/interfaces/Main.json".
QString namedInterfacePath(const QString &name)
{
    return QStringLiteral(":/interfaces/%1.json").arg(name);
}

// Gives the shared entry for a name, parsing the file on the first request. The pointer stays
// valid for the run, since entries are held by unique_ptr and not removed.
const ParsedInterface *parsedNamedInterface(const QString &name)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<ParsedInterface>> parsed; // never emptied
    ParsedInterface *entry;
    {
        // The lock covers only the map. Parsing happens outside it, so a slow file does not hold
        // up threads asking for other names.
        QMutexLocker lock(&mutex);
        std::unique_ptr<ParsedInterface> &slot = parsed[name];
        if (!slot)
            slot = std::make_unique<ParsedInterface>();
        entry = slot.get();
    }
    // A missing or faulty file leaves document empty, and that result is kept as well: the file is
    // not tried again here.
    std::call_once(entry->once, [entry, &name] {
        QFile file(namedInterfacePath(name));
        if (file.open(QIODevice::ReadOnly))
            entry->document = parseInterface(file.readAll());
    });
    return entry;
}

// Collects the names depth first, parents before children. A name used by several nodes appears
// several times.
void collectImageNames(const std::vector<InterfaceNode> &nodes, QStringList &names)
{
    for (const InterfaceNode &node : nodes) {
        const QJsonValue image = node.settings.value(QStringLiteral("imageName"));
        if (image.isString())
            names.append(image.toString());
        collectImageNames(node.children, names);
    }
}

} // namespace

std::unique_ptr<Interface> loadNamedInterface(const QString &name, QObject *owner, QString *error)
{
    const ParsedInterface *parsed = parsedNamedInterface(name);
    // Each call makes new objects from the shared document, which the loading only reads.
    if (parsed->document)
        return loadInterface(*parsed->document, owner, error);
    // Not there, or not readable: the file's loading says why.
    return loadInterfaceFile(namedInterfacePath(name), owner, error);
}

// Does the reading and parsing ahead of the first load and passes the image names on, without
// creating objects. A file that cannot be used is passed over silently; loadNamedInterface reports
// it.
void prepareNamedInterface(const QString &name)
{
    const ParsedInterface *parsed = parsedNamedInterface(name);
    if (!parsed->document)
        return;
    QStringList images;
    collectImageNames(parsed->document->objects, images);
    readProgramImages(images);
}

// --- encoding ---------------------------------------------------------------------------

namespace {

// Describes an object and its children by class, name and settings. Outlets, actions and bindings
// stay empty. Problems are collected only if a list is given, each with the object's name or class
// before it.
InterfaceNode encodeNode(const QObject *object, const KeyedClass *info, QStringList *problems)
{
    const ClassRegistry &registry = ClassRegistry::shared();
    InterfaceNode node;
    node.className = info->name;
    node.name = object->objectName();
    const QList<const KeyedClass *> chain = registry.chain(info);
    KeyedEncoder encoder;
    encodeKeyedObject(object, chain, encoder);
    node.settings = encoder.archive();
    if (problems) {
        for (const QString &problem : encoder.problems())
            problems->append(QStringLiteral("%1: %2").arg(node.name.isEmpty() ? node.className : node.name, problem));
    }
    if (const KeyedClass *holder = childrenHolder(chain)) {
        for (QObject *child : holder->children(object)) {
            const KeyedClass *childInfo = registry.classOf(child);
            // A child is included only if its exact class is registered. One that merely derives
            // from a registered class is left out with everything below it, and no problem is
            // noted.
            if (childInfo && childInfo->metaObject == child->metaObject())
                node.children.push_back(encodeNode(child, childInfo, problems));
        }
    }
    return node;
}

} // namespace

// Encodes the objects in the order given. One without a registered class is skipped and noted in
// problems, and the rest are still encoded.
InterfaceDocument encodeInterface(const QList<QObject *> &topLevelObjects, QStringList *problems)
{
    InterfaceDocument document;
    for (QObject *object : topLevelObjects) {
        const KeyedClass *info = ClassRegistry::shared().classOf(object);
        if (!info) {
            if (problems)
                problems->append(QStringLiteral("%1 is not an interface class")
                                     .arg(QString::fromLatin1(object->metaObject()->className())));
            continue;
        }
        // Unlike a child, a top-level object is encoded under whatever class classOf() gives, even
        // if its exact class differs.
        document.objects.push_back(encodeNode(object, info, problems));
    }
    return document;
}

} // namespace platform::ui

#include "InterfaceLoader.moc"
