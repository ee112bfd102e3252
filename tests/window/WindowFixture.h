#pragma once

#include "TestApplication.h"
#include "Unit1.h"
#include "widgets/TListBox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The program as a user meets it: a window started from its own folder, which is also the current
// directory. The folder is a fresh temporary one for every test.
class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previousCurrent = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
        takeErrorReports();
    }

    void TearDown() override
    {
        // The form goes first, so that what it does while closing still happens in its own folder
        // and any report it makes then is seen by the check below.
        m_form.reset();
        QDir::setCurrent(m_previousCurrent);
        EXPECT_TRUE(takeErrorReports().isEmpty()) << "error reports nobody looked at";
    }

    TForm1 &start()
    {
        // The new form is built before the assignment destroys an earlier one, and
        // m_openedAddresses is not cleared, so after a second start() in a test it still holds the
        // addresses from the first.
        m_form = std::make_unique<TForm1>(TForm1::Environment{
            m_folder.path(), [this](const QString &address) { m_openedAddresses.append(address); },
            testErrorBox()});
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    template <typename T> T *widget(const char *name) const
    {
        T *found = m_form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString folder() const { return m_folder.path(); }
    QString schedules() const { return m_folder.filePath(QStringLiteral("zovt")); }

    // Writes a file below the program folder, making the folders on the way.
    void writeFile(const QString &relativePath, const QByteArray &bytes = "x") const
    {
        const QString path = m_folder.filePath(relativePath);
        // For zovt/01.txt this makes the folder zovt; a folder that exists already is fine.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The text of the status bar's one panel.
    QString statusLine() const { return widget<QLabel>("SBPanel")->text(); }
    QStringList channelNames() const { return itemsOf("TVList"); }
    QStringList channelPaths() const { return itemsOf("TVFilepathList"); }
    QString pane() const { return widget<QPlainTextEdit>("tvinfo")->toPlainText(); }

    QStringList itemsOf(const char *listName) const
    {
        QStringList items;
        const TListBox *list = widget<TListBox>(listName);
        for (int row = 0; row < list->count(); ++row)
            items.append(list->items().text(row));
        return items;
    }

    // Picks a channel as a user does: a click on its entry.
    void clickChannel(int row)
    {
        TListBox *list = widget<TListBox>("TVList");
        const QRect place = list->visualItemRect(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }

    void rescan() { widget<QPushButton>("chushihua")->click(); }

    static QString welcomeLine() { return QStringLiteral("欢迎加入ZOVT用户交流群，群号：80000001 "); }

    std::unique_ptr<TForm1> m_form;
    QStringList m_openedAddresses;

private:
    QTemporaryDir m_folder;
    QString m_previousCurrent;
};
