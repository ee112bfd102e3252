#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Zovt::Platform {

// Code page 936 (GBK): the 8-bit code page of the schedule files and of the scripts we write.
QString decodeCodePage936(QByteArrayView bytes);
QByteArray encodeCodePage936(const QString &text);

// A file name or path as the user reads it. Names copied from old Windows disks carry code page
// 936 bytes: each component is read as UTF-8 where it is valid UTF-8, as code page 936 otherwise.
// For display only; the bytes stay the file's name.
QString decodeFileName(QByteArrayView bytes);

} // namespace Zovt::Platform
