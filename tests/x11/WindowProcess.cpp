#include "WindowProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zovt::Test {

WindowProcess::WindowProcess(const std::vector<std::string> &arguments)
    : WindowProcess("/proc/self/exe", [&] {
          std::vector<std::string> all{"--window"};
          all.insert(all.end(), arguments.begin(), arguments.end());
          return all;
      }())
{
}

WindowProcess::WindowProcess(const std::string &program, const std::vector<std::string> &arguments)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const bool ownTestProgram = program == "/proc/self/exe";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        if (!ownTestProgram)
            ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_reader = std::thread([this, fd = pipeFds[0]] { read(fd); });
}

WindowProcess::~WindowProcess()
{
    // A child already reaped must not be signalled: its pid may belong to another process by now.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable())
        m_reader.join();
}

void WindowProcess::read(int fd)
{
    std::string pending;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        // After an interrupted read `got` is -1, and nothing is appended.
        pending.append(buffer, size_t(std::max<ssize_t>(got, 0)));
        std::size_t end;
        // If "link 5 7", a line feed and "fet" have come, "link 5 7" becomes a line and "fet"
        // stays pending for the next read.
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_arrived.notify_all();
        }
    }
    ::close(fd);
}

std::optional<std::string> WindowProcess::waitForLine(const std::string &word, std::chrono::milliseconds wait)
{
    const std::string start = word + ' ';
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    // The search starts over from the first line at each wake-up, so a line that came before the
    // call counts too, and a wait of 0 ms just looks at what is there. For the word "link", "link
    // 5 7" gives "5 7", while "linked 5" does not match.
    m_arrived.wait_for(lock, wait, [&] {
        for (const std::string &line : m_lines) {
            if (line == word)
                found = std::string();
            else if (line.starts_with(start))
                found = line.substr(start.size());
            if (found)
                return true;
        }
        return false;
    });
    return found;
}

std::vector<std::string> WindowProcess::words() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> words;
    for (const std::string &line : m_lines)
        words.push_back(line.substr(0, line.find(' ')));
    return words;
}

std::optional<int> WindowProcess::waitForExit(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!m_status) {
        int status = 0;
        // An exit with 3 gives 3, an end by SIGKILL gives -9. The result is kept because a child
        // can be reaped just once; later calls return it at once.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m_status;
}

} // namespace Zovt::Test
