#pragma once
// The add-to-sets and add-to-gallery dialogs: the user chooses which of his
// sets (or galleries) the selected photos go into, and may create new ones on
// the way. They only choose and create: the opener hears the chosen records
// (the existing ones in list order, then the ones created now) and sends the
// additions.
//
// The two dialogs are one body (AddToSetsDialog) driven by a table of their
// differences (interface file, list read, picture size, where a new row goes,
// the accept button's text while creating, the creation call and its result
// name); each twin adds its outlet and action names and its reports.
//
// New sets are created one at a time when the user accepts: each creation's
// result starts the next. The results arrive on the main thread, so the
// reports that follow are made at once, did-create before wants-to-add.
#include "client/GRVflickr.h"
#include "organise/AddToDialogController.h"
#include "organise/OrganiseDelegates.h"
#include "platform/ui/TextViews.h"

#include <QPushButton>

namespace organise {

class AddToSetsDialog : public AddToDialogController, public GRVflickrDelegate {
    Q_OBJECT
    Q_PROPERTY(platform::ui::TextField *titleField MEMBER m_titleField)
    Q_PROPERTY(platform::ui::TextView *descView MEMBER m_descView)
    Q_PROPERTY(platform::ui::ImageView *createImageView MEMBER m_createImageView)

public:
    // The differences of the twins.
    struct Kind {
        QString nibName;
        bool scalesPicture;    // the index photo's picture at 75 × 75, else at its own size
        bool newRowsAtHead;    // else at the end
        const char *creatingKey; // the accept button's text while creating
        QString resultName;    // the creation's result name
    };

    ~AddToSetsDialog() override;

    Photo indexPhoto() const { return m_indexPhoto; }
    QPushButton *okButton() const { return m_okButton; }
    platform::ui::View *listView() const { return m_addView; }
    platform::ui::View *createView() const { return m_createView; }
    platform::ui::TextField *emptyListField() const { return m_emptyField; }
    platform::ui::TextField *titleField() const { return m_titleField; }
    platform::ui::TextView *descView() const { return m_descView; }
    platform::ui::ImageView *createImageView() const { return m_createImageView; }
    // The new rows still to create in this accept, and how many are made.
    QList<std::shared_ptr<AddToSetsSet>> finalNewRows() const { return m_finalNew; }
    qint64 createdCounter() const { return m_createdCounter; }
    bool isCancellingCreatingNew() const { return m_isCancellingCreatingNew; }

    // The actions (each twin names them its own way).
    void accept();
    void cancel();
    void createNew();
    void doCreateNew();
    void cancelCreateNew();

    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    // A creation that failed (the main window says why) ends the wait.
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override;

protected:
    AddToSetsDialog(const Kind &kind, const Photo &indexPhoto, QObject *parent);
    // Loads the file and fills the rows; from the twin's constructor.
    void load();

    // The twin's side.
    virtual QList<std::shared_ptr<AddToSetsSet>> rowsFromList() = 0;
    virtual bool respondsToWantsToAdd() const = 0;
    virtual void clearFinals() = 0;
    virtual void appendExisting(const AddToSetsSet &row) = 0;
    // The first object of a creation's results; false when it is none.
    virtual bool appendCreated(const QVariant &record) = 0;
    virtual bool finalsAreEmpty() const = 0;
    virtual void create(const AddToSetsSet &row) = 0;
    virtual void reportDidCreate() = 0;
    virtual void reportWantsToAdd() = 0;
    virtual void reportCancel() = 0;

    bool rowMatches(const AddToRow &row, const QString &text) const override;
    // The index photo's cached picture at the size the kind wants, or null.
    QImage indexPicture() const;

    QPushButton *m_okButton = nullptr;
    platform::ui::View *m_addView = nullptr;
    platform::ui::View *m_createView = nullptr;
    platform::ui::TextField *m_emptyField = nullptr;

private:
    void awakeFromNib();
    void createNext();

