// Runs two commands alternately and prints their median wall times and largest peak RSS:
//   zovt_alternate ROUNDS -- OUR COMMAND... -- ANCHOR COMMAND...
// prints "our seconds<TAB>anchor seconds<TAB>our MB<TAB>anchor MB". Their output goes to /dev/null.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Run
{
    double seconds;
    double peakMb;
};

Run runOnce(char **argv)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return {double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9,
            double(usage.ru_maxrss) / 1024.0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> commands[2];
    int which = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 && which < 1)
            ++which;
        else if (which >= 0)
            commands[which].push_back(argv[i]);
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (rounds < 1 || commands[0].empty() || commands[1].empty()) {
        std::fprintf(stderr, "usage: zovt_alternate ROUNDS -- COMMAND... -- COMMAND...\n");
        return 2;
    }
    commands[0].push_back(nullptr);
    commands[1].push_back(nullptr);

    runOnce(commands[0].data()); // warms the caches for both
    runOnce(commands[1].data());
    std::vector<double> seconds[2];
    double peak[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const Run run = runOnce(commands[side].data());
            seconds[side].push_back(run.seconds);
            peak[side] = std::max(peak[side], run.peakMb);
        }
    }
    std::printf("%.4f\t%.4f\t%.1f\t%.1f\n", median(seconds[0]), median(seconds[1]), peak[0], peak[1]);
    return 0;
}
