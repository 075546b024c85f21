#include "organise/TagManagementController.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"

#include <QHeaderView>
#include <QStringListModel>

#include <algorithm>

namespace organise {

namespace {

const QString kAllTagsKey = QStringLiteral("AllTagsGlimmora");
const QString kPopularKey = QStringLiteral("flickrsPopularTagsGlimmora");
const QString kExifKey = QStringLiteral("exifTagsGlimmora");

QStringList stringsOf(const QVariant &value)
{
    QStringList out;
    for (const QVariant &v : value.toList())
        out.append(v.toString());
    if (out.isEmpty() && value.canConvert<QStringList>())
        out = value.toStringList();
    return out;
}

// The two lists are one-column tables: no headers, no grid, the column as
// wide as the table, nothing edited in place.
void setUpList(QTableView *table, QAbstractItemView::SelectionMode mode)
{
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(mode);
}

// The selected rows of a table, ascending.
QList<int> selectedRowsOf(const QTableView *table)
{
    QList<int> rows;
    if (!table || !table->selectionModel())
        return rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

// ---- the tags model -------------------------------------------------------

void TagListModel::setTags(const QStringList &tags)
{
    beginResetModel();
    m_tags = tags;
    endResetModel();
}

int TagListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tags.size());
}

QVariant TagListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tags.size() || role != Qt::DisplayRole)
        return {};
    QString tag = m_tags.at(index.row());
    return tag.remove(QLatin1Char('"'));
}

// ---- the controller -------------------------------------------------------

TagManagementController::TagManagementController(TagManagementControllerDelegate *delegate, qint64 mode,
                                                 QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_mode(mode)
{
    registerOrganiseClasses();
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded =
        platform::ui::loadNamedInterface(QStringLiteral("tagsManager"), this, &error);
    if (!loaded || !m_window || !m_categoryTableView || !m_tagsTableView) {
        platform::log(QStringLiteral("tagsManager: %1").arg(error));
        m_window = nullptr;
        return;
    }
    loaded->releaseTopLevelObjects();
    for (QObject *object : loaded->topLevelObjects())
        if (object != m_window && !object->parent())
            object->setParent(this);
    awakeFromNib();
}

TagManagementController::~TagManagementController()
{
    // The window may have been taken over by the sheet's parent meanwhile;
    // whoever still has it, it goes with the controller.
    delete m_window.data();
}

void TagManagementController::awakeFromNib()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();

    if (m_filterField)
        m_filterField->setFocus();
    if (m_explanatoryTextField)
        m_explanatoryTextField->setStringValue(platform::localized(
            m_mode == 1 ? "AddTagsToSearchExplanatoryText" : "AddTagsToPhotoExplanatoryText"));
    if (m_loadingTagsField)
        m_loadingTagsField->hide();
    if (m_spinningInd)
        m_spinningInd->hide();

    for (const QString &key : stringsOf(defaults.objectForKey(QStringLiteral("categoryArray"))))
        m_categoryArray.append(platform::localized(key));

    const QString allTags = platform::localized(kAllTagsKey);
    const QString popular = platform::localized(kPopularKey);
    const QString exif = platform::localized(kExifKey);
    const QVariantMap stored = defaults.objectForKey(QStringLiteral("tagsDictionary")).toMap();
    if (!stored.isEmpty()) {
        for (auto it = stored.begin(); it != stored.end(); ++it)
            m_tagsDict.insert(it.key(), stringsOf(it.value()));
    } else {
        m_tagsDict.insert(allTags, stringsOf(defaults.objectForKey(QStringLiteral("allTagsEver"))));
        m_tagsDict.insert(popular, stringsOf(defaults.objectForKey(QStringLiteral("popularTags"))));
        m_tagsDict.insert(exif, QStringList());
    }

    TagManagementControllerDelegate *delegate = m_delegate.get();
    QStringList exifTags;
    if (delegate && delegate->respondsTo(TagManagerMessage::ExifDataForSelectedPhoto))
        exifTags = delegate->exifDataForSelectedPhoto();
    if (!exifTags.isEmpty())
        m_tagsDict.insert(exif, exifTags);
    else
        m_categoryArray.removeAll(exif);

    // Tags every selected photo has already are not offered again.
    delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(TagManagerMessage::NeedsAppliedTags)) {
        const QStringList applied = delegate->tagManagerNeedsAppliedTags(this);
        QHash<QString, int> photosWithTag;
        for (const QString &joined : applied) {
            // A tag counts once per photo, however often its string repeats it.
            const QStringList tags = joined.split(QLatin1Char(','));
            for (const QString &tag : QSet<QString>(tags.begin(), tags.end()))
                ++photosWithTag[tag];
        }
        QStringList ours = m_tagsDict.value(allTags);
        for (auto it = photosWithTag.begin(); it != photosWithTag.end(); ++it)
            if (it.value() == applied.size())
                ours.removeAll(it.key());
        m_tagsDict.insert(allTags, ours);
    }

    m_categoryModel = new QStringListModel(m_categoryArray, this);
    setUpList(m_categoryTableView, QAbstractItemView::SingleSelection);
    m_categoryTableView->setModel(m_categoryModel);
    m_tagsModel = new TagListModel(this);
    setUpList(m_tagsTableView, QAbstractItemView::ExtendedSelection);
    m_tagsTableView->setModel(m_tagsModel);
    connect(m_categoryTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { categoryChoiceChanged(true); });
    if (m_filterField)
        m_filterField->setFocus();

    m_categoryTableView->selectRow(0);
    reloadTags();
}

