#pragma once
// Starting a program that outlives its starter: detached, in a session of its
// own, so that no signal of the starter's terminal or session reaches it.
#include <QString>
#include <QStringList>

namespace update {

bool launchDetached(const QString &program, const QStringList &arguments);

} // namespace update
