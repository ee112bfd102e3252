#pragma once

#include "function_module.h"

#include <QString>

#include <exception>
#include <string>
#include <thread>
#include <vector>

// A scan of the channel folder on a thread of its own, begun before the window is built, so that
// a folder of many channels is read while the controls are made. The entries wait, as bytes, for
// the first rescan to take them.
class ScanAhead
{
public:
    explicit ScanAhead(QString root);
    ~ScanAhead();
    ScanAhead(const ScanAhead &) = delete;
    ScanAhead &operator=(const ScanAhead &) = delete;

    const QString &root() const { return m_root; }
    // Waits for the scan, hands its entries to sink in the order found and then throws what ended
    // the scan early, as ScanChannelFolder would have. Scans here when no thread could be had.
    void deliver(const ChannelSink &sink);

private:
    struct Entry
    {
        size_t end;
        size_t nameLength;
    };

    void scan();

    QString m_root;
    std::string m_paths;
    std::vector<Entry> m_entries;
    std::exception_ptr m_failure;
    bool m_scanHere = false;
    std::thread m_thread;
};
