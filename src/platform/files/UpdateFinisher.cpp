#include "UpdateFinisher.h"

#include <csignal>
#include <utility>

#include <pthread.h>

namespace Zovt::Platform {

class UpdateFinisher::StopFlag : public WaitPump
{
public:
    explicit StopFlag(const std::atomic<bool> &stop) : m_stop(stop) {}
    bool pump() override { return !m_stop.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool> &m_stop;
};

UpdateFinisher::UpdateFinisher(QObject *parent) : QObject(parent) {}

UpdateFinisher::~UpdateFinisher()
{
    stop();
}

void UpdateFinisher::start(StagedFolder update)
{
    stop();
    m_stop.store(false);
    m_result.reset();
    m_thread = std::thread([this, update = std::optional<StagedFolder>(std::move(update))]() mutable {
        // The close requests' signals belong to the window's thread, which turns them into closes.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        StopFlag stopFlag(m_stop);
        m_result = update->finish(stopFlag);
        // The lock goes with the update, before anyone hears of the end.
        update.reset();
        Q_EMIT ended();
    });
}

void UpdateFinisher::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.store(true);
    m_thread.join();
}

Result<bool> UpdateFinisher::takeResult()
{
    if (m_thread.joinable())
        m_thread.join();
    Result<bool> result = m_result ? std::move(*m_result) : Result<bool>(false);
    m_result.reset();
    return result;
}

} // namespace Zovt::Platform
