#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A temporary folder addressed by bytes, for trees whose names are not UTF-8 or whose paths are
// longer than the system takes at once. What a test leaves is removed without Qt, which can
// neither name nor reach such entries.
class TreeFixture : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + m_root + "'").constData()), 0); }

    const QByteArray &root() const { return m_root; }

    // Creates a file (and the folders on its way) below the root; the path is relative and raw.
    void makeFile(const QByteArray &relativePath, const QByteArray &content = "x") const
    {
        const QByteArrayList parts = relativePath.split('/');
        QByteArray path = m_root;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            path += '/' + parts[i];
            mkdir(path.constData(), 0755);
        }
        path += '/' + parts.back();
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(write(fd, content.constData(), size_t(content.size())), content.size());
        close(fd);
    }

    bool exists(const QByteArray &relativePath) const
    {
        struct stat info;
        return lstat((m_root + '/' + relativePath).constData(), &info) == 0;
    }

    // A chain of depth folders named "d" below folder, relative to open folders because its path
    // outgrows PATH_MAX, with a file named fileName at its bottom. The file's path, relative.
    QByteArray makeChain(const QByteArray &folder, int depth, const char *fileName) const
    {
        int fd = open((m_root + '/' + folder).constData(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd, 0);
        QByteArray path = folder;
        for (int level = 0; level < depth; ++level) {
            EXPECT_EQ(mkdirat(fd, "d", 0755), 0);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            path += "/d";
        }
        const int file = openat(fd, fileName, O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(file, 0);
        close(file);
        close(fd);
        return path + '/' + fileName;
    }

    static int openDescriptors()
    {
        int count = 0;
        if (DIR *fds = opendir("/proc/self/fd")) {
            while (readdir(fds))
                ++count;
            closedir(fds);
        }
        return count;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_root = QFile::encodeName(m_dir.path());
};
