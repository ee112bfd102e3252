#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Zovt::Test {

// This test program run again as the window under test (see WindowUnderTest.h), with the lines it
// prints collected as they come.
class WindowProcess
{
public:
    explicit WindowProcess(const std::vector<std::string> &arguments);
    // Another program, whose standard output and error are both collected.
    WindowProcess(const std::string &program, const std::vector<std::string> &arguments);
    ~WindowProcess();
    WindowProcess(const WindowProcess &) = delete;
    WindowProcess &operator=(const WindowProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // What follows "<word> " on the first line that starts so, waiting at most `wait` for it.
    std::optional<std::string> waitForLine(const std::string &word, std::chrono::milliseconds wait);
    // The first word of every line so far, in order.
    std::vector<std::string> words() const;
    // The exit code, or nothing when it has not ended within `wait` (or ended by a signal: -signal).
    std::optional<int> waitForExit(std::chrono::milliseconds wait);

private:
    void read(int fd);

    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_lines;
};

} // namespace Zovt::Test
