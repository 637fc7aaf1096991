/*
 * Checks how the service's base address and the URLs joined to it follow an environment variable,
 * which takes effect without a restart.
 */
#include "services/service_config.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(ServiceAddress, ComesFromTheEnvironmentWithoutItsTrailingSlash)
{
    qputenv("KORVA_SERVICE_URL", "http://127.0.0.1:8080/base/");
    EXPECT_EQ(service_base_url(), "http://127.0.0.1:8080/base");
    EXPECT_EQ(service_url("help/"), "http://127.0.0.1:8080/base/help/");
    qputenv("KORVA_SERVICE_URL", "http://127.0.0.1:8080");
    EXPECT_EQ(service_url("api/log_usage.php"), "http://127.0.0.1:8080/api/log_usage.php");
    qunsetenv("KORVA_SERVICE_URL");
    // With the variable unset, a built-in https address takes over, under the same no-slash rule.
    EXPECT_TRUE(service_base_url().startsWith("https://"));
    EXPECT_FALSE(service_base_url().endsWith("/"));
}
