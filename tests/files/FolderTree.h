/*
 * Takes a snapshot of a folder tree as a map, so that two states can be compared as values, and
 * offers helpers to write files and list a folder. Walking and writing use raw bytes and POSIX
 * calls, so names that are not valid text keep their exact spelling.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every entry below a folder by its raw relative path: a file's bytes, "<dir>" for a folder,
// "-> target" for a link.
using FolderTree = QMap<QByteArray, QByteArray>;

// base stays the same while relative grows with the depth, from "" to "/a" to "/a/b", so keys
// start with a slash. A folder that cannot be opened adds no entries.
inline void snapshotInto(const QByteArray &base, const QByteArray &relative, FolderTree &tree)
{
    DIR *dir = opendir((base + relative).constData());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = relative + '/' + name;
        struct stat info;
        // lstat looks at a link itself, so links are recorded but not entered, and one pointing
        // upwards cannot cause endless recursion.
        lstat((base + path).constData(), &info);
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = readlink((base + path).constData(), target, sizeof target);
            tree[path] = "-> " + QByteArray(target, length > 0 ? length : 0);
        } else if (S_ISDIR(info.st_mode)) {
            tree[path] = "<dir>";
            snapshotInto(base, path, tree);
        } else {
            QByteArray bytes(info.st_size, '\0');
            const int fd = open((base + path).constData(), O_RDONLY);
            EXPECT_EQ(read(fd, bytes.data(), bytes.size()), bytes.size());
            close(fd);
            tree[path] = bytes;
        }
    }
    closedir(dir);
}

inline FolderTree treeOf(const QString &folder)
{
    FolderTree tree;
    snapshotInto(QFile::encodeName(folder), {}, tree);
    return tree;
}

// Writes a file below folder, making the folders on its way; relative is raw bytes.
inline void putFile(const QString &folder, const QByteArray &relative, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + relative;
    // The search starts at 1 to skip the leading slash: "/t/a/b" makes "/t" and then "/t/a".
    // Results are ignored because existing folders fail with EEXIST; a folder really missing shows
    // up at the open below.
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        mkdir(path.left(slash).constData(), 0777);
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), bytes.size()), bytes.size());
    close(fd);
}

// Lists only the folder's direct entries. QDir::System is needed for broken links and special
// files to appear.
inline QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
