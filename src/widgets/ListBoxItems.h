#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// The entries of a list box: bytes that it shows through a function of them, run only for the
// entries a view or a reader asks for; the bytes come back as they were under Qt::UserRole.
// Entries are added first and become rows when published, and are kept packed, one buffer for all
// of them, since a list can hold many.
class ListBoxItems : public QAbstractListModel
{
    Q_OBJECT

public:
    using TextOf = QString (*)(QByteArrayView bytes);

    using QAbstractListModel::QAbstractListModel;

    // Empties the list. The entries to come are expected to begin with commonStart (the folder of
    // a list of paths), which is then kept once instead of in each of them.
    void clear(QByteArrayView commonStart = {});
    // The list shows each entry as textOf makes it.
    void add(QByteArrayView bytes, TextOf textOf);
    void publish();

    int count() const { return m_published; }
    QString text(int row) const;
    QByteArray bytes(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    qsizetype begin(int row) const { return row == 0 ? 0 : m_ends[size_t(row) - 1]; }
    qsizetype length(int row) const { return m_ends[size_t(row)] - begin(row); }
    QByteArrayView stored(int row) const;
    void dropCommonStart();

    QByteArray m_commonStart;
    std::string m_bytes;
    TextOf m_textOf = nullptr;
    // Where each entry ends in its buffer: a list of more than 4 GiB is out of memory like any
    // other allocation that fails.
    std::vector<quint32> m_ends;
    int m_published = 0;
};
