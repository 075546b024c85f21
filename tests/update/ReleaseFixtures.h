/*
 * Builds what update tests need on disk: signing keys, files with set permissions, and a small
 * program tree whose Info.plist may carry the public keys. The key pairs live in function-local
 * statics, so a signature made early in a run still matches public keys written later. makeTree
 * leaves its tree unsigned; signing is a later step for the caller, after the last change to the
 * tree. listing turns a folder into comparable lines, to be taken before and after an action.
 */
#pragma once
// Keys, program trees and archives made in the test: the release tool's own
// functions, with the keys made once per run.
#include "platform/foundation/PropertyList.h"
#include "tools/releasetool/ReleaseTool.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace updatetest {

// The maker's keys, and a second set (another maker, a stolen key's stand-in).
inline const releasetool::Keys &makerKeys()
{
    static const releasetool::Keys keys = releasetool::generateKeys();
    return keys;
}
inline const releasetool::Keys &otherKeys()
{
    static const releasetool::Keys keys = releasetool::generateKeys();
    return keys;
}

// Makes the parent folders first: for "/t/a/b.txt" the section call yields "/t/a". False when the
// open, the write or the chmod fails.
inline bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // The mode is set by chmod after the close, because a mode given when a file is created would
    // be cut down by the process umask.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file that cannot be opened reads as empty bytes, so a caller cannot tell a missing file from
// an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program tree of `version` carrying `keys`' public halves (none: no keys).
inline void makeTree(const QString &tree, const QString &version, const releasetool::Keys *keys,
                     const QString &identifier = QStringLiteral("org.glimmora.Glimmora"))
{
    // A failed ASSERT returns from makeTree alone; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/libexec")));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/share")));
    QVariantMap info{{"CFBundleIdentifier", identifier},
                     {"CFBundleName", "Glimmora"},
                     {"CFBundleVersion", version},
                     {"CFBundleShortVersionString", version},
                     {"SUFeedURL", "http://127.0.0.1:1/updates/feed.xml"}};
    // With null keys both entries stay out of Info.plist, which gives a tree that names no key at
    // all.
    if (keys) {
        info.insert(QStringLiteral("SUPublicDSAKey"), QString::fromLatin1(keys->dsaPublicPem));
        info.insert(QStringLiteral("GLMTreePublicKey"), QString::fromLatin1(keys->treePublicPem));
    }
    ASSERT_TRUE(platform::plist::writeFile(tree + QStringLiteral("/Info.plist"), info));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/glimmora"), "#!/bin/sh\necho " + version.toUtf8() + "\n", 0755));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/share/glimmora.png"), QByteArray(300, 'p')));
    // The target is relative and resolves from libexec to bin/glimmora, so the link still works
    // after the tree is copied or renamed.
    ASSERT_TRUE(QFile::link(QStringLiteral("../bin/glimmora"), tree + QStringLiteral("/libexec/run")));
}

// Every path below `folder` with its content or link target, for "nothing
// changed" comparisons.
inline QStringList listing(const QString &folder)
{
    QStringList out;
    QList<QString> pending{folder};
    while (!pending.isEmpty()) {
        // Folders wait in a queue, so one level is listed before the next. With entries sorted by
        // name, an unchanged folder gives the same lines in the same order.
        const QString dir = pending.takeFirst();
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Links are tested before folders because isDir() follows a link; this keeps the walk from
        // leaving the folder or running in a circle.
        for (const QFileInfo &entry : entries) {
            const QString relative = entry.filePath().mid(folder.size());
            if (entry.isSymLink())
                out.append(relative + QStringLiteral(" -> ") + entry.symLinkTarget());
            else if (entry.isDir()) {
                out.append(relative + u'/');
                pending.append(entry.filePath());
            } else
                out.append(relative + u' ' + QString::number(qHash(readFile(entry.filePath()))) + u' '
                           + QString::number(int(entry.permissions()), 16));
        }
    }
    return out;
}

} // namespace updatetest
