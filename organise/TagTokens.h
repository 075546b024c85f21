#pragma once
// The answers a field of the user's own tags gives its token field: tags
// completed from every tag the user has used ("allTagsEver"), no tag taken
// twice, and a menu per tag that puts it into, or takes it out of, the tags
// every new upload starts with ("standardTags"). The information panel's own
// tags and the upload page's tags field both answer so.
#include <QString>
#include <QStringList>
#include <memory>

class QMenu;

namespace organise::tagTokens {

// The user's tags that start with the typed text (in any letter case) and are
// not already among the field's tokens (compared exactly), in the order the
// user defaults keep them.
QStringList completions(const QStringList &fieldTokens, const QString &typed);
// Of the tokens just typed, to stand at index among the field's tokens (which
// already hold them there), the ones that repeat none of the others.
QStringList tokensToAdd(const QStringList &fieldTokens, const QStringList &tokens, int index);
// One item, "AddToStandardTags" or "RemoveFromStandardTags" as the tag is
// among the standard tags or not, carrying the tag; choosing it changes the
// standard tags and saves the user defaults at once.
std::unique_ptr<QMenu> standardTagsMenu(const QString &tag);
void addToStandardTags(const QString &tag);
void removeFromStandardTags(const QString &tag);

} // namespace organise::tagTokens
