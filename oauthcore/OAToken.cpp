/*
 * Builds tokens from given strings or from a form-encoded reply, which is split first and decoded
 * afterwards, so an escaped "&" or "=" can't break a value apart.
 */
#include "oauthcore/OAToken.h"

#include "oauthcore/OAURLAdditions.h"

OAToken::OAToken()
    : m_key(QLatin1String(""))
    , m_secret(QLatin1String(""))
{
}

OAToken::OAToken(const QString &key, const QString &secret)
    : m_key(key)
    , m_secret(secret)
{
}

OAToken OAToken::fromHTTPResponseBody(const QString &body)
{
    // Both fields start null, where the default constructor would make them empty, so a field
    // missing from the body stays null.
    OAToken token{QString(), QString()};
    const QStringList components = body.split(QLatin1Char('&'));
    for (const QString &component : components) {
        const qsizetype equals = component.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QStringView name = QStringView(component).left(equals);
        const QString value = component.mid(equals + 1);
        if (name == QLatin1String("oauth_token"))
            token.m_key = URLDecodedString(value).value_or(QString());
        else if (name == QLatin1String("oauth_token_secret"))
            token.m_secret = URLDecodedString(value).value_or(QString());
    }
    return token;
}
