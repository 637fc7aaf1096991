// A small, predictable child for process-runner tests.
//   args ...        print every argument on its own line, unchanged
//   mixed           print lines ending in LF, CR and CRLF, bytes that are not UTF-8, no final break
//   spin            busy-loop forever, printing a tick now and then
//   sleep SECONDS   sleep quietly
//   grandchild      start a sleeping grandchild, print its pid, then sleep
//   flood KIB       print KIB kibibytes of lines without pause, then exit 0
//   exit CODE       exit with CODE
//   hold HOW FILE   open FILE for writing (write: appending; both: reading and writing), for reading
//                   (read), or map it shared and writable and close it (map); then stop itself
//                   (SIGSTOP) and stay until killed; 3 when FILE could not be opened
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* mode = argv[1];
    if (!std::strcmp(mode, "args")) {
        for (int i = 2; i < argc; ++i)
            std::printf("%s\n", argv[i]);
        return 0;
    }
    if (!std::strcmp(mode, "mixed")) {
        std::fputs("one\ntwo\rthree\r\nbad \xff\xfe byte\nlast", stdout);
        return 0;
    }
    if (!std::strcmp(mode, "spin")) {
        unsigned long long n = 0;
        auto last = std::chrono::steady_clock::now();
        for (;;) {
            n = n + 1;
            asm volatile("" : "+r"(n));
            if ((n & 0xFFFFF) == 0 && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(50)) {
                std::printf("tick %llu\n", static_cast<unsigned long long>(n));
                std::fflush(stdout);
                last = std::chrono::steady_clock::now();
            }
        }
    }
    if (!std::strcmp(mode, "sleep") && argc > 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::atof(argv[2]) * 1000)));
        return 0;
    }
    if (!std::strcmp(mode, "grandchild")) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::printf("%d\n", static_cast<int>(pid));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (!std::strcmp(mode, "flood") && argc > 2) {
        const long kib = std::atol(argv[2]);
        char line[64];
        std::memset(line, 'x', sizeof line);
        line[63] = '\n';
        for (long i = 0; i < kib * 16; ++i)
            std::fwrite(line, 1, sizeof line, stdout);
        return 0;
    }
    if (!std::strcmp(mode, "exit") && argc > 2)
        return std::atoi(argv[2]);
    if (!std::strcmp(mode, "hold") && argc > 3) {
        const char* how = argv[2];
        const bool map = !std::strcmp(how, "map");
        const int flags = !std::strcmp(how, "write")  ? O_WRONLY | O_APPEND
                          : !std::strcmp(how, "read") ? O_RDONLY
                                                      : O_RDWR;
        const int fd = open(argv[3], flags);
        if (fd < 0)
            return 3;
        if (map) {
            if (mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) == MAP_FAILED)
                return 3;
            close(fd);  // the mapping alone keeps it open for writing
        }
        raise(SIGSTOP);
        for (;;)
            pause();
    }
    return 2;
}
