#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace Zovt::Platform {

// SIGTERM and SIGHUP, as a session's logout sends them, and SIGINT (Ctrl+C in the terminal that
// started the program), turned from ending the process at once into a Qt signal that the event
// loop delivers, also inside a wait that lets events through. One at a time; the signals' former
// handling comes back when it goes.
class TerminationRequests : public QObject
{
    Q_OBJECT
public:
    explicit TerminationRequests(QObject *parent = nullptr);
    ~TerminationRequests() override;

    // Each request closes every window as a logout would, an open dialog first: a modal error box
    // would otherwise outlive the window it belongs to and keep the program running.
    void closeWindowsOnRequest();

Q_SIGNALS:
    void requested(int signalNumber);

private:
    void readPending();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previousTerm
    {
    };
    struct sigaction m_previousHup
    {
    };
    struct sigaction m_previousInt
    {
    };
};

} // namespace Zovt::Platform