QString TagManagementController::selectedCategory() const
{
    const QList<int> rows = selectedRowsOf(m_categoryTableView);
    if (rows.isEmpty() || rows.first() >= m_categoryArray.size())
        return {};
    return m_categoryArray.at(rows.first());
}

void TagManagementController::categoryChoiceChanged(bool fromSelectionChange)
{
    if (m_closed)
        return;
    const QString category = selectedCategory();
    const QString popular = platform::localized(kPopularKey);
    if (m_minusButton) {
        const bool builtIn = category == platform::localized(kAllTagsKey) || category == popular
                             || category == platform::localized(kExifKey);
        m_minusButton->setEnabled(!category.isNull() && !builtIn);
    }
    if (category == popular && fromSelectionChange) {
        if (m_loadingTagsField)
            m_loadingTagsField->show();
        if (m_spinningInd) {
            m_spinningInd->show();
            m_spinningInd->startAnimation();
        }
        if (GRVflickr *client = GRVflickr::sharedFlickr())
            client->flickrRetrieveWeeklyHotTagsWithDelegate(this);
    }
    // A case-sensitive test here, unlike the search field's.
    const QString text = m_filterField ? m_filterField->stringValue() : QString();
    m_displayedTagsArray.clear();
    for (const QString &tag : m_tagsDict.value(category))
        if (text.isEmpty() || tag.contains(text, Qt::CaseSensitive))
            m_displayedTagsArray.append(tag);
    reloadTags();
}

void TagManagementController::filter()
{
    if (m_closed)
        return;
    const QString text = m_filterField ? m_filterField->stringValue() : QString();
    m_displayedTagsArray.clear();
    for (const QString &tag : m_tagsDict.value(selectedCategory()))
        if (text.isEmpty() || tag.contains(text, Qt::CaseInsensitive))
            m_displayedTagsArray.append(tag);
    reloadTags();
}

void TagManagementController::reloadTags()
{
    if (!m_tagsModel)
        return;
    m_tagsModel->setTags(m_displayedTagsArray);
    const qsizetype count = m_displayedTagsArray.size();
    if (m_numberOfTagsField)
        m_numberOfTagsField->setStringValue(platform::localized(
            count == 1 ? "NumberOfTagsSingle" : "NumberOfTagsMultiple", {QString::number(count)}));
}

void TagManagementController::flickrMethodReturnedResults(const QString &, const QVariant &results)
{
    // Already on the main thread: the hand-over runs at once.
    processHotTagsResults(stringsOf(results));
}

void TagManagementController::processHotTagsResults(const QStringList &tags)
{
    if (m_closed)
        return;
    if (m_loadingTagsField)
        m_loadingTagsField->hide();
    if (m_spinningInd) {
        m_spinningInd->stopAnimation();
        m_spinningInd->hide();
    }
    m_tagsDict.insert(platform::localized(kPopularKey), tags);
    categoryChoiceChanged(false);
}

void TagManagementController::done()
{
    if (m_closed)
        return;
    const QList<int> rows = selectedRowsOf(m_tagsTableView);
    TagManagementControllerDelegate *delegate = m_delegate.get();
    if (!rows.isEmpty() && delegate && delegate->respondsTo(TagManagerMessage::WantsToAddTagsToSelectedPhotos)) {
        QStringList picked;
        for (int row : rows)
            if (row < m_displayedTagsArray.size())
                picked.append(m_displayedTagsArray.at(row));
        delegate->tagManagementControllerWantsToAddTagsToSelectedPhotos(this, picked);
    }
    close(1);
}

void TagManagementController::cancel()
{
    if (m_closed)
        return;
    close(0);
}

void TagManagementController::close(int code)
{
    m_closed = true;
    if (m_window) {
        platform::ui::endSheet(m_window, code);
        m_window->hide();
    }
    deleteLater();
}

} // namespace organise
