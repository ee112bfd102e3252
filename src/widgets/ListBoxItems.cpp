#include "ListBoxItems.h"

void ListBoxItems::clear()
{
    beginResetModel();
    m_bytes.clear();
    m_ends.clear();
    m_published = 0;
    endResetModel();
}

void ListBoxItems::add(QByteArrayView bytes, TextOf textOf)
{
    m_bytes.append(bytes.data(), size_t(bytes.size()));
    m_ends.push_back(qsizetype(m_bytes.size()));
    m_textOf = textOf;
}

void ListBoxItems::publish()
{
    if (m_ends.size() == size_t(m_published))
        return;
    beginInsertRows({}, m_published, int(m_ends.size()) - 1);
    m_published = int(m_ends.size());
    endInsertRows();
}

QString ListBoxItems::text(int row) const
{
    if (row < 0 || row >= m_published)
        return {};
    return m_textOf(QByteArrayView(m_bytes).sliced(begin(row), length(row)));
}

QByteArray ListBoxItems::bytes(int row) const
{
    if (row < 0 || row >= m_published)
        return {};
    return QByteArrayView(m_bytes).sliced(begin(row), length(row)).toByteArray();
}

int ListBoxItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_published;
}

QVariant ListBoxItems::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_published)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row());
    if (role == Qt::UserRole)
        return bytes(index.row());
    return {};
}

Qt::ItemFlags ListBoxItems::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}
