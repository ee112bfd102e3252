#pragma once

#include <thread>

namespace Zovt::Platform {

// Reads the desktop's font configuration and its caches on a thread of their own: a few
// milliseconds of every start that need neither the display nor Qt, spent while the application
// connects to the display. The font database finds the work done, or does it itself when the
// thread could not start or has not finished.
class FontConfigurationLoad
{
public:
    FontConfigurationLoad();
    ~FontConfigurationLoad();
    FontConfigurationLoad(const FontConfigurationLoad &) = delete;
    FontConfigurationLoad &operator=(const FontConfigurationLoad &) = delete;

    // Before the first font is looked up: two loads at once would each read everything.
    void wait();

private:
    std::thread m_thread;
};

} // namespace Zovt::Platform
