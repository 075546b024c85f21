#pragma once
// What the organising tests share: the defaults the application registers
// for the tag manager, and grabs kept for a look by eye.
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <QDir>
#include <QImage>
#include <QWidget>

namespace organisetest {

// The defaults the application registers at start for these dialogs, with
// the user's own values cleared.
inline void registerTagDefaults()
{
    platform::UserDefaults &d = platform::UserDefaults::standard();
    d.registerDefaults({
        {QStringLiteral("categoryArray"),
         QVariantList{QStringLiteral("AllTagsGlimmora"), QStringLiteral("flickrsPopularTagsGlimmora"),
                      QStringLiteral("exifTagsGlimmora")}},
        {QStringLiteral("tagsDictionary"), QVariantMap()},
        {QStringLiteral("allTagsEver"), QVariantList()},
        {QStringLiteral("popularTags"), QVariantList()},
    });
    for (const char *key : {"categoryArray", "tagsDictionary", "allTagsEver", "popularTags"})
        d.removeObjectForKey(QString::fromUtf8(key));
}

// Types a key into target (a field, a list) as the user does: it travels up
// from there. Gives the names of the buttons of target's window that it
// pressed.
inline QStringList buttonsPressedByKey(QWidget *target, int key)
{
    QStringList pressed;
    QObject context;
    for (QAbstractButton *button : target->window()->findChildren<QAbstractButton *>())
        if (button->window() == target->window())
            QObject::connect(button, &QAbstractButton::clicked, &context,
                             [&pressed, button] { pressed.append(button->objectName()); });
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    return pressed;
}

// Waits until gone() holds, running the deletions asked for with deleteLater
// (which the event loop of a test, spun outside any loop, leaves waiting).
inline bool waitForDeletion(const std::function<bool()> &gone)
{
    return testsupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone();
    });
}

// Keeps a picture of the widget under $GLIMMORA_SCREENSHOTS (when set) as
// <name>.png, and returns it.
inline QImage keepGrab(QWidget *widget, const QString &name)
{
    const QImage image = widget->grab().toImage();
    const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

} // namespace organisetest
