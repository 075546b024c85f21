#pragma once
// A collection of the photo service: a named group of sets (and of further
// collections). Every field is read and written whole under the record's lock.
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <memory>
#include <mutex>

class GRVflickrCollection {
public:
    // An empty collection record.
    static std::shared_ptr<GRVflickrCollection> collection();

    GRVflickrCollection(const GRVflickrCollection &) = delete;
    GRVflickrCollection &operator=(const GRVflickrCollection &) = delete;

    // The title is stored with entities decoded twice; the other fields as given.
    QString title() const;
    void setTitle(const QString &title);
    QString collectionID() const;
    void setCollectionID(const QString &collectionID);
    QString collectionDescription() const;
    void setCollectionDescription(const QString &text);
    QString iconLargeURL() const;
    void setIconLargeURL(const QString &url);
    QString iconSmallURL() const;
    void setIconSmallURL(const QString &url);
    // The sets and nested items, as records in variants.
    QVariantList containingItems() const;
    void setContainingItems(const QVariantList &items);

private:
    GRVflickrCollection() = default;

    mutable std::mutex m_lock;
    QString m_title;
    QString m_collectionID;
    QString m_collectionDescription;
    QString m_iconLargeURL;
    QString m_iconSmallURL;
    QVariantList m_containingItems;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrCollection>)
