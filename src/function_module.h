#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>

// Deletes a folder (or file) with everything in it, without a question, never through a link and
// never past a mount point. True when the deletion succeeded; false for a path that does not
// exist or when something stayed.
bool DeleteTree(const QString &path);

// Receives each accepted schedule file: its full path as the folder gives it (bytes, which need
// not be UTF-8) and the file's name, the path's end; both only for the time of the call.
using ChannelSink = std::function<void(QByteArrayView filePath, QByteArrayView fileName)>;

// Walks root and its subfolders breadth first, in the order the file system lists them, and
// hands every file whose name ends in "txt", "TXT" or "Txt" to the sink. Folders of any depth are
// walked, linked ones too, each folder once however many links lead to it.
void ScanChannelFolder(const QString &root, const ChannelSink &sink);

// The name the channel list shows for a schedule file name.
QString DeriveChannelName(const QString &fileName);

// The same for a file name as the folder gives it: DeriveChannelName of the name as
// Zovt::Platform::decodeFileName reads it, without making that text first.
QString DeriveChannelNameOfFile(QByteArrayView fileName);
