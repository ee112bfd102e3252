// Runs commands in turn and prints, one line per command in the order given, its median wall time
// and median peak RSS:
//   zovt_alternate ROUNDS -- COMMAND... [-- COMMAND... | -| COMMAND...]...
// prints "seconds<TAB>MB" lines. Each round runs every command once, the order turning by one place
// and reversing every other round, so no command always runs first, last or after the same one.
// Output goes to /dev/null; after "-|" into a pipe that this process reads and drops.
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

Run runOnce(char **argv, bool pipeOutput)
{
    int pipeFds[2] = {-1, -1};
    if (pipeOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(pipeOutput ? pipeFds[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    if (pipeOutput) {
        close(pipeFds[1]);
        static char buffer[64 * 1024];
        while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
        }
        close(pipeFds[0]);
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
    std::vector<std::vector<char *>> commands;
    std::vector<bool> piped;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0 || std::strcmp(argv[i], "-|") == 0) {
            commands.emplace_back();
            piped.push_back(argv[i][1] == '|');
        } else if (!commands.empty()) {
            commands.back().push_back(argv[i]);
        }
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
    if (rounds < 1 || commands.empty() ||
        std::any_of(commands.begin(), commands.end(), [](const auto &c) { return c.empty(); })) {
        std::fprintf(stderr,
                     "usage: zovt_alternate ROUNDS -- COMMAND... [-- COMMAND... | -| COMMAND...]...\n");
        return 2;
    }
    for (auto &command : commands)
        command.push_back(nullptr);

    const size_t count = commands.size();
    for (size_t side = 0; side < count; ++side) // warms the caches for all
        runOnce(commands[side].data(), piped[side]);
    std::vector<std::vector<double>> seconds(count), peaks(count);
    std::vector<size_t> order(count);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < count; ++i)
            order[i] = (i + size_t(round) / 2) % count;
        if (round % 2)
            std::reverse(order.begin(), order.end());
        for (size_t side : order) {
            const Run run = runOnce(commands[side].data(), piped[side]);
            seconds[side].push_back(run.seconds);
            peaks[side].push_back(run.peakMb);
        }
    }
    for (size_t side = 0; side < count; ++side)
        std::printf("%.4f\t%.1f\n", median(seconds[side]), median(peaks[side]));
    return 0;
}
