// Makes what a run makes in a user's folder, through the program's own code,
// prints its path and then waits to be killed, as a run that crashes midway
// would leave it. What the program says on the way goes to standard error.
//   partial OUTPUT      the unfinished file of an encode into OUTPUT, with a few bytes in it
//   work PARENT NAME    a work folder NAME in PARENT, with a file in it
#include "encode/output_naming.h"
#include "media/work_folder.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void say(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

bool write_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("half an encode") > 0;
}

[[noreturn]] void wait_to_be_killed(const QString& path)
{
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    std::_Exit(3);  // never tidies up: nobody killed it, so it crashes all the same
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QString error;
    if (!std::strcmp(argv[1], "partial")) {
        const auto partial = korva::PartialOutput::create(QString::fromLocal8Bit(argv[2]), say, &error);
        if (!partial || !write_bytes(partial->path())) {
            say(error);
            return 1;
        }
        wait_to_be_killed(partial->path());
    }
    if (!std::strcmp(argv[1], "work") && argc > 3) {
        const auto work =
            korva::WorkFolder::create(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), say, &error);
        if (!work || !write_bytes(QDir(work->path()).filePath("frame.png"))) {
            say(error);
            return 1;
        }
        wait_to_be_killed(work->path());
    }
    return 2;
}
