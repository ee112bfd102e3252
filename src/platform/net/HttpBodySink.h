#pragma once

#include "platform/Result.h"

#include <QByteArrayView>

namespace Zovt::Platform {

// Where HttpClient puts the body of an accepted answer, as it arrives. The first error of either
// call ends the transfer with that error.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;

    // Once the answer is accepted, before its body is read (also when it has none). declaredLength:
    // the Content-Length, or -1 when the body's length is not declared.
    virtual Result<void> open(qint64 declaredLength) = 0;
    virtual Result<void> write(QByteArrayView bytes) = 0;
};

} // namespace Zovt::Platform
