#pragma once
// The tag manager: a sheet from which the user picks tags out of categories
// (the user's own tags, the service's popular tags of the week, tags made from
// the selected photo's EXIF data, and further categories named in the user
// defaults) and hands them to whoever opened it: the information panel, the
// upload list or the search dialog.
//
// The opener makes it, shows window() as a sheet and forgets it: done() and
// cancel() end the sheet and delete the controller later, on the event loop.
// The popular tags are asked for each time the user chooses their category;
// the client holds the controller only as a weak receiver, and an answer that
// comes after the sheet closed is dropped.
#include "client/GRVflickr.h"
#include "organise/OrganiseClasses.h"
#include "platform/ui/TableView.h"
#include "organise/OrganiseDelegates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QStringListModel;

namespace organise {

// The tags a list view shows: each with its double quotes taken out.
class TagListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setTags(const QStringList &tags);
    const QStringList &tags() const { return m_tags; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList m_tags;
};

class TagManagementController : public QObject, public GRVflickrDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::TableView *categoryTableView MEMBER m_categoryTableView)
    Q_PROPERTY(platform::ui::TableView *tagsTableView MEMBER m_tagsTableView)
    Q_PROPERTY(platform::ui::SearchField *filterField MEMBER m_filterField)
    Q_PROPERTY(platform::ui::TextField *explanatoryTextField MEMBER m_explanatoryTextField)
    Q_PROPERTY(platform::ui::TextField *numberOfTagsField MEMBER m_numberOfTagsField)
    Q_PROPERTY(platform::ui::TextField *loadingTagsField MEMBER m_loadingTagsField)
    Q_PROPERTY(organise::OrganiseSpinner *spinningInd MEMBER m_spinningInd)
    Q_PROPERTY(QPushButton *plusButton MEMBER m_plusButton)
    Q_PROPERTY(QPushButton *minusButton MEMBER m_minusButton)

public:
    // Mode 1 adds tags to a search; any other mode adds them to photos. Loads
    // the interface file "tagsManager" (isLoaded() tells whether it could).
    TagManagementController(TagManagementControllerDelegate *delegate, qint64 mode, QObject *parent = nullptr);
    ~TagManagementController() override;

    bool isLoaded() const { return m_window != nullptr; }
    platform::ui::Window *window() const { return m_window; }
    TagManagementControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(TagManagementControllerDelegate *delegate) { m_delegate = delegate; }
    qint64 mode() const { return m_mode; }

    // The category names shown (localized), their tags, and the tags of the
    // selected category that pass the filter.
    QStringList categoryArray() const { return m_categoryArray; }
    QHash<QString, QStringList> tagsDict() const { return m_tagsDict; }
    QStringList displayedTagsArray() const { return m_displayedTagsArray; }
    QString selectedCategory() const;

    platform::ui::TableView *categoryTableView() const { return m_categoryTableView; }
    platform::ui::TableView *tagsTableView() const { return m_tagsTableView; }
    platform::ui::SearchField *filterField() const { return m_filterField; }
    platform::ui::TextField *explanatoryTextField() const { return m_explanatoryTextField; }
    platform::ui::TextField *numberOfTagsField() const { return m_numberOfTagsField; }
    platform::ui::TextField *loadingTagsField() const { return m_loadingTagsField; }
    OrganiseSpinner *spinningInd() const { return m_spinningInd; }
    QPushButton *plusButton() const { return m_plusButton; }
    QPushButton *minusButton() const { return m_minusButton; }

    // Hands the picked tags over, then closes.
    Q_INVOKABLE void done();
    // Closes without handing anything over.
    Q_INVOKABLE void cancel();
    // The search field's action: the category's tags that hold its text in
    // any letter case.
    Q_INVOKABLE void filter();

    // The category choice. From a real selection change of the category
    // list (fromSelectionChange), choosing the popular category asks the
    // service for the popular tags again; its filter is case-sensitive.
    void categoryChoiceChanged(bool fromSelectionChange);

    // The popular tags have come (the client's answer, on the main thread).
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    void processHotTagsResults(const QStringList &tags);

private:
    void awakeFromNib();
    void reloadTags();
    void close(int code);

    platform::WeakRef<TagManagementControllerDelegate> m_delegate;
    qint64 m_mode = 0;
    bool m_closed = false;
    QStringList m_categoryArray;
    QHash<QString, QStringList> m_tagsDict;
    QStringList m_displayedTagsArray;
    QStringListModel *m_categoryModel = nullptr;
    TagListModel *m_tagsModel = nullptr;

    QPointer<platform::ui::Window> m_window;
    platform::ui::TableView *m_categoryTableView = nullptr;
    platform::ui::TableView *m_tagsTableView = nullptr;
    platform::ui::SearchField *m_filterField = nullptr;
    platform::ui::TextField *m_explanatoryTextField = nullptr;
    platform::ui::TextField *m_numberOfTagsField = nullptr;
    platform::ui::TextField *m_loadingTagsField = nullptr;
    OrganiseSpinner *m_spinningInd = nullptr;
    QPushButton *m_plusButton = nullptr;
    QPushButton *m_minusButton = nullptr;
};

} // namespace organise
