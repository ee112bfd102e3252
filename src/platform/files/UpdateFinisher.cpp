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
    m_done.store(false);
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
        m_done.store(true);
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

std::optional<Result<bool>> UpdateFinisher::takeResult()
{
    if (!m_done.load() || !m_thread.joinable())
        return std::nullopt;
    m_thread.join();
    return std::exchange(m_result, std::nullopt);
}

} // namespace Zovt::Platform
