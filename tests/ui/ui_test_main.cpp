#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Building the program checks the version and pings: never the real service
    // (a closed loopback port, unless a test starts its own server) and no pings.
    qputenv("KORVA_SERVICE_URL", "http://127.0.0.1:9");
    qputenv("DO_NOT_TRACK", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
