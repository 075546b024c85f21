#include "upload/UploadImagesViewController.h"

#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "client/GenerallyAccessible.h"

#include <QDir>
#include <QFileInfo>

namespace upload {
using namespace browser;

namespace {

// One grid cell of an upload entry: the file as first added, or the picture.
class UploadItem : public platform::ui::ImageBrowserItem {
public:
    explicit UploadItem(std::shared_ptr<GRVUploadImage> record)
        : m_record(std::move(record))
    {
    }
    QString imageUID() const override
    {
        return QStringLiteral("%1, %2, %3").arg(m_record->ourDescription(), m_record->title(),
                                                 m_record->originalPath());
    }
    RepresentationType imageRepresentationType() const override
    {
        return m_record->isFilePath() ? RepresentationType::Path : RepresentationType::Image;
    }
    QVariant imageRepresentation() const override
    {
        return m_record->isFilePath() ? QVariant(m_record->originalPath()) : QVariant(m_record->image());
    }
    QString imageTitle() const override { return m_record->title(); }
    quint64 imageVersion() const override { return quint64(m_record->imageVersion()); }

private:
    std::shared_ptr<GRVUploadImage> m_record;
};

} // namespace

UploadImagesViewController::UploadImagesViewController(const QString &nibName, QObject *parent)
    : ImagesViewController(nibName, parent)
{
}

UploadImagesViewController::Records UploadImagesViewController::selectedUploadImages() const
{
    Records selected;
    if (!browserView())
        return selected;
    for (qsizetype index : browserView()->selectionIndexes())
        if (index >= 0 && index < m_records.size())
            selected.append(m_records.at(index));
    return selected;
}

void UploadImagesViewController::remove()
{
    if (!m_canEdit || !browserView())
        return;
    QList<qsizetype> indexes = browserView()->selectionIndexes();
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    for (qsizetype index : indexes)
        if (index >= 0 && index < m_records.size())
            m_records.removeAt(index);
    browserView()->reloadData();
}

void UploadImagesViewController::removeAllUploadImages()
{
    m_records.clear();
    if (browserView())
        browserView()->reloadData();
}

void UploadImagesViewController::checkForCleanup()
{
    if (!m_canEdit) {
        // Leaving the after-upload state drops what was sent.
        m_records.removeIf([](const Record &record) { return record->wasUploaded(); });
        m_canEdit = true;
        if (browserView())
            browserView()->reloadData();
    }
}

void UploadImagesViewController::setUploadingDoneMode()
{
    m_canEdit = false;
}

qsizetype UploadImagesViewController::numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *)
{
    return m_records.size();
}

std::shared_ptr<const platform::ui::ImageBrowserItem>
UploadImagesViewController::imageBrowserItemAtIndex(platform::ui::ImageBrowserView *, qsizetype index)
{
    if (index < 0 || index >= m_records.size())
        return nullptr;
    return std::make_shared<UploadItem>(m_records.at(index));
}

bool UploadImagesViewController::imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *,
                                                                       const QList<qsizetype> &indexes,
                                                                       qsizetype destination)
{
    if (!m_canEdit)
        return false;
    Records moved;
    qsizetype before = 0;
    for (qsizetype index : indexes) {
        if (index < 0 || index >= m_records.size())
            continue;
        moved.append(m_records.at(index));
        if (index < destination)
            ++before;
    }
    for (const Record &record : moved)
        m_records.removeOne(record);
    qsizetype at = std::clamp<qsizetype>(destination - before, 0, m_records.size());
    for (const Record &record : moved)
        m_records.insert(at++, record);
    if (browserView())
        browserView()->reloadData();
    return true;
}

void UploadImagesViewController::imageBrowserRemoveItemsAtIndexes(platform::ui::ImageBrowserView *,
                                                                   const QList<qsizetype> &)
{
    remove();
}

} // namespace upload
