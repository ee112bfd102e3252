#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Zovt::Platform {

// Code page 936 (GBK): the 8-bit code page of the schedule files and of the scripts we write.
QString decodeCodePage936(QByteArrayView bytes);
QByteArray encodeCodePage936(const QString &text);

} // namespace Zovt::Platform
