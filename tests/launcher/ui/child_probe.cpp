// A program the launcher's tests start in place of a game, an uninstaller, the
// desktop's handler or the updater. It writes what it inherited to
// "<argv[0]>.report": its blocked and ignored signals (as /proc shows them),
// its open descriptors, and its arguments. It then waits until
// "<argv[0]>.release" exists (at most about 20 s), so a test can see whether
// its starter waited for it, and finally writes "<argv[0]>.done".
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::string self = argv[0];
    std::set<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            int fd = std::stoi(e->d_name);
            if (fd != own) fds.insert(fd);
        }
        closedir(dir);
    }
    std::string blocked, ignored;
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(line.find_first_not_of(" \t", 7));
            if (line.rfind("SigIgn:", 0) == 0) ignored = line.substr(line.find_first_not_of(" \t", 7));
        }
    }
    {
        std::ofstream report(self + ".report.part");
        report << "blocked " << blocked << "\nignored " << ignored << "\nfds";
        for (int fd : fds)
            report << ' ' << fd;
        report << "\nargs";
        for (int i = 1; i < argc; ++i)
            report << ' ' << argv[i];
        report << "\n";
    }
    std::rename((self + ".report.part").c_str(), (self + ".report").c_str());
    struct stat st {};
    for (int i = 0; i < 400 && stat((self + ".release").c_str(), &st) != 0; ++i)
        usleep(50000);
    std::ofstream(self + ".done") << "done\n";
    return 0;
}
