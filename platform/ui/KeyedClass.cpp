/*
 * Registers the classes that interface data can name and applies their setting tables to objects
 * in either direction. A class is found by name when an object is to be made, or by meta-object
 * when the object already exists. chain() then lists the class and its bases from the root, and
 * decoding and encoding both walk that list, so their keys come in the same order.
 */
#include "platform/ui/KeyedClass.h"

#include "platform/foundation/Log.h"

namespace platform::ui {

void registerPlatformClasses(ClassRegistry &registry); // PlatformClasses.cpp

ClassRegistry &ClassRegistry::shared()
{
    // The lambda runs once, on first use, and the registry is not deleted, so pointers to its
    // entries stay valid until the program ends.
    static ClassRegistry *registry = [] {
        auto *r = new ClassRegistry;
        registerPlatformClasses(*r);
        return r;
    }();
    return *registry;
}

bool ClassRegistry::registerClass(KeyedClass info)
{
    if (info.name.isEmpty() || !info.metaObject || m_byName.contains(info.name)
        || m_byMetaObject.contains(info.metaObject)) {
        platform::log(QStringLiteral("interface classes: cannot register \"%1\" twice").arg(info.name));
        return false;
    }
    // A base has to be registered before its subclasses, which also keeps chain() free of cycles.
    if (!info.baseName.isEmpty() && !m_byName.contains(info.baseName)) {
        platform::log(QStringLiteral("interface classes: \"%1\" names the unknown base \"%2\"")
                          .arg(info.name, info.baseName));
        return false;
    }
    // Each entry has its own allocation, so growth of the vector does not move what the two hashes
    // point to.
    m_classes.push_back(std::make_unique<KeyedClass>(std::move(info)));
    const KeyedClass *stored = m_classes.back().get();
    m_byName.insert(stored->name, stored);
    m_byMetaObject.insert(stored->metaObject, stored);
    return true;
}

const KeyedClass *ClassRegistry::find(const QString &name) const
{
    return m_byName.value(name, nullptr);
}

const KeyedClass *ClassRegistry::classOf(const QObject *object) const
{
    if (!object)
        return nullptr;
    // An object of an unregistered subclass gets its nearest registered ancestor.
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (const KeyedClass *found = m_byMetaObject.value(meta, nullptr))
            return found;
    }
    return nullptr;
}

QList<const KeyedClass *> ClassRegistry::chain(const KeyedClass *info) const
{
    QList<const KeyedClass *> classes;
    for (const KeyedClass *c = info; c; c = c->baseName.isEmpty() ? nullptr : find(c->baseName))
        classes.prepend(c);
    return classes;
}

QObject *ClassRegistry::create(const QString &name) const
{
    const KeyedClass *info = find(name);
    return info && info->create ? info->create() : nullptr;
}

const KeyedClass *childrenHolder(const QList<const KeyedClass *> &chain)
{
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->addChild)
            return *it;
    }
    return nullptr;
}

void decodeKeyedObject(QObject *object, const QList<const KeyedClass *> &chain, const KeyedDecoder &decoder,
                       const std::function<void()> &decodeChildren)
{
    const KeyedClass *holder = childrenHolder(chain);
    bool childrenDone = !holder;
    for (const KeyedClass *c : chain) {
        for (const KeyedSetting &setting : c->settings) {
            QVariant value = decoder.decode(setting.key, setting.type);
            // A malformed value takes the default too; the decoder has noted its problem by then.
            if (!value.isValid())
                value = setting.defaultValue;
            setting.set(object, value);
        }
        // With the chain A, B, C and B as the holder, the order is A's settings, B's settings, the
        // children, C's settings.
        if (c == holder && !childrenDone) {
            childrenDone = true;
            if (decodeChildren)
                decodeChildren();
        }
    }
}

void encodeKeyedObject(const QObject *object, const QList<const KeyedClass *> &chain, KeyedEncoder &encoder)
{
    for (const KeyedClass *c : chain) {
        for (const KeyedSetting &setting : c->settings)
            encoder.encode(setting.key, setting.type, setting.get(object));
    }
}

} // namespace platform::ui
