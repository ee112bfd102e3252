#pragma once

#include "platform/Result.h"

#include <QByteArrayView>

namespace Zovt::Platform {

// Where HttpClient puts the body of an accepted answer, as it arrives.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;

    // Once the answer is accepted, before its body is read (also when it has none).
    virtual Result<void> open() = 0;
    virtual Result<void> write(QByteArrayView bytes) = 0;
};

} // namespace Zovt::Platform
