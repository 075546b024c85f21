#include "client/GRVRecordSupport.h"

#include "client/HTMLEntities.h"
#include "client/ServiceAddresses.h"

QString grvDecodedTwice(const QString &text)
{
    if (text.isNull())
        return text;
    return gtm_stringByUnescapingFromHTML(gtm_stringByUnescapingFromHTML(text));
}

QString grvFarmPictureURL(const QString &farm, const QString &path)
{
    if (farm.isEmpty() || farm.size() > 9)
        return {};
    for (const QChar c : farm) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return service::staticFarmURL(farm.toInt()) + path;
}
