/*
 * Builds the encoded text of a pair from its plain members: name "a b" with value "c&d" gives
 * "a%20b=c%26d".
 */
#include "oauthcore/OARequestParameter.h"

#include "oauthcore/OAURLAdditions.h"

QString OARequestParameter::URLEncodedName() const
{
    return URLEncodedString(m_name);
}

QString OARequestParameter::URLEncodedValue() const
{
    return URLEncodedString(m_value);
}

QString OARequestParameter::URLEncodedNameValuePair() const
{
    return URLEncodedName() + QLatin1Char('=') + URLEncodedValue();
}
