#include "ListBoxItems.h"

void ListBoxItems::clear()
{
    beginResetModel();
    m_texts.clear();
    m_bytes.clear();
    endResetModel();
}

void ListBoxItems::append(QStringList texts)
{
    if (texts.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(texts.size()) - 1);
    m_texts.append(std::move(texts));
    endInsertRows();
}

void ListBoxItems::append(QList<QByteArray> bytes, TextOf textOf)
{
    if (bytes.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(bytes.size()) - 1);
    m_bytes.append(std::move(bytes));
    m_textOf = textOf;
    endInsertRows();
}

QString ListBoxItems::text(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return m_bytes.isEmpty() ? m_texts[row] : m_textOf(m_bytes[row]);
}

QByteArray ListBoxItems::bytes(int row) const
{
    return row >= 0 && row < m_bytes.size() ? m_bytes[row] : QByteArray();
}

int ListBoxItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ListBoxItems::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row());
    if (role == Qt::UserRole && !m_bytes.isEmpty())
        return m_bytes[index.row()];
    return {};
}

Qt::ItemFlags ListBoxItems::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}
