#include "TerminationRequests.h"

#include <QApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// The write end of the pipe, kept global because a signal handler gets no object to work on.
std::atomic<int> wakeFd{-1};

extern "C" void noteSignal(int signalNumber)
{
    // The handler may interrupt code between a system call and its look at errno, so the value is
    // put back.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; nothing more is needed.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationRequests::TerminationRequests(QObject *parent) : QObject(parent)
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeFd.store(m_pipe[1]);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationRequests::readPending);

    struct sigaction action
    {
    };
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGHUP, &action, &m_previousHup);
    ::sigaction(SIGINT, &action, &m_previousInt);
}

TerminationRequests::~TerminationRequests()
{
    if (m_pipe[0] < 0)
        return;
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGHUP, &m_previousHup, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    wakeFd.store(-1);
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationRequests::closeWindowsOnRequest()
{
    connect(this, &TerminationRequests::requested, this, [] { QApplication::closeAllWindows(); });
}

void TerminationRequests::readPending()
{
    unsigned char bytes[16];
    ssize_t got;
    while ((got = ::read(m_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT requested(bytes[i]);
}

} // namespace Zovt::Platform
