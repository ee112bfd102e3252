#pragma once

#include "StagedFolder.h"
#include "platform/Result.h"

#include <QObject>

#include <atomic>
#include <optional>
#include <thread>

namespace Zovt::Platform {

// Finishes an update on a thread of its own, so that deleting the set it leaves (tens of thousands
// of files) holds nothing else up. The thread owns the update, and with it the folder's lock, until
// the update has ended or was stopped; ended() then comes in this object's thread.
class UpdateFinisher : public QObject
{
    Q_OBJECT

public:
    explicit UpdateFinisher(QObject *parent = nullptr);
    // Stops a finish under way.
    ~UpdateFinisher() override;

    // One update at a time: start() is for when running() is false.
    void start(StagedFolder update);
    // From start() until takeResult().
    bool running() const { return m_thread.joinable(); }
    // Ends the deletion at its next entry and waits for the thread: the journal keeps what is left
    // for the next start or update.
    void stop();
    // After ended(): whether the update was finished whole (false: stopped), or why not. Nothing
    // when the run under way has not ended: the signal was a stopped run's.
    std::optional<Result<bool>> takeResult();

Q_SIGNALS:
    void ended();

private:
    class StopFlag;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    // Written by the thread before it ends, read once it was joined.
    std::optional<Result<bool>> m_result;
};

} // namespace Zovt::Platform
