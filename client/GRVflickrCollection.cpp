/*
 * Builds a collection record and gives access to its fields from more than one thread. Each getter
 * copies its field out under the record's mutex, and each setter replaces the field whole under
 * the same mutex, so a reader gets either the old value or the new one. The title has its own pair
 * of methods because its setter transforms the text first. Two setters called in a row are two
 * separate lock steps, so a reader may see the first change without the second.
 */
#include "client/GRVflickrCollection.h"

#include "client/GRVRecordSupport.h"

std::shared_ptr<GRVflickrCollection> GRVflickrCollection::collection()
{
    // The constructor is private, so std::make_shared could not call it; a member function can.
    return std::shared_ptr<GRVflickrCollection>(new GRVflickrCollection);
}

#define GRV_COLLECTION_ACCESSORS(Type, getter, setter, member)                                                    \
    Type GRVflickrCollection::getter() const                                                                      \
    {                                                                                                             \
        std::lock_guard lock(m_lock);                                                                             \
        return member;                                                                                            \
    }                                                                                                             \
    void GRVflickrCollection::setter(const Type &value)                                                           \
    {                                                                                                             \
        std::lock_guard lock(m_lock);                                                                             \
        member = value;                                                                                           \
    }

GRV_COLLECTION_ACCESSORS(QString, collectionID, setCollectionID, m_collectionID)
GRV_COLLECTION_ACCESSORS(QString, collectionDescription, setCollectionDescription, m_collectionDescription)
GRV_COLLECTION_ACCESSORS(QString, iconLargeURL, setIconLargeURL, m_iconLargeURL)
GRV_COLLECTION_ACCESSORS(QString, iconSmallURL, setIconSmallURL, m_iconSmallURL)
GRV_COLLECTION_ACCESSORS(QVariantList, containingItems, setContainingItems, m_containingItems)

#undef GRV_COLLECTION_ACCESSORS

QString GRVflickrCollection::title() const
{
    std::lock_guard lock(m_lock);
    return m_title;
}

void GRVflickrCollection::setTitle(const QString &title)
{
    // Decoded before the lock is taken, so the mutex is held just for the assignment. For example
    // "&amp;amp;" becomes "&amp;" and then "&".
    const QString decoded = grvDecodedTwice(title);
    std::lock_guard lock(m_lock);
    m_title = decoded;
}
