#pragma once

#include <QString>

namespace korva {

// Base address of the vendor web service: KORVA_SERVICE_URL when set, else the
// address the program was built with. A trailing "/" makes no difference.
QString service_base_url();

// The service's address for `path` ("help/", "api/log_usage.php", …).
QString service_url(const QString& path);

}  // namespace korva
