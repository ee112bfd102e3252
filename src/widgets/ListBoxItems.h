#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

// The entries of a list box. A list holds texts, or bytes that it shows through a function of
// them, run only for the entries a view or a reader asks for; the bytes come back as they were
// under Qt::UserRole.
class ListBoxItems : public QAbstractListModel
{
    Q_OBJECT

public:
    using TextOf = QString (*)(QByteArrayView bytes);

    using QAbstractListModel::QAbstractListModel;

    void clear();
    void append(QStringList texts);
    void append(QList<QByteArray> bytes, TextOf textOf);

    int count() const { return int(m_bytes.isEmpty() ? m_texts.size() : m_bytes.size()); }
    QString text(int row) const;
    QByteArray bytes(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList m_texts;
    QList<QByteArray> m_bytes;
    TextOf m_textOf = nullptr;
};
