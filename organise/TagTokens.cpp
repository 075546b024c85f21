/*
 * Answers a tag field's questions from lists kept in the user defaults. Completion and duplicate
 * checks only read their inputs, while the menu reads the standard tags once to choose its action,
 * then hands the change to the add or remove function. Those two read the stored list afresh,
 * change it and write it back whole.
 */
#include "organise/TagTokens.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include <QApplication>
#include <QMenu>

namespace organise::tagTokens {

namespace {

const QString kTagTokensStandard = QStringLiteral("standardTags");
constexpr double kTagTokensMenuFontSize = 11;

} // namespace

QStringList completions(const QStringList &fieldTokens, const QString &typed)
{
    QStringList found;
    const QVariant all = platform::UserDefaults::standard().objectForKey(QStringLiteral("allTagsEver"));
    for (const QVariant &value : all.toList()) {
        const QString tag = value.toString();
        // The prefix ignores case but the duplicate check does not: typing "ber" still offers
        // "Berlin" when the field holds "berlin".
        if (tag.startsWith(typed, Qt::CaseInsensitive) && !fieldTokens.contains(tag))
            found.append(tag);
    }
    return found;
}

QStringList tokensToAdd(const QStringList &fieldTokens, const QStringList &tokens, int index)
{
    QStringList others = fieldTokens;
    // The token's own place is taken out first, or it would count as its own duplicate. With a, b,
    // a in the field and index 2, a and b remain, so the new a is dropped.
    if (index >= 0 && index < others.size())
        others.removeAt(index);
    QStringList kept;
    for (const QString &token : tokens)
        if (!others.contains(token))
            kept.append(token);
    return kept;
}

std::unique_ptr<QMenu> standardTagsMenu(const QString &tag)
{
    const bool standard =
        platform::UserDefaults::standard().objectForKey(kTagTokensStandard).toStringList().contains(tag);
    auto menu = std::make_unique<QMenu>();
    menu->setToolTipsVisible(true);
    QAction *item = menu->addAction(platform::localized(standard ? "RemoveFromStandardTags" : "AddToStandardTags"));
    QFont small = QApplication::font();
    small.setPointSizeF(kTagTokensMenuFontSize);
    item->setFont(small);
    item->setToolTip(platform::localized("DefaultTagsExplain"));
    item->setData(tag);
    // Both values are captured by copy because the action fires after this function has returned;
    // the choice stays the one the label showed.
    QObject::connect(item, &QAction::triggered, item, [tag, standard] {
        if (standard)
            removeFromStandardTags(tag);
        else
            addToStandardTags(tag);
    });
    return menu;
}

void addToStandardTags(const QString &tag)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    QStringList tags = defaults.objectForKey(kTagTokensStandard).toStringList();
    tags.append(tag);
    defaults.setObject(tags, kTagTokensStandard);
    defaults.synchronize();
}

void removeFromStandardTags(const QString &tag)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    QStringList tags = defaults.objectForKey(kTagTokensStandard).toStringList();
    // Every exact copy goes, so a tag stored twice is gone after one call.
    tags.removeAll(tag);
    defaults.setObject(tags, kTagTokensStandard);
    defaults.synchronize();
}

} // namespace organise::tagTokens