    const Kind m_kind;
    Photo m_indexPhoto;
    platform::ui::TextField *m_titleField = nullptr;
    platform::ui::TextView *m_descView = nullptr;
    platform::ui::ImageView *m_createImageView = nullptr;
    QList<std::shared_ptr<AddToSetsSet>> m_finalNew;
    qint64 m_createdCounter = 0;
    QString m_okText; // the OK button's title before a creation
    QVariantList m_madeRecords; // what this accept's creations made, in order
    bool m_isCancellingCreatingNew = false;
    bool m_isCreating = false;
};

class AddToSetsWindowController : public AddToSetsDialog {
    Q_OBJECT
    Q_PROPERTY(QPushButton *addToSetsOKButton MEMBER m_okButton)
    Q_PROPERTY(platform::ui::View *addToSetView MEMBER m_addView)
    Q_PROPERTY(platform::ui::View *createSetView MEMBER m_createView)
    Q_PROPERTY(platform::ui::TextField *noSetsField MEMBER m_emptyField)

public:
    // Loads "addToSetsWindow" and fills the rows from the sets the
    // delegate's own delegate answers. indexPhoto stands for new sets and
    // becomes each one's primary photo.
    AddToSetsWindowController(AddToSetsWindowControllerDelegate *delegate, const Photo &indexPhoto,
                              QObject *parent = nullptr);

    AddToSetsWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    PhotoSets finalSets() const { return m_finalSets; }
    qint64 createdSetsCounter() const { return createdCounter(); }

    Q_INVOKABLE void acceptAddToSet() { accept(); }
    Q_INVOKABLE void cancelAddToSet() { cancel(); }
    Q_INVOKABLE void createNewSet() { createNew(); }
    Q_INVOKABLE void doCreateNewSet() { doCreateNew(); }
    Q_INVOKABLE void cancelCreateNewSet() { cancelCreateNew(); }

protected:
    QList<std::shared_ptr<AddToSetsSet>> rowsFromList() override;
    bool respondsToWantsToAdd() const override;
    void clearFinals() override { m_finalSets.clear(); }
    void appendExisting(const AddToSetsSet &row) override;
    bool appendCreated(const QVariant &record) override;
    bool finalsAreEmpty() const override { return m_finalSets.isEmpty(); }
    void create(const AddToSetsSet &row) override;
    void reportDidCreate() override;
    void reportWantsToAdd() override;
    void reportCancel() override;

private:
    platform::WeakRef<AddToSetsWindowControllerDelegate> m_delegate;
    PhotoSets m_finalSets;
};

class AddToGalleryWindowController : public AddToSetsDialog {
    Q_OBJECT
    Q_PROPERTY(QPushButton *addToGalleryOKButton MEMBER m_okButton)
    Q_PROPERTY(platform::ui::View *addToGalleryView MEMBER m_addView)
    Q_PROPERTY(platform::ui::View *createGalleryView MEMBER m_createView)
    Q_PROPERTY(platform::ui::TextField *noGalleryField MEMBER m_emptyField)

public:
    // Loads "addToGalleryWindow"; rows from the galleries the delegate's
    // own delegate answers. New galleries are made of the delegate's
    // selected photos.
    AddToGalleryWindowController(AddToGalleryWindowControllerDelegate *delegate, const Photo &indexPhoto,
                                 QObject *parent = nullptr);

    AddToGalleryWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    Galleries finalGallery() const { return m_finalGallery; }
    qint64 createdGalleriesCounter() const { return createdCounter(); }

    Q_INVOKABLE void acceptAddToGallery() { accept(); }
    Q_INVOKABLE void cancelAddToGallery() { cancel(); }
    Q_INVOKABLE void createNewGallery() { createNew(); }
    Q_INVOKABLE void doCreateNewGallery() { doCreateNew(); }
    Q_INVOKABLE void cancelCreateNewGallery() { cancelCreateNew(); }

protected:
    QList<std::shared_ptr<AddToSetsSet>> rowsFromList() override;
    bool respondsToWantsToAdd() const override;
    void clearFinals() override { m_finalGallery.clear(); }
    void appendExisting(const AddToSetsSet &row) override;
    bool appendCreated(const QVariant &record) override;
    bool finalsAreEmpty() const override { return m_finalGallery.isEmpty(); }
    void create(const AddToSetsSet &row) override;
    void reportDidCreate() override;
    void reportWantsToAdd() override;
    void reportCancel() override;

private:
    platform::WeakRef<AddToGalleryWindowControllerDelegate> m_delegate;
    Galleries m_finalGallery;
};

} // namespace organise
