#include "scan/ScanAhead.h"

#include <system_error>
#include <utility>

ScanAhead::ScanAhead(QString root) : m_root(std::move(root))
{
    try {
        m_thread = std::thread([this] { scan(); });
    } catch (const std::system_error &) {
        m_scanHere = true;
    }
}

ScanAhead::~ScanAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ScanAhead::scan()
{
    try {
        ScanChannelFolder(m_root, [this](QByteArrayView filePath, QByteArrayView fileName) {
            m_paths.append(filePath.data(), size_t(filePath.size()));
            m_entries.push_back({m_paths.size(), size_t(fileName.size())});
        });
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void ScanAhead::deliver(const ChannelSink &sink)
{
    if (m_thread.joinable())
        m_thread.join();
    else if (std::exchange(m_scanHere, false))
        scan();
    size_t begin = 0;
    for (const Entry &entry : m_entries) {
        const QByteArrayView path(m_paths.data() + begin, qsizetype(entry.end - begin));
        sink(path, path.last(qsizetype(entry.nameLength)));
        begin = entry.end;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}
