/*
 * Builds service addresses from a base read anew from the environment at each call; a blank
 * setting counts as unset.
 */
#include "services/service_config.h"

#include <QtGlobal>

#ifndef KORVA_SERVICE_URL_DEFAULT
#define KORVA_SERVICE_URL_DEFAULT "https://korva-encoder.app"
#endif

namespace korva {

QString service_base_url()
{
    QString base = qEnvironmentVariable("KORVA_SERVICE_URL").trimmed();
    if (base.isEmpty())
        base = QStringLiteral(KORVA_SERVICE_URL_DEFAULT);
    // service_url adds the one slash between base and path.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString service_url(const QString& path)
{
    return service_base_url() + QLatin1Char('/') + path;
}

}  // namespace korva
