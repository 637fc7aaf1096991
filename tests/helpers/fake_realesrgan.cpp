// Stand-in for the AI upscaling engine in tests: honours the engine's command
// line (-i DIR -o DIR -s N -n MODEL) and really writes every image of the input
// folder, enlarged N times, under the same name into the output folder.
// KORVA_FAKE_ENGINE_MODE=fail exits 3 after one line; =hang prints a line a
// second and never ends.
#include <QDir>
#include <QImage>
#include <QThread>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QString in, out, model;
    int scale = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "-i"))
            in = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-o"))
            out = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-s"))
            scale = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "-n"))
            model = QString::fromLocal8Bit(argv[i + 1]);
    }
    std::printf("fake engine: scale=%d model=%s\n", scale, qPrintable(model));
    std::fflush(stdout);
    const QByteArray mode = qgetenv("KORVA_FAKE_ENGINE_MODE");
    if (mode == "fail")
        return 3;
    if (mode == "hang") {
        for (;;) {
            std::printf("working...\n");
            std::fflush(stdout);
            QThread::sleep(1);
        }
    }
    if (in.isEmpty() || out.isEmpty() || scale < 1)
        return 2;
    for (const QString& name : QDir(in).entryList({"*.png"}, QDir::Files, QDir::Name)) {
        QImage image(QDir(in).filePath(name));
        if (image.isNull())
            return 4;
        if (!image.scaled(image.width() * scale, image.height() * scale).save(QDir(out).filePath(name)))
            return 5;
        std::printf("%s done\n", qPrintable(name));
        std::fflush(stdout);
    }
    return 0;
}
